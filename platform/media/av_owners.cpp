/*
 * Gives each FFmpeg object held by a unique_ptr back through the release call for its type, which
 * overload resolution picks from the pointer type.
 */
#include "platform/media/av_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media::detail {

// av_frame_free nulls the pointer whose address it gets; here that is the by-value parameter.
void AvDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void AvDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void AvDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void AvDeleter::operator()(AVFormatContext* context) const { avformat_close_input(&context); }
void AvDeleter::operator()(SwsContext* context) const { sws_freeContext(context); }
void AvDeleter::operator()(SwrContext* context) const { swr_free(&context); }

FramePtr make_frame() { return FramePtr(av_frame_alloc()); }

} // namespace media::detail
