#include "platform/media/video_path.h"

#include "platform/media/decoding.h"
#include "platform/media/renderer_core.h"
#include "platform/media/source_filter.h"
#include "platform/media/video_mixing_renderer.h"
#include "platform/shell/trace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace media::detail {
namespace {

// How far the decoder works ahead of the picture.
// Frames are decoded in bursts, from `frames_low` up to the path's high mark waiting: a burst
// finds the decoder's tables and reference frames still in the caches, which one frame now and
// then does not (a third of the decoding time on a busy machine). The high mark and the kept
// start are bounded by memory too, so that a 4K film keeps few frames.
constexpr std::size_t frames_low = 1;
constexpr std::size_t frames_high_limit = 5;
constexpr std::size_t queue_bytes = 16u << 20;
constexpr std::size_t kept_bytes = 8u << 20;
constexpr std::size_t kept_frames_most = 5;

// Up to 1280 x 720 one decoding thread keeps up and costs the least time; larger films get two.
constexpr int one_thread_pixels = 1280 * 720;

} // namespace

VideoPath::~VideoPath()
{
    if (renderer != nullptr) {
        renderer->core().disconnect();
    }
}

void VideoPath::restart(REFERENCE_TIME target)
{
    flush_sent = false;
    drained = false;
    refilling = true;  // after the kept start, the decoder has a way to go
    drop_before = target;
    skip_through = -1;
    catching_up = false;
    next_start = target;
    shown_end = target;
    offset = 0;
}

bool VideoPath::wants_frames()
{
    // The frames skipped on the way cost no memory; the one behind the kept start must be ready
    // before the kept start has shown, whatever is queued in front of it.
    if (catching_up) {
        return true;
    }
    if (frames.size() <= frames_low) {
        refilling = true;
    } else if (frames.size() >= frames_high) {
        refilling = false;
    }
    return refilling;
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
    path->frames_high = std::clamp<std::size_t>(queue_bytes / frame_bytes, frames_low + 1, frames_high_limit);
    kept_frames_limit_ = std::clamp<std::size_t>(kept_bytes / frame_bytes, 1, kept_frames_most);
    video_ = std::move(path);
    kept_start_.clear();
    return S_OK;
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
            settle_kept_start();
            return true;
        }
        // Needs input (or the last input was bad: go on with the next).
        if (feed(v.codec.get(), v.packets, v.flush_sent)) {
            progressed = true;
            continue;
        }
        if (v.flush_sent) {
            v.drained = true;  // drained without saying so
            settle_kept_start();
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
    if (!v.frames.empty() && start + v.offset > v.frames.back().start) {
        v.frames.back().end = start + v.offset;
    }
    v.next_start = start + length;
    if (start + length <= v.drop_before || start <= v.skip_through) {
        av_frame_unref(decoded_.get());
        return;
    }
    VideoFrame frame{spare_frame(), start + v.offset, start + length + v.offset};
    if (frame.frame == nullptr) {
        av_frame_unref(decoded_.get());
        return;
    }
    av_frame_move_ref(frame.frame.get(), decoded_.get());
    v.catching_up = false;
    if (kept_start_.wants_frame()) {
        kept_start_.keep_frame(frame);
        if (!kept_start_.wants_frame()) {
            settle_kept_start();  // the picture part is full
        }
    }
    v.frames.push_back(std::move(frame));
}

bool SourceFilter::picture_ready() const
{
    return video_ == nullptr || !video_->frames.empty() || video_->drained;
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

} // namespace media::detail
