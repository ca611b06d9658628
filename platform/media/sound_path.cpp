/*
 * Takes a source's sound from compressed packets to the mixer. decode_audio pulls a frame from the
 * decoder, take_audio_frame resamples it and trims it at a looping film's end, and emit_sound cuts
 * what lies before a seek target, offers the rest to the kept start and writes it to the stream.
 * When the decoder runs dry the resampler's tail follows, and loop_sound either queues the kept
 * start again or leaves the path to be marked drained. The steps share their state through audio_,
 * so connect_audio must have succeeded first.
 */
#include "platform/media/sound_path.h"

#include "platform/media/decoding.h"
#include "platform/media/filter_graph.h"
#include "platform/media/source_filter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace media::detail {
namespace {

// How far the decoder works ahead of the sound played.
constexpr std::size_t sound_ahead = mix_rate * 4 / 10;  // 0.4 s
constexpr std::size_t sound_to_cue = mix_rate / 10;      // 0.1 s before a start counts as ready

} // namespace

// ---- Resampler ----

Resampler::~Resampler() { av_channel_layout_uninit(&layout_); }

bool Resampler::fit(const AVFrame* frame)
{
    bool same = context_ != nullptr && rate_ == frame->sample_rate && format_ == frame->format &&
                av_channel_layout_compare(&layout_, &frame->ch_layout) == 0;
    if (same) {
        return true;
    }
    // The old converter goes before the new one is built, so a failure further down leaves
    // context_ null: the next frame tries again, and flush has nothing to hand out.
    context_.reset();
    av_channel_layout_uninit(&layout_);
    AVChannelLayout in{};
    // An unspecified layout carries only a channel count, so the default layout for that count
    // stands in for it.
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
    // Read before the uninit below, which clears the channel count.
    const bool mono = in.nb_channels == 1;
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    context_.reset(made_context);
    // One channel plays at full level on both speakers, as DirectShow plays it; swresample
    // would otherwise spread it as a centre channel, 3 dB down on each side.
    static constexpr double mono_to_stereo[mix_channels] = {1.0, 1.0};
    if (made >= 0 && mono) {
        // The matrix has to be set before swr_init; the stride is 1 because each output channel
        // has a single input coefficient.
        made = swr_set_matrix(context_.get(), mono_to_stereo, 1);
    }
    if (made < 0 || swr_init(context_.get()) < 0) {
        context_.reset();
        return false;
    }
    rate_ = frame->sample_rate;
    format_ = frame->format;
    // The frame's own layout is remembered, not the default put in for an unspecified one: those
    // two never compare equal, so the converter would be rebuilt for every such frame and lose
    // what it holds.
    av_channel_layout_copy(&layout_, &frame->ch_layout);
    return true;
}

int Resampler::convert(const AVFrame* frame, std::vector<std::int16_t>& out)
{
    // An upper bound that includes samples held from earlier calls, so `out` may be longer than
    // the sound in it: only the returned count of frames is valid.
    int room = swr_get_out_samples(context_.get(), frame->nb_samples);
    if (room <= 0) {
        return 0;
    }
    out.resize(static_cast<std::size_t>(room) * mix_channels);
    auto* into = reinterpret_cast<std::uint8_t*>(out.data());
    return swr_convert(context_.get(), &into, room, const_cast<const std::uint8_t**>(frame->extended_data),
                       frame->nb_samples);
}

int Resampler::flush(std::vector<std::int16_t>& out)
{
    if (context_ == nullptr || !swr_is_initialized(context_.get())) {
        return 0;
    }
    int room = swr_get_out_samples(context_.get(), 0);
    if (room <= 0) {
        return 0;
    }
    out.resize(static_cast<std::size_t>(room) * mix_channels);
    auto* into = reinterpret_cast<std::uint8_t*>(out.data());
    return swr_convert(context_.get(), &into, room, nullptr, 0);
}

void Resampler::restart()
{
    if (context_ != nullptr) {
        // Closing drops the buffered samples but keeps the options, so the same conversion starts
        // afresh.
        swr_close(context_.get());
        swr_init(context_.get());
    }
}

// ---- SoundPath ----

SoundPath::~SoundPath()
{
    if (device != nullptr && stream != nullptr) {
        device->detach(stream.get());
    }
}

// Resets the stream, which must exist, and the flags; packets, decoder and resampler stay as they
// are. Both cuts are cleared here, so one meant for the new target has to be set afterwards.
void SoundPath::restart(REFERENCE_TIME target)
{
    stream->reset(target);
    flush_sent = false;
    drained = false;
    drop_until = -1;
    drop_frames = 0;
    cut_at_end = false;
}

bool SoundPath::short_of_cue() const { return stream->buffered() < sound_to_cue; }

bool SoundPath::short_of_ahead() const { return stream->buffered() < sound_ahead; }

// ---- SourceFilter: the sound path ----

HRESULT SourceFilter::connect_audio(float gain)
{
    if (format_ == nullptr || audio_index_ < 0) {
        return VFW_E_NOT_FOUND;
    }
    if (audio_ != nullptr) {
        return VFW_E_CANNOT_CONNECT;
    }
    AVStream* stream = format_->streams[audio_index_];
    auto path = std::make_unique<SoundPath>();
    HRESULT hr = open_decoder(stream, 1, &path->codec);
    if (hr != S_OK) {
        return hr;
    }
    path->index = audio_index_;
    path->time_base = stream->time_base;
    if (format_->start_time != AV_NOPTS_VALUE) {
        // The container's start becomes ticks of this stream: 1,400,000 microseconds at a time
        // base of 1/90000 give 126,000, later subtracted from the timestamps so that media time
        // begins at 0.
        path->origin = av_rescale_q(format_->start_time, microseconds, stream->time_base);
    }
    if (!sound_output_off()) {
        path->device = AudioDevice::acquire();
    }
    if (path->device != nullptr) {
        path->stream = std::make_shared<MixerStream>();
        path->stream->set_gain(gain);
        path->device->attach(path->stream);
        stream->discard = AVDISCARD_DEFAULT;
    } else {
        path->drained = true;  // no output at all: the film plays silent on the system clock
    }
    // Stored only once complete, so a decoder that fails to open leaves audio_ null and a later
    // connect possible.
    audio_ = std::move(path);
    kept_start_.clear();
    return S_OK;
}

bool SourceFilter::decode_audio()
{
    SoundPath& a = *audio_;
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
            // After a cut, what the resampler holds lies behind the film's end as well and is not
            // emitted. Otherwise the tail goes out before sound_ended, so that a short sound's
            // kept start includes it.
            for (int got; !a.cut_at_end && (got = a.resampler.flush(a.converted)) > 0;) {
                emit_sound(a.converted.data(), got);
            }
            a.cut_at_end = false;
            if (kept_start_.wants_sound()) {
                kept_start_.sound_ended();
                settle_kept_start();
            }
            if (!loop_sound()) {
                a.drained = true;
            }
            return true;
        }
        if (feed(a.codec.get(), a.packets, a.flush_sent)) {
            progressed = true;
            continue;
        }
        return progressed;
    }
}

void SourceFilter::take_audio_frame()
{
    SoundPath& a = *audio_;
    if (decoded_->nb_samples <= 0 || decoded_->sample_rate <= 0 || !a.resampler.fit(decoded_.get())) {
        return;
    }
    if (a.drop_until >= 0) {
        std::int64_t ts = decoded_->best_effort_timestamp;
        REFERENCE_TIME start = ts != AV_NOPTS_VALUE ? to_media_time(ts - a.origin, a.time_base) : a.drop_until;
        // Only the first frame after a seek turns the target into a count: one starting at 1.9 s
        // for a target of 2.0 s sets 0.1 s of mix frames to cut. A start behind the target, or no
        // timestamp, cuts nothing.
        a.drop_frames = std::max<std::int64_t>(0, (a.drop_until - start) * mix_rate / units_per_second);
        a.drop_until = -1;
    }
    int got = a.resampler.convert(decoded_.get(), a.converted);
    const std::int64_t ts = decoded_->best_effort_timestamp;
    if (got > 0 && looping_ && video_ != nullptr && duration_ > 0 && ts != AV_NOPTS_VALUE) {
        // A looping film's sound ends where the film does: the padding of the codec's last
        // packet behind it would be a gap in the sound at each loop, and would hold the picture.
        const REFERENCE_TIME start = to_media_time(ts - a.origin, a.time_base);
        // With a duration of 10 s, a frame starting at 9.99 s has room for 0.01 s of sound; one
        // starting behind the end gets negative room and is left out entirely.
        const std::int64_t room = (duration_ - start) * mix_rate / units_per_second;
        if (room < got) {
            got = static_cast<int>(std::max<std::int64_t>(room, 0));
            a.cut_at_end = true;
        }
    }
    if (got > 0) {
        emit_sound(a.converted.data(), got);
    }
}

void SourceFilter::emit_sound(const std::int16_t* samples, int frames)
{
    SoundPath& a = *audio_;
    // The cut may span several calls: with 1500 to drop and 1024 frames in each call, the first is
    // swallowed whole and the second loses 476 and passes on 548.
    if (a.drop_frames > 0) {
        int cut = static_cast<int>(std::min<std::int64_t>(a.drop_frames, frames));
        samples += static_cast<std::ptrdiff_t>(cut) * mix_channels;
        frames -= cut;
        a.drop_frames -= cut;
    }
    if (frames <= 0) {
        return;
    }
    if (kept_start_.wants_sound()) {
        kept_start_.keep_sound(samples, static_cast<std::size_t>(frames));
        if (!kept_start_.wants_sound()) {
            settle_kept_start();  // the sound part is full
        }
    }
    a.stream->write(samples, static_cast<std::size_t>(frames));
}

bool SourceFilter::loop_sound()
{
    SoundPath& a = *audio_;
    if (!looping_ || video_ != nullptr || !kept_start_.kept() || a.stream == nullptr || a.stream->loop_declined() ||
        format_ == nullptr) {
        return false;
    }
    if (!kept_start_.sound_whole()) {
        // Back to the start, to go on behind the kept part as a rewind from it does.
        if (!seek_file(format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0)) {
            return false;
        }
        a.packets.clear();
        packets_waiting_ = 0;
        a.flush_sent = false;
        a.drop_until = -1;
        // The decoder starts again from the first sample, but the kept part is queued from memory
        // below. With 4800 frames kept, emit_sound discards the first 4800 decoded, and frame 4800
        // follows on without a repeat.
        a.drop_frames = static_cast<std::int64_t>(kept_start_.sound_frames());
        demux_ended_ = false;
        // A decoder drained to its end takes no more packets until it is flushed.
        avcodec_flush_buffers(a.codec.get());
        a.resampler.restart();
    }
    // A sound that fits in the kept start leaves its decoder at the end: the next call queues
    // the kept start once more.
    a.stream->mark_loop_start();
    a.stream->write(kept_start_.sound().data(), kept_start_.sound_frames());
    return true;
}

} // namespace media::detail
