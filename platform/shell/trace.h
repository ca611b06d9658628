// A timing trace for measuring from outside what the player sees: when the environment
// variable QUILLMARDEN_TRACE names a file at start, every present, scene start and end, first
// film frame, seek, dropped frame and save written is written there as one JSON line with a monotonic time
// in microseconds (the clock of CLOCK_MONOTONIC), e.g.
//   {"t":81234567,"ev":"present","pts":1024,"drawn":1}
// Without the variable every call is a cheap no-op. The run log is not touched.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace shell {

// The film frame a present shows: the pts (in its stream's time base) of the frame drawn last
// into the screen, and how many frames were drawn since the previous present (more than one
// means frames were overwritten unseen).
struct TraceFrame {
    bool any = false;
    std::int64_t pts = 0;
    int drawn = 0;
};

class TraceLog {
public:
    // Appends to `path`, made empty first; null or empty leaves the trace off.
    explicit TraceLog(const char* path);
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    bool on() const { return fd_ >= 0; }

    void event(std::string_view name);
    void event(std::string_view name, std::string_view key, std::int64_t value);

    // A film frame went into the screen; call where its pixels are written.
    void frame_drawn(std::int64_t pts);
    // Takes the frame note for the pixels about to be presented; call together with them.
    TraceFrame take_frame();
    // The pixels are on screen.
    void present(const TraceFrame& frame);

    // Microseconds on the trace's clock.
    static std::int64_t now_us();

private:
    void write_line(const char* text, std::size_t length);

    int fd_ = -1;
    std::atomic<std::int64_t> pending_pts_{0};
    std::atomic<int> drawn_{0};
};

// The program's own trace, opened at the first call from QUILLMARDEN_TRACE.
TraceLog& trace();

} // namespace shell
