#pragma once

#include <mutex>

namespace shell {

// SDL counts its started subsystems in one unguarded table, and video and audio each start and
// stop its events part too. The window's thread starting video while the sound's opener starts
// audio can lose a count, leak SDL's event lock or deadlock on it; changing a hint while another
// thread reads the hints is as unsafe. Every start, stop and hint change holds this lock.
[[nodiscard]] std::unique_lock<std::mutex> hold_sdl_subsystems();

} // namespace shell
