#include "platform/shell/system.h"

#include "platform/shell/messages.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <csignal>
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

void route_termination_signals()
{
    static std::atomic<bool> routed{false};
    if (routed.exchange(true)) {
        return;
    }
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // Blocked here and in every thread made later, the signals reach only the waiter below,
    // which may post messages (a signal handler may not).
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        bool asked = false;
        for (;;) {
            int signal_number = 0;
            if (sigwait(&set, &signal_number) != 0) {
                continue;
            }
            if (asked) {
                std::_Exit(128 + signal_number);
            }
            asked = true;
            post_close_request();
        }
    }).detach();
}

void set_tick_count_for_testing(std::uint32_t now)
{
    tick_offset.store(static_cast<std::uint64_t>(now) - steady_milliseconds());
}

} // namespace shell
