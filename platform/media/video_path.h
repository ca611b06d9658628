// Inside the media layer: a source's video stream, from its packets through its decoder to the
// frames waiting for their time, and the renderer it is connected to.
#pragma once

#include "platform/media/av_owners.h"
#include "platform/media/video_frame.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <deque>
#include <memory>

namespace media {
class VideoMixingRenderer;
}

namespace media::detail {

struct VideoPath {
    int index = -1;
    AVRational time_base{1, 1};
    std::int64_t origin = 0;  // the file's start, in the stream's time base
    REFERENCE_TIME frame_duration = units_per_second / 25;
    CodecContextPtr codec;
    std::shared_ptr<VideoMixingRenderer> renderer;
    std::deque<PacketPtr> packets;
    std::deque<VideoFrame> frames;
    std::size_t frames_high = 5;   // how many decoded frames wait at most: fewer for large films
    bool flush_sent = false;
    bool drained = false;            // the decoder gave its last frame
    bool refilling = true;           // decoding a burst of frames
    REFERENCE_TIME drop_before = 0;  // frames that end by then are not shown (after a seek)
    REFERENCE_TIME skip_through = -1;  // frames that start by then are in the kept start already
    bool catching_up = false;        // decoding on to the first frame behind the kept start
    REFERENCE_TIME next_start = 0;   // for frames without a time stamp
    REFERENCE_TIME shown_end = 0;    // end of the last frame drawn
    REFERENCE_TIME offset = 0;       // added to the file's times: the film's length times its passes

    ~VideoPath();
    // After a seek to `target` the decoder starts over from there.
    void restart(REFERENCE_TIME target);
    // Decoding goes on in bursts: from the low mark of frames waiting up to the high one; behind
    // a kept start just queued, at once up to the frame that follows it.
    bool wants_frames();
};

} // namespace media::detail
