#include "platform/media/clock.h"

#include <algorithm>
#include <utility>

namespace media {
namespace {

class RealClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }

    void sleep_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline) override
    {
        if (deadline == never) {
            wake.wait(lock);  // a wait until the largest time point would overflow converting it
        } else {
            wake.wait_until(lock, deadline);
        }
    }

    void wake(std::condition_variable& wake) override { wake.notify_all(); }
};

} // namespace

std::shared_ptr<Clock> steady_clock()
{
    static const std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    return clock;
}

ManualClock::ManualClock(time_point start) : now_(start) {}

ManualClock::~ManualClock() = default;

Clock::time_point ManualClock::now() const
{
    std::lock_guard guard(mutex_);
    return now_;
}

std::size_t ManualClock::asleep() const
{
    return static_cast<std::size_t>(std::count_if(sleepers_.begin(), sleepers_.end(), [](const Sleeper* s) { return !s->woken; }));
}

void ManualClock::sleep_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline)
{
    Sleeper me{lock.mutex(), &wake, deadline};
    {
        std::lock_guard guard(mutex_);
        if (deadline <= now_) {
            return;
        }
        sleepers_.push_back(&me);
    }
    changed_.notify_all();
    // `lock` is held from here until the wait releases it, and advance() takes this mutex before
    // it notifies: no wake falls between the two.
    wake.wait(lock);
    {
        std::lock_guard guard(mutex_);
        sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), &me));
    }
    changed_.notify_all();
}

void ManualClock::wake(std::condition_variable& wake)
{
    {
        std::lock_guard guard(mutex_);
        for (Sleeper* sleeper : sleepers_) {
            if (sleeper->wake == &wake) {
                sleeper->woken = true;
            }
        }
    }
    changed_.notify_all();
    wake.notify_all();
}

void ManualClock::advance(std::chrono::nanoseconds by)
{
    // The sleepers' mutexes and conditions belong to graphs that the advancing thread keeps
    // alive; the Sleeper records themselves may be gone once mutex_ is released.
    std::vector<std::pair<std::mutex*, std::condition_variable*>> due;
    {
        std::lock_guard guard(mutex_);
        now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
        for (Sleeper* sleeper : sleepers_) {
            if (!sleeper->woken && sleeper->deadline <= now_) {
                sleeper->woken = true;
                due.emplace_back(sleeper->mutex, sleeper->wake);
            }
        }
    }
    changed_.notify_all();
    for (auto [mutex, wake] : due) {
        std::lock_guard guard(*mutex);
        wake->notify_all();
    }
}

bool ManualClock::settle(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return asleep() == count; });
}

} // namespace media
