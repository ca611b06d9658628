// Inside the media layer: the state of a video renderer, shared by the window thread (placement,
// overlay, repaint) and the graph's decode thread (frames), under one lock. Drawing goes
// straight from the decoded frame into the screen frame buffer.
#pragma once

#include "platform/media/video_mixing_renderer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace media::detail {

class RendererCore {
public:
    RendererCore();
    ~RendererCore();
    RendererCore(const RendererCore&) = delete;
    RendererCore& operator=(const RendererCore&) = delete;

    // A source's video stream takes the renderer; false when another one holds it.
    bool connect(int width, int height, int aspect_num, int aspect_den);
    void disconnect();
    bool connected() const;
    // Keeps the frame and draws it; from the decode thread.
    void present(const AVFrame* frame);

    HRESULT set_rendering_mode(VMR9Mode mode);
    HRESULT set_clipping_window(shell::Window* window);
    HRESULT get_max_ideal_size(std::int32_t* width, std::int32_t* height);
    HRESULT get_native_size(std::int32_t* width, std::int32_t* height, std::int32_t* aspect_width,
                            std::int32_t* aspect_height);
    HRESULT set_aspect_ratio_mode(VMR9AspectRatioMode mode);
    HRESULT set_video_position(const RECT* source, const RECT* destination);
    HRESULT repaint(shell::Window* window, gfx::DeviceContext* dc);
    HRESULT set_alpha_bitmap(const VMR9AlphaBitmap* bitmap);
    std::uint64_t frames_presented() const { return presented_.load(); }

private:
    struct Span {
        int y;
        int x;
        int count;
        std::size_t first;  // index into placed_pixels_
    };

    void draw();  // mutex_ held
    RECT picture_rect() const;
    void place_overlay(const RECT& picture);
    void scale_into(std::uint32_t* screen, const RECT& target);

    mutable std::mutex mutex_;
    bool windowless_ = false;
    bool connected_ = false;
    int native_width_ = 0;
    int native_height_ = 0;
    int aspect_num_ = 1;
    int aspect_den_ = 1;
    shell::Window* window_ = nullptr;
    VMR9AspectRatioMode aspect_mode_ = VMR9ARMode_None;
    bool source_set_ = false;
    RECT source_{};
    bool destination_set_ = false;
    RECT destination_{};

    AVFrame* last_ = nullptr;  // the frame on screen; empty before the first
    AVFrame* view_ = nullptr;  // last_ cropped to the source rectangle, sharing its buffers
    SwsContext* scaler_ = nullptr;
    SwsContext* tuned_scaler_ = nullptr;  // the scaler the colour details below were set on
    int tuned_space_ = -1;
    int tuned_range_ = -1;
    std::vector<std::uint32_t> scratch_;  // only for a destination partly off the screen

    // The overlay as handed over, and where it lands for the current placement.
    bool overlay_on_ = false;
    int overlay_width_ = 0;
    int overlay_height_ = 0;
    std::vector<std::uint32_t> overlay_pixels_;
    bool overlay_keyed_ = false;
    std::uint32_t overlay_key_ = 0;  // 0x00RRGGBB
    float overlay_alpha_ = 1.0f;
    NormalizedRect overlay_dest_{};
    bool placed_valid_ = false;
    RECT placed_for_{};
    std::vector<Span> spans_;
    std::vector<std::uint32_t> placed_pixels_;

    std::atomic<std::uint64_t> presented_{0};
};

} // namespace media::detail
