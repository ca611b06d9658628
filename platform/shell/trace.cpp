/*
 * Formats timing events as JSON lines in a fixed stack buffer and hands each line to the file in
 * one call, without a lock. The descriptor doubles as the on switch: while it is negative, the
 * recording methods return before doing any work. Drawn frames are not written when they happen.
 * They collect in two atomics, which take_frame empties into a note that present later writes out.
 */
#include "platform/shell/trace.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace shell {
namespace {

// Must hold the longest line. With a 47-character name, a 31-character key and two 20-character
// numbers, that is 137 characters.
constexpr std::size_t line_size = 160;

// Event names are our own words; anything that would break the JSON is left out.
std::size_t put_name(char* out, std::size_t room, std::string_view name)
{
    std::size_t n = 0;
    for (char c : name) {
        // Keeps one place for the terminating zero, so a 48-byte buffer takes 47 characters and a
        // longer name is cut. `room` must be at least 1.
        if (n + 1 >= room) {
            break;
        }
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) {
            out[n++] = c;
        }
    }
    out[n] = '\0';
    return n;
}

} // namespace

TraceLog::TraceLog(const char* path)
{
    if (path == nullptr || *path == '\0') {
        return;
    }
    // A failed open returns -1, which leaves the trace off just as an empty path does.
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

TraceLog::~TraceLog()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::int64_t TraceLog::now_us()
{
    // steady_clock is CLOCK_MONOTONIC here, the clock other processes read too.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TraceLog::write_line(const char* text, std::size_t length)
{
    // One write per line: with O_APPEND, lines from several threads never interleave.
    while (::write(fd_, text, length) < 0 && errno == EINTR) {
    }
}

void TraceLog::event(std::string_view name)
{
    if (fd_ < 0) {
        return;
    }
    char ev[48];
    put_name(ev, sizeof ev, name);
    char line[line_size];
    int n = std::snprintf(line, sizeof line, "{\"t\":%" PRId64 ",\"ev\":\"%s\"}\n", now_us(), ev);
    if (n > 0) {
        write_line(line, static_cast<std::size_t>(n));
    }
}

void TraceLog::event(std::string_view name, std::string_view key, std::int64_t value)
{
    if (fd_ < 0) {
        return;
    }
    char ev[48];
    char k[32];
    put_name(ev, sizeof ev, name);
    put_name(k, sizeof k, key);
    char line[line_size];
    int n = std::snprintf(line, sizeof line, "{\"t\":%" PRId64 ",\"ev\":\"%s\",\"%s\":%" PRId64 "}\n", now_us(), ev, k,
                          value);
    if (n > 0) {
        write_line(line, static_cast<std::size_t>(n));
    }
}

void TraceLog::frame_drawn(std::int64_t pts)
{
    if (fd_ < 0) {
        return;
    }
    // The pts is stored before the count goes up, so a take_frame that counts this frame reads its
    // pts or a later one.
    pending_pts_.store(pts);
    drawn_.fetch_add(1);
}

TraceFrame TraceLog::take_frame()
{
    TraceFrame frame;
    if (fd_ < 0) {
        return frame;
    }
    // Reading and zeroing in one step means a frame drawn meanwhile is counted either now or at
    // the next present, never twice or not at all. When the count is 0, pts still holds an older
    // frame's value and `any` is false.
    frame.drawn = drawn_.exchange(0);
    frame.any = frame.drawn > 0;
    frame.pts = pending_pts_.load();
    return frame;
}

void TraceLog::present(const TraceFrame& frame)
{
    if (fd_ < 0) {
        return;
    }
    char line[line_size];
    int n = frame.any ? std::snprintf(line, sizeof line, "{\"t\":%" PRId64 ",\"ev\":\"present\",\"pts\":%" PRId64
                                                         ",\"drawn\":%d}\n",
                                      now_us(), frame.pts, frame.drawn)
                      : std::snprintf(line, sizeof line, "{\"t\":%" PRId64 ",\"ev\":\"present\"}\n", now_us());
    if (n > 0) {
        write_line(line, static_cast<std::size_t>(n));
    }
}

TraceLog& trace()
{
    // Never destroyed: media threads may trace while statics are torn down.
    static TraceLog* log = new TraceLog(std::getenv("QUILLMARDEN_TRACE"));
    return *log;
}

} // namespace shell
