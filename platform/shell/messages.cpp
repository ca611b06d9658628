#include "platform/shell/messages.h"

#include "platform/results.h"
#include "platform/shell/system.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace shell {
namespace {

struct Queue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Message> messages;
    Window* window = nullptr;
    WindowProcedure procedure = nullptr;
    EventPump pump = nullptr;
    EventWaker waker = nullptr;
    bool woken = false;         // WakeWindowThread since the last pump began
    bool pump_waiting = false;  // the window thread waits inside the pump
    bool waker_called = false;  // ... and has been sent its wake already
    bool close_requested = false;  // a close asked for before any window lived
};

Queue& queue()
{
    // Never destroyed: the signal thread may post a close while the process exits.
    static Queue& instance = *new Queue;
    return instance;
}

bool matches(const Message& m, Window* filter, std::uint32_t first, std::uint32_t last)
{
    if (filter != nullptr && m.window != filter) {
        return false;
    }
    if (first == 0 && last == 0) {
        return true;
    }
    return m.message >= first && m.message <= last;
}

// Takes the first message that passes the filter; the caller holds the lock.
bool take(Queue& q, Message& out, Window* filter, std::uint32_t first, std::uint32_t last, bool remove)
{
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (matches(*it, filter, first, last)) {
            out = *it;
            if (remove) {
                q.messages.erase(it);
            }
            return true;
        }
    }
    return false;
}

// Ends the pump's wait, if the window thread is in one; the caller holds the lock, which
// keeps the pump (and the waker) from being uninstalled meanwhile.
void end_pump_wait(Queue& q)
{
    if (q.pump_waiting && !q.waker_called && q.waker != nullptr) {
        q.waker_called = true;
        q.waker();
    }
}

void append(Queue& q, const Message& message)
{
    q.messages.push_back(message);
    end_pump_wait(q);
}

// Without a waker the pump cannot wait, so the queue waits and polls the pump this often.
constexpr auto poll_slice = std::chrono::milliseconds(10);

} // namespace

bool PostMessage(Window* window, std::uint32_t message, WPARAM wparam, LPARAM lparam)
{
    Queue& q = queue();
    {
        std::lock_guard guard(q.lock);
        if (window != nullptr && window != q.window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        append(q, Message{window, message, wparam, lparam});
    }
    q.arrived.notify_all();
    return true;
}

void PostQuitMessage(int exit_code)
{
    Queue& q = queue();
    {
        std::lock_guard guard(q.lock);
        append(q, Message{nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<unsigned>(exit_code)), 0});
    }
    q.arrived.notify_all();
}

void WakeWindowThread()
{
    Queue& q = queue();
    {
        std::lock_guard guard(q.lock);
        q.woken = true;
        end_pump_wait(q);
    }
    q.arrived.notify_all();
}

bool PeekMessage(Message& out, Window* filter, std::uint32_t first, std::uint32_t last, unsigned remove)
{
    Queue& q = queue();
    EventPump pump;
    {
        std::lock_guard guard(q.lock);
        pump = q.pump;
        // This pump presents whatever a wake so far was for.
        q.woken = q.woken && pump == nullptr;
    }
    if (pump != nullptr) {
        pump(0);
    }
    std::lock_guard guard(q.lock);
    return take(q, out, filter, first, last, (remove & PM_REMOVE) != 0);
}

bool WaitMessage(std::uint32_t timeout_ms)
{
    using clock = std::chrono::steady_clock;
    Queue& q = queue();
    const bool forever = timeout_ms == INFINITE;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
    std::unique_lock guard(q.lock);
    for (;;) {
        if (!q.messages.empty()) {
            return true;
        }
        EventPump pump = q.pump;
        if (q.woken) {
            q.woken = false;
            if (pump != nullptr) {
                guard.unlock();
                pump(0);
                guard.lock();
            }
            return !q.messages.empty();
        }
        int wait_ms = -1;
        if (!forever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) {
                return false;
            }
            wait_ms = static_cast<int>(left);
        }
        if (pump != nullptr && q.waker != nullptr) {
            // The pump sleeps on the display's events; posts and wakes end its wait.
            q.pump_waiting = true;
            q.waker_called = false;
            guard.unlock();
            pump(wait_ms);
            guard.lock();
            q.pump_waiting = false;
        } else if (pump != nullptr) {
            guard.unlock();
            pump(0);
            guard.lock();
            if (q.messages.empty() && !q.woken) {
                auto until = clock::now() + poll_slice;
                if (!forever && deadline < until) {
                    until = deadline;
                }
                q.arrived.wait_until(guard, until);
            }
        } else if (forever) {
            q.arrived.wait(guard);
        } else {
            q.arrived.wait_until(guard, deadline);
        }
    }
}

int GetMessage(Message& out, Window* filter, std::uint32_t first, std::uint32_t last)
{
    Queue& q = queue();
    for (;;) {
        {
            std::unique_lock guard(q.lock);
            if (take(q, out, filter, first, last, true)) {
                return out.message == WM_QUIT ? 0 : 1;
            }
            if (!q.messages.empty()) {
                // Only messages the filter leaves: WaitMessage would return at once.
                q.arrived.wait_for(guard, poll_slice);
                continue;
            }
        }
        WaitMessage(INFINITE);
    }
}

bool TranslateMessage(const Message&)
{
    // Key messages carry everything the engine reads; no character messages are made.
    return false;
}

LRESULT DispatchMessage(const Message& message)
{
    WindowProcedure procedure;
    Window* window;
    {
        Queue& q = queue();
        std::lock_guard guard(q.lock);
        procedure = q.procedure;
        window = q.window;
    }
    if (procedure == nullptr || message.window == nullptr || message.window != window) {
        return 0;
    }
    return procedure(message.window, message.message, message.wparam, message.lparam);
}

void set_window_procedure(Window* window, WindowProcedure procedure)
{
    Queue& q = queue();
    {
        std::lock_guard guard(q.lock);
        q.window = window;
        q.procedure = procedure;
        if (window == nullptr || !q.close_requested) {
            return;
        }
        q.close_requested = false;
        append(q, Message{window, WM_CLOSE, 0, 0});
    }
    q.arrived.notify_all();
}

void post_close_request()
{
    Queue& q = queue();
    {
        std::lock_guard guard(q.lock);
        if (q.window == nullptr) {
            q.close_requested = true;
            return;
        }
        append(q, Message{q.window, WM_CLOSE, 0, 0});
    }
    q.arrived.notify_all();
}

bool close_request_pending()
{
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    return q.close_requested ||
           std::any_of(q.messages.begin(), q.messages.end(), [](const Message& m) { return m.message == WM_CLOSE; });
}

void set_event_pump(EventPump pump, EventWaker waker)
{
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    q.pump = pump;
    q.waker = pump != nullptr ? waker : nullptr;
}

bool is_window(const Window* window)
{
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    return window != nullptr && window == q.window;
}

void clear_message_queue()
{
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    q.messages.clear();
    q.woken = false;
    q.close_requested = false;
}

} // namespace shell
