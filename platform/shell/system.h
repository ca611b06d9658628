// Ticks, sleeping and the last-error code of the calling thread.
#pragma once

#include <cstdint>

namespace shell {

// Milliseconds since an origin, wrapping at 2^32 like the system tick count.
std::uint32_t GetTickCount();
void Sleep(std::uint32_t milliseconds);

std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

// From now on SIGTERM, SIGINT and SIGHUP close the window as its close button does
// (post_close_request, messages.h), so the program ends through its usual shutdown; a second
// one ends the process at once, for a program that no longer answers. SIGPIPE is ignored: a
// display server that went away is noticed by the window, not by a write to its socket.
// Call first in main, before any thread starts (threads made later keep the signals blocked).
void route_termination_signals();

// Moves the tick origin so that GetTickCount() now reads `now`; lets tests cross the wrap.
void set_tick_count_for_testing(std::uint32_t now);

} // namespace shell
