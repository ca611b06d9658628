/*
 * Gives callers a wrapping millisecond tick, a per-thread error code and a waiter thread that
 * turns termination signals into a close request or a forced exit. The tick and the waiter read
 * the same steady clock, but only the tick adds the movable offset, so shifting the tick origin
 * leaves the grace period alone. The path to delete at a forced exit is shared with the waiter
 * under a mutex.
 */
#include "platform/shell/system.h"

#include "platform/files/written_files.h"
#include "platform/shell/messages.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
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

namespace {

std::mutex forced_exit_mutex;
std::string forced_exit_file;  // guarded by forced_exit_mutex

} // namespace

void delete_at_forced_exit(const std::string& path)
{
    std::lock_guard guard(forced_exit_mutex);
    forced_exit_file = path;
}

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
        std::optional<std::uint64_t> first_ms;
        for (;;) {
            int signal_number = 0;
            if (sigwait(&set, &signal_number) != 0) {
                continue;
            }
            const std::uint64_t now = steady_milliseconds();
            if (!first_ms) {
                first_ms = now;
                post_close_request();
            } else if (now - *first_ms >= termination_grace_ms) {
                std::lock_guard guard(forced_exit_mutex);
                if (!forced_exit_file.empty() && ::unlink(forced_exit_file.c_str()) != 0 && errno == EISDIR) {
                    files::remove_private_folder(forced_exit_file);
                }
                std::_Exit(128 + signal_number);
            }
        }
    }).detach();
}

void set_tick_count_for_testing(std::uint32_t now)
{
    // A target below the clock wraps in 64 bits and still adds up: for 5 at clock 1000 the offset
    // is 2^64 - 995, and the sum reads 5.
    tick_offset.store(static_cast<std::uint64_t>(now) - steady_milliseconds());
}

} // namespace shell
