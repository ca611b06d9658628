// The time a filter graph plays by. Graphs run on the steady clock; checks build a graph on a
// ManualClock and step its time instead of sleeping. A graph's decode thread sleeps through its
// clock, and whoever wakes it does so through the clock too, so that a manual clock knows when
// the thread has done all it can at the time it shows.
//
// While a graph's position follows its sound, the position is the sound's mixed samples and the
// clock only measures the wall time since the device took the last buffer; the device itself
// runs on real time. A manual clock therefore suits graphs without sound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace media {

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    static constexpr time_point never = time_point::max();

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // Sleeps on `wake`, whose mutex `lock` holds, until `deadline` on this clock or until woken
    // with wake(); may return sooner.
    virtual void sleep_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline) = 0;
    // Wakes every sleeper on `wake`. The caller holds wake's mutex, or has changed what the
    // sleepers look at under it before calling.
    virtual void wake(std::condition_variable& wake) = 0;
};

// The steady clock, shared by every graph that is not given another.
std::shared_ptr<Clock> steady_clock();

// Time that moves only when told. Meant for one thread (a check's) that advances it, and the
// decode threads of the graphs built on it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(time_point start = std::chrono::steady_clock::now());
    ~ManualClock() override;

    time_point now() const override;
    void sleep_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline) override;
    void wake(std::condition_variable& wake) override;

    // Moves time on and wakes the sleepers whose deadline it reaches.
    void advance(std::chrono::nanoseconds by);
    // Waits in real time, up to `limit`, until `count` threads sleep on this clock without
    // having been woken since: they have done all there is to do until time moves. False when
    // the limit passed first.
    bool settle(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(15));

private:
    struct Sleeper {
        std::mutex* mutex;
        std::condition_variable* wake;
        time_point deadline;
        bool woken = false;
    };
    std::size_t asleep() const;  // with mutex_ held

    // Guards the time and the sleepers. Taken after a sleeper's own mutex, never before it:
    // advance releases it before it takes the sleepers' mutexes to wake them.
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // settle waits on it
    time_point now_;
    std::vector<Sleeper*> sleepers_;
};

} // namespace media
