// Inside the media layer: a decoded picture with its times.
#pragma once

#include "platform/media/av_owners.h"
#include "platform/media/media_types.h"

namespace media::detail {

struct VideoFrame {
    FramePtr frame;
    REFERENCE_TIME start = 0;  // media time, from the start of the file
    REFERENCE_TIME end = 0;
};

} // namespace media::detail
