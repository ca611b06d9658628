/*
 * Cuts a rectangle of a bitmap into runs of its unkeyed pixels, maps those runs by nearest pixel
 * to spans of screen pixels, and blends the spans into the screen. Taking a whole new bitmap only
 * marks the placement stale, and placing over a picture then rebuilds the spans; a bitmap that
 * changes part of the held overlay patches runs and spans at once. Painting and the placed area
 * read nothing but the spans, so the overlay must be placed over the current picture first.
 * Drawing at window scale bypasses the spans and works from the vector steps and the same landing
 * rectangle.
 */
#include "platform/media/film_overlay.h"

#include "platform/gfx/device_context.h"
#include "platform/media/screen_rects.h"
#include "platform/shell/scaled_drawing.h"
#include "platform/shell/trace.h"

#include <algorithm>
#include <cmath>

namespace media::detail {
namespace {

// A bitmap an overlay can be taken from: a device context's selected bitmap, a source
// rectangle inside it, a destination and an alpha in range.
bool takes_overlay(const VMR9AlphaBitmap& bitmap)
{
    // The null tests come before `selected` is read, and the caller relies on this order when it
    // dereferences both after a true result.
    if ((bitmap.dwFlags & VMR9AlphaBitmap_hDC) == 0 || bitmap.pDDS != nullptr || bitmap.hdc == nullptr ||
        bitmap.hdc->selected == nullptr) {
        return false;
    }
    const gfx::WindowsBitmap& source = *bitmap.hdc->selected;
    const RECT& r = bitmap.rSrc;
    // Both sizes are known to be positive before they are cast, and the product is taken in
    // size_t. The copy later indexes the pixels without checks of its own.
    bool pixels_ok = source.width > 0 && source.height > 0 &&
                     source.pixels.size() >= static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
    if (!pixels_ok || empty(r) || r.left < 0 || r.top < 0 || r.right > source.width || r.bottom > source.height) {
        return false;
    }
    // Written as conditions that must hold, so a NaN edge, alpha or shade is refused too. The
    // place may reach beyond the picture, since placement clips it.
    const NormalizedRect& d = bitmap.rDest;
    return d.right > d.left && d.bottom > d.top && bitmap.fAlpha >= 0.0f && bitmap.fAlpha <= 1.0f &&
           ((bitmap.dwFlags & VMR9AlphaBitmap_ShadeColorKey) == 0 || (bitmap.fShade >= 0.0f && bitmap.fShade <= 1.0f));
}

// COLORREF keeps red in the low byte, the pixels keep it in the third: 0x00332211 becomes
// 0x00112233. The top byte is dropped, as it is from the pixels compared with it.
std::uint32_t rgb_of(COLORREF colour) { return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu); }

bool same_place(const NormalizedRect& a, const NormalizedRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// A refused bitmap leaves the held overlay and its placement as they were. Disabling is handled
// first because it needs no usable bitmap.
HRESULT FilmOverlay::take(const VMR9AlphaBitmap& bitmap)
{
    if ((bitmap.dwFlags & VMR9AlphaBitmap_Disable) != 0) {
        // With the flag off, the next bitmap is copied whole even if it names only a dirty part.
        // The old spans stay until the overlay is placed again, which clears them.
        overlay_on_ = false;
        overlay_drawing_.reset();
        placed_valid_ = false;
        return S_OK;
    }
    if (!takes_overlay(bitmap)) {
        return E_INVALIDARG;
    }
    const gfx::WindowsBitmap& source = *bitmap.hdc->selected;
    const RECT& r = bitmap.rSrc;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    const OverlayLook look = look_of(bitmap);
    // A changed part of the overlay already held, placed the same way: only that part is
    // copied and placed again.
    const bool partial = (bitmap.dwFlags & VMR9AlphaBitmap_DirtyRect) != 0 && changes_part_of_held(width, height, look);
    RECT part{0, 0, width, height};  // in overlay pixels
    if (partial) {
        const RECT& dirty = bitmap.rDirty;
        // The dirty rectangle is in bitmap pixels like the source rectangle, so its corner is
        // subtracted: a source left of 100 and a dirty left of 130 give part.left 30. Clipping
        // keeps the copy inside the source rectangle.
        part = intersect(RECT{dirty.left - r.left, dirty.top - r.top, dirty.right - r.left, dirty.bottom - r.top}, part);
    }
    // This also stores the new width and height, so the comparison with the held size has to be
    // made before it.
    copy_overlay(source, r, part, look.keyed, look.key);
    // Taken for a partial change as well: the steps belong to the bitmap as a whole, and the
    // source rectangle may have moved within it.
    overlay_drawing_ = source.drawing;
    overlay_origin_x_ = r.left;
    overlay_origin_y_ = r.top;
    shell::trace().event("overlay");
    if (partial) {
        // A stale placement needs no patch, since the next placing rebuilds every span from the
        // new runs.
        if (placed_valid_ && !empty(part)) {
            place_overlay_part(part);
        }
        return S_OK;
    }
    hold_look(look);
    overlay_on_ = true;
    // The spans still show the previous overlay; clearing the flag makes place_over rebuild them
    // even for an unchanged picture.
    placed_valid_ = false;
    return S_OK;
}

FilmOverlay::OverlayLook FilmOverlay::look_of(const VMR9AlphaBitmap& bitmap)
{
    OverlayLook look;
    look.keyed = (bitmap.dwFlags & VMR9AlphaBitmap_SrcColorKey) != 0;
    look.key = rgb_of(bitmap.clrSrcKey);
    look.alpha = bitmap.fAlpha;
    look.shaded = (bitmap.dwFlags & VMR9AlphaBitmap_ShadeColorKey) != 0;
    // Without shading, fixed values replace whatever the bitmap carries, so leftovers in unused
    // fields cannot make two equal looks differ.
    look.shade_key = look.shaded ? rgb_of(bitmap.clrShadeKey) : 0;
    // In 256ths, to suit the integer blend: 0.5 becomes 128 and 1.0 becomes 256, which keeps all
    // the light.
    look.shade = look.shaded ? static_cast<std::uint32_t>(std::lround(bitmap.fShade * 256.0f)) : 256u;
    look.dest = bitmap.rDest;
    return look;
}

// Any difference in look forces a whole copy: runs outside the part were cut with the old key, and
// a partial take returns without storing the new look. The key counts only when keying is on.
bool FilmOverlay::changes_part_of_held(int width, int height, const OverlayLook& look) const
{
    return overlay_on_ && width == overlay_width_ && height == overlay_height_ && look.keyed == overlay_keyed_ &&
           (!look.keyed || look.key == overlay_key_) && look.alpha == overlay_alpha_ && look.shaded == overlay_shaded_ &&
           look.shade_key == overlay_shade_key_ && look.shade == overlay_shade_ && same_place(look.dest, overlay_dest_);
}

void FilmOverlay::hold_look(const OverlayLook& look)
{
    overlay_keyed_ = look.keyed;
    overlay_key_ = look.key;
    overlay_alpha_ = look.alpha;
    overlay_shaded_ = look.shaded;
    overlay_shade_key_ = look.shade_key;
    overlay_shade_ = look.shade;
    overlay_dest_ = look.dest;
}

// Run positions are relative to the left edge of `from`. With a part of columns 3 to 6 (end
// excluded), an old run over columns 1 to 9 leaves 1 to 3 and 6 to 9, with 3 to 6 read from the
// source. Touching runs are not merged; place_row joins them when it builds spans.
void FilmOverlay::copy_overlay(const gfx::WindowsBitmap& source, const RECT& from, const RECT& part, bool keyed,
                                std::uint32_t key)
{
    const int width = from.right - from.left;
    const int height = from.bottom - from.top;
    // Rebuilt into the spare lists: each row's runs outside the part as they were, the part's
    // pixels scanned anew between what lies left and right of it.
    const bool keep_old = width == overlay_width_ && overlay_rows_.size() == static_cast<std::size_t>(height) + 1;
    spare_runs_.clear();
    spare_rows_.clear();
    spare_overlay_pixels_.clear();
    // Copies the columns [left, right) of an old run and gives the piece a new index into the
    // spare pixels. Callers trim by min and max, so a run wholly on the other side of the part
    // arrives with left >= right and is dropped.
    auto keep = [this](const Run& run, int left, int right) {
        if (left >= right) {
            return;
        }
        spare_runs_.push_back(Run{left, right - left, spare_overlay_pixels_.size()});
        const std::uint32_t* in = &overlay_pixels_[run.first + static_cast<std::size_t>(left - run.x)];
        spare_overlay_pixels_.insert(spare_overlay_pixels_.end(), in, in + (right - left));
    };
    for (int y = 0; y < height; ++y) {
        spare_rows_.push_back(spare_runs_.size());
        // An empty range when the size changed. When the part is the whole overlay, nothing old
        // survives either: left pieces end at column 0 and right pieces start at the width.
        const std::size_t old_first = keep_old ? overlay_rows_[static_cast<std::size_t>(y)] : 0;
        const std::size_t old_end = keep_old ? overlay_rows_[static_cast<std::size_t>(y) + 1] : 0;
        if (y < part.top || y >= part.bottom) {
            for (std::size_t i = old_first; i < old_end; ++i) {
                keep(overlay_runs_[i], overlay_runs_[i].x, overlay_runs_[i].x + overlay_runs_[i].count);
            }
            continue;
        }
        for (std::size_t i = old_first; i < old_end; ++i) {
            keep(overlay_runs_[i], overlay_runs_[i].x, std::min(overlay_runs_[i].x + overlay_runs_[i].count, part.left));
        }
        // Points at overlay column 0, not at the part, so x below serves both as index and as run
        // position. Bitmap rows follow each other without padding.
        const std::uint32_t* row = &source.pixels[static_cast<std::size_t>(from.top + y) * source.width + from.left];
        bool in_run = false;
        for (int x = part.left; x < part.right; ++x) {
            // The top byte is cleared so that it cannot spoil the comparison with the key;
            // painting sets it again.
            const std::uint32_t p = row[x] & 0x00FFFFFFu;
            if (keyed && p == key) {
                in_run = false;
                continue;
            }
            if (!in_run) {
                spare_runs_.push_back(Run{x, 0, spare_overlay_pixels_.size()});
                in_run = true;
            }
            spare_overlay_pixels_.push_back(p);
            ++spare_runs_.back().count;
        }
        for (std::size_t i = old_first; i < old_end; ++i) {
            keep(overlay_runs_[i], std::max(overlay_runs_[i].x, part.right), overlay_runs_[i].x + overlay_runs_[i].count);
        }
    }
    // The closing entry gives the last row an end, so the list holds height + 1 entries and row y
    // + 1 can be read for every row.
    spare_rows_.push_back(spare_runs_.size());
    // Swapped only now, because the kept pieces were read from the old lists, which become the
    // spares for the next copy.
    overlay_runs_.swap(spare_runs_);
    overlay_rows_.swap(spare_rows_);
    overlay_pixels_.swap(spare_overlay_pixels_);
    overlay_width_ = width;
    overlay_height_ = height;
    overlay_copied_ += static_cast<std::uint64_t>(part.right - part.left) * static_cast<std::uint64_t>(part.bottom - part.top);
}

// Each edge is rounded by itself: in a picture 800 wide from x = 0, fractions 0.1 and 0.9 give 80
// and 720. The result can be empty or reach outside the picture, so callers test and clip it.
RECT FilmOverlay::overlay_area(const RECT& picture) const
{
    int pw = picture.right - picture.left;
    int ph = picture.bottom - picture.top;
    // Where the overlay lands, from its place in fractions of the picture.
    return RECT{picture.left + static_cast<int>(std::lround(overlay_dest_.left * pw)),
                picture.top + static_cast<int>(std::lround(overlay_dest_.top * ph)),
                picture.left + static_cast<int>(std::lround(overlay_dest_.right * pw)),
                picture.top + static_cast<int>(std::lround(overlay_dest_.bottom * ph))};
}

void FilmOverlay::place_row(const RECT& area, int y, int left, int right, std::vector<Span>& spans,
                             std::vector<std::uint32_t>& pixels)
{
    std::int64_t aw = area.right - area.left;
    std::int64_t ah = area.bottom - area.top;
    // y must lie inside a non-empty area; then ah is not zero and sy stays below overlay_height_.
    // 64 bits keep the product from overflowing.
    std::int64_t sy = (y - area.top) * static_cast<std::int64_t>(overlay_height_) / ah;
    // The overlay x grows with x, so the row's runs are walked once.
    const Run* run = overlay_runs_.data() + overlay_rows_[static_cast<std::size_t>(sy)];
    const Run* runs_end = overlay_runs_.data() + overlay_rows_[static_cast<std::size_t>(sy) + 1];
    bool in_span = false;
    for (int x = left; x < right; ++x) {
        // Nearest pixel, rounded down: for an overlay 100 wide on an area 200 wide from x = 50,
        // screen x 61 reads overlay column 11 * 100 / 200 = 5.
        std::int64_t sx = (x - area.left) * static_cast<std::int64_t>(overlay_width_) / aw;
        // A loop, since a shrunken overlay can step over several short runs between two screen
        // pixels.
        while (run != runs_end && run->x + run->count <= sx) {
            ++run;
        }
        if (run == runs_end || run->x > sx) {  // keyed out
            in_span = false;
            continue;
        }
        std::uint32_t p = overlay_pixels_[run->first + static_cast<std::size_t>(sx - run->x)];
        if (!in_span) {
            spans.push_back(Span{y, x, 0, pixels.size()});
            in_span = true;
        }
        pixels.push_back(p);
        ++spans.back().count;
    }
    if (right > left) {
        overlay_placed_ += static_cast<std::uint64_t>(right - left);
    }
}

void FilmOverlay::place_overlay(const RECT& picture)
{
    // Set before the early returns: having nothing to show is a valid placement too, and
    // place_over need not try it again for the same picture.
    placed_valid_ = true;
    placed_for_ = picture;
    spans_.clear();
    placed_pixels_.clear();
    if (!overlay_on_) {
        return;
    }
    RECT area = overlay_area(picture);
    if (empty(area)) {
        return;
    }
    // Never outside the picture: the bars around a film show no overlay.
    RECT visible = intersect(intersect(area, picture), screen_rect);
    // Going down the rows and left to right within each leaves the spans sorted, which first_row,
    // last_row and place_overlay_part depend on.
    for (int y = visible.top; y < visible.bottom; ++y) {
        place_row(area, y, visible.left, visible.right, spans_, placed_pixels_);
    }
}

// Needs a valid placement, and runs that already hold the new part, because the rows are scanned
// from them.
void FilmOverlay::place_overlay_part(const RECT& part)
{
    RECT area = overlay_area(placed_for_);
    if (empty(area)) {
        return;
    }
    RECT visible = intersect(intersect(area, placed_for_), screen_rect);
    // The screen pixels whose nearest overlay pixel lies in the part: the first x with
    // (x - area.left) * overlay_width / aw >= part.left, up to the first past part.right.
    std::int64_t aw = area.right - area.left;
    std::int64_t ah = area.bottom - area.top;
    // Division rounded up, the inverse of the mapping in place_row. For 100 overlay columns on 250
    // screen pixels, column 3 starts at (750 + 99) / 100 = 8: offset 8 reads column 3, offset 7
    // still column 2.
    auto first = [](std::int64_t v, std::int64_t screen_size, std::int64_t overlay_size) {
        return static_cast<std::int32_t>((v * screen_size + overlay_size - 1) / overlay_size);
    };
    RECT screen_part{area.left + first(part.left, aw, overlay_width_), area.top + first(part.top, ah, overlay_height_),
                     area.left + first(part.right, aw, overlay_width_), area.top + first(part.bottom, ah, overlay_height_)};
    screen_part = intersect(screen_part, visible);
    if (empty(screen_part)) {
        return;
    }
    // Rebuilt into the spare lists (their memory is kept): the spans outside the part as they
    // were, the part's rows scanned again between what lies left and right of it.
    spare_spans_.clear();
    spare_pixels_.clear();
    auto keep = [this](const Span& span, int from, int to) {
        if (from >= to) {
            return;
        }
        spare_spans_.push_back(Span{span.y, from, to - from, spare_pixels_.size()});
        const std::uint32_t* in = &placed_pixels_[span.first + static_cast<std::size_t>(from - span.x)];
        spare_pixels_.insert(spare_pixels_.end(), in, in + (to - from));
    };
    // One index walks the sorted spans through the rows above the part, those in it and those
    // below, so the rebuilt list stays sorted.
    std::size_t i = 0;
    for (; i < spans_.size() && spans_[i].y < screen_part.top; ++i) {
        keep(spans_[i], spans_[i].x, spans_[i].x + spans_[i].count);
    }
    for (int y = screen_part.top; y < screen_part.bottom; ++y) {
        std::size_t row_end = i;
        while (row_end < spans_.size() && spans_[row_end].y == y) {
            ++row_end;
        }
        for (std::size_t j = i; j < row_end; ++j) {
            keep(spans_[j], spans_[j].x, std::min(spans_[j].x + spans_[j].count, screen_part.left));
        }
        // Appended between the left and right pieces to keep the row in order. A kept piece and a
        // scanned one may touch yet remain separate spans.
        place_row(area, y, screen_part.left, screen_part.right, spare_spans_, spare_pixels_);
        for (std::size_t j = i; j < row_end; ++j) {
            keep(spans_[j], std::max(spans_[j].x, screen_part.right), spans_[j].x + spans_[j].count);
        }
        i = row_end;
    }
    for (; i < spans_.size(); ++i) {
        keep(spans_[i], spans_[i].x, spans_[i].x + spans_[i].count);
    }
    spans_.swap(spare_spans_);
    placed_pixels_.swap(spare_pixels_);
}

// Trusts the spans alone and tests neither the on flag nor the placement; an overlay that is off
// has no spans once it has been placed.
void FilmOverlay::paint(std::uint32_t* pixels) const
{
    if (overlay_shaded_) {
        paint_shaded(pixels);
        return;
    }
    if (overlay_alpha_ >= 1.0f) {
        for (const Span& span : spans_) {
            std::uint32_t* out = pixels + span.y * shell::screen_width + span.x;
            const std::uint32_t* in = &placed_pixels_[span.first];
            for (int i = 0; i < span.count; ++i) {
                out[i] = opaque | in[i];
            }
        }
    } else {
        auto a = static_cast<std::uint32_t>(std::lround(overlay_alpha_ * 256.0f));
        for (const Span& span : spans_) {
            std::uint32_t* out = pixels + span.y * shell::screen_width + span.x;
            const std::uint32_t* in = &placed_pixels_[span.first];
            for (int i = 0; i < span.count; ++i) {
                std::uint32_t o = out[i];
                std::uint32_t p = in[i];
                // Red and blue are blended in one multiplication: blue's weighted sum is at most
                // 255 * 256 = 0xFF00, so it never carries into red at bit 16. With a = 128,
                // channels 200 and 100 give 150.
                std::uint32_t rb = ((((p & 0xFF00FFu) * a) + ((o & 0xFF00FFu) * (256 - a))) >> 8) & 0xFF00FFu;
                std::uint32_t g = ((((p & 0x00FF00u) * a) + ((o & 0x00FF00u) * (256 - a))) >> 8) & 0x00FF00u;
                out[i] = opaque | rb | g;
            }
        }
    }
}

void FilmOverlay::paint_shaded(std::uint32_t* pixels) const
{
    // The film under the overlay was converted anew before each painting, so dimming it here
    // never compounds.
    const std::uint32_t kept = overlay_shade_;
    // A weight of 256 makes the blend return the overlay's pixel unchanged, so full alpha needs no
    // loop of its own here.
    const auto a = overlay_alpha_ >= 1.0f ? 256u : static_cast<std::uint32_t>(std::lround(overlay_alpha_ * 256.0f));
    auto blend = [](std::uint32_t p, std::uint32_t o, std::uint32_t weight) {
        const std::uint32_t rb = ((((p & 0xFF00FFu) * weight) + ((o & 0xFF00FFu) * (256 - weight))) >> 8) & 0xFF00FFu;
        const std::uint32_t g = ((((p & 0x00FF00u) * weight) + ((o & 0x00FF00u) * (256 - weight))) >> 8) & 0x00FF00u;
        return rb | g;
    };
    for (const Span& span : spans_) {
        std::uint32_t* out = pixels + span.y * shell::screen_width + span.x;
        const std::uint32_t* in = &placed_pixels_[span.first];
        for (int i = 0; i < span.count; ++i) {
            const std::uint32_t p = in[i];
            // A pixel of the shade colour is never shown itself: the film is blended towards
            // black, so 128 kept turns a channel of 200 into 100. The overlay's alpha does not
            // affect these pixels.
            out[i] = opaque | (p == overlay_shade_key_ ? blend(out[i], 0, kept) : blend(p, out[i], a));
        }
    }
}

bool FilmOverlay::draw_at_scale(const shell::PresentTarget& target, const RECT& picture) const
{
    // Only a window larger than the screen: at the screen's size and below, the overlay's own
    // pixels are as sharp as they come.
    if (target.placed_width <= shell::screen_width && target.placed_height <= shell::screen_height) {
        return false;
    }
    // The drawing stands for the pixels only keyed on black and drawn whole.
    if (!overlay_on_ || overlay_drawing_ == nullptr || !overlay_drawing_->complete() || !overlay_keyed_ || overlay_key_ != 0 ||
        overlay_alpha_ != 1.0f || overlay_width_ <= 0 || overlay_height_ <= 0) {
        return false;
    }
    const RECT area = overlay_area(picture);
    const RECT shown = intersect(intersect(area, picture), screen_rect);
    if (empty(area) || empty(shown)) {
        // True although nothing is drawn: false would send the caller to the overlay's pixels
        // instead.
        return true;  // nothing of it shows
    }
    const double window_x = static_cast<double>(target.placed_width) / shell::screen_width;
    const double window_y = static_cast<double>(target.placed_height) / shell::screen_height;
    shell::ScaledDrawing::Placement placement;
    placement.scale_x = static_cast<double>(area.right - area.left) / overlay_width_ * window_x;
    placement.scale_y = static_cast<double>(area.bottom - area.top) / overlay_height_ * window_y;
    // The steps are in coordinates of the whole bitmap, so the source corner is scaled and
    // subtracted. With target.x 0, area.left 100, both scales 2 and a corner at 40, the origin is
    // 200 - 80 = 120, and bitmap x 40 lands at 120 + 80 = 200, the area's left edge in the window.
    placement.origin_x = target.x + area.left * window_x - overlay_origin_x_ * placement.scale_x;
    placement.origin_y = target.y + area.top * window_y - overlay_origin_y_ * placement.scale_y;
    placement.clip = shell::window_area(target, shell::ScreenArea{shown.left, shown.top, shown.right, shown.bottom});
    placement.shaded = overlay_shaded_;
    placement.shade_key = overlay_shade_key_;
    // Taken from the rounded 256ths rather than the bitmap's own fraction, so both ways of drawing
    // dim the film equally.
    placement.shade_kept = static_cast<float>(overlay_shade_) / 256.0f;
    overlay_drawing_->draw(target, placement);
    return true;
}

// The bounding box of the spans, worked out on each call; it can include screen pixels between
// spans that the overlay leaves alone.
shell::ScreenArea FilmOverlay::placed_area() const
{
    shell::ScreenArea over;
    for (const Span& span : spans_) {
        over = over.empty() ? shell::ScreenArea{span.x, span.y, span.x + span.count, span.y + 1}
                            : shell::ScreenArea{std::min(over.left, span.x), std::min(over.top, span.y),
                                                std::max(over.right, span.x + span.count), std::max(over.bottom, span.y + 1)};
    }
    return over;
}

} // namespace media::detail
