// Inside the media layer: what a source's video and sound paths share to decode a stream.
#pragma once

#include "platform/media/av_owners.h"
#include "platform/media/media_types.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

struct AVFormatContext;
struct AVStream;

namespace media::detail {

inline constexpr AVRational media_time_base{1, static_cast<int>(units_per_second)};
inline constexpr AVRational microseconds{1, AV_TIME_BASE};

inline REFERENCE_TIME to_media_time(std::int64_t ts, AVRational time_base)
{
    return av_rescale_q(ts, time_base, media_time_base);
}

// VFW_E_UNSUPPORTED_STREAM when FFmpeg has no decoder for the stream or cannot open it.
HRESULT open_decoder(const AVStream* stream, int threads, CodecContextPtr* out);

// The stream of the kind the players connect, or -1: one with a decoder before one without,
// then the default one; a picture attached to a sound file (an mp3's cover) is never chosen.
int choose_stream(const AVFormatContext* format, AVMediaType type);

} // namespace media::detail
