// Inside the media layer: the first moments of a file, kept decoded so that a rewind to the start
// shows its first frame at once, while the decoders work their way back to where the kept part
// ends. A source builds it while it plays from the start, and keeps it once both its picture and
// its sound part are full; a failed read drops it, as it is not the file's start then. The
// pictures (up to 5 frames, about 7 MB at 1280 x 720) are kept only for a looping film; a film
// that does not loop keeps its sound part alone, and a rewind decodes its pictures anew.
#pragma once

#include "platform/media/video_frame.h"

#include <cstdint>
#include <vector>

namespace media::detail {

class KeptStart {
public:
    // Builds anew from the start of the file; a stream not kept counts as full (not whole).
    void begin(bool has_video, bool has_sound, std::size_t frames_limit);
    void clear();
    bool building() const { return state_ == State::building; }
    bool kept() const { return state_ == State::kept; }

    // While building: the picture part takes the frames up to its span or frame limit.
    bool wants_frame() const { return building() && !video_.full; }
    void keep_frame(const VideoFrame& frame);
    bool wants_sound() const { return building() && !sound_.full; }
    void keep_sound(const std::int16_t* samples, std::size_t frames);
    // The sound stream ended while its part was filling: the whole of it is kept.
    void sound_ended();
    // A step of the decoders is done: the part of a drained video stream is whole, and the kept
    // start is complete once both parts are full; a failed read drops it.
    void settle(bool read_failed, bool video_drained);

    const std::vector<VideoFrame>& frames() const { return frames_; }
    const std::vector<std::int16_t>& sound() const { return sound_samples_; }  // interleaved, mix rate
    std::size_t sound_frames() const;
    bool video_whole() const { return video_.whole; }  // the whole stream fits in the kept start
    bool sound_whole() const { return sound_.whole; }

private:
    enum class State { none, building, kept };
    struct Part {
        bool full = false;
        bool whole = false;
    };

    State state_ = State::none;
    Part video_;
    Part sound_;
    std::size_t frames_limit_ = 0;
    std::vector<VideoFrame> frames_;
    std::vector<std::int16_t> sound_samples_;
};

} // namespace media::detail
