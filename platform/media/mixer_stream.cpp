/*
 * Holds one sound's samples in a ring between the thread that writes them and the mixing that
 * takes them, and derives the play position from what was taken. Frames are numbered from the last
 * reset(): consumed_ counts those handed over, and consumed_ + count_ is the number the next
 * written frame will get. base_ and origin_ tie one frame number to a media time, and a loop start
 * played through moves that tie. Waking the device happens after the stream's own lock is
 * released.
 */
#include "platform/media/mixer_stream.h"

#include "platform/media/audio_device.h"

#include <algorithm>
#include <cstring>

namespace media::detail {
namespace {

constexpr std::size_t initial_ring_frames = mix_rate;  // one second; grows when a writer needs more

} // namespace

MixerStream::MixerStream() : ring_(initial_ring_frames * mix_channels) {}

// Playing state, gain, output and the watch time survive a reset, as does a ring that has grown.
void MixerStream::reset(REFERENCE_TIME base)
{
    std::lock_guard guard(mutex_);
    read_ = 0;
    count_ = 0;
    base_ = base;
    origin_ = 0;
    consumed_ = 0;
    loop_starts_.clear();
    declined_ = false;
    loops_played_.store(0);
    chunk_frames_ = 0;
    chunk_valid_ = false;
}

void MixerStream::write(const std::int16_t* samples, std::size_t frames)
{
    std::shared_ptr<AudioDevice> wake;
    {
        std::vector<std::int16_t> larger;  // before the lock: the ring it replaces is freed after it
        std::unique_lock guard(mutex_);
        // Checked again after each allocation, since frames may be taken or written, or the stream
        // declined, while the lock is open. With room for 44100 frames, 44000 waiting and 200 to
        // write, the new ring holds 88200.
        while (!declined_ && count_ + frames > capacity()) {
            // Rare, as writers keep well below a second ahead. The callback takes this lock, so
            // the larger ring is allocated without it; what the ring holds may change meanwhile.
            const std::size_t grown = std::max(capacity() * 2, count_ + frames);
            guard.unlock();
            larger.assign(grown * mix_channels, 0);
            guard.lock();
            if (count_ + frames <= larger.size() / mix_channels) {
                grow_into(larger);
            }
        }
        if (declined_ || frames == 0) {
            return;
        }
        append(samples, frames);
        if (playing_) {
            wake = output_.lock();
        }
    }
    // After the lock: resuming waits for a running callback, which takes it.
    if (wake != nullptr) {
        wake->resume();
    }
}

// Unwraps the waiting frames into the start of `larger`, which becomes the ring.
void MixerStream::grow_into(std::vector<std::int16_t>& larger)
{
    const std::size_t old_capacity = capacity();
    for (std::size_t i = 0; i < count_; ++i) {
        // With an old ring of 44100 frames and read_ at 44099, the frames 44099, 0, 1 land at 0,
        // 1, 2.
        std::size_t from = (read_ + i) % old_capacity;
        std::memcpy(&larger[i * mix_channels], &ring_[from * mix_channels], sizeof(std::int16_t) * mix_channels);
    }
    ring_.swap(larger);
    read_ = 0;
}

// The caller holds the lock and has made room; nothing here stops unread frames from being
// overwritten. In a ring of 44100 with write_at 44000, 300 frames split into 100 at the end and
// 200 at the start. Without a wrap the second copy has length 0.
void MixerStream::append(const std::int16_t* samples, std::size_t frames)
{
    const std::size_t ring_frames = capacity();
    std::size_t write_at = (read_ + count_) % ring_frames;
    std::size_t first = std::min(frames, ring_frames - write_at);
    std::memcpy(&ring_[write_at * mix_channels], samples, first * mix_channels * sizeof(std::int16_t));
    std::memcpy(&ring_[0], samples + first * mix_channels, (frames - first) * mix_channels * sizeof(std::int16_t));
    count_ += frames;
}

void MixerStream::mark_loop_start()
{
    std::lock_guard guard(mutex_);
    if (!declined_) {
        // The mark is an absolute frame number, so it stays right while the device consumes: 1000
        // consumed and 500 waiting put it at 1500.
        loop_starts_.push_back(consumed_ + static_cast<std::int64_t>(count_));
    }
}

bool MixerStream::loop_pending() const
{
    std::lock_guard guard(mutex_);
    return !loop_starts_.empty();
}

bool MixerStream::loop_declined() const
{
    std::lock_guard guard(mutex_);
    return declined_;
}

void MixerStream::watch_until(SteadyClock::time_point until)
{
    watched_until_.store(until.time_since_epoch().count());
}

std::size_t MixerStream::buffered() const
{
    std::lock_guard guard(mutex_);
    return count_;
}

void MixerStream::set_playing(bool playing)
{
    std::shared_ptr<AudioDevice> wake;
    {
        std::lock_guard guard(mutex_);
        playing_ = playing;
        // An empty stream has nothing to play, so the wake is left to the first write().
        if (playing_ && count_ != 0) {
            wake = output_.lock();
        }
    }
    if (wake != nullptr) {
        wake->resume();
    }
}

bool MixerStream::sounding() const
{
    std::lock_guard guard(mutex_);
    return playing_ && count_ != 0;
}

void MixerStream::set_output(std::weak_ptr<AudioDevice> output)
{
    std::lock_guard guard(mutex_);
    output_ = std::move(output);
}

REFERENCE_TIME MixerStream::position(SteadyClock::time_point now) const
{
    std::lock_guard guard(mutex_);
    // For example, with base_ and origin_ 0, 4410 frames consumed, the last 441 of them handed
    // over 5 ms ago: 220 of those have sounded, so 4189 frames are played, which is 949886 units.
    // Before the first hand-over the result is base_.
    std::int64_t played = consumed_;
    if (chunk_valid_) {
        // A buffer lasts milliseconds: a longer wait cannot take the position further anyway.
        auto elapsed = std::min<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - chunk_wall_).count(), 1'000'000'000);
        std::int64_t into_chunk = std::clamp<std::int64_t>(elapsed * mix_rate / 1'000'000'000, 0, chunk_frames_);
        played = consumed_ - chunk_frames_ + into_chunk;
    }
    return base_ + frames_to_time(played - origin_);
}

bool MixerStream::played_out(SteadyClock::time_point now, REFERENCE_TIME* end, SteadyClock::time_point* end_wall) const
{
    std::lock_guard guard(mutex_);
    // An empty ring is not yet the end: the last hand-over still has to sound, 10 ms for 441
    // frames.
    if (count_ != 0) {
        return false;
    }
    SteadyClock::time_point finished = now;
    if (chunk_valid_) {
        finished = chunk_wall_ + std::chrono::nanoseconds(chunk_frames_ * 1'000'000'000 / mix_rate);
        if (now < finished) {
            return false;
        }
    }
    *end = base_ + frames_to_time(consumed_ - origin_);
    *end_wall = finished;
    return true;
}

// A loop start falls in the next `frames`: decided now, so that either way nothing is missed.
void MixerStream::take_loop_start(std::size_t frames, SteadyClock::time_point now)
{
    // A start exactly at the end of this buffer counts too. If it were left and the ring ran
    // empty, mix_into() would return early and leave it undecided.
    if (loop_starts_.empty() || loop_starts_.front() > consumed_ + static_cast<std::int64_t>(std::min(frames, count_))) {
        return;
    }
    const std::int64_t start = loop_starts_.front();
    if (now.time_since_epoch().count() <= watched_until_.load()) {
        loop_starts_.pop_front();
        // The new tie holds at once, though the start may lie inside this buffer; until it sounds,
        // position() gives times just below 0.
        base_ = 0;
        origin_ = start;
        loops_played_.fetch_add(1);
        return;
    }
    // Only the frames before the start stay: with 1000 consumed and the start at 1200, 200 are
    // left to play.
    count_ = static_cast<std::size_t>(std::max<std::int64_t>(0, start - consumed_));
    loop_starts_.clear();
    declined_ = true;
}

std::size_t MixerStream::mix_into(float* mix, std::size_t frames, SteadyClock::time_point now)
{
    std::lock_guard guard(mutex_);
    if (!playing_ || count_ == 0) {
        return 0;
    }
    // Must come before `take` is worked out, because a declined loop shortens count_.
    take_loop_start(frames, now);
    const std::size_t ring_frames = capacity();
    std::size_t take = std::min(frames, count_);
    float gain = gain_.load();
    for (std::size_t i = 0; i < take; ++i) {
        const std::int16_t* frame = &ring_[((read_ + i) % ring_frames) * mix_channels];
        for (int c = 0; c < mix_channels; ++c) {
            mix[i * mix_channels + c] += static_cast<float>(frame[c]) * gain;
        }
    }
    read_ = (read_ + take) % ring_frames;
    count_ -= take;
    consumed_ += static_cast<std::int64_t>(take);
    chunk_frames_ = static_cast<std::int64_t>(take);
    // position() and played_out() take this as the moment the first frame of the buffer begins to
    // sound.
    chunk_wall_ = now;
    chunk_valid_ = true;
    return take;
}

} // namespace media::detail
