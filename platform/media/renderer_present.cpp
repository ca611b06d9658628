// The band presenting: a film the window takes straight from its decoded picture, converted
// into each band of window rows as the presenter draws it, and left out of the screen until its
// pixels are asked for (settle); film_route.h says when.
#include "platform/media/renderer_core.h"

#include "platform/media/screen_rects.h"
#include "platform/shell/screen.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>

namespace media::detail {
namespace {

// A screen rectangle in a band's own rows, counted from its first.
RECT in_band(const shell::PresentTarget& target, const RECT& r)
{
    const shell::ScreenArea a = shell::window_area(target, shell::ScreenArea{r.left, r.top, r.right, r.bottom});
    return RECT{a.left, a.top - target.top, a.right, a.bottom - target.top};
}

// The bars around the picture inside the film's area, in the band's rows.
void fill_bars(const Pixels& to, const RECT& band, const RECT& area, const RECT& picture)
{
    auto bar = [&to, &band](const RECT& r) {
        const RECT b = intersect(r, band);
        for (int y = b.top; y < b.bottom; ++y) {
            std::fill(to.data + static_cast<std::ptrdiff_t>(y) * to.stride + b.left, to.data + static_cast<std::ptrdiff_t>(y) * to.stride + b.right,
                      black);
        }
    };
    bar(RECT{area.left, area.top, area.right, picture.top});
    bar(RECT{area.left, picture.bottom, area.right, area.bottom});
    bar(RECT{area.left, picture.top, picture.left, picture.bottom});
    bar(RECT{picture.right, picture.top, area.right, picture.bottom});
}

// As present_film takes it: a film wholly on the screen.
bool wholly_on_screen(const RECT& destination, const RECT& picture)
{
    return same(intersect(destination, screen_rect), destination) && same(intersect(picture, destination), picture);
}

} // namespace

shell::FilmFacts RendererCore::drawn_facts(const RECT& picture, RECT& band)
{
    shell::FilmFacts facts;
    facts.picture = last_->buf[0] != nullptr && !empty(picture);
    facts.on_screen = wholly_on_screen(destination_, picture);
    facts.rows_alone = facts.picture && facts.on_screen && band_under_overlay(picture, band);
    return facts;
}

bool RendererCore::band_under_overlay(const RECT& picture, RECT& band)
{
    band = RECT{};
    if (overlay_.placed_nothing()) {
        return true;
    }
    // The overlay is keyed over film pixels, so the rows under it are converted now.
    const AVFrame* frame = source_view();
    if (frame == nullptr) {
        return false;
    }
    // A few rows more each way than the presenter stretches around the overlay, so that no
    // edge of the conversion shows.
    constexpr int margin = 4;
    int top = std::max<int>(picture.top, overlay_.first_row() - margin);
    const int bottom = std::min<int>(picture.bottom, overlay_.last_row() + 1 + margin);
    if (at_own_size(frame, picture)) {
        // Converted from the band's own rows: the first on a chroma row.
        int chroma_shift = 0;
        int planes = 0;
        if (!planar_rows(frame->format, chroma_shift, planes)) {
            return false;
        }
        const int step = 1 << chroma_shift;
        top = picture.top + (top - picture.top) / step * step;
    }
    band = RECT{picture.left, top, picture.right, bottom};
    return true;
}

bool RendererCore::at_own_size(const AVFrame* frame, const RECT& picture)
{
    return frame->width == picture.right - picture.left && frame->height == picture.bottom - picture.top;
}

bool RendererCore::scale_band(std::uint32_t* pixels, const RECT& picture, const RECT& band)
{
    const AVFrame* frame = source_view();
    if (frame == nullptr) {
        return false;
    }
    if (!at_own_size(frame, picture)) {
        return scale_band_of_whole(pixels, frame, picture, band);
    }
    int chroma_shift = 0;
    int planes = 0;
    if (!planar_rows(frame->format, chroma_shift, planes)) {
        return false;
    }
    const int skip = band.top - picture.top;
    const int rows = band.bottom - band.top;
    const std::uint8_t* from[4] = {};
    for (int i = 0; i < planes; ++i) {
        from[i] = frame->data[i] + static_cast<std::ptrdiff_t>(i == 0 ? skip : skip >> chroma_shift) * frame->linesize[i];
    }
    if (!prepare_scaler(band_scaler_, frame, rows, frame->width, rows)) {
        return false;
    }
    const Pixels to = screen_pixels(pixels);
    scale_rows(band_scaler_.context.get(), from, frame->linesize, rows, to, band, beyond_);
    return true;
}

bool RendererCore::scale_band_of_whole(std::uint32_t* pixels, const AVFrame* frame, const RECT& picture, RECT band)
{
    const int width = picture.right - picture.left;
    const int height = picture.bottom - picture.top;
    if (!prepare_scaler(scaler_, frame, frame->height, width, height)) {
        return false;
    }
    // Rounded out to the scaler's slices: the rows around the band are the screen's own.
    const int align = slice_alignment(scaler_.context.get());
    const int first = (band.top - picture.top) / align * align;
    const int end = std::min(height, (band.bottom - picture.top + align - 1) / align * align);
    return scale_slice(scaler_.context.get(), frame, screen_pixels(pixels), picture, first, end, beyond_);
}

bool RendererCore::settle(std::uint32_t* pixels)
{
    if (!deferred_) {
        return false;
    }
    deferred_ = false;
    scale_into(pixels, drawn_picture_);
    overlay_.paint(pixels);
    return true;
}

void RendererCore::settle_screen()
{
    if (deferred_) {
        shell::Screen::instance().settle();
    }
}

shell::FilmFacts RendererCore::presented_facts(const shell::PresentTarget& target) const
{
    shell::FilmFacts facts;
    facts.picture = destination_set_ && last_->buf[0] != nullptr && !empty(drawn_picture_);
    facts.on_screen = wholly_on_screen(destination_, drawn_picture_);
    facts.deferred = deferred_;
    facts.window_at_screen_size = target.placed_width == shell::screen_width && target.placed_height == shell::screen_height;
    return facts;
}

bool RendererCore::present_film(const shell::PresentTarget& target, shell::ScreenArea& from_screen)
{
    if (shell::route_when_presented(presented_facts(target)) == shell::FilmRoute::screen) {
        return false;
    }
    const RECT area = in_band(target, destination_);
    const RECT picture = in_band(target, drawn_picture_);
    if (empty(picture)) {
        return false;
    }
    const Pixels to{target.pixels, target.stride, target.rows, target.writable};
    const RECT band{0, 0, target.width, target.rows};
    if (!convert_into_band(to, picture, intersect(picture, band))) {
        return false;
    }
    fill_bars(to, band, area, picture);
    // The overlay's placed pixels, unless drawn here at the window's scale: the screen has them
    // over the film.
    from_screen = overlay_.draw_at_scale(target, drawn_picture_) ? shell::ScreenArea{} : overlay_.placed_area();
    return true;
}

bool RendererCore::convert_into_band(const Pixels& to, const RECT& picture, const RECT& rows)
{
    if (empty(rows)) {
        return true;
    }
    const std::size_t row_end = static_cast<std::size_t>(rows.bottom - 1) * static_cast<std::size_t>(to.stride) +
                                static_cast<std::size_t>(rows.right);
    // swscale may write a block past a row's end when the row is narrower than the stride;
    // past the band's last row that may be beyond its memory.
    if (picture.right - picture.left < to.stride && row_end + row_overrun > to.limit) {
        return false;
    }
    const AVFrame* frame = source_view();
    if (frame == nullptr ||
        !prepare_scaler(window_scaler_, frame, frame->height, picture.right - picture.left, picture.bottom - picture.top)) {
        return false;
    }
    if (same(rows, picture)) {
        scale_to(window_scaler_.context.get(), frame, to, picture, beyond_);
        return true;
    }
    // Part of the picture: its rows in this band, which must begin and end on the scaler's slices.
    const int align = slice_alignment(window_scaler_.context.get());
    const int first = rows.top - picture.top;
    const int end = rows.bottom - picture.top;
    const bool aligned = first % align == 0 && (end % align == 0 || rows.bottom == picture.bottom);
    return aligned && scale_slice(window_scaler_.context.get(), frame, to, picture, first, end, beyond_);
}

} // namespace media::detail
