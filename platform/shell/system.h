// Ticks, sleeping and the last-error code of the calling thread.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

// Milliseconds since an origin, wrapping at 2^32 like the system tick count.
std::uint32_t GetTickCount();
void Sleep(std::uint32_t milliseconds);

std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

// From now on SIGTERM, SIGINT and SIGHUP close the window as its close button does
// (post_close_request, messages.h), so the program ends through its usual shutdown. Signals
// within `termination_grace_ms` of the first are the same request sent twice (`timeout` signals
// the program and its process group at once; a logout sends SIGHUP, then SIGTERM); one after
// that ends the process at once, for a program that no longer answers, after deleting the
// files named to delete_at_forced_exit. SIGPIPE is ignored: a display server that went away is
// noticed by the window, not by a write to its socket.
// Call first in main, before any thread starts (threads made later keep the signals blocked).
void route_termination_signals();
constexpr std::uint32_t termination_grace_ms = 2000;

// A file, or a folder of make_private_folder with its files, that must not outlive the
// process, deleted too when a late signal forces the exit. Empty: none. Any thread.
void delete_at_forced_exit(const std::string& path);

// Moves the tick origin so that GetTickCount() now reads `now`; lets tests cross the wrap.
void set_tick_count_for_testing(std::uint32_t now);

} // namespace shell
