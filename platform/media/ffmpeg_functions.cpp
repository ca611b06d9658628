// Each FFmpeg function the media layer calls, defined under its own name and forwarded to the
// library ffmpeg_library.cpp opens on first use (the program is not linked with FFmpeg). The
// headers declare these names, so a signature that differs from FFmpeg's does not compile.
// Adding a call to another FFmpeg function means adding its line here; the link says so.
#include "platform/media/ffmpeg_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstdio>
#include <type_traits>

namespace {

using media::detail::FfmpegLibrary;

// What a call answers when FFmpeg could not be opened: the opening calls fail, so nothing else
// is reached; the rest answer harmlessly.
template <typename T>
T unavailable()
{
    // The branch is picked at compile time by the exact return type, so only a plain int becomes
    // an error code. An int64_t, an unsigned int or a pointer such as the const int* of
    // sws_getCoefficients takes the second branch. For void neither branch remains and the
    // function simply ends, which lets the forwarding macro write the same return statement for
    // void functions as for the others. In all cases the arguments of the forwarded call are never
    // looked at, so whatever an out parameter pointed to keeps its old value.
    if constexpr (std::is_same_v<T, int>) {
        // AVERROR negates the errno value, so with ENOSYS at 38, as on Linux, the answer is -38,
        // and the usual test for a result below zero takes it as a failure. It also differs from
        // AVERROR(EAGAIN) and AVERROR_EOF, which avcodec_receive_frame uses for "send more input"
        // and "finished", so a decoding loop can tell this answer from both.
        return AVERROR(ENOSYS);
    } else if constexpr (!std::is_void_v<T>) {
        // Value initialisation gives a null pointer, a zero number, or an AVRational with both
        // members zero. So av_frame_alloc answers null, just as it does when memory runs out, and
        // av_rescale_q answers 0 whatever timestamp it was given.
        return T{};
    }
}

// F can't be deduced from the arguments, so each use has to name it. The callers pass
// decltype(&function), the pointer type of the function as FFmpeg's header declares it, and they
// test the result for null before calling through it.
template <typename F>
F resolve(FfmpegLibrary library, const char* name)
{
    // One lookup by name serves functions of every signature, so the cast is what restores the
    // real one. Nothing checks it at run time: the type comes from the headers the program was
    // built with, and a library whose function of that name has other parameters would be called
    // wrongly without any message. The headers and the opened libraries must therefore agree.
    return reinterpret_cast<F>(media::detail::ffmpeg_function(library, name));
}

} // namespace

// Both params and args are passed with their own parentheses, which keep their commas from
// splitting the macro's arguments and let "real args" become a call: av_rescale_q ends in real (a,
// bq, cq), av_frame_alloc in real (). The static pointer is looked up on the function's first
// call, once even when several threads arrive together, and a null result is kept too, so a
// function that wasn't found then stays unavailable until the process ends. The lookup must not
// call the same forwarder again, since re-entering a static's initialisation is undefined. No
// parameter may be called "real".
#define QM_FORWARD(library, result, name, params, args)                                         \
    extern "C" result name params                                                                  \
    {                                                                                              \
        static const auto real = resolve<decltype(&name)>(FfmpegLibrary::library, #name);          \
        if (real == nullptr) {                                                                     \
            return unavailable<result>();                                                          \
        }                                                                                          \
        return real args;                                                                          \
    }

// libavutil
QM_FORWARD(avutil, int, av_channel_layout_compare, (const AVChannelLayout* a, const AVChannelLayout* b), (a, b))
QM_FORWARD(avutil, int, av_channel_layout_copy, (AVChannelLayout* dst, const AVChannelLayout* src), (dst, src))
QM_FORWARD(avutil, void, av_channel_layout_default, (AVChannelLayout* layout, int channels), (layout, channels))
QM_FORWARD(avutil, void, av_channel_layout_uninit, (AVChannelLayout* layout), (layout))
QM_FORWARD(avutil, AVBufferRef*, av_buffer_create,
           (uint8_t* data, size_t size, void (*free)(void* opaque, uint8_t* data), void* opaque, int flags),
           (data, size, free, opaque, flags))
QM_FORWARD(avutil, AVFrame*, av_frame_alloc, (void), ())
QM_FORWARD(avutil, int, av_frame_get_buffer, (AVFrame* frame, int align), (frame, align))
QM_FORWARD(avutil, void, av_free, (void* pointer), (pointer))
QM_FORWARD(avutil, void, av_freep, (void* pointer), (pointer))
QM_FORWARD(avutil, void*, av_malloc, (size_t size), (size))
QM_FORWARD(avutil, int, av_frame_apply_cropping, (AVFrame* frame, int flags), (frame, flags))
QM_FORWARD(avutil, void, av_frame_free, (AVFrame** frame), (frame))
QM_FORWARD(avutil, void, av_frame_move_ref, (AVFrame* dst, AVFrame* src), (dst, src))
QM_FORWARD(avutil, int, av_frame_ref, (AVFrame* dst, const AVFrame* src), (dst, src))
QM_FORWARD(avutil, void, av_frame_unref, (AVFrame* frame), (frame))
QM_FORWARD(avutil, void, av_log_set_level, (int level), (level))
QM_FORWARD(avutil, int64_t, av_rescale, (int64_t a, int64_t b, int64_t c), (a, b, c))
QM_FORWARD(avutil, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))

// Written out: without FFmpeg the reason is what an error message should say.
extern "C" int av_strerror(int error, char* buffer, size_t size)
{
    // This is the lookup the macro would make, with the function's name spelled by hand both in
    // the type and in the string; the two have to stay the same. As there, the result of the first
    // call is kept, null included.
    static const auto real = resolve<decltype(&av_strerror)>(FfmpegLibrary::avutil, "av_strerror");
    // With the library present this is a plain forward, and FFmpeg fills the buffer and chooses
    // the return value. Below this test the error number no longer matters: every code gets the
    // same text, including the AVERROR(ENOSYS) that the other forwarders answer.
    if (real != nullptr) {
        return real(error, buffer, size);
    }
    // With a size of zero there is no room even for the terminator, so the buffer is left alone
    // and may be null. Otherwise it must point to at least size writable bytes.
    if (size > 0) {
        // The text needs 24 bytes with its terminator. A smaller buffer gets a shortened but still
        // terminated string: a size of 10 leaves "FFmpeg ca".
        std::snprintf(buffer, size, "FFmpeg cannot be opened");
    }
    // The result is negative even though the buffer now holds a usable message. A caller that
    // wants the text has to read the buffer without making it depend on the return value.
    return AVERROR(ENOSYS);
}

// libavcodec
QM_FORWARD(avcodec, AVPacket*, av_packet_alloc, (void), ())
QM_FORWARD(avcodec, void, av_packet_free, (AVPacket** packet), (packet))
QM_FORWARD(avcodec, void, av_packet_rescale_ts, (AVPacket* packet, AVRational from, AVRational to), (packet, from, to))
QM_FORWARD(avcodec, void, av_packet_unref, (AVPacket* packet), (packet))
QM_FORWARD(avcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
QM_FORWARD(avcodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
QM_FORWARD(avcodec, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
QM_FORWARD(avcodec, int, avcodec_parameters_from_context, (AVCodecParameters* parameters, const AVCodecContext* context),
           (parameters, context))
QM_FORWARD(avcodec, int, avcodec_receive_packet, (AVCodecContext* context, AVPacket* packet), (context, packet))
QM_FORWARD(avcodec, int, avcodec_send_frame, (AVCodecContext* context, const AVFrame* frame), (context, frame))
QM_FORWARD(avcodec, void, avcodec_flush_buffers, (AVCodecContext* context), (context))
QM_FORWARD(avcodec, void, avcodec_free_context, (AVCodecContext** context), (context))
QM_FORWARD(avcodec, const char*, avcodec_get_name, (enum AVCodecID id), (id))
QM_FORWARD(avcodec, int, avcodec_open2, (AVCodecContext* context, const AVCodec* codec, AVDictionary** options),
           (context, codec, options))
QM_FORWARD(avcodec, int, avcodec_parameters_to_context, (AVCodecContext* context, const AVCodecParameters* parameters),
           (context, parameters))
QM_FORWARD(avcodec, int, avcodec_receive_frame, (AVCodecContext* context, AVFrame* frame), (context, frame))
QM_FORWARD(avcodec, int, avcodec_send_packet, (AVCodecContext* context, const AVPacket* packet), (context, packet))

// libavformat
QM_FORWARD(avformat, int, av_interleaved_write_frame, (AVFormatContext* format, AVPacket* packet), (format, packet))
QM_FORWARD(avformat, int, av_write_trailer, (AVFormatContext* format), (format))
QM_FORWARD(avformat, int, avformat_alloc_output_context2,
           (AVFormatContext** format, const AVOutputFormat* output, const char* name, const char* filename),
           (format, output, name, filename))
QM_FORWARD(avformat, void, avformat_free_context, (AVFormatContext* format), (format))
QM_FORWARD(avformat, AVStream*, avformat_new_stream, (AVFormatContext* format, const AVCodec* codec), (format, codec))
QM_FORWARD(avformat, int, avformat_write_header, (AVFormatContext* format, AVDictionary** options), (format, options))
QM_FORWARD(avformat, AVIOContext*, avio_alloc_context,
           (unsigned char* buffer, int size, int writable, void* opaque, int (*read)(void*, uint8_t*, int),
            int (*write)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int)),
           (buffer, size, writable, opaque, read, write, seek))
QM_FORWARD(avformat, void, avio_context_free, (AVIOContext** context), (context))
QM_FORWARD(avformat, const AVInputFormat*, av_find_input_format, (const char* short_name), (short_name))
QM_FORWARD(avformat, int, av_find_best_stream,
           (AVFormatContext* format, enum AVMediaType type, int wanted, int related, const AVCodec** decoder, int flags),
           (format, type, wanted, related, decoder, flags))
QM_FORWARD(avformat, AVRational, av_guess_sample_aspect_ratio, (AVFormatContext* format, AVStream* stream, AVFrame* frame),
           (format, stream, frame))
QM_FORWARD(avformat, int, av_read_frame, (AVFormatContext* format, AVPacket* packet), (format, packet))
QM_FORWARD(avformat, int, av_seek_frame, (AVFormatContext* format, int stream, int64_t timestamp, int flags),
           (format, stream, timestamp, flags))
QM_FORWARD(avformat, void, avformat_close_input, (AVFormatContext** format), (format))
QM_FORWARD(avformat, int, avformat_find_stream_info, (AVFormatContext* format, AVDictionary** options), (format, options))
QM_FORWARD(avformat, int, avformat_open_input,
           (AVFormatContext** format, const char* url, const AVInputFormat* input, AVDictionary** options),
           (format, url, input, options))
QM_FORWARD(avformat, int, avformat_seek_file,
           (AVFormatContext* format, int stream, int64_t min_ts, int64_t ts, int64_t max_ts, int flags),
           (format, stream, min_ts, ts, max_ts, flags))

// libswresample
QM_FORWARD(swresample, int, swr_alloc_set_opts2,
           (SwrContext** context, AVChannelLayout* out_layout, enum AVSampleFormat out_format, int out_rate,
            AVChannelLayout* in_layout, enum AVSampleFormat in_format, int in_rate, int log_offset, void* log_context),
           (context, out_layout, out_format, out_rate, in_layout, in_format, in_rate, log_offset, log_context))
QM_FORWARD(swresample, void, swr_close, (SwrContext* context), (context))
QM_FORWARD(swresample, int, swr_convert, (SwrContext* context, uint8_t** out, int out_count, const uint8_t** in, int in_count),
           (context, out, out_count, in, in_count))
QM_FORWARD(swresample, void, swr_free, (SwrContext** context), (context))
QM_FORWARD(swresample, int, swr_get_out_samples, (SwrContext* context, int in_samples), (context, in_samples))
QM_FORWARD(swresample, int, swr_init, (SwrContext* context), (context))
QM_FORWARD(swresample, int, swr_is_initialized, (SwrContext* context), (context))
QM_FORWARD(swresample, int, swr_set_matrix, (SwrContext* context, const double* matrix, int stride),
           (context, matrix, stride))

// libswscale
QM_FORWARD(swscale, void, sws_freeContext, (SwsContext* context), (context))
QM_FORWARD(swscale, SwsContext*, sws_getCachedContext,
           (SwsContext* context, int src_w, int src_h, enum AVPixelFormat src_format, int dst_w, int dst_h,
            enum AVPixelFormat dst_format, int flags, SwsFilter* src_filter, SwsFilter* dst_filter, const double* param),
           (context, src_w, src_h, src_format, dst_w, dst_h, dst_format, flags, src_filter, dst_filter, param))
QM_FORWARD(swscale, void, sws_frame_end, (SwsContext* context), (context))
QM_FORWARD(swscale, int, sws_frame_start, (SwsContext* context, AVFrame* dst, const AVFrame* src), (context, dst, src))
QM_FORWARD(swscale, const int*, sws_getCoefficients, (int colorspace), (colorspace))
QM_FORWARD(swscale, int, sws_receive_slice, (SwsContext* context, unsigned int slice_start, unsigned int slice_height),
           (context, slice_start, slice_height))
QM_FORWARD(swscale, unsigned int, sws_receive_slice_alignment, (const SwsContext* context), (context))
QM_FORWARD(swscale, int, sws_scale,
           (SwsContext* context, const uint8_t* const src[], const int src_stride[], int src_y, int src_h,
            uint8_t* const dst[], const int dst_stride[]),
           (context, src, src_stride, src_y, src_h, dst, dst_stride))
QM_FORWARD(swscale, int, sws_send_slice, (SwsContext* context, unsigned int slice_start, unsigned int slice_height),
           (context, slice_start, slice_height))
QM_FORWARD(swscale, int, sws_setColorspaceDetails,
           (SwsContext* context, const int inv_table[4], int src_range, const int table[4], int dst_range, int brightness,
            int contrast, int saturation),
           (context, inv_table, src_range, table, dst_range, brightness, contrast, saturation))
