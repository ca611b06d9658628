// A film played once from start to end with timed subtitles; also the story's last film.
// The pointer is hidden while it plays; the scene ends at the film's end or on a right click.
#pragma once

#include "scenes/scene.h"

#include <vector>

class VIDEO : public SCENE {
public:
    struct SUBTITLE {
        std::wstring text;
        media::REFERENCE_TIME start = 0;  // first position at which it shows
        media::REFERENCE_TIME end = 0;    // last position at which it shows
    };

    VIDEO(const CMarkup& scene_script, STATE_HOLDER* states, const SceneWindow& window);
    ~VIDEO() override;

    std::int32_t Play() override;
    std::int32_t Pause() override;
    std::int32_t LeftButtonDown(int x, int y) override;
    std::int32_t RightButtonDown(int x, int y) override;
    std::int32_t MouseMove(int x, int y) override;
    std::int32_t Poll() override;
    // Return or Space (and C) do what the right click does: the film ends.
    std::int32_t KeyDown(FocusKey key) override;

    // Index of the subtitle on screen, -1 for none.
    std::int32_t CurrentSubtitle() const { return current_subtitle; }

private:
    bool ReadSubtitles();
    bool UpdateSubtitle();
    // Draws the subtitle (none for -1) over the last one; `changed` gets the overlay's part
    // that was cleared or drawn.
    bool DrawSubtitle(std::int32_t index, gfx::Rect& changed);

    std::vector<SUBTITLE> subtitles;
    std::int32_t current_subtitle = -1;
    gfx::Rect subtitle_area{0, 0, 0, 0};  // the overlay's part the subtitle on it covers
};
