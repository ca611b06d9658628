// A scene in which the player answers: the film loops and the answer options are drawn over it
// as outlined text, stacked upward from the bottom of the film. The option under the pointer
// is drawn white, the others light grey; a left click on an option applies its state changes
// and ends the scene.
#pragma once

#include "scenes/scene.h"
#include "scenes/scene_readers.h"
#include "story/state_holder.h"

#include <memory>
#include <string>
#include <vector>

class DIALOGUE : public SCENE {
public:
    // One offered option.
    struct OPTION {
        OPTION(std::wstring option_text, const gfx::GraphicsPath& laid_out, std::vector<STATE_CHANGE> option_changes);
        // A copy holds a clone of the path.
        OPTION(const OPTION& other);
        OPTION& operator=(const OPTION& other);
        OPTION(OPTION&&) noexcept = default;
        OPTION& operator=(OPTION&&) noexcept = default;
        ~OPTION() = default;

        // The text as glyph outlines, already at its place on the overlay; drawing and hit
        // tests use it alone.
        std::unique_ptr<gfx::GraphicsPath> path;
        std::wstring text;
        std::vector<STATE_CHANGE> changes;
    };

    DIALOGUE(const CMarkup& scene_script, STATE_HOLDER* states, const SceneWindow& window);
    ~DIALOGUE() override;

    std::int32_t LeftButtonDown(int x, int y) override;
    std::int32_t RightButtonDown(int x, int y) override;
    std::int32_t MouseMove(int x, int y) override;
    std::int32_t Poll() override;
    // Up and Down (and Tab) move the highlight over the answers, Return or Space chooses it.
    std::int32_t KeyDown(FocusKey key) override;
    std::vector<ChoiceSpot> ChoiceSpots() override;

protected:
    // Reads OPTIONS and lays out the options whose tests hold.
    bool ReadOptions();
    // The em size of the options at the player's text size, made smaller until the stack and
    // its widest option fit the film; sets line_step for it.
    float FitOptions(const std::vector<OPTION_RECORD>& offered, gfx::GraphicsPath& working);
    // Draws every option, the highlighted one white, and hands the overlay over.
    bool DrawOptions();
    // Lights `option` (0: none) as the pointer or a key asked, drawn and read aloud once.
    void Highlight(std::int32_t option);
    // The 1-based position of the first option whose glyphs hold the overlay point, or 0.
    std::int32_t OptionAt(const gfx::PointF& point) const;
    // Applies the option's changes and ends the scene: a click's and a key's choice alike.
    void ChooseOption(std::int32_t chosen);

    std::vector<OPTION> options;
    std::int32_t next_y = 0;       // top of the option laid out last
    std::int32_t line_step = 0;    // distance between two options
    std::int32_t highlighted = 0;  // 1-based; 0 for none
    std::int32_t spoken = 0;       // the option last read aloud: crossing its letters reads it once
    std::int32_t options_x = 22;   // left edge of every option
};
