#include "platform/shell/system.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace shell {
namespace {

std::uint64_t steady_milliseconds()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Added to the steady clock; unsigned arithmetic gives the 2^32 wrap.
std::atomic<std::uint64_t> tick_offset{0};
thread_local std::uint32_t last_error = 0;

} // namespace

std::uint32_t GetTickCount()
{
    return static_cast<std::uint32_t>(steady_milliseconds() + tick_offset.load());
}

void Sleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint32_t GetLastError() { return last_error; }
void SetLastError(std::uint32_t code) { last_error = code; }

void set_tick_count_for_testing(std::uint32_t now)
{
    tick_offset.store(static_cast<std::uint64_t>(now) - steady_milliseconds());
}

} // namespace shell
