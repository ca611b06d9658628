// Inside the media layer: what the sound device mixes, the streams attached to it, with the
// voice's duck over their sum.
#pragma once

#include "platform/media/mixer_stream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace media::detail {

// Not locked itself: its device's lock guards the stream list, and the mix buffer belongs to
// whoever mixes (the callback, or the opener when there is no driver; never both at once).
class Mixer {
public:
    void attach(const std::shared_ptr<MixerStream>& stream, const std::weak_ptr<AudioDevice>& output);
    // After this returns the mixer no longer touches the stream.
    void detach(const MixerStream* stream);
    bool anything_sounds() const;

    // Adds up `frames` frames of every stream into the mix buffer; false when no stream gave one.
    bool sum(std::size_t frames, SteadyClock::time_point now);
    // Ducks the sum while the voice speaks and writes it to `out` as 16-bit samples, noting the
    // buffer's level.
    void write_out(std::uint8_t* out, std::size_t frames);

private:
    std::vector<std::shared_ptr<MixerStream>> streams_;
    std::vector<float> sum_;
};

} // namespace media::detail
