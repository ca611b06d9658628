#include "platform/media/source_filter.h"

#include "platform/media/renderer_core.h"
#include "platform/media/video_mixing_renderer.h"
#include "platform/shell/trace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace media::detail {
namespace {

constexpr AVRational media_time_base{1, static_cast<int>(units_per_second)};
constexpr AVRational microseconds{1, AV_TIME_BASE};

// How far the decoders work ahead of the picture and the sound.
// Frames are decoded in bursts, from `frames_low` up to the path's high mark waiting: a burst
// finds the decoder's tables and reference frames still in the caches, which one frame now and
// then does not (a third of the decoding time on a busy machine). The high mark and the head
// are bounded by memory too, so that a 4K film keeps few frames.
constexpr std::size_t frames_low = 1;
constexpr std::size_t frames_high_limit = 5;
constexpr std::size_t queue_bytes = 16u << 20;
constexpr std::size_t head_bytes = 8u << 20;
constexpr std::size_t sound_ahead = mix_rate * 4 / 10;  // 0.4 s
constexpr std::size_t sound_to_cue = mix_rate / 10;      // 0.1 s before a start counts as ready
constexpr std::size_t packets_limit = 1024;              // against files that starve one stream
// How much of the start is kept decoded for rewinds.
constexpr REFERENCE_TIME head_span = units_per_second / 5;
constexpr std::size_t head_frames_most = 5;
constexpr std::size_t head_sound_frames = static_cast<std::size_t>(head_span * mix_rate / units_per_second);

// Up to 1280 x 720 one decoding thread keeps up and costs the least time; larger films get two.
constexpr int one_thread_pixels = 1280 * 720;

REFERENCE_TIME to_media_time(std::int64_t ts, AVRational time_base)
{
    return av_rescale_q(ts, time_base, media_time_base);
}

// The stream of a type the engine will play: not a cover picture; with a decoder if any has
// one; the default one first.
int choose_stream(const AVFormatContext* format, AVMediaType type)
{
    int best = -1;
    int best_score = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_type != type || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
            continue;
        }
        int score = 0;
        if (avcodec_find_decoder(par->codec_id) != nullptr) {
            score += 2;
        }
        if ((stream->disposition & AV_DISPOSITION_DEFAULT) != 0) {
            score += 1;
        }
        if (score > best_score) {
            best = static_cast<int>(i);
            best_score = score;
        }
    }
    return best;
}

HRESULT open_decoder(const AVStream* stream, int threads, CodecContextPtr* out)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        return VFW_E_UNSUPPORTED_STREAM;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (context == nullptr) {
        return E_OUTOFMEMORY;
    }
    context->pkt_timebase = stream->time_base;
    context->thread_count = threads;
    if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0 ||
        avcodec_open2(context.get(), codec, nullptr) < 0) {
        return VFW_E_UNSUPPORTED_STREAM;
    }
    *out = std::move(context);
    return S_OK;
}

} // namespace

struct SourceFilter::VideoPath {
    int index = -1;
    AVRational time_base{1, 1};
    std::int64_t origin = 0;  // the file's start, in the stream's time base
    REFERENCE_TIME frame_duration = units_per_second / 25;
    CodecContextPtr codec;
    std::shared_ptr<VideoMixingRenderer> renderer;
    std::deque<PacketPtr> packets;
    std::deque<VideoFrame> frames;
    bool flush_sent = false;
    bool drained = false;            // the decoder gave its last frame
    bool refilling = true;           // decoding a burst of frames
    REFERENCE_TIME drop_before = 0;  // frames that end by then are not shown (after a seek)
    REFERENCE_TIME skip_through = -1;  // frames that start by then are in the head already
    REFERENCE_TIME next_start = 0;   // for frames without a time stamp
    REFERENCE_TIME shown_end = 0;    // end of the last frame drawn

    ~VideoPath()
    {
        if (renderer != nullptr) {
            renderer->core().disconnect();
        }
    }
};

struct SourceFilter::AudioPath {
    int index = -1;
    AVRational time_base{1, 1};
    std::int64_t origin = 0;
    CodecContextPtr codec;
    std::shared_ptr<AudioDevice> device;
    std::shared_ptr<MixerStream> stream;  // null when there is no output: the sound is skipped
    SwrContextPtr resampler;
    int resampler_rate = 0;
    int resampler_format = -1;
    AVChannelLayout resampler_layout{};
    std::deque<PacketPtr> packets;
    bool flush_sent = false;
    bool drained = false;           // every sample was decoded and handed to the stream
    REFERENCE_TIME drop_until = -1;  // after a seek: sound before this time is cut
    std::int64_t drop_frames = 0;
    std::vector<std::int16_t> converted;

    ~AudioPath()
    {
        if (device != nullptr && stream != nullptr) {
            device->detach(stream.get());
        }
        av_channel_layout_uninit(&resampler_layout);
    }
};

void SourceFilter::Head::clear()
{
    frames.clear();
    sound.clear();
    building = valid = video_full = sound_full = video_whole = sound_whole = false;
}

HRESULT SourceFilter::open(const std::string& path, std::shared_ptr<SourceFilter>* source)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == EACCES ? hresult_from_win32(ERROR_ACCESS_DENIED) : hresult_from_win32(ERROR_FILE_NOT_FOUND);
    }
    if (S_ISDIR(info.st_mode)) {
        return hresult_from_win32(ERROR_ACCESS_DENIED);
    }
    if (info.st_size == 0) {
        return VFW_E_INVALID_FILE_FORMAT;
    }
    std::shared_ptr<SourceFilter> filter(new (std::nothrow) SourceFilter());
    if (filter == nullptr) {
        return E_OUTOFMEMORY;
    }
    filter->path_ = path;
    AVFormatContext* opening = nullptr;
    int opened = avformat_open_input(&opening, path.c_str(), nullptr, nullptr);
    filter->format_.reset(opening);
    if (opened < 0) {
        if (opened == AVERROR(ENOENT)) {
            return hresult_from_win32(ERROR_FILE_NOT_FOUND);
        }
        return opened == AVERROR(EACCES) ? hresult_from_win32(ERROR_ACCESS_DENIED) : VFW_E_INVALID_FILE_FORMAT;
    }
    AVFormatContext* format = filter->format_.get();
    if (avformat_find_stream_info(format, nullptr) < 0) {
        return VFW_E_INVALID_FILE_FORMAT;
    }
    filter->video_index_ = choose_stream(format, AVMEDIA_TYPE_VIDEO);
    filter->audio_index_ = choose_stream(format, AVMEDIA_TYPE_AUDIO);
    if (filter->video_index_ < 0 && filter->audio_index_ < 0) {
        return VFW_E_INVALID_FILE_FORMAT;
    }
    if (format->duration != AV_NOPTS_VALUE && format->duration >= 0) {
        filter->duration_ = av_rescale_q(format->duration, microseconds, media_time_base);
    } else {
        for (int index : {filter->video_index_, filter->audio_index_}) {
            const AVStream* stream = index >= 0 ? format->streams[index] : nullptr;
            if (stream != nullptr && stream->duration != AV_NOPTS_VALUE) {
                filter->duration_ = std::max(filter->duration_, to_media_time(stream->duration, stream->time_base));
            }
        }
    }
    // Nothing is read of a stream until it is connected.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        format->streams[i]->discard = AVDISCARD_ALL;
    }
    filter->decoded_ = make_frame();
    if (filter->decoded_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    *source = std::move(filter);
    return S_OK;
}

SourceFilter::~SourceFilter() { close(); }

void SourceFilter::close()
{
    video_.reset();
    audio_.reset();
    head_.clear();
    spare_frames_.clear();
    spare_packets_.clear();
    decoded_.reset();
    format_.reset();
}

bool SourceFilter::connected(MediaType type) const
{
    return type == MediaType::Video ? video_ != nullptr : audio_ != nullptr;
}

HRESULT SourceFilter::connect_video(const std::shared_ptr<VideoMixingRenderer>& renderer)
{
    if (format_ == nullptr || video_index_ < 0) {
        return VFW_E_NOT_FOUND;
    }
    if (video_ != nullptr || renderer == nullptr || renderer->core().connected()) {
        return VFW_E_CANNOT_CONNECT;
    }
    AVStream* stream = format_->streams[video_index_];
    const AVCodecParameters* par = stream->codecpar;
    if (par->width <= 0 || par->height <= 0) {
        return VFW_E_UNSUPPORTED_STREAM;
    }
    auto path = std::make_unique<VideoPath>();
    int threads = par->width * par->height <= one_thread_pixels ? 1 : 2;
    HRESULT hr = open_decoder(stream, threads, &path->codec);
    if (hr != S_OK) {
        return hr;
    }
    AVRational aspect = av_guess_sample_aspect_ratio(format_.get(), stream, nullptr);
    if (!renderer->core().connect(par->width, par->height, aspect.num, aspect.den)) {
        return VFW_E_CANNOT_CONNECT;
    }
    path->renderer = renderer;
    path->index = video_index_;
    path->time_base = stream->time_base;
    if (format_->start_time != AV_NOPTS_VALUE) {
        path->origin = av_rescale_q(format_->start_time, microseconds, stream->time_base);
    }
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        path->frame_duration = av_rescale_q(1, av_inv_q(rate), media_time_base);
    }
    stream->discard = AVDISCARD_DEFAULT;
    // About 1.5 bytes a pixel for the usual 4:2:0 pictures.
    std::size_t frame_bytes = static_cast<std::size_t>(par->width) * static_cast<std::size_t>(par->height) * 3 / 2;
    frames_high_ = std::clamp<std::size_t>(queue_bytes / frame_bytes, frames_low + 1, frames_high_limit);
    head_frames_limit_ = std::clamp<std::size_t>(head_bytes / frame_bytes, 1, head_frames_most);
    video_ = std::move(path);
    head_.clear();
    return S_OK;
}

HRESULT SourceFilter::connect_audio(float gain)
{
    if (format_ == nullptr || audio_index_ < 0) {
        return VFW_E_NOT_FOUND;
    }
    if (audio_ != nullptr) {
        return VFW_E_CANNOT_CONNECT;
    }
    AVStream* stream = format_->streams[audio_index_];
    auto path = std::make_unique<AudioPath>();
    HRESULT hr = open_decoder(stream, 1, &path->codec);
    if (hr != S_OK) {
        return hr;
    }
    path->index = audio_index_;
    path->time_base = stream->time_base;
    if (format_->start_time != AV_NOPTS_VALUE) {
        path->origin = av_rescale_q(format_->start_time, microseconds, stream->time_base);
    }
    path->device = AudioDevice::acquire();
    if (path->device != nullptr) {
        path->stream = std::make_shared<MixerStream>();
        path->stream->set_gain(gain);
        path->device->attach(path->stream);
        stream->discard = AVDISCARD_DEFAULT;
    } else {
        path->drained = true;  // no output at all: the film plays silent on the system clock
    }
    audio_ = std::move(path);
    head_.clear();
    return S_OK;
}

std::shared_ptr<MixerStream> SourceFilter::sound() const
{
    return audio_ != nullptr ? audio_->stream : nullptr;
}

void SourceFilter::set_gain(float gain)
{
    if (audio_ != nullptr && audio_->stream != nullptr) {
        audio_->stream->set_gain(gain);
    }
}

void SourceFilter::set_playing(bool playing)
{
    if (audio_ != nullptr && audio_->stream != nullptr) {
        audio_->stream->set_playing(playing);
    }
}

bool SourceFilter::sound_active() const
{
    return audio_ != nullptr && audio_->stream != nullptr && !audio_->drained;
}

FramePtr SourceFilter::spare_frame()
{
    if (spare_frames_.empty()) {
        return make_frame();
    }
    FramePtr frame = std::move(spare_frames_.back());
    spare_frames_.pop_back();
    return frame;
}

void SourceFilter::give_back(FramePtr frame)
{
    if (frame != nullptr) {
        av_frame_unref(frame.get());
        spare_frames_.push_back(std::move(frame));
    }
}

PacketPtr SourceFilter::spare_packet()
{
    if (spare_packets_.empty()) {
        return PacketPtr(av_packet_alloc());
    }
    PacketPtr packet = std::move(spare_packets_.back());
    spare_packets_.pop_back();
    return packet;
}

void SourceFilter::give_back(PacketPtr packet)
{
    if (packet != nullptr) {
        av_packet_unref(packet.get());
        spare_packets_.push_back(std::move(packet));
    }
}

void SourceFilter::clear_queues()
{
    packets_waiting_ = 0;
    if (video_ != nullptr) {
        for (PacketPtr& packet : video_->packets) {
            give_back(std::move(packet));
        }
        video_->packets.clear();
        for (VideoFrame& frame : video_->frames) {
            give_back(std::move(frame.frame));
        }
        video_->frames.clear();
    }
    if (audio_ != nullptr) {
        for (PacketPtr& packet : audio_->packets) {
            give_back(std::move(packet));
        }
        audio_->packets.clear();
    }
}

void SourceFilter::seek(REFERENCE_TIME target)
{
    if (format_ == nullptr) {
        return;
    }
    clear_queues();
    if (target != 0 && head_.building) {
        head_.clear();
    }
    bool from_head = target == 0 && head_.valid;
    bool has_sound = audio_ != nullptr && audio_->stream != nullptr;
    if (has_sound) {
        audio_->stream->reset(target);
        audio_->flush_sent = false;
        audio_->drained = false;
        audio_->drop_until = -1;
        audio_->drop_frames = 0;
    }
    if (video_ != nullptr) {
        video_->flush_sent = false;
        video_->drained = false;
        video_->refilling = true;  // after the kept start, the decoder has a way to go
        video_->drop_before = target;
        video_->skip_through = -1;
        video_->next_start = target;
        video_->shown_end = target;
    }
    demux_ended_ = false;

    if (from_head) {
        // Show the kept start at once; the decoders then skip what it holds.
        if (video_ != nullptr) {
            for (const VideoFrame& kept : head_.frames) {
                FramePtr copy = spare_frame();
                if (copy != nullptr && av_frame_ref(copy.get(), kept.frame.get()) == 0) {
                    video_->frames.push_back(VideoFrame{std::move(copy), kept.start, kept.end});
                }
            }
            if (head_.video_whole) {
                video_->drained = true;
            } else if (!head_.frames.empty()) {
                video_->skip_through = head_.frames.back().start;
            }
        }
        if (has_sound) {
            audio_->stream->write(head_.sound.data(), head_.sound.size() / mix_channels);
            if (head_.sound_whole) {
                audio_->drained = true;
            } else {
                audio_->drop_frames = static_cast<std::int64_t>(head_.sound.size() / mix_channels);
            }
        }
        bool video_done = video_ == nullptr || video_->drained;
        bool sound_done = !has_sound || audio_->drained;
        if (video_done && sound_done) {
            demux_ended_ = true;
            return;
        }
    } else {
        if (has_sound) {
            audio_->drop_until = target;
        }
        if (target == 0 && !head_.valid) {
            head_.clear();
            head_.building = true;
            head_.video_full = video_ == nullptr;
            head_.sound_full = !has_sound;
        }
    }

    std::int64_t ts = av_rescale(target, AV_TIME_BASE, units_per_second);
    if (format_->start_time != AV_NOPTS_VALUE) {
        ts += format_->start_time;
    }
    int sought = av_seek_frame(format_.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
    if (sought < 0) {
        sought = avformat_seek_file(format_.get(), -1, std::numeric_limits<std::int64_t>::min(), ts, ts, 0);
    }
    if (sought < 0) {
        demux_ended_ = true;  // cannot go back: play out what is decoded
    }
    if (video_ != nullptr) {
        avcodec_flush_buffers(video_->codec.get());
    }
    if (audio_ != nullptr) {
        avcodec_flush_buffers(audio_->codec.get());
        if (audio_->resampler != nullptr) {
            swr_close(audio_->resampler.get());
            swr_init(audio_->resampler.get());
        }
    }
}

bool SourceFilter::video_wants_frames()
{
    std::size_t waiting = video_->frames.size();
    if (waiting <= frames_low) {
        video_->refilling = true;
    } else if (waiting >= frames_high_) {
        video_->refilling = false;
    }
    return video_->refilling;
}

bool SourceFilter::wants_packets()
{
    if (demux_ended_ || format_ == nullptr || packets_waiting_ >= packets_limit) {
        return false;
    }
    bool video_wants = video_ != nullptr && !video_->drained && video_->packets.empty() && video_wants_frames();
    bool sound_wants = sound_active() && audio_->packets.empty() && audio_->stream->buffered() < sound_ahead;
    return video_wants || sound_wants;
}

bool SourceFilter::pump()
{
    if (format_ == nullptr) {
        return false;
    }
    if (audio_ != nullptr && audio_->stream != nullptr && !audio_->drained && audio_->stream->loop_declined()) {
        // Nobody restarted the sound at its end: it ends there, as a sound that does not loop.
        audio_->packets.clear();
        packets_waiting_ = 0;
        audio_->drained = true;
        demux_ended_ = true;
        return true;
    }
    // First what a start (or a starving stream) waits for: a picture and a little sound.
    bool picture_missing = video_ != nullptr && !video_->drained && video_->frames.empty();
    bool sound_low = sound_active() && audio_->stream->buffered() < sound_to_cue;
    if (sound_low && decode_audio()) {
        return true;
    }
    if (picture_missing && decode_video()) {
        return true;
    }
    if ((sound_low || picture_missing) && !demux_ended_ && packets_waiting_ < packets_limit) {
        read_packet();
        return true;
    }
    // Then the work ahead.
    if (sound_active() && audio_->stream->buffered() < sound_ahead && decode_audio()) {
        return true;
    }
    if (video_ != nullptr && !video_->drained && video_wants_frames() && decode_video()) {
        return true;
    }
    if (wants_packets()) {
        read_packet();
        return true;
    }
    return false;
}

void SourceFilter::read_packet()
{
    PacketPtr packet = spare_packet();
    if (packet == nullptr) {
        return;
    }
    // Any read error counts as the end: a damaged or cut file plays up to the damage.
    if (av_read_frame(format_.get(), packet.get()) < 0) {
        give_back(std::move(packet));
        demux_ended_ = true;
        return;
    }
    if (video_ != nullptr && packet->stream_index == video_->index && !video_->drained) {
        video_->packets.push_back(std::move(packet));
        ++packets_waiting_;
    } else if (sound_active() && packet->stream_index == audio_->index) {
        audio_->packets.push_back(std::move(packet));
        ++packets_waiting_;
    } else {
        give_back(std::move(packet));
    }
}

bool SourceFilter::decode_video()
{
    VideoPath& v = *video_;
    bool progressed = false;
    for (;;) {
        int received = avcodec_receive_frame(v.codec.get(), decoded_.get());
        if (received == 0) {
            take_video_frame();
            return true;
        }
        if (received == AVERROR_EOF) {
            v.drained = true;
            check_head();
            return true;
        }
        // Needs input (or the last input was bad: go on with the next).
        if (!v.packets.empty()) {
            PacketPtr packet = std::move(v.packets.front());
            v.packets.pop_front();
            --packets_waiting_;
            avcodec_send_packet(v.codec.get(), packet.get());
            give_back(std::move(packet));
            progressed = true;
            continue;
        }
        if (demux_ended_ && !v.flush_sent) {
            avcodec_send_packet(v.codec.get(), nullptr);
            v.flush_sent = true;
            progressed = true;
            continue;
        }
        if (v.flush_sent) {
            v.drained = true;  // drained without saying so
            check_head();
            return true;
        }
        return progressed;
    }
}

void SourceFilter::take_video_frame()
{
    VideoPath& v = *video_;
    std::int64_t ts = decoded_->best_effort_timestamp;
    REFERENCE_TIME start = ts != AV_NOPTS_VALUE ? to_media_time(ts - v.origin, v.time_base) : v.next_start;
    REFERENCE_TIME length = decoded_->pkt_duration > 0 ? to_media_time(decoded_->pkt_duration, v.time_base) : v.frame_duration;
    if (!v.frames.empty() && start > v.frames.back().start) {
        v.frames.back().end = start;
    }
    v.next_start = start + length;
    if (start + length <= v.drop_before || start <= v.skip_through) {
        av_frame_unref(decoded_.get());
        return;
    }
    VideoFrame frame{spare_frame(), start, start + length};
    if (frame.frame == nullptr) {
        av_frame_unref(decoded_.get());
        return;
    }
    av_frame_move_ref(frame.frame.get(), decoded_.get());
    if (head_.building && !head_.video_full) {
        FramePtr kept = make_frame();
        if (kept != nullptr && av_frame_ref(kept.get(), frame.frame.get()) == 0) {
            head_.frames.push_back(VideoFrame{std::move(kept), frame.start, frame.end});
        }
        if (frame.end >= head_span || head_.frames.size() >= head_frames_limit_) {
            head_.video_full = true;
            check_head();
        }
    }
    v.frames.push_back(std::move(frame));
}

bool SourceFilter::decode_audio()
{
    AudioPath& a = *audio_;
    bool progressed = false;
    for (;;) {
        int received = avcodec_receive_frame(a.codec.get(), decoded_.get());
        if (received == 0) {
            take_audio_frame();
            av_frame_unref(decoded_.get());
            return true;
        }
        bool finished = received == AVERROR_EOF || (a.flush_sent && a.packets.empty());
        if (finished) {
            if (a.resampler != nullptr && swr_is_initialized(a.resampler.get())) {
                // What the resampler still holds.
                for (;;) {
                    int room = swr_get_out_samples(a.resampler.get(), 0);
                    if (room <= 0) {
                        break;
                    }
                    a.converted.resize(static_cast<std::size_t>(room) * mix_channels);
                    auto* out = reinterpret_cast<std::uint8_t*>(a.converted.data());
                    int got = swr_convert(a.resampler.get(), &out, room, nullptr, 0);
                    if (got <= 0) {
                        break;
                    }
                    emit_sound(a.converted.data(), got);
                }
            }
            if (head_.building && !head_.sound_full) {
                head_.sound_full = head_.sound_whole = true;
                check_head();
            }
            if (!loop_sound()) {
                a.drained = true;
            }
            return true;
        }
        if (!a.packets.empty()) {
            PacketPtr packet = std::move(a.packets.front());
            a.packets.pop_front();
            --packets_waiting_;
            avcodec_send_packet(a.codec.get(), packet.get());
            give_back(std::move(packet));
            progressed = true;
            continue;
        }
        if (demux_ended_ && !a.flush_sent) {
            avcodec_send_packet(a.codec.get(), nullptr);
            a.flush_sent = true;
            progressed = true;
            continue;
        }
        return progressed;
    }
}

bool SourceFilter::loop_sound()
{
    AudioPath& a = *audio_;
    if (!looping_ || video_ != nullptr || !head_.valid || a.stream == nullptr || a.stream->loop_declined() ||
        format_ == nullptr) {
        return false;
    }
    if (!head_.sound_whole) {
        // Back to the start, to go on behind the kept part as a rewind from it does.
        std::int64_t ts = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
        int sought = av_seek_frame(format_.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
        if (sought < 0) {
            sought = avformat_seek_file(format_.get(), -1, std::numeric_limits<std::int64_t>::min(), ts, ts, 0);
        }
        if (sought < 0) {
            return false;
        }
        a.packets.clear();
        packets_waiting_ = 0;
        a.flush_sent = false;
        a.drop_until = -1;
        a.drop_frames = static_cast<std::int64_t>(head_.sound.size() / mix_channels);
        demux_ended_ = false;
        avcodec_flush_buffers(a.codec.get());
        if (a.resampler != nullptr) {
            swr_close(a.resampler.get());
            swr_init(a.resampler.get());
        }
    }
    // A sound that fits in the kept start leaves its decoder at the end: the next call queues
    // the kept start once more.
    a.stream->mark_loop_start();
    a.stream->write(head_.sound.data(), head_.sound.size() / mix_channels);
    return true;
}

bool SourceFilter::make_resampler(const AVFrame* frame)
{
    AudioPath& a = *audio_;
    bool same = a.resampler != nullptr && a.resampler_rate == frame->sample_rate && a.resampler_format == frame->format &&
                av_channel_layout_compare(&a.resampler_layout, &frame->ch_layout) == 0;
    if (same) {
        return true;
    }
    a.resampler.reset();
    av_channel_layout_uninit(&a.resampler_layout);
    AVChannelLayout in{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0) {
        return false;
    }
    AVChannelLayout out{};
    av_channel_layout_default(&out, mix_channels);
    SwrContext* made_context = nullptr;
    int made = swr_alloc_set_opts2(&made_context, &out, AV_SAMPLE_FMT_S16, mix_rate, &in,
                                   static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    const bool mono = in.nb_channels == 1;
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    a.resampler.reset(made_context);
    // One channel plays at full level on both speakers, as DirectShow plays it; swresample
    // would otherwise spread it as a centre channel, 3 dB down on each side.
    static constexpr double mono_to_stereo[mix_channels] = {1.0, 1.0};
    if (made >= 0 && mono) {
        made = swr_set_matrix(a.resampler.get(), mono_to_stereo, 1);
    }
    if (made < 0 || swr_init(a.resampler.get()) < 0) {
        a.resampler.reset();
        return false;
    }
    a.resampler_rate = frame->sample_rate;
    a.resampler_format = frame->format;
    av_channel_layout_copy(&a.resampler_layout, &frame->ch_layout);
    return true;
}

void SourceFilter::take_audio_frame()
{
    AudioPath& a = *audio_;
    if (decoded_->nb_samples <= 0 || decoded_->sample_rate <= 0 || !make_resampler(decoded_.get())) {
        return;
    }
    if (a.drop_until >= 0) {
        std::int64_t ts = decoded_->best_effort_timestamp;
        REFERENCE_TIME start = ts != AV_NOPTS_VALUE ? to_media_time(ts - a.origin, a.time_base) : a.drop_until;
        a.drop_frames = std::max<std::int64_t>(0, (a.drop_until - start) * mix_rate / units_per_second);
        a.drop_until = -1;
    }
    int room = swr_get_out_samples(a.resampler.get(), decoded_->nb_samples);
    if (room <= 0) {
        return;
    }
    a.converted.resize(static_cast<std::size_t>(room) * mix_channels);
    auto* out = reinterpret_cast<std::uint8_t*>(a.converted.data());
    int got = swr_convert(a.resampler.get(), &out, room, const_cast<const std::uint8_t**>(decoded_->extended_data),
                          decoded_->nb_samples);
    if (got > 0) {
        emit_sound(a.converted.data(), got);
    }
}

void SourceFilter::emit_sound(const std::int16_t* samples, int frames)
{
    AudioPath& a = *audio_;
    if (a.drop_frames > 0) {
        int cut = static_cast<int>(std::min<std::int64_t>(a.drop_frames, frames));
        samples += static_cast<std::ptrdiff_t>(cut) * mix_channels;
        frames -= cut;
        a.drop_frames -= cut;
    }
    if (frames <= 0) {
        return;
    }
    if (head_.building && !head_.sound_full) {
        std::size_t have = head_.sound.size() / mix_channels;
        std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(frames), head_sound_frames - have);
        head_.sound.insert(head_.sound.end(), samples, samples + keep * mix_channels);
        if (have + keep >= head_sound_frames) {
            head_.sound_full = true;
            check_head();
        }
    }
    a.stream->write(samples, static_cast<std::size_t>(frames));
}

void SourceFilter::check_head()
{
    if (!head_.building) {
        return;
    }
    if (video_ != nullptr && video_->drained && !head_.video_full) {
        head_.video_full = head_.video_whole = true;
    }
    if (head_.video_full && head_.sound_full) {
        head_.building = false;
        head_.valid = true;
    }
}

bool SourceFilter::picture_ready() const
{
    return video_ == nullptr || !video_->frames.empty() || video_->drained;
}

bool SourceFilter::cued() const
{
    bool picture = video_ == nullptr || !video_->frames.empty() || video_->drained;
    bool sound = !sound_active() || audio_->stream->buffered() >= sound_to_cue;
    return picture && sound;
}

const VideoFrame* SourceFilter::next_frame() const
{
    return video_ != nullptr && !video_->frames.empty() ? &video_->frames.front() : nullptr;
}

std::size_t SourceFilter::frames_waiting() const { return video_ != nullptr ? video_->frames.size() : 0; }

void SourceFilter::drop_frame()
{
    if (video_ == nullptr || video_->frames.empty()) {
        return;
    }
    give_back(std::move(video_->frames.front().frame));
    video_->frames.pop_front();
}

void SourceFilter::present_frame()
{
    if (video_ == nullptr || video_->frames.empty()) {
        return;
    }
    VideoFrame& frame = video_->frames.front();
    video_->renderer->core().hand_over(frame.frame);
    video_->shown_end = frame.end;
    drop_frame();
}

void SourceFilter::drop_late_frames(REFERENCE_TIME clock)
{
    while (video_ != nullptr && video_->frames.size() >= 2 && video_->frames[1].start <= clock) {
        shell::trace().event("drop", "pts", video_->frames.front().frame->best_effort_timestamp);
        drop_frame();
    }
}

bool SourceFilter::ended(REFERENCE_TIME clock, SteadyClock::time_point now) const
{
    if (format_ == nullptr) {
        return true;
    }
    if (video_ != nullptr && !(video_->drained && video_->frames.empty() && clock >= video_->shown_end)) {
        return false;
    }
    REFERENCE_TIME end = 0;
    SteadyClock::time_point end_wall;
    return audio_ == nullptr || audio_->stream == nullptr || sound_played_out(now, &end, &end_wall);
}

bool SourceFilter::sound_played_out(SteadyClock::time_point now, REFERENCE_TIME* end, SteadyClock::time_point* end_wall) const
{
    return audio_ != nullptr && audio_->stream != nullptr && audio_->drained &&
           audio_->stream->played_out(now, end, end_wall);
}

} // namespace media::detail
