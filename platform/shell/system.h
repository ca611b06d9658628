// Ticks, sleeping and the last-error code of the calling thread.
#pragma once

#include <cstdint>

namespace shell {

// Milliseconds since an origin, wrapping at 2^32 like the system tick count.
std::uint32_t GetTickCount();
void Sleep(std::uint32_t milliseconds);

std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

// Moves the tick origin so that GetTickCount() now reads `now`; lets tests cross the wrap.
void set_tick_count_for_testing(std::uint32_t now);

} // namespace shell
