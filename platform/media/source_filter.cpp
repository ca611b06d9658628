/*
 * Opens a media file with FFmpeg and turns it into queued pictures and buffered sound, one small
 * step per pump call. read_packet sorts packets into the queues of the connected streams, and feed
 * passes them to the decoders; what a start waits for comes before work ahead. packets_waiting_
 * counts both queues together, and demux_ended_ tells feed to flush the decoders. seek empties the
 * queues, then restarts from the kept start or moves the file. Used packets and frames go back to
 * spare lists.
 */
#include "platform/media/source_filter.h"

#include "platform/media/decoding.h"
#include "platform/media/sound_path.h"
#include "platform/media/video_path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace media::detail {
namespace {

// Compared with both queues together: while one stream has no packets for a long stretch, those of
// the other would pile up during the search.
constexpr std::size_t packets_limit = 1024;  // against files that starve one stream

// Both switches act on every filter at once; they are atomic so that they can be set from another
// thread than the one that pumps.
std::atomic<bool> reads_fail{false};
std::atomic<bool> decoding_held{false};

// Makes a new object only when no spare is left, so the result is null if that allocation fails.
template <typename Ptr, typename Make>
Ptr take_spare(std::vector<Ptr>& spares, Make make)
{
    if (spares.empty()) {
        return make();
    }
    Ptr spare = std::move(spares.back());
    spares.pop_back();
    return spare;
}

// Emptied of its data, the object waits for reuse.
template <typename Ptr, typename Unref>
void keep_spare(std::vector<Ptr>& spares, Ptr object, Unref unref)
{
    // Null is ignored, so a queue entry without an object can be given back like the others.
    if (object != nullptr) {
        unref(object.get());
        spares.push_back(std::move(object));
    }
}

} // namespace

// `out` is written only on success; on failure the half-made context is released here.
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
    // The codec reads its thread count when it opens, so this must precede avcodec_open2.
    context->thread_count = threads;
    if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0 ||
        avcodec_open2(context.get(), codec, nullptr) < 0) {
        return VFW_E_UNSUPPORTED_STREAM;
    }
    *out = std::move(context);
    return S_OK;
}

// Checks the path with stat first, so that missing, forbidden and empty files get their own
// results before FFmpeg tries them. `source` is set only on success.
HRESULT SourceFilter::open(const std::string& path, std::shared_ptr<SourceFilter>* source)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == EACCES ? hresult_from_win32(ERROR_ACCESS_DENIED) : hresult_from_win32(ERROR_FILE_NOT_FOUND);
    }
    // Windows also answers access denied when a directory is opened as a file.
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
    // avformat_open_input frees the context and leaves null on failure, so the owner can take the
    // pointer before the result is checked.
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
    // The container's duration is in microseconds: 2500000 becomes 25000000 units of 100 ns.
    if (format->duration != AV_NOPTS_VALUE && format->duration >= 0) {
        filter->duration_ = av_rescale_q(format->duration, microseconds, media_time_base);
    } else {
        // Without a container duration the longer stream decides: a picture of 10 s with a sound
        // of 9 s gives 10 s.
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

// Dropping audio_ also detaches its stream from the device. A null format_ marks the filter as
// closed: seek returns at once, pump does nothing and ended reports true. A second call, as from
// the destructor, finds everything empty.
void SourceFilter::close()
{
    video_.reset();
    audio_.reset();
    kept_start_.clear();
    spare_frames_.clear();
    spare_packets_.clear();
    decoded_.reset();
    format_.reset();
}

bool SourceFilter::connected(MediaType type) const
{
    return type == MediaType::Video ? video_ != nullptr : audio_ != nullptr;
}

// Null without a connected sound, and also for one connected while there was no output.
std::shared_ptr<MixerStream> SourceFilter::sound() const
{
    return audio_ != nullptr ? audio_->stream : nullptr;
}

void SourceFilter::set_gain(float gain)
{
    if (sound_connected()) {
        audio_->stream->set_gain(gain);
    }
}

void SourceFilter::set_playing(bool playing)
{
    if (sound_connected()) {
        audio_->stream->set_playing(playing);
    }
}

// Narrower than connected() for audio: a sound without an output counts as connected there but not
// here, so its stream can be used whenever this is true.
bool SourceFilter::sound_connected() const { return audio_ != nullptr && audio_->stream != nullptr; }

bool SourceFilter::sound_active() const { return audio_ != nullptr && audio_->active(); }

FramePtr SourceFilter::spare_frame() { return take_spare(spare_frames_, [] { return make_frame(); }); }

void SourceFilter::give_back(FramePtr frame) { keep_spare(spare_frames_, std::move(frame), av_frame_unref); }

PacketPtr SourceFilter::spare_packet()
{
    return take_spare(spare_packets_, [] { return PacketPtr(av_packet_alloc()); });
}

void SourceFilter::give_back(PacketPtr packet) { keep_spare(spare_packets_, std::move(packet), av_packet_unref); }

void SourceFilter::clear_queues()
{
    // The count covers both queues and must fall with them, or reading would stop at packets_limit
    // with nothing queued.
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

// Order matters: the queues are emptied and the paths restarted first, because restarting clears
// drop_until, which is set further down. The decoders are flushed last, once the file has moved.
void SourceFilter::seek(REFERENCE_TIME target)
{
    if (format_ == nullptr) {
        return;
    }
    clear_queues();
    failure_ = S_OK;
    passes_ = 0;
    // The kept start is recorded from time 0 onwards, so a jump elsewhere breaks off an unfinished
    // recording. A finished one stays for later rewinds.
    if (target != 0 && kept_start_.building()) {
        kept_start_.clear();
    }
    // Its pictures are kept only while the film loops: kept before it did, they are missing.
    if (target == 0 && kept_start_.kept() && looping_ && video_ != nullptr && kept_start_.frames().empty() &&
        !kept_start_.video_whole()) {
        kept_start_.clear();
    }
    bool from_kept_start = target == 0 && kept_start_.kept();
    if (sound_connected()) {
        audio_->restart(target);
    }
    if (video_ != nullptr) {
        video_->restart(target);
    }
    demux_ended_ = false;
    if (from_kept_start) {
        // On success the file is not moved here; otherwise the ordinary file seek below follows.
        if (restart_from_kept_start()) {
            return;
        }
    } else {
        if (sound_connected()) {
            // The file seek usually lands before the target; take_audio_frame cuts the sound in
            // between.
            audio_->drop_until = target;
        }
        if (target == 0 && !kept_start_.kept()) {
            // Decoded pictures are large: only a looping film keeps them. Its sound part is small
            // and serves every rewind.
            kept_start_.begin(video_ != nullptr && looping_, sound_connected(), kept_frames_limit_);
        }
    }
    // The file counts in microseconds from its own start time: a target of 2 s in a file starting
    // at 1.4 s becomes 3400000.
    std::int64_t ts = av_rescale(target, AV_TIME_BASE, units_per_second);
    if (format_->start_time != AV_NOPTS_VALUE) {
        ts += format_->start_time;
    }
    if (!seek_file(ts)) {
        demux_ended_ = true;  // cannot go back: play out what is decoded
        failure_ = hresult_from_win32(ERROR_SEEK);
    }
    // The decoders still hold data from the old position, and one that was already flushed at the
    // end would refuse new packets.
    if (video_ != nullptr) {
        avcodec_flush_buffers(video_->codec.get());
    }
    // Tests audio_ alone, since a path without an output has a codec too.
    if (audio_ != nullptr) {
        avcodec_flush_buffers(audio_->codec.get());
        audio_->resampler.restart();
    }
}

// `ts` is in AV_TIME_BASE units because no stream is named. When the plain backward seek fails,
// the second call accepts any position up to `ts`, which some formats can still provide.
bool SourceFilter::seek_file(std::int64_t ts)
{
    int sought = av_seek_frame(format_.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
    if (sought < 0) {
        sought = avformat_seek_file(format_.get(), -1, std::numeric_limits<std::int64_t>::min(), ts, ts, 0);
    }
    return sought >= 0;
}

// A stream asks for packets only when its own queue is empty and its decoded stock is short, so
// the file is not read further ahead than decoding needs.
bool SourceFilter::wants_packets()
{
    if (demux_ended_ || format_ == nullptr || packets_waiting_ >= packets_limit) {
        return false;
    }
    bool video_wants = video_ != nullptr && !video_->drained && video_->packets.empty() && video_->wants_frames();
    bool sound_wants = sound_active() && audio_->packets.empty() && audio_->short_of_ahead();
    return video_wants || sound_wants;
}

// Takes at most one step in a fixed order of urgency, so the caller regains control between steps.
// False means nothing can be done for now.
bool SourceFilter::pump(SteadyClock::time_point now)
{
    if (format_ == nullptr || decoding_held.load()) {
        return false;
    }
    if (sound_connected() && audio_->stream->loop_declined() && next_pass_queued()) {
        end_film_loop();
        return true;
    }
    if (loop_film(now)) {
        return true;
    }
    if (sound_active() && audio_->stream->loop_declined()) {
        // Nobody restarted the sound at its end: it ends there, as a sound that does not loop.
        audio_->packets.clear();
        packets_waiting_ = 0;
        audio_->drained = true;
        demux_ended_ = true;
        return true;
    }
    // First what a start (or a starving stream) waits for: a picture and a little sound.
    bool picture_missing = video_ != nullptr && !video_->drained && video_->frames.empty();
    bool sound_low = sound_active() && audio_->short_of_cue();
    if (sound_low && decode_audio()) {
        return true;
    }
    if (picture_missing && decode_video()) {
        return true;
    }
    // Reached when the decoders could not go on with the packets they had. The limit still holds,
    // even if the missing stream has no packet yet.
    if ((sound_low || picture_missing) && !demux_ended_ && packets_waiting_ < packets_limit) {
        read_packet();
        return true;
    }
    // Then the work ahead.
    if (sound_active() && audio_->short_of_ahead() && decode_audio()) {
        return true;
    }
    if (video_ != nullptr && !video_->drained && video_->wants_frames() && decode_video()) {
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
    int read = reads_fail.load() ? AVERROR(EIO) : av_read_frame(format_.get(), packet.get());
    if (read < 0) {
        give_back(std::move(packet));
        // Lets feed flush the decoders, so that what they still hold is played. A regular end
        // leaves failure_ alone; other errors are kept there.
        demux_ended_ = true;
        if (read != AVERROR_EOF) {
            failure_ = hresult_from_win32(ERROR_READ_FAULT);
        }
        return;
    }
    // Packets of a drained or unconnected stream go straight back. Queued, they would never be
    // taken out and would fill the count up to packets_limit.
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

// Passes on one packet, or once, after the last, the null packet that makes the codec give out its
// remaining frames. False means there is nothing to send until more is read.
bool SourceFilter::feed(AVCodecContext* codec, std::deque<PacketPtr>& packets, bool& flush_sent)
{
    if (!packets.empty()) {
        PacketPtr packet = std::move(packets.front());
        packets.pop_front();
        --packets_waiting_;
        // decode_audio receives until the codec has no frame to give, so there is room for this
        // packet. The result is not looked at: a packet the codec rejects is lost and decoding
        // goes on with the next.
        avcodec_send_packet(codec, packet.get());
        give_back(std::move(packet));
        return true;
    }
    if (demux_ended_ && !flush_sent) {
        avcodec_send_packet(codec, nullptr);
        flush_sent = true;
        return true;
    }
    return false;
}

// A drained sound does not hold up the start; one shorter than 0.1 s could otherwise never count
// as ready.
bool SourceFilter::cued() const { return picture_ready() && !(sound_active() && audio_->short_of_cue()); }

// The picture has to be decoded to its end, its queue empty and the clock at or past shown_end;
// then the sound must have been played out. Without a sound output the picture alone decides.
bool SourceFilter::ended(REFERENCE_TIME clock, SteadyClock::time_point now) const
{
    if (format_ == nullptr) {
        return true;
    }
    if (video_ != nullptr && !(video_->drained && video_->frames.empty() && clock >= video_->shown_end)) {
        return false;
    }
    // Only there because sound_played_out fills them in; the answer does not use them.
    REFERENCE_TIME end = 0;
    SteadyClock::time_point end_wall;
    return audio_ == nullptr || audio_->stream == nullptr || sound_played_out(now, &end, &end_wall);
}

// Drained means only that the stream was given everything; the stream itself tells whether it has
// been heard. The out values are not touched without a sound output or before the path is drained,
// so they count only when this is true.
bool SourceFilter::sound_played_out(SteadyClock::time_point now, REFERENCE_TIME* end, SteadyClock::time_point* end_wall) const
{
    return sound_connected() && audio_->drained && audio_->stream->played_out(now, end, end_wall);
}

// While set, the next read in any filter ends its demuxing with a read fault; what was already
// queued is still decoded.
void fail_reads(bool fail) { reads_fail.store(fail); }

// While set, pump returns false before doing anything; seeking and the queued pictures and sound
// are not affected.
void hold_decoding(bool hold) { decoding_held.store(hold); }

} // namespace media::detail
