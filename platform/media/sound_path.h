// Inside the media layer: a source's sound stream, from its packets through its decoder and the
// resampler (to the mix format) into its stream in the sound output.
#pragma once

#include "platform/media/audio_device.h"
#include "platform/media/av_owners.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/rational.h>
}

#include <deque>
#include <memory>
#include <vector>

struct AVFrame;

namespace media::detail {

// Converts decoded sound to the mix format: stereo, 16 bits, the mix rate. Made anew whenever
// the decoded format changes.
class Resampler {
public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Ready for frames like `frame`; false when they cannot be converted.
    bool fit(const AVFrame* frame);
    // Converts `frame` into `out`; the frames converted, 0 or less for none.
    int convert(const AVFrame* frame, std::vector<std::int16_t>& out);
    // At the end of the stream: what it still holds, into `out`; 0 or less once empty.
    int flush(std::vector<std::int16_t>& out);
    // After a seek: forgets what it holds.
    void restart();

private:
    SwrContextPtr context_;
    int rate_ = 0;
    int format_ = -1;
    AVChannelLayout layout_{};
};

struct SoundPath {
    int index = -1;
    AVRational time_base{1, 1};
    std::int64_t origin = 0;
    CodecContextPtr codec;
    std::shared_ptr<AudioDevice> device;
    std::shared_ptr<MixerStream> stream;  // null when there is no output: the sound is skipped
    Resampler resampler;
    std::deque<PacketPtr> packets;
    bool flush_sent = false;
    bool drained = false;            // every sample was decoded and handed to the stream
    REFERENCE_TIME drop_until = -1;  // after a seek: sound before this time is cut
    std::int64_t drop_frames = 0;
    bool cut_at_end = false;  // the sound behind the film's end was cut: nothing is flushed after it
    std::vector<std::int16_t> converted;

    ~SoundPath();
    // After a seek to `target` the stream starts over from there.
    void restart(REFERENCE_TIME target);
    // Still decoding into a stream of the output.
    bool active() const { return stream != nullptr && !drained; }
    // Too little is buffered for a start to count as ready / for the time the decoders work ahead.
    bool short_of_cue() const;
    bool short_of_ahead() const;
};

} // namespace media::detail
