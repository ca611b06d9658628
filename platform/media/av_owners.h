// Inside the media layer: FFmpeg's objects held by std::unique_ptr with FFmpeg's own release
// calls, so that no path frees them by hand.
#pragma once

#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace media::detail {

struct AvDeleter {
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
    void operator()(AVCodecContext* context) const;
    void operator()(AVFormatContext* context) const;  // closes the input
    void operator()(SwsContext* context) const;
    void operator()(SwrContext* context) const;
};

using FramePtr = std::unique_ptr<AVFrame, AvDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, AvDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, AvDeleter>;
using FormatContextPtr = std::unique_ptr<AVFormatContext, AvDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, AvDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, AvDeleter>;

// A new empty frame; null when out of memory.
FramePtr make_frame();

} // namespace media::detail
