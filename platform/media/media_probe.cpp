#include "platform/media/media_probe.h"

#include "platform/files/paths.h"
#include "platform/media/decoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace media {
namespace {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

std::string error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

using CodecPointer = std::unique_ptr<AVCodecContext, CodecFreer>;

// A decoder for the stream, or null with the reason in `problem`.
CodecPointer open_decoder(const AVStream* stream, std::string& problem)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        problem = std::string("no decoder for codec ") + avcodec_get_name(stream->codecpar->codec_id);
        return nullptr;
    }
    CodecPointer context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
        problem = "decoder could not be set up";
        return nullptr;
    }
    // One thread: probes already run side by side.
    context->thread_count = 1;
    const int opened = avcodec_open2(context.get(), codec, nullptr);
    if (opened < 0) {
        problem = std::string("decoder ") + codec->name + " failed to open: " + error_text(opened);
        return nullptr;
    }
    return context;
}

// Whether the container's header already says all the probe reads: the length, and each
// picture's size and each sound's rate and channels. Reading the streams to find them out costs
// more than the rest of the probe; the decoding that follows finds what the reading would.
bool header_complete(const AVFormatContext* format)
{
    if (format->duration <= 0 || format->nb_streams == 0) {
        return false;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->codec_id == AV_CODEC_ID_NONE || par->width <= 0 || par->height <= 0)) {
            return false;
        }
        if (par->codec_type == AVMEDIA_TYPE_AUDIO &&
            (par->codec_id == AV_CODEC_ID_NONE || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)) {
            return false;
        }
    }
    return true;
}

// Feeds packets of both streams until each open decoder has given a frame or the file ends.
void decode_first_frames(AVFormatContext* format, int video_index, AVCodecContext* video, int audio_index,
                         AVCodecContext* audio, ProbeReport& report)
{
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) {
        report.problem = "out of memory";
        return;
    }
    auto drain = [&](AVCodecContext* decoder, bool& decoded) {
        while (!decoded && avcodec_receive_frame(decoder, frame.get()) == 0) {
            decoded = true;
            av_frame_unref(frame.get());
        }
    };
    // A decoder that holds pictures back to reorder them gives its first one only after many
    // packets, each decoded: asked to give up what it has after the first, it gives it at once.
    // When that finds nothing (the film does not start on a whole picture), it starts afresh
    // and is fed on as the players feed it.
    bool video_hurried = false;
    // Enough for any film's first frame; a broken file stops much earlier.
    constexpr int max_packets = 2000;
    int read = 0;
    while ((video != nullptr && !report.video_decodes) || (audio != nullptr && !report.audio_decodes)) {
        if (read++ > max_packets || av_read_frame(format, packet.get()) < 0) {
            break;
        }
        if (video != nullptr && packet->stream_index == video_index && !report.video_decodes) {
            if (avcodec_send_packet(video, packet.get()) == 0) {
                drain(video, report.video_decodes);
                if (!report.video_decodes && !video_hurried) {
                    video_hurried = true;
                    if (avcodec_send_packet(video, nullptr) == 0) {
                        drain(video, report.video_decodes);
                    }
                    if (!report.video_decodes) {
                        avcodec_flush_buffers(video);
                    }
                }
            }
        } else if (audio != nullptr && packet->stream_index == audio_index && !report.audio_decodes) {
            if (avcodec_send_packet(audio, packet.get()) == 0) {
                drain(audio, report.audio_decodes);
            }
        }
        av_packet_unref(packet.get());
    }
    // Decoders that hold frames back give them up at the end of the stream.
    if (video != nullptr && !report.video_decodes && avcodec_send_packet(video, nullptr) == 0) {
        drain(video, report.video_decodes);
    }
    if (audio != nullptr && !report.audio_decodes && avcodec_send_packet(audio, nullptr) == 0) {
        drain(audio, report.audio_decodes);
    }
}

// What the players refuse before FFmpeg sees it is refused here too, in the same way: FFmpeg
// would wait for ever to open a pipe that nobody writes. Empty when the file may be opened.
std::string refusal_before_opening(const std::string& resolved)
{
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) {
        return error_text(AVERROR(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder, not a file";
    }
    if (info.st_size == 0) {
        return S_ISREG(info.st_mode) ? "the file is empty" : "not a regular file but a pipe or a device, which the players refuse";
    }
    return {};
}

// The demuxer FFmpeg's probing is sure to pick for this file, or null when only probing can
// tell. Probing asks every demuxer FFmpeg has about the file's first bytes, a tenth of the
// whole probe; a file that opens with an ISO box "ftyp" is one the mp4 demuxer claims with
// the highest score, which no demuxer before it in FFmpeg's list gives such a file.
const AVInputFormat* sure_demuxer(const std::string& resolved)
{
    unsigned char head[12] = {};
    const int file = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return nullptr;
    }
    const ssize_t got = ::read(file, head, sizeof head);
    ::close(file);
    if (got != static_cast<ssize_t>(sizeof head) || std::memcmp(head + 4, "ftyp", 4) != 0) {
        return nullptr;
    }
    // JPEG 2000 and JPEG XL pictures share the box but not the score.
    for (const char* picture : {"jp2 ", "jpx ", "jxl "}) {
        if (std::memcmp(head + 8, picture, 4) == 0) {
            return nullptr;
        }
    }
    static const AVInputFormat* const mp4 = av_find_input_format("mp4");
    return mp4;
}

// The container with its streams known, or null with the problem said.
std::unique_ptr<AVFormatContext, FormatCloser> open_container(const std::string& resolved, std::string& problem)
{
    AVFormatContext* raw = nullptr;
    int opened = -1;
    if (const AVInputFormat* demuxer = sure_demuxer(resolved)) {
        opened = avformat_open_input(&raw, resolved.c_str(), demuxer, nullptr);
    }
    // Whatever the shortcut could not open, probing has the last word on, as for the players.
    if (opened < 0) {
        opened = avformat_open_input(&raw, resolved.c_str(), nullptr, nullptr);
    }
    if (opened < 0) {
        problem = error_text(opened);
        return nullptr;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (!header_complete(format.get())) {
        const int found = avformat_find_stream_info(format.get(), nullptr);
        if (found < 0) {
            problem = error_text(found);
            return nullptr;
        }
    }
    return format;
}

} // namespace

ProbeReport ProbeMediaFile(const std::string& path)
{
    ProbeReport report;
    const std::string resolved = files::resolve_path(path);
    report.problem = refusal_before_opening(resolved);
    if (!report.problem.empty()) {
        return report;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format = open_container(resolved, report.problem);
    if (!format) {
        return report;
    }
    report.opened = true;
    if (format->duration > 0) {
        // AV_TIME_BASE is microseconds.
        report.duration = format->duration * 10;
    }

    // A picture inside a sound file (an mp3's cover) is not a film.
    const int video_index = detail::choose_stream(format.get(), AVMEDIA_TYPE_VIDEO);
    const int audio_index = detail::choose_stream(format.get(), AVMEDIA_TYPE_AUDIO);
    report.has_video = video_index >= 0;
    report.has_audio = audio_index >= 0;
    // Nothing else is read.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != video_index && static_cast<int>(i) != audio_index) {
            format->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    CodecPointer video;
    CodecPointer audio;
    if (report.has_video) {
        const AVStream* stream = format->streams[video_index];
        report.width = stream->codecpar->width;
        report.height = stream->codecpar->height;
        video = open_decoder(stream, report.problem);
    }
    if (report.has_audio) {
        audio = open_decoder(format->streams[audio_index], report.problem);
    }
    decode_first_frames(format.get(), video_index, video.get(), audio_index, audio.get(), report);
    if (report.problem.empty() && ((video && !report.video_decodes) || (audio && !report.audio_decodes))) {
        report.problem = "no frame could be decoded";
    }
    return report;
}

} // namespace media
