// Inside the media layer: the sound output's device, shared by every graph that renders a sound.
#pragma once

#include "platform/media/mixer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace media::detail {

// The device opens on a thread of its own (a driver probe can take a good part of a second), so
// streams are attached and written at once; until the device runs they have not started, and
// their position holds.
//
// While no stream sounds (none attached, or each paused, stopped or played out) the device is
// paused, so an idle program makes no audio callbacks. The callback never pauses: when it mixed
// nothing it reports so, and the opener thread, which stays for the device's life, pauses the
// device unless a stream sounds by then. The thread that makes a stream sound (set_playing,
// write, attach) resumes the device itself before it returns. Both decide under the audio
// subsystem lock, and `paused_` is set before the streams are looked at, so a stream started
// during a pause is always seen by one side or the other.
//
// SDL 2's device thread still wakes once a period while paused, so a device that stays paused
// for the close span is closed by the opener (the driver stays started). The thread that next
// makes a stream sound marks it running and asks the opener to open it again, without waiting,
// as at the start: the stream's clock holds at its base until the reopened device mixes from it.
//
// A device its driver lost (the sound server killed) is found by the opener, logged once and
// closed; the opener mixes in its place and starts the driver again each second while a stream
// sounds, until the server is back. A driver that does not keep time is held to the system
// clock by the callback.
class AudioDevice : public std::enable_shared_from_this<AudioDevice> {
public:
    // The output, its opening started on first use; never waits for the driver.
    static std::shared_ptr<AudioDevice> acquire();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    void attach(const std::shared_ptr<MixerStream>& stream);
    // After this returns the callback no longer touches the stream.
    void detach(const MixerStream* stream);

    // Until the first opening has ended (opened, fallen back, or not even the silent driver).
    void wait_open();
    bool open() const;
    // For checks: paused because nothing sounds (closed or not); no buffer is mixed until a
    // stream sounds.
    bool paused() const;
    // For checks: closed after staying paused for the close span, until a stream sounds.
    bool closed() const;
    // For checks: the driver does not keep time, so the callback holds it to the system clock.
    bool paced() const { return paced_.load(); }

    // Mixes one buffer; false when no stream gave a frame (the buffer is silence).
    bool mix(std::uint8_t* out, int bytes);
    // A stream sounds: unpauses the device now, or has the opener reopen it. Cheap when it runs
    // already (or is reopening).
    void resume();
    // For checks: a hold on openings or pauses changed; the opener looks again.
    void holds_changed();

private:
    AudioDevice() = default;
    void open_on_worker();
    bool wait_while_opens_held();
    void wait_while_pauses_held(std::unique_lock<std::mutex>& lock);
    bool open_with_fallback();
    void start_if_sounding();
    void serve();
    void serve_without_driver(std::unique_lock<std::mutex>& lock, SteadyClock::time_point& next);
    void serve_with_driver(std::unique_lock<std::mutex>& lock, SteadyClock::time_point& next);
    // Under mutex_: something for the opener to do.
    bool woken() const { return closing_ || idle_reported_ || reopen_wanted_; }
    void pause_if_idle();
    void close_if_idle();
    void reopen();
    bool anything_sounds();
    void note_opened(bool opened, std::uint32_t device);
    // Under the audio subsystem lock, on the opener: a device its driver lost is closed and the
    // driver started again; until it is back the opener mixes, trying again now and then.
    bool check_lost();
    void retry_after_loss();
    // The callback's: holds a driver that does not keep time to the system clock.
    void keep_time(std::size_t frames);

    // Guarded by the audio subsystem lock (sdl_audio_mutex, audio_device.cpp); changed on the
    // opener thread only.
    std::uint32_t device_ = 0;
    bool driver_up_ = false;  // SDL's audio subsystem started for this device
    bool closed_ = false;     // closed after a long pause; the next resume has it reopened
    // Set (under the audio subsystem lock) before the streams are looked at to pause, so that a
    // writer that finds it false knows its frames were seen. Cleared by a resume before a
    // closed device is reopened, so that writers do not wait for the opening.
    std::atomic<bool> paused_{false};
    // Set with each opening: the driver does not keep time, so the callback keeps it.
    std::atomic<bool> paced_{false};
    SteadyClock::time_point pace_next_{};  // the callback's: when the next buffer is due
    // The opener's own.
    bool driverless_ = false;  // not even the silent driver opened, or the device lost: the opener mixes
    bool lost_ = false;        // the driver lost the device; tried again from retry_at_
    SteadyClock::time_point retry_at_{};
    SteadyClock::time_point paused_at_{};
    std::vector<std::uint8_t> discard_;  // what it mixes into without a driver
    std::thread opener_;
    std::atomic<bool> closing_{false};

    // The device's lock, with `changed_`: the mixer's stream list, and the opener's mailbox (the
    // callback's idle report, a request to reopen, the first opening's end). Taken after
    // sdl_audio_mutex when both are held; a stream's lock may be taken inside it, nothing else.
    // Nobody holds it while calling SDL, opening, decoding or logging: the callback's wait for
    // it is as short as a list walk. The opener sleeps on `changed_`; the checks' holds too.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Mixer mixer_;
    bool idle_reported_ = false;
    bool reopen_wanted_ = false;
    enum class State { opening, open, failed } state_ = State::opening;
};

// The audio subsystem lock (audio_device.cpp): every call into SDL's audio subsystem and the
// device's fields it names.
extern std::mutex sdl_audio_mutex;

// Whether a driver plays in real time. SDL's dummy and disk drivers do not: they sleep whole
// milliseconds a buffer. A device on one is held to the system clock by its callback, so a
// film that follows its sound keeps its speed. Null (no driver) keeps none.
bool driver_keeps_time(const char* driver);

} // namespace media::detail
