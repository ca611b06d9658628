/*
 * Encodes a short film, or silence alone, into a buffer in memory and puts it at its path in one
 * replacement at the end. WriteFilm checks the numbers of the recipe and hands over to a Writer,
 * which opens the muxer and its encoders, feeds them pictures and silence in time order, flushes
 * them, writes the trailer and then the disk file. Frames go through Send to an encoder, and Drain
 * carries the resulting packets to the muxer, whose output lands in MemoryFile through two
 * callbacks. A step that fails leaves its message in the caller's error string and returns false,
 * which stops the steps after it.
 */
#include "platform/media/film_writer.h"

#include "platform/files/written_files.h"
#include "platform/media/av_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

namespace media {
namespace {

using detail::CodecContextPtr;
using detail::FramePtr;
using detail::PacketPtr;

constexpr int sample_rate = 44100;

std::string av_error(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The muxed file grows in memory: the .mp4 muxer seeks back to finish its index, and the bytes
// are written to the disk only once whole.
struct MemoryFile {
    std::string bytes;
    // Where the next write lands. It may lie before the end, to patch bytes already written, or
    // past it after a seek.
    std::size_t at = 0;

    // Overwrites in place and grows the file only by what reaches past its end: 8 bytes written at
    // 40 of a 1000-byte file leave it 1000 bytes long. If a seek went past the end, the resize
    // fills the gap with zeros.
    static int write(void* opaque, std::uint8_t* data, int size)
    {
        auto* file = static_cast<MemoryFile*>(opaque);
        const auto length = static_cast<std::size_t>(size);
        if (file->at + length > file->bytes.size()) {
            file->bytes.resize(file->at + length);
        }
        std::memcpy(file->bytes.data() + file->at, data, length);
        file->at += length;
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* file = static_cast<MemoryFile*>(opaque);
        const auto size = static_cast<std::int64_t>(file->bytes.size());
        // AVSEEK_FORCE is a flag that may be or-ed into whence, so it is masked off before the
        // comparison. AVSEEK_SIZE asks for the length and must leave the position alone, hence the
        // early return.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: break;
        case SEEK_CUR: offset += static_cast<std::int64_t>(file->at); break;
        case SEEK_END: offset += size; break;
        default: return AVERROR(EINVAL);
        }
        if (offset < 0) {
            return AVERROR(EINVAL);
        }
        file->at = static_cast<std::size_t>(offset);
        return offset;
    }
};

// One deleter for two FFmpeg handles, picked by pointer type. Freeing the format context does not
// free an I/O context that was supplied from outside, so each needs its own owner.
struct OutputDeleter {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
    void operator()(AVIOContext* context) const
    {
        // The buffer is freed through the context's own pointer, since libavformat may have
        // replaced the one given at creation; avio_context_free releases just the structure.
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};

// Good for a single Write. It keeps references to the recipe and the error string, so both must
// outlive it, and the I/O context holds the address of file_, so the object must stay where it was
// built.
class Writer {
public:
    Writer(const FilmRecipe& recipe, std::string& error) : recipe_(recipe), error_(error) {}

    bool Write(const std::string& path)
    {
        if (!Open() || !EncodeAll()) {
            return false;
        }
        // The trailer comes after both encoders are flushed, because it completes the index from
        // the packets seen so far. It also empties the I/O buffer, so file_.bytes is whole only
        // from here on.
        if (const int result = av_write_trailer(format_.get()); result < 0) {
            return Fail("cannot finish the film", result);
        }
        const files::WriteOutcome written = files::replace_file(path, file_.bytes);
        if (!written.ok()) {
            error_ = path + " " + files::refusal_text(written);
        }
        return written.ok();
    }

private:
    // Returns false in all cases, so a caller can report and leave in one statement.
    bool Fail(const std::string& what, int code)
    {
        error_ = what + ": " + av_error(code);
        return false;
    }

    // Adds one stream to the muxer and opens its encoder; any id but MPEG-4 is set up as stereo
    // sound. The settings and the global header flag must be in place before avcodec_open2, and
    // the stream is described after it, since opening fills in the codec's header data.
    bool OpenEncoder(AVCodecID id, CodecContextPtr& context, AVStream*& stream)
    {
        const AVCodec* codec = avcodec_find_encoder(id);
        if (codec == nullptr) {
            error_ = std::string("this FFmpeg has no ") + avcodec_get_name(id) + " encoder";
            return false;
        }
        context.reset(avcodec_alloc_context3(codec));
        stream = avformat_new_stream(format_.get(), nullptr);
        if (context == nullptr || stream == nullptr) {
            return Fail("cannot set up the encoder", AVERROR(ENOMEM));
        }
        if (id == AV_CODEC_ID_MPEG4) {
            context->width = recipe_.width;
            context->height = recipe_.height;
            context->pix_fmt = AV_PIX_FMT_YUV420P;
            // One tick per picture, so a frame's timestamp is simply its index. The key frame
            // interval below equals the frame rate, about one second.
            context->time_base = AVRational{1, recipe_.frames_per_second};
            context->framerate = AVRational{recipe_.frames_per_second, 1};
            context->gop_size = recipe_.frames_per_second;
            context->bit_rate = 1'500'000;
        } else {
            // Planar floats where the encoder takes them (AAC does); else its first format.
            context->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
            for (const AVSampleFormat* format = codec->sample_fmts; format != nullptr && *format != AV_SAMPLE_FMT_NONE; ++format) {
                if (*format == AV_SAMPLE_FMT_FLTP) {
                    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
                }
            }
            context->sample_rate = sample_rate;
            context->time_base = AVRational{1, sample_rate};
            context->bit_rate = 64'000;
            av_channel_layout_default(&context->ch_layout, 2);
        }
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (const int result = avcodec_open2(context.get(), codec, nullptr); result < 0) {
            return Fail(std::string("cannot open the ") + codec->name + " encoder", result);
        }
        // A request to the muxer, which may choose another unit when the header is written; Drain
        // converts for that reason.
        stream->time_base = context->time_base;
        if (const int result = avcodec_parameters_from_context(stream->codecpar, context.get()); result < 0) {
            return Fail("cannot describe the stream", result);
        }
        return true;
    }

    // The order matters: the I/O context is attached and the streams are added before the header,
    // which describes them. With a picture the video stream is added first.
    bool Open()
    {
        AVFormatContext* format = nullptr;
        const char* container = picture() ? "mp4" : "mp3";
        if (const int result = avformat_alloc_output_context2(&format, nullptr, container, nullptr); result < 0) {
            return Fail(std::string("cannot make an .") + container + " file", result);
        }
        format_.reset(format);
        constexpr int buffer_size = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(buffer_size));
        // The 1 opens the context for writing, and the null stands where a read callback would go.
        // On success the context owns the buffer; on failure it is still ours and is freed below.
        io_.reset(buffer != nullptr ? avio_alloc_context(buffer, buffer_size, 1, &file_, nullptr, &MemoryFile::write,
                                                         &MemoryFile::seek)
                                    : nullptr);
        if (io_ == nullptr) {
            av_free(buffer);
            return Fail("cannot write in memory", AVERROR(ENOMEM));
        }
        format_->pb = io_.get();
        if ((picture() && !OpenEncoder(AV_CODEC_ID_MPEG4, video_, video_stream_)) ||
            !OpenEncoder(picture() ? AV_CODEC_ID_AAC : AV_CODEC_ID_MP3, audio_, audio_stream_)) {
            return false;
        }
        if (const int result = avformat_write_header(format_.get(), nullptr); result < 0) {
            return Fail("cannot start the film", result);
        }
        return true;
    }

    // Hands every packet the encoder has ready to the muxer, which interleaves them.
    bool Drain(AVCodecContext* context, AVStream* stream)
    {
        for (;;) {
            const int result = avcodec_receive_packet(context, packet_.get());
            // Neither is a failure: EAGAIN means the encoder wants another frame first, EOF that
            // it has been flushed to the end.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return true;
            }
            if (result < 0) {
                return Fail("cannot encode the film", result);
            }
            // From encoder ticks to the stream's: at 25 frames per second, with a stream unit of
            // 1/12800 second, timestamp 1 becomes 512.
            av_packet_rescale_ts(packet_.get(), context->time_base, stream->time_base);
            packet_->stream_index = stream->index;
            // Takes over the packet's data and leaves packet_ blank, ready for the next round.
            if (const int written = av_interleaved_write_frame(format_.get(), packet_.get()); written < 0) {
                return Fail("cannot write the film", written);
            }
        }
    }

    // A null frame tells the encoder that no more will come, and Drain then collects what it held
    // back. Draining after each frame keeps the encoder ready to accept the next one.
    bool Send(AVCodecContext* context, AVStream* stream, const AVFrame* frame)
    {
        if (const int result = avcodec_send_frame(context, frame); result < 0) {
            return Fail("cannot encode the film", result);
        }
        return Drain(context, stream);
    }

    bool VideoFrame(int index)
    {
        const std::vector<std::uint8_t> pixels = recipe_.frame(index);
        // The scaler reads height rows of width * 4 bytes unchecked, so a short picture must be
        // refused here. At 1280 x 720 that is 3,686,400 bytes.
        if (pixels.size() != static_cast<std::size_t>(recipe_.width) * static_cast<std::size_t>(recipe_.height) * 4) {
            error_ = "a frame of the film has the wrong size";
            return false;
        }
        FramePtr frame = detail::make_frame();
        if (frame == nullptr) {
            return Fail("cannot encode the film", AVERROR(ENOMEM));
        }
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = recipe_.width;
        frame->height = recipe_.height;
        if (const int result = av_frame_get_buffer(frame.get(), 0); result < 0) {
            return Fail("cannot encode the film", result);
        }
        // Hands back the same context while the sizes and formats stay equal, so it is built once
        // per film. On failure the old one is already freed, so overwriting scale_ with null loses
        // nothing.
        scale_ = sws_getCachedContext(scale_, recipe_.width, recipe_.height, AV_PIX_FMT_BGRA, recipe_.width, recipe_.height,
                                      AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (scale_ == nullptr) {
            return Fail("cannot convert the film's pictures", AVERROR(EINVAL));
        }
        const std::uint8_t* source[1] = {pixels.data()};
        const int stride[1] = {recipe_.width * 4};
        sws_scale(scale_, source, stride, 0, recipe_.height, frame->data, frame->linesize);
        frame->pts = index;
        return Send(video_.get(), video_stream_, frame.get());
    }

    bool AudioFrame(std::int64_t first_sample, int samples)
    {
        FramePtr frame = detail::make_frame();
        if (frame == nullptr) {
            return Fail("cannot encode the film", AVERROR(ENOMEM));
        }
        frame->format = audio_->sample_fmt;
        frame->sample_rate = sample_rate;
        frame->nb_samples = samples;
        if (const int result = av_channel_layout_copy(&frame->ch_layout, &audio_->ch_layout); result < 0) {
            return Fail("cannot encode the film", result);
        }
        if (const int result = av_frame_get_buffer(frame.get(), 0); result < 0) {
            return Fail("cannot encode the film", result);
        }
        // Silence: a placeholder has nothing to say, but the engine plays only films with sound.
        for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->data[plane] != nullptr; ++plane) {
            // For sound, linesize[0] holds the size of each plane. Planar stereo has two planes,
            // packed formats one; zero bytes are silence in float samples.
            std::memset(frame->data[plane], 0, static_cast<std::size_t>(frame->linesize[0]));
        }
        frame->pts = first_sample;
        return Send(audio_.get(), audio_stream_, frame.get());
    }

    bool EncodeAll()
    {
        packet_.reset(av_packet_alloc());
        if (packet_ == nullptr) {
            return Fail("cannot encode the film", AVERROR(ENOMEM));
        }
        // The sound lasts as long as the pictures: 75 frames at 25 per second give 75 * 44100 / 25
        // = 132300 samples. The product is taken in 64 bits and the division rounds down.
        const std::int64_t total_samples =
            static_cast<std::int64_t>(recipe_.frame_count) * sample_rate / recipe_.frames_per_second;
        // A frame_size of 0 means the encoder takes any number of samples. With 1024, 132300
        // samples make 129 whole chunks and a last one of 204.
        const int chunk = audio_->frame_size > 0 ? audio_->frame_size : 1024;
        int next_frame = 0;
        std::int64_t next_sample = 0;
        // In time order, so the muxer holds back little.
        const int video_frames = picture() ? recipe_.frame_count : 0;
        while (next_frame < video_frames || next_sample < total_samples) {
            // Compares next_frame / rate with next_sample / 44100 by cross-multiplying, which
            // avoids rounding. At 25 per second, picture 1 waits while 1024 samples are written
            // (44100 > 25600) and goes after 2048 (44100 <= 51200). On a tie the picture goes
            // first.
            const bool video_first =
                next_frame < video_frames &&
                (next_sample >= total_samples ||
                 static_cast<std::int64_t>(next_frame) * sample_rate <= next_sample * recipe_.frames_per_second);
            if (video_first) {
                if (!VideoFrame(next_frame++)) {
                    return false;
                }
            } else {
                const int samples = static_cast<int>(std::min<std::int64_t>(chunk, total_samples - next_sample));
                // Whole encoder frames but the last.
                if (!AudioFrame(next_sample, samples)) {
                    return false;
                }
                next_sample += samples;
            }
        }
        // Flushes the encoders, without which the frames they still hold would be missing from the
        // end of the film.
        return (!picture() || Send(video_.get(), video_stream_, nullptr)) && Send(audio_.get(), audio_stream_, nullptr);
    }

    bool picture() const { return static_cast<bool>(recipe_.frame); }

    const FilmRecipe& recipe_;
    std::string& error_;
    // Declared before io_, so it is destroyed after the context that points to it.
    MemoryFile file_;
    // Released in reverse order: the encoders and the muxer before the I/O context it writes to.
    std::unique_ptr<AVIOContext, OutputDeleter> io_;
    std::unique_ptr<AVFormatContext, OutputDeleter> format_;
    CodecContextPtr video_;
    CodecContextPtr audio_;
    // Both streams belong to format_ and are freed with it.
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    PacketPtr packet_;
    // A plain pointer because sws_getCachedContext itself frees or reuses what it is given; the
    // destructor frees the last one. It stays null for a sound alone.
    SwsContext* scale_ = nullptr;

public:
    ~Writer() { sws_freeContext(scale_); }
};

} // namespace

bool WriteFilm(const std::string& path, const FilmRecipe& recipe, std::string& error)
{
    // The rate is a divisor and a time base later, so zero must stop here. Width and height are
    // checked even for a sound alone, which the defaults of FilmRecipe satisfy.
    if (recipe.width <= 0 || recipe.height <= 0 || recipe.frames_per_second <= 0 || recipe.frame_count <= 0) {
        error = "the film has no frames";
        return false;
    }
    Writer writer(recipe, error);
    return writer.Write(path);
}

} // namespace media
