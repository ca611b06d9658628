// Inside the media layer: one sound stream of the output. A decode thread writes its samples;
// the device's callback consumes them; the graph reads the stream's play position as its clock.
#pragma once

#include "platform/media/mix_format.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace media::detail {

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
    // The device it wakes; set and cleared by the device it is attached to.
    void set_output(std::weak_ptr<AudioDevice> output);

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
    std::size_t capacity() const { return ring_.size() / mix_channels; }
    void grow_into(std::vector<std::int16_t>& larger);
    void append(const std::int16_t* samples, std::size_t frames);
    void take_loop_start(std::size_t frames, SteadyClock::time_point now);

    // The stream's lock: everything below but the atomics. Taken after its device's lock
    // (AudioDevice::mutex_) when both are held, and with none of ours inside it. The callback
    // takes it for each buffer, so its holders only copy samples and read or set fields: a
    // writer's larger ring is allocated outside it.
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

} // namespace media::detail
