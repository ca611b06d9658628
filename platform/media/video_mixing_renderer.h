// The video renderer: a filter that, added to a graph and connected to a film's video stream,
// shows each frame that falls due in the screen frame buffer (platform/shell/screen.h) at its
// destination rectangle, with the last overlay bitmap handed over keyed on top. The window
// thread writes the frame there when it next presents (shell::PresentScreen, at the end of each
// event pump). Only the destination rectangle is written, so the bars around a film stay as
// the engine drew them.
//
// It answers the roles the engine asks of the Video Mixing Renderer 9: the filter itself (for
// AddFilter and RenderStream), the filter configuration (SetRenderingMode), the windowless
// control and the mixer bitmap. Create it with CreateVideoMixingRenderer; it is shared, and the
// graph it was added to keeps it until the graph is released.
#pragma once

#include "platform/media/media_types.h"

#include <cstdint>
#include <memory>

namespace shell {
struct Window;
}
namespace gfx {
struct DeviceContext;
}

namespace media {

enum VMR9Mode : std::uint32_t {
    VMR9Mode_Windowed = 0x1,
    VMR9Mode_Windowless = 0x2,
    VMR9Mode_Renderless = 0x4,
};

enum VMR9AspectRatioMode : std::uint32_t {
    VMR9ARMode_None = 0,       // the source rectangle is stretched onto the destination
    VMR9ARMode_LetterBox = 1,  // the picture keeps its shape, centred, with black bars inside
};

// dwFlags of VMR9AlphaBitmap.
constexpr std::uint32_t VMR9AlphaBitmap_Disable = 0x1;      // remove the overlay
constexpr std::uint32_t VMR9AlphaBitmap_hDC = 0x2;          // the bitmap is the one selected in hdc
constexpr std::uint32_t VMR9AlphaBitmap_EntireDDS = 0x4;    // (surfaces: not available here)
constexpr std::uint32_t VMR9AlphaBitmap_SrcColorKey = 0x8;  // clrSrcKey is transparent
constexpr std::uint32_t VMR9AlphaBitmap_SrcRect = 0x10;
constexpr std::uint32_t VMR9AlphaBitmap_FilterMode = 0x20;
// Only rDirty of the bitmap changed since the last call; honoured when nothing else changed
// (size, key, fAlpha, rDest), otherwise the whole bitmap is taken.
constexpr std::uint32_t VMR9AlphaBitmap_DirtyRect = 0x40;
// Our own: pixels equal to clrShadeKey are not drawn but dim the video under them, which keeps
// fShade of its light (a translucent box behind text).
constexpr std::uint32_t VMR9AlphaBitmap_ShadeColorKey = 0x80;

// How an overlay is handed to the mixer. The pixels are copied from hdc's selected bitmap
// (0x00RRGGBB words) during SetAlphaBitmap; rSrc picks the part of the bitmap; rDest places it
// over the video image in fractions of the image; pixels equal to clrSrcKey are transparent
// and all others are drawn with opacity fAlpha.
struct VMR9AlphaBitmap {
    std::uint32_t dwFlags = 0;
    gfx::DeviceContext* hdc = nullptr;
    void* pDDS = nullptr;  // must be null: there are no Direct3D surfaces here
    RECT rSrc;
    NormalizedRect rDest;
    float fAlpha = 0.0f;
    COLORREF clrSrcKey = 0;
    std::uint32_t dwFilterMode = 0;  // the overlay is scaled by nearest pixel whatever this says
    RECT rDirty;                     // in bitmap pixels, with VMR9AlphaBitmap_DirtyRect
    COLORREF clrShadeKey = 0;        // with VMR9AlphaBitmap_ShadeColorKey
    float fShade = 1.0f;             // 0..1: how much of the video's light shows through
};

namespace detail {
class RendererCore;
}

class VideoMixingRenderer final : public BaseFilter {
public:
    VideoMixingRenderer();
    ~VideoMixingRenderer() override;

    // Only the windowless mode exists here (E_INVALIDARG otherwise); it must be set before the
    // windowless calls below, which return VFW_E_WRONG_STATE until then, and before the
    // renderer is connected (VFW_E_WRONG_STATE after).
    HRESULT SetRenderingMode(VMR9Mode mode);

    // The window whose client area the screen stands for; frames are drawn only once it is set.
    // E_INVALIDARG unless it is the live window.
    HRESULT SetVideoClippingWindow(shell::Window* window);
    // The largest size the renderer draws without loss: the screen, 1280 x 720.
    HRESULT GetMaxIdealVideoSize(std::int32_t* width, std::int32_t* height);
    // The film's frame size; aspect_width/aspect_height (may be null) its picture shape.
    // VFW_E_NOT_CONNECTED before a video stream was connected.
    HRESULT GetNativeVideoSize(std::int32_t* width, std::int32_t* height, std::int32_t* aspect_width,
                               std::int32_t* aspect_height);
    HRESULT SetAspectRatioMode(VMR9AspectRatioMode mode);
    // Source rectangle in film pixels, destination in window client pixels; either may be null
    // to keep the current one (the source starts as the whole frame). Takes effect with the
    // next frame drawn.
    HRESULT SetVideoPosition(const RECT* source, const RECT* destination);
    // Writes the last frame (black before the first) and the overlay into the destination again.
    HRESULT RepaintVideo(shell::Window* window, gfx::DeviceContext* dc);

    // Copies the overlay now; it is drawn over every following frame and repaint until the next
    // call. E_POINTER for null; E_INVALIDARG for a record without a device context holding a
    // bitmap, a source rectangle outside the bitmap, an empty destination or fAlpha outside
    // 0..1. VMR9AlphaBitmap_Disable removes the overlay.
    HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* bitmap);

    // How many frames were drawn since creation (a repaint counts only when it draws a frame
    // that fell due since the last); for checks and timing.
    std::uint64_t frames_presented() const;
    // How many overlay pixels SetAlphaBitmap copied since creation; for checks.
    std::uint64_t overlay_pixels_copied() const;

    // The media layer's side of the renderer.
    detail::RendererCore& core() { return *core_; }

private:
    std::unique_ptr<detail::RendererCore> core_;
};

// Null when out of memory.
std::shared_ptr<VideoMixingRenderer> CreateVideoMixingRenderer();

} // namespace media
