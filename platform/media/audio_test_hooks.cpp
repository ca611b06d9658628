#include "platform/media/audio_test_hooks.h"

#include "platform/media/audio_device.h"
#include "platform/media/audio_output_registry.h"

#include <atomic>

namespace media::detail {
namespace {

// How long a paused device stays open before it is closed. SDL 2's device thread wakes once a
// period even while paused; closing stops it, and reopening costs a few milliseconds off the
// caller's thread, so a second spares the reopen between a scene's sounds and lets an idle
// program sleep.
constexpr auto idle_close_span = std::chrono::seconds(1);

std::atomic<bool> holding_opens{false};
std::atomic<bool> holding_pauses{false};
std::atomic<int> pauses_held{0};
std::atomic<SteadyClock::rep> close_span{std::chrono::duration_cast<SteadyClock::duration>(idle_close_span).count()};

// The opener waits for a hold under its device's lock: the change is stored first, so an opener
// that looks before the notice sees it, and one that looks after is woken. An opener not yet
// shared starts after the store.
void wake_opener()
{
    if (auto device = current_output()) {
        device->holds_changed();
    }
}

} // namespace

void hold_device_opens(bool hold)
{
    holding_opens.store(hold);
    wake_opener();
}

void hold_device_pauses(bool hold)
{
    holding_pauses.store(hold);
    wake_opener();
}

bool device_pause_held() { return holding_pauses.load() && pauses_held.load() != 0; }

SteadyClock::duration set_device_close_span(SteadyClock::duration span)
{
    return SteadyClock::duration(close_span.exchange(span.count()));
}

bool device_opens_held() { return holding_opens.load(); }

bool device_pauses_held() { return holding_pauses.load(); }

void count_waiting_pauser(int change) { pauses_held.fetch_add(change); }

SteadyClock::duration device_close_span() { return SteadyClock::duration(close_span.load()); }

} // namespace media::detail
