/*
 * Adds the attached streams into one float buffer and turns it into the device's 16-bit samples.
 * For each buffer sum() runs first and write_out() second with the same frame count, because
 * write_out() ducks and converts whatever sum() left in sum_. The duck switch and the level of the
 * last buffer are atomics outside the class, so SetDucked() and last_mix_level() need no lock and
 * serve every mixer alike.
 */
#include "platform/media/mixer.h"

#include "platform/media/audio_output.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace media {
namespace detail {
namespace {

std::atomic<std::uint64_t> mixed_buffers{0};
std::atomic<bool> ducked{false};
float duck_gain = 1.0f;  // the mixing thread's own: where the ramp stands
std::atomic<int> last_peak{0};
std::atomic<double> last_rms{0.0};

// Lowers the summed buffer while the voice speaks, moving the gain a step a frame.
void apply_duck(float* sum, std::size_t frames)
{
    static const float lowered = static_cast<float>(std::pow(10.0, duck_decibels / 20.0));
    // The full way between 1 and the lowered gain takes duck_ramp_ms: a ramp of 100 ms would be
    // 4410 steps of one frame.
    static const float step = (1.0f - lowered) / (static_cast<float>(mix_rate) * duck_ramp_ms / 1000.0f);
    const float target = ducked.load() ? lowered : 1.0f;
    // The exact comparison works because min and max below land on the target itself, not near it.
    if (duck_gain == 1.0f && target == 1.0f) {
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        duck_gain = duck_gain < target ? std::min(target, duck_gain + step) : std::max(target, duck_gain - step);
        for (int c = 0; c < mix_channels; ++c) {
            sum[i * mix_channels + c] *= duck_gain;
        }
    }
}

} // namespace

void Mixer::attach(const std::shared_ptr<MixerStream>& stream, const std::weak_ptr<AudioDevice>& output)
{
    streams_.push_back(stream);
    stream->set_output(output);
}

void Mixer::detach(const MixerStream* stream)
{
    auto found = std::find_if(streams_.begin(), streams_.end(), [stream](const auto& s) { return s.get() == stream; });
    if (found == streams_.end()) {
        return;
    }
    (*found)->set_output({});
    streams_.erase(found);
}

bool Mixer::anything_sounds() const
{
    return std::any_of(streams_.begin(), streams_.end(), [](const auto& stream) { return stream->sounding(); });
}

bool Mixer::sum(std::size_t frames, SteadyClock::time_point now)
{
    // The buffer only grows, so a callback allocates only when asked for more frames than before.
    if (sum_.size() < frames * mix_channels) {
        sum_.resize(frames * mix_channels);
    }
    std::fill_n(sum_.begin(), frames * mix_channels, 0.0f);
    bool sounded = false;
    for (const auto& stream : streams_) {
        // mix_into() stands left of the || so that it runs for every stream; the other way round,
        // the first sounding stream would silence those after it.
        sounded = stream->mix_into(sum_.data(), frames, now) != 0 || sounded;
    }
    return sounded;
}

void Mixer::write_out(std::uint8_t* out, std::size_t frames)
{
    apply_duck(sum_.data(), frames);
    auto* samples = reinterpret_cast<std::int16_t*>(out);
    int peak = 0;
    double squares = 0.0;
    for (std::size_t i = 0; i < frames * mix_channels; ++i) {
        // Streams add up at full 16-bit scale: 30000 + 30000 is held at 32767 here instead of
        // overflowing the sample.
        float v = std::clamp(sum_[i], -32768.0f, 32767.0f);
        auto s = static_cast<std::int16_t>(std::lrint(v));
        samples[i] = s;
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        squares += static_cast<double>(s) * s;
    }
    // A sample of -32768 has the magnitude 32768, so the peak is capped to the positive range.
    last_peak.store(std::min(peak, 32767));
    last_rms.store(frames != 0 ? std::sqrt(squares / static_cast<double>(frames * mix_channels)) : 0.0);
    mixed_buffers.fetch_add(1);
}

} // namespace detail

MixLevel last_mix_level()
{
    MixLevel level;
    level.buffers = detail::mixed_buffers.load();
    level.peak = detail::last_peak.load();
    level.rms = detail::last_rms.load();
    return level;
}

void SetDucked(bool ducked) { detail::ducked.store(ducked); }

} // namespace media
