// The scene-change reference of scripts/bench-e2e: opens a film, decodes its first picture in
// one thread (as the engine decodes films up to 1280 x 720) and converts it to 32-bit BGRA at
// the given size, timing the whole of it. Prints one line per round: the milliseconds taken.
//   ref_first_frame FILM WIDTH HEIGHT [ROUNDS]
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Each deleter lets a unique_ptr release a libav object with its own library call, so every early
// return in first_frame frees what exists by then. Where the library wants the address of a
// pointer to null it, the deleter passes its own parameter copy.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Opens, decodes and converts the first picture into `out`; false on any failure.
bool first_frame(const char* path, int width, int height, std::vector<std::uint32_t>& out)
{
    AVFormatContext* opened = nullptr;
    // On failure this call frees the context itself, so the raw pointer gets an owner only after
    // success.
    if (avformat_open_input(&opened, path, nullptr, nullptr) < 0) {
        return false;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return false;
    }
    const AVCodec* codec = nullptr;
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) {
        return false;
    }
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (decoder == nullptr || avcodec_parameters_to_context(decoder.get(), format->streams[index]->codecpar) < 0) {
        return false;
    }
    // The thread count has to be set before avcodec_open2, which sets up the decoder's threading.
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return false;
    }
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    bool flushed = false;
    // Asks for a picture first and feeds one packet only when the decoder wants more input.
    // Several packets may go in before the first picture comes out.
    for (;;) {
        int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) {
            break;
        }
        // EAGAIN is a request for input, which cannot be met once the decoder has been flushed;
        // any other error ends the attempt too.
        if (received != AVERROR(EAGAIN) || flushed) {
            return false;
        }
        int read = av_read_frame(format.get(), packet.get());
        if (read < 0) {
            // A null packet starts draining, so a picture the decoder was holding back still comes
            // out after the last packet.
            avcodec_send_packet(decoder.get(), nullptr);
            flushed = true;
            continue;
        }
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder.get(), packet.get());
        }
        // Each packet read holds a reference, also one from another stream, and must be dropped
        // before the next read.
        av_packet_unref(packet.get());
    }
    // Size and pixel format come from the decoded frame.
    std::unique_ptr<SwsContext, ScalerFreer> scaler(
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width, height,
                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (scaler == nullptr) {
        return false;
    }
    out.resize(static_cast<std::size_t>(width) * height);
    std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(out.data()), nullptr, nullptr, nullptr};
    // Strides are in bytes: a width of 1280 gives 5120 per row, with no padding.
    int strides[4] = {width * 4, 0, 0, 0};
    return sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) == height;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILM WIDTH HEIGHT [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 1;
    // atoi gives 0 for text that is not a number, so that is refused here as well.
    if (width <= 0 || height <= 0 || rounds <= 0) {
        return 2;
    }
    std::vector<std::uint32_t> picture;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The time includes closing the film, since first_frame's owners are destroyed before it
        // returns. Later rounds reuse the storage of `picture`.
        if (!first_frame(argv[1], width, height, picture)) {
            std::fprintf(stderr, "could not decode the first frame of %s\n", argv[1]);
            return 1;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
    }
    return 0;
}
