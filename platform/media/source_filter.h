// Inside the media layer: one opened media file with the chains of its rendered streams, from
// the demuxer through the decoders to the video renderer and the sound output. The graph's
// decode thread drives it one small step at a time; the window thread connects it while the
// graph is stopped and its decode thread idle. Its parts: the file and its packets
// (source_filter.cpp), the video path (video_path.cpp), the sound path with its resampler
// (sound_path.cpp) and the kept start (kept_start.cpp).
#pragma once

#include "platform/media/mixer_stream.h"
#include "platform/media/av_owners.h"
#include "platform/media/kept_start.h"
#include "platform/media/media_types.h"
#include "platform/media/video_frame.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace media {
class VideoMixingRenderer;
}

namespace media::detail {

struct VideoPath;
struct SoundPath;

class SourceFilter final : public BaseFilter {
public:
    // Opens and probes a file (a path of this system). Failures:
    // hresult_from_win32(ERROR_FILE_NOT_FOUND) when it does not exist,
    // hresult_from_win32(ERROR_ACCESS_DENIED) when it cannot be read, and
    // VFW_E_INVALID_FILE_FORMAT when it holds no sound or picture FFmpeg can read.
    static HRESULT open(const std::string& path, std::shared_ptr<SourceFilter>* source);
    ~SourceFilter() override;

    bool has_stream(MediaType type) const { return (type == MediaType::Video ? video_index_ : audio_index_) >= 0; }
    bool connected(MediaType type) const;
    bool playable() const { return video_ != nullptr || audio_ != nullptr; }
    // VFW_E_NOT_FOUND (no such stream), VFW_E_UNSUPPORTED_STREAM (no decoder for it) or
    // VFW_E_CANNOT_CONNECT (already connected, or the renderer is taken).
    HRESULT connect_video(const std::shared_ptr<VideoMixingRenderer>& renderer);
    HRESULT connect_audio(float gain);
    // Ends everything: the sound leaves the output, the renderer is free, the file closes.
    void close();

    // The stop time of the connected streams; -1 when the file does not tell.
    REFERENCE_TIME duration() const { return duration_; }
    // The sound stream in the output; null without sound or without an output.
    std::shared_ptr<MixerStream> sound() const;
    void set_gain(float gain);
    void set_playing(bool playing);
    // A file of sound alone then goes on from its start behind its end, in the same stream,
    // once the kept start is complete (see MixerStream::mark_loop_start). A film does too: its
    // frames of the next pass are queued behind the last ones, their times counted on by the
    // film's length (pass n starts at n x duration()), and its sound goes on in the same
    // stream. A film with sound loops when its stream plays the loop start through (watched);
    // one without, when it was watched (watch_until) as its decoder reached the end. Only a
    // looping film keeps the pictures of its start decoded (see KeptStart).
    void set_looping(bool looping) { looping_ = looping; }
    void watch_until(SteadyClock::time_point until) { watched_until_ = until.time_since_epoch().count(); }
    // How many times the film went on from its start behind its end since the last seek.
    int passes() const { return passes_.load(); }
    bool started = false;  // has been paused or run; a later RenderFile retires it

    // Playback steps, on the decode thread.
    void seek(REFERENCE_TIME target);
    // One step of reading or decoding at the graph's time `now`; false when nothing can be done now.
    bool pump(SteadyClock::time_point now);
    // The first picture is decoded (or there is none to come).
    bool picture_ready() const;
    // The first picture and enough sound are ready (or the streams ended without them).
    bool cued() const;
    // The next decoded frame, or null.
    const VideoFrame* next_frame() const;
    std::size_t frames_waiting() const;
    // Drops the next frame unseen, or draws it and drops it.
    void drop_frame();
    void present_frame();
    // Drops the frames that a later frame, due by `clock`, replaces: the decoder fell behind.
    void drop_late_frames(REFERENCE_TIME clock);
    // Every connected stream has been decoded and shown or played up to `clock`.
    bool ended(REFERENCE_TIME clock, SteadyClock::time_point now) const;
    // The sound has been played to its very end; `end` and `end_wall` tell when.
    bool sound_played_out(SteadyClock::time_point now, REFERENCE_TIME* end, SteadyClock::time_point* end_wall) const;
    // Why the streams end early since the last seek: hresult_from_win32(ERROR_READ_FAULT) when
    // the file could not be read on, ERROR_SEEK when it could not be sought; S_OK otherwise.
    HRESULT failure() const { return failure_; }

private:
    SourceFilter() = default;
    // The file and its packets.
    bool wants_packets();
    void read_packet();
    // Gives a decoder its next packet, or the end once the file has no more; false when it has
    // to wait for the demuxer.
    bool feed(AVCodecContext* codec, std::deque<PacketPtr>& packets, bool& flush_sent);
    // Moves the file to `ts` (microseconds); false when it cannot.
    bool seek_file(std::int64_t ts);
    void clear_queues();
    // Frames and packets are reused: none is allocated per frame while a film plays.
    FramePtr spare_frame();
    void give_back(FramePtr frame);
    PacketPtr spare_packet();
    void give_back(PacketPtr packet);

    // The video path.
    bool decode_video();
    void take_video_frame();

    // The sound path.
    bool sound_connected() const;  // into a stream of the output
    bool sound_active() const;     // ... and still decoding
    bool decode_audio();
    void take_audio_frame();
    void emit_sound(const std::int16_t* samples, int frames);
    // At the end of the sound: queues the start again behind it; false when it cannot.
    bool loop_sound();
    // A film whose streams are all decoded, looping and watched: its kept start is queued
    // behind its end and the decoders go on from the file's start; false when it does not loop.
    bool loop_film(SteadyClock::time_point now);
    // A film's sound that was not played through its loop start: the next pass is dropped.
    void end_film_loop();
    // Something of the film's next pass is queued or still to decode.
    bool next_pass_queued() const;

    // The kept start.
    // Puts the kept start in the queues; true when it holds all that is left to play.
    bool restart_from_kept_start();
    void settle_kept_start();

    std::string path_;
    FormatContextPtr format_;
    int video_index_ = -1;
    int audio_index_ = -1;
    REFERENCE_TIME duration_ = -1;
    std::unique_ptr<VideoPath> video_;
    std::unique_ptr<SoundPath> audio_;
    FramePtr decoded_;
    std::vector<FramePtr> spare_frames_;
    std::vector<PacketPtr> spare_packets_;
    std::size_t kept_frames_limit_ = 5;  // fewer for large films
    bool demux_ended_ = false;
    std::size_t packets_waiting_ = 0;
    KeptStart kept_start_;
    std::atomic<bool> looping_{false};
    std::atomic<SteadyClock::rep> watched_until_{SteadyClock::time_point::min().time_since_epoch().count()};
    std::atomic<int> passes_{0};
    HRESULT failure_ = S_OK;
};

// For checks: while set, every read of every file fails, as on a damaged disk.
void fail_reads(bool fail);
// For checks: while set, no source reads or decodes anything, as a decoder that falls behind on
// a loaded machine: only what was decoded ahead can be shown.
void hold_decoding(bool hold);

} // namespace media::detail
