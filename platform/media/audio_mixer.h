// Inside the media layer: the streams the sound output mixes and the device that mixes them.
// A decode thread writes a stream's samples; the device's callback consumes them; the graph
// reads the stream's play position as its clock.
#pragma once

#include "platform/media/media_types.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace media::detail {

// The mix format: what every stream is resampled to and what the device plays.
constexpr int mix_rate = 44100;
constexpr int mix_channels = 2;

using SteadyClock = std::chrono::steady_clock;

constexpr REFERENCE_TIME frames_to_time(std::int64_t frames)
{
    return frames * units_per_second / mix_rate;
}

class AudioDevice;

// One playing sound: interleaved 16-bit stereo frames at mix_rate, in a ring.
class MixerStream {
public:
    MixerStream();

    // Empties the stream; the next frame written plays at media time `base`.
    void reset(REFERENCE_TIME base);
    void write(const std::int16_t* samples, std::size_t frames);

    // Looping without a gap. The next frame written begins the stream again at media time 0:
    // when the device reaches it while the stream is watched, it plays on and the position
    // starts again from 0; otherwise the stream ends there, what was written after it is
    // dropped, and so is every later write until the next reset.
    void mark_loop_start();
    bool loop_pending() const;
    bool loop_declined() const;
    // How many loop starts were played through since the last reset.
    int loops_played() const { return loops_played_.load(); }
    // Someone follows the position and restarts the stream at its end: until `until`, a loop
    // start is played through.
    void watch_until(SteadyClock::time_point until);
    std::size_t buffered() const;
    // Starting a stream that holds frames, or writing to a playing one, wakes a paused device
    // before returning, so the first frame is mixed in the device's next buffer.
    void set_playing(bool playing);
    // Playing, with frames waiting: the device has to run.
    bool sounding() const;
    void set_gain(float gain) { gain_.store(gain); }

    // The media time now sounding: the frames handed to the device, advanced with the wall clock
    // through the last buffer handed over (never past it, so a starved stream holds the time).
    REFERENCE_TIME position(SteadyClock::time_point now) const;
    // True when every frame written has been played; then `end` and `end_wall` tell the media
    // time and the wall time at which the last one finished.
    bool played_out(SteadyClock::time_point now, REFERENCE_TIME* end, SteadyClock::time_point* end_wall) const;

    // The device's callback: adds up to `frames` frames times the gain into `mix`; returns how
    // many it added.
    std::size_t mix_into(float* mix, std::size_t frames, SteadyClock::time_point now);

private:
    friend class AudioDevice;
    void append(const std::int16_t* samples, std::size_t frames);

    mutable std::mutex mutex_;
    std::weak_ptr<AudioDevice> output_;  // the device it is attached to, to wake it
    std::vector<std::int16_t> ring_;
    std::size_t read_ = 0;   // in frames
    std::size_t count_ = 0;  // frames waiting
    bool playing_ = false;
    std::atomic<float> gain_{1.0f};
    REFERENCE_TIME base_ = 0;
    std::int64_t origin_ = 0;    // the frame (counted as consumed_ counts) that plays at base_
    std::int64_t consumed_ = 0;  // frames handed to the device since reset
    std::deque<std::int64_t> loop_starts_;  // frames, counted as consumed_ counts
    bool declined_ = false;
    std::atomic<int> loops_played_{0};
    std::atomic<SteadyClock::rep> watched_until_{SteadyClock::time_point::min().time_since_epoch().count()};
    std::int64_t chunk_frames_ = 0;  // frames of the last hand-over
    SteadyClock::time_point chunk_wall_{};
    bool chunk_valid_ = false;
};

// The sound output, shared by every graph that renders a sound stream. The device opens on a
// thread of its own (a driver probe can take a good part of a second), so streams are attached
// and written at once; until the device runs they have not started, and their position holds.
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

private:
    AudioDevice() = default;
    void open_on_worker();
    bool wait_while_opens_held();
    bool open_with_fallback();
    void start_if_sounding();
    void serve();
    void report_idle();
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

    // Guarded by the audio subsystem lock (audio_output.cpp); changed on the opener thread only.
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
    std::thread opener_;
    mutable std::mutex state_mutex_;
    std::condition_variable state_changed_;
    enum class State { opening, open, failed } state_ = State::opening;
    std::atomic<bool> closing_{false};
    // The opener's wake-ups after the opening: the callback's idle report, a resume (to reopen,
    // or without a driver), the close. Innermost: the callback takes it after the stream locks.
    std::mutex control_mutex_;
    std::condition_variable control_changed_;
    bool idle_reported_ = false;
    bool reopen_wanted_ = false;
    std::mutex streams_mutex_;
    std::vector<std::shared_ptr<MixerStream>> streams_;
    std::vector<float> sum_;
};

// On the window thread, the run log's only writer: passes the notice the opener left (its
// fallback to the silent driver), if any, to the installed sink. Every call of a filter graph
// does this first.
void pass_on_waiting_notice();

// Whether a driver plays in real time. SDL's dummy and disk drivers do not: they sleep whole
// milliseconds a buffer. A device on one is held to the system clock by its callback, so a
// film that follows its sound keeps its speed. Null (no driver) keeps none.
bool driver_keeps_time(const char* driver);

// For checks: while held, device openings wait before touching the driver.
void hold_device_opens(bool hold);
// For checks: while held, a device's pauser waits between the callback's idle report and its
// decision; device_pause_held() tells when one waits there.
void hold_device_pauses(bool hold);
bool device_pause_held();
// For checks: how long a paused device stays open before it is closed (a second unless set);
// returns the span it replaces. Read while a paused device waits to close.
SteadyClock::duration set_device_close_span(SteadyClock::duration span);

} // namespace media::detail
