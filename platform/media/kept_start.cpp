#include "platform/media/kept_start.h"

#include "platform/media/audio_mixer.h"
#include "platform/media/sound_path.h"
#include "platform/media/source_filter.h"
#include "platform/media/video_path.h"

extern "C" {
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
    if (frame.end >= kept_span || frames_.size() >= frames_limit_) {
        video_.full = true;
    }
}

void KeptStart::keep_sound(const std::int16_t* samples, std::size_t frames)
{
    std::size_t have = sound_frames();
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
            video_->skip_through = kept_start_.frames().back().start;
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
    if (video_done && sound_done) {
        demux_ended_ = true;
        return true;
    }
    return false;
}

void SourceFilter::settle_kept_start()
{
    // Cut short by a failed read, it is not the file's start.
    kept_start_.settle(failure_ != S_OK, video_ != nullptr && video_->drained);
}

} // namespace media::detail
