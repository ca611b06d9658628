// The window's client area as one 1280 x 720 frame buffer of 32-bit ARGB pixels (0xAARRGGBB
// in native byte order). Drawing on the screen and the video renderer write into it; the
// window presents it during the message pump when it changed. Tests read its pixels directly.
#pragma once

#include <cstdint>
#include <mutex>

namespace shell {

constexpr int screen_width = 1280;
constexpr int screen_height = 720;

class Screen {
public:
    static Screen& instance();

    // Hold the returned lock while touching pixels(): the media threads write frames too.
    [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    std::uint32_t* pixels() { return pixels_; }
    static constexpr int stride_bytes() { return screen_width * 4; }

    // Writers call this (under the lock) after changing pixels.
    void mark_changed() { changed_ = true; }
    // The presenter takes the flag (under the lock) and presents only when it was set.
    bool take_changed()
    {
        bool was = changed_;
        changed_ = false;
        return was;
    }

    // One pixel, read under the lock; for checks.
    std::uint32_t pixel(int x, int y);
    // Fills the whole screen (under the lock); for the start of a test.
    void fill(std::uint32_t argb);

private:
    Screen() = default;
    std::mutex mutex_;
    bool changed_ = true;
    alignas(64) std::uint32_t pixels_[screen_width * screen_height] = {};
};

} // namespace shell
