// Stands for a video renderer in shell tests: another thread hands it a colour, and the window
// thread fills the screen with it when the event pump draws the screen's sources.
#pragma once

#include "platform/shell/screen.h"

#include <atomic>
#include <cstdint>

namespace testing_support {

class ColourSource final : public shell::ScreenSource {
public:
    ColourSource() { shell::Screen::instance().add_source(this); }
    ~ColourSource() override { shell::Screen::instance().remove_source(this); }
    ColourSource(const ColourSource&) = delete;
    ColourSource& operator=(const ColourSource&) = delete;

    // Any thread; an opaque colour (never 0).
    void hand_over(std::uint32_t colour) { due_.store(colour); }

    void draw_due() override
    {
        const std::uint32_t colour = due_.exchange(0);
        if (colour != 0) {
            shell::Screen::instance().fill(colour);
        }
    }

private:
    std::atomic<std::uint32_t> due_{0};
};

} // namespace testing_support
