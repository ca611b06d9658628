/*
 * Holds the decoded first fifth of a second of a file and starts new passes from it. Between begin
 * and settle the two parts fill up; once both are full, a rewind or a loop can queue them at once.
 * A stream that fits in whole is then marked drained, while for a longer one the decoder works
 * from the file's start and drops what was already queued. Looped frames carry times raised by
 * passes_ times duration_, and that product also tells them apart when a pass is withdrawn.
 */
#include "platform/media/kept_start.h"

#include "platform/media/mix_format.h"
#include "platform/media/sound_path.h"
#include "platform/media/source_filter.h"
#include "platform/media/video_path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <algorithm>

namespace media::detail {
namespace {

// How much of the start is kept decoded for rewinds.
constexpr REFERENCE_TIME kept_span = units_per_second / 5;
constexpr std::size_t kept_sound_frames = static_cast<std::size_t>(kept_span * mix_rate / units_per_second);

} // namespace

void KeptStart::begin(bool has_video, bool has_sound, std::size_t frames_limit)
{
    clear();
    state_ = State::building;
    // settle waits for both parts, so a stream that is not kept must count as full, or building
    // would not end.
    video_.full = !has_video;
    sound_.full = !has_sound;
    frames_limit_ = frames_limit;
}

void KeptStart::clear()
{
    frames_.clear();
    sound_samples_.clear();
    state_ = State::none;
    video_ = Part{};
    sound_ = Part{};
}

void KeptStart::keep_frame(const VideoFrame& frame)
{
    FramePtr kept = make_frame();
    if (kept != nullptr && av_frame_ref(kept.get(), frame.frame.get()) == 0) {
        frames_.push_back(VideoFrame{std::move(kept), frame.start, frame.end});
    }
    // At 25 frames a second the fifth frame ends at 0.2 s and fills the part. A frame whose
    // reference failed is left out, but its end still counts here.
    if (frame.end >= kept_span || frames_.size() >= frames_limit_) {
        video_.full = true;
    }
}

void KeptStart::keep_sound(const std::int16_t* samples, std::size_t frames)
{
    std::size_t have = sound_frames();
    // No more than kept_sound_frames are ever stored, so the subtraction cannot wrap; the surplus
    // is cut off.
    std::size_t keep = std::min(frames, kept_sound_frames - have);
    sound_samples_.insert(sound_samples_.end(), samples, samples + keep * mix_channels);
    if (have + keep >= kept_sound_frames) {
        sound_.full = true;
    }
}

void KeptStart::sound_ended() { sound_ = Part{true, true}; }

void KeptStart::settle(bool read_failed, bool video_drained)
{
    if (!building()) {
        return;
    }
    // Comes first, so that a stream cut short is not taken for a whole one below.
    if (read_failed) {
        clear();
        return;
    }
    if (video_drained && !video_.full) {
        video_ = Part{true, true};
    }
    if (video_.full && sound_.full) {
        state_ = State::kept;
    }
}

std::size_t KeptStart::sound_frames() const { return sound_samples_.size() / mix_channels; }

// ---- SourceFilter: the kept start ----

bool SourceFilter::restart_from_kept_start()
{
    // Show the kept start at once; the decoders then skip what it holds.
    if (video_ != nullptr) {
        for (const VideoFrame& kept : kept_start_.frames()) {
            FramePtr copy = spare_frame();
            if (copy != nullptr && av_frame_ref(copy.get(), kept.frame.get()) == 0) {
                video_->frames.push_back(VideoFrame{std::move(copy), kept.start, kept.end});
            }
        }
        if (kept_start_.video_whole()) {
            video_->drained = true;
        } else if (!kept_start_.frames().empty()) {
            // With five frames kept at 25 a second this is 0.16 s, and decoding resumes in the
            // queue with the frame at 0.2 s.
            video_->skip_through = kept_start_.frames().back().start;
            video_->catching_up = true;
        }
    }
    if (sound_connected()) {
        audio_->stream->write(kept_start_.sound().data(), kept_start_.sound_frames());
        if (kept_start_.sound_whole()) {
            audio_->drained = true;
        } else {
            audio_->drop_frames = static_cast<std::int64_t>(kept_start_.sound_frames());
        }
    }
    bool video_done = video_ == nullptr || video_->drained;
    bool sound_done = !sound_connected() || audio_->drained;
    // True means that nothing is left to read; on false the file is still needed from its start.
    if (video_done && sound_done) {
        demux_ended_ = true;
        return true;
    }
    return false;
}

bool SourceFilter::loop_film(SteadyClock::time_point now)
{
    VideoPath* v = video_.get();
    // The last pass must be read and decoded to its end. The offset needs a known duration_, and
    // back() below needs a kept frame.
    if (!looping_ || v == nullptr || !v->drained || !demux_ended_ || duration_ <= 0 || !kept_start_.kept() ||
        failure_ != S_OK || kept_start_.frames().empty() || (sound_connected() && !audio_->drained)) {
        return false;
    }
    if (sound_connected() ? audio_->stream->loop_declined() : now.time_since_epoch().count() > watched_until_.load()) {
        return false;
    }
    // The seek precedes the changes below, so a failure returns with none of them made.
    if (!kept_start_.video_whole() || (sound_connected() && !kept_start_.sound_whole())) {
        if (!seek_file(format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0)) {
            return false;
        }
    }
    // With passes_ at 1 and a film of 10 s, the kept frame at 0.04 s is queued for 20.04 s.
    const REFERENCE_TIME offset = static_cast<REFERENCE_TIME>(passes_ + 1) * duration_;
    // The next pass behind the last frames: the kept start now, the decoders from the file's start.
    const REFERENCE_TIME shown_end = v->shown_end;
    v->restart(0);
    v->shown_end = shown_end;
    v->offset = offset;
    for (const VideoFrame& kept : kept_start_.frames()) {
        FramePtr copy = spare_frame();
        if (copy != nullptr && av_frame_ref(copy.get(), kept.frame.get()) == 0) {
            v->frames.push_back(VideoFrame{std::move(copy), kept.start + offset, kept.end + offset});
        }
    }
    if (kept_start_.video_whole()) {
        v->drained = true;
    } else {
        // In the file's own time, without the offset that the queued frames carry.
        v->skip_through = kept_start_.frames().back().start;
        v->catching_up = true;
        // A decoder drained to its end takes no packets until it is flushed.
        avcodec_flush_buffers(v->codec.get());
    }
    if (sound_connected()) {
        SoundPath& a = *audio_;
        a.flush_sent = false;
        a.drop_until = -1;
        // Marked before the write, so that the mark stands ahead of the new pass's sound.
        a.stream->mark_loop_start();
        a.stream->write(kept_start_.sound().data(), kept_start_.sound_frames());
        if (kept_start_.sound_whole()) {
            a.drained = true;
        } else {
            a.drained = false;
            a.drop_frames = static_cast<std::int64_t>(kept_start_.sound_frames());
            avcodec_flush_buffers(a.codec.get());
            a.resampler.restart();
        }
    }
    demux_ended_ = v->drained && (!sound_connected() || audio_->drained);
    passes_ = passes_ + 1;
    return true;
}

bool SourceFilter::next_pass_queued() const
{
    if (video_ == nullptr || passes_ == 0) {
        return false;
    }
    const VideoPath& v = *video_;
    const REFERENCE_TIME offset = static_cast<REFERENCE_TIME>(passes_) * duration_;
    // The latest pass is under way while any of it is still to be read, decoded or handed over;
    // waiting frames below the offset belong to earlier passes.
    return !v.drained || (sound_connected() && !audio_->drained) || !demux_ended_ ||
           (!v.frames.empty() && v.frames.back().start >= offset);
}

// Needs both a video and an audio path.
void SourceFilter::end_film_loop()
{
    // Nobody went on with the sound behind its end: neither does the picture.
    VideoPath& v = *video_;
    const REFERENCE_TIME offset = static_cast<REFERENCE_TIME>(passes_) * duration_;
    // Times rise along the queue, so the latest pass sits at the back. With passes_ at 1 and 10 s
    // of film, frames from 10 s on go and earlier ones stay to be shown.
    while (!v.frames.empty() && v.frames.back().start >= offset) {
        give_back(std::move(v.frames.back().frame));
        v.frames.pop_back();
    }
    for (PacketPtr& packet : v.packets) {
        give_back(std::move(packet));
    }
    v.packets.clear();
    v.drained = true;
    audio_->packets.clear();
    audio_->drained = true;
    packets_waiting_ = 0;
    // With all drained and those frames gone, next_pass_queued gives false although passes_ keeps
    // its value.
    demux_ended_ = true;
}

void SourceFilter::settle_kept_start()
{
    // Cut short by a failed read, it is not the file's start.
    kept_start_.settle(failure_ != S_OK, video_ != nullptr && video_->drained);
}

} // namespace media::detail
