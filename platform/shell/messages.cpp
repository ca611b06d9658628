#include "platform/shell/messages.h"

#include "platform/results.h"
#include "platform/shell/system.h"

#include <SDL.h>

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
};

Queue& queue()
{
    static Queue instance;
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
        q.messages.push_back(Message{window, message, wparam, lparam});
    }
    q.arrived.notify_one();
    return true;
}

void PostQuitMessage(int exit_code)
{
    Queue& q = queue();
    {
        std::lock_guard guard(q.lock);
        q.messages.push_back(Message{nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<unsigned>(exit_code)), 0});
    }
    q.arrived.notify_one();
}

void WakeWindowThread()
{
    Queue& q = queue();
    bool pumped = false;
    {
        std::lock_guard guard(q.lock);
        pumped = q.pump != nullptr;
    }
    if (pumped) {
        // The pump waits on the display's events; an event of no kind ends that wait.
        SDL_Event wake{};
        wake.type = SDL_USEREVENT;
        SDL_PushEvent(&wake);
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
    }
    if (pump != nullptr) {
        pump(0);
    }
    std::lock_guard guard(q.lock);
    return take(q, out, filter, first, last, (remove & PM_REMOVE) != 0);
}

int GetMessage(Message& out, Window* filter, std::uint32_t first, std::uint32_t last)
{
    Queue& q = queue();
    for (;;) {
        EventPump pump;
        {
            std::unique_lock guard(q.lock);
            if (take(q, out, filter, first, last, true)) {
                return out.message == WM_QUIT ? 0 : 1;
            }
            pump = q.pump;
            if (pump == nullptr) {
                q.arrived.wait(guard);
                continue;
            }
        }
        // System events can only be read on this thread, so wait on them in short slices and
        // look at the queue between slices for messages posted by other threads.
        pump(10);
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
    std::lock_guard guard(q.lock);
    q.window = window;
    q.procedure = procedure;
}

void set_event_pump(EventPump pump)
{
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    q.pump = pump;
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
}

} // namespace shell
