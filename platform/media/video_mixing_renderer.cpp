/*
 * Gives the renderer's public interface a thin outer shell: each call goes unchanged to the one
 * RendererCore that the object creates with itself and owns until it dies, and the core's result
 * comes back as it is. No state is kept here, so checks on arguments and on the order of calls are
 * the core's business. Only the factory adds something of its own, turning a failed allocation
 * into a null pointer.
 */
#include "platform/media/video_mixing_renderer.h"

#include "platform/media/renderer_core.h"

#include <new>

namespace media {

VideoMixingRenderer::VideoMixingRenderer() : core_(std::make_unique<detail::RendererCore>()) {}
// Defaulted here and not in the header, because the unique_ptr can delete a RendererCore only
// where its full definition is known; the header merely declares the class.
VideoMixingRenderer::~VideoMixingRenderer() = default;

HRESULT VideoMixingRenderer::SetRenderingMode(VMR9Mode mode) { return core_->set_rendering_mode(mode); }
HRESULT VideoMixingRenderer::SetVideoClippingWindow(shell::Window* window) { return core_->set_clipping_window(window); }
HRESULT VideoMixingRenderer::GetMaxIdealVideoSize(std::int32_t* width, std::int32_t* height)
{
    return core_->get_max_ideal_size(width, height);
}
HRESULT VideoMixingRenderer::GetNativeVideoSize(std::int32_t* width, std::int32_t* height, std::int32_t* aspect_width,
                                                std::int32_t* aspect_height)
{
    return core_->get_native_size(width, height, aspect_width, aspect_height);
}
HRESULT VideoMixingRenderer::SetAspectRatioMode(VMR9AspectRatioMode mode) { return core_->set_aspect_ratio_mode(mode); }
HRESULT VideoMixingRenderer::SetVideoPosition(const RECT* source, const RECT* destination)
{
    return core_->set_video_position(source, destination);
}
HRESULT VideoMixingRenderer::RepaintVideo(shell::Window* window, gfx::DeviceContext* dc)
{
    return core_->repaint(window, dc);
}
HRESULT VideoMixingRenderer::SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) { return core_->set_alpha_bitmap(bitmap); }
std::uint64_t VideoMixingRenderer::frames_presented() const { return core_->frames_presented(); }
std::uint64_t VideoMixingRenderer::overlay_pixels_copied() const { return core_->overlay_pixels_copied(); }

std::shared_ptr<VideoMixingRenderer> CreateVideoMixingRenderer()
{
    try {
        // Two allocations can throw here, the shared object and the core made in its constructor;
        // both end in the same null.
        return std::make_shared<VideoMixingRenderer>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace media
