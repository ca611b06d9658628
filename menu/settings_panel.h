// The settings panel: a translucent box over the paused picture (the menu or the story), one
// row per setting with its value and a Close row, worked by the keys, the gamepad (through
// the keys it sends) and the pointer. It draws on the screen and keeps the pixels it covers,
// so closing gives the picture back as it was. The engine pauses the story under it, applies
// and saves each change, and resumes when it closes.
#pragma once

#include "platform/gfx/types.h"
#include "scenes/key_focus.h"
#include "settings/settings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gfx {
class Graphics;
}

class SettingsPanel {
public:
    // The rows from the top.
    enum Row : int { text_size = 0, subtitle_box, self_voicing, full_screen, close, row_count };
    // What the engine does after a key or a click.
    enum class Outcome { stays, close };

    // Speaks a text aloud; the self-voicing layer gives it. Empty: nothing speaks.
    using Voice = std::function<void(const std::string&)>;
    // Told after `row`'s setting changed in `settings`; the engine applies and saves it.
    using Changed = std::function<void(Row row)>;

    explicit SettingsPanel(settings::Settings& player_settings) : chosen(player_settings) {}

    void SetVoice(Voice voice) { speak = std::move(voice); }
    void SetChanged(Changed changed) { on_changed = std::move(changed); }
    // A line shown under the rows ("no speech service", say); empty: none.
    void SetNotice(std::string text);

    bool IsOpen() const { return open; }
    // Keeps what `screen` shows under the panel and draws the panel there, focus on the first row.
    void Open(gfx::Graphics* screen);
    // Puts back what the panel covered, byte for byte.
    void Close();
    // Draws again over what is under it now (after the picture beneath was repainted).
    void Redraw();

    Outcome KeyDown(FocusKey key);
    // Hovering a row focuses it; elsewhere the focus stays.
    void MouseMove(int x, int y);
    // A click on a row changes it to its next value (Close closes); outside the box closes.
    Outcome LeftButtonDown(int x, int y);

    int Focus() const { return focus; }
    // The focused row as it is read aloud and drawn: "Text size: 150 %".
    std::string RowText(Row row) const;

    // Where the panel and its rows stand on the screen.
    static gfx::Rect Box();
    static gfx::Rect RowRect(Row row);

private:
    // Moves `row`'s value one step on (+1) or back (-1), round at either end, then tells.
    void ChangeValue(Row row, int step);
    // The one place the focused row's text goes to the voice.
    void SpeakFocusedRow() const;
    // Takes the screen's pixels under the box into `kept`.
    void KeepUnder();
    void PutBackUnder();
    void Draw();
    void DrawNotice(gfx::Graphics& screen) const;

    settings::Settings& chosen;
    Voice speak;
    Changed on_changed;
    // The notice as it is drawn: its lines and their size.
    std::vector<std::string> notice_lines;
    float notice_size = 0.0f;
    gfx::Graphics* screen_graphics = nullptr;
    bool open = false;
    int focus = text_size;
    std::vector<std::uint32_t> kept;
};
