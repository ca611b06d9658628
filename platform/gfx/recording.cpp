// A bitmap's drawing kept as the steps that made it, and drawn again at another scale: text
// handed to the video mixer as an overlay is then drawn at a large window's own resolution
// from its outlines rather than stretched from the screen's pixels.
#include "platform/gfx/cairo_detail.h"
#include "platform/shell/scaled_drawing.h"

#include <algorithm>
#include <cmath>

namespace gfx {

struct OverlayRecording::Step {
    enum Kind { clear, box, outline, fill } kind = clear;
    Color color;
    bool smooth = false;
    float pen_width = 0.0f;
    std::shared_ptr<const GraphicsPath> path;  // outline and fill
    // What the step may touch, bitmap pixels. A path's is found when first asked for: stroking
    // for the bounds costs as much as the drawing, and only a clear or a scaled drawing asks.
    const RectF& reach() const
    {
        if (!bounds_known && path != nullptr) {
            const Pen pen(color, pen_width);
            if (path->GetBounds(&bounds, nullptr, kind == outline ? &pen : nullptr) != Ok) {
                bounds = RectF(-1e6f, -1e6f, 2e6f, 2e6f);  // anywhere
            }
        }
        bounds_known = true;
        return bounds;
    }
    mutable bool bounds_known = false;
    mutable RectF bounds;
};

namespace {

// More steps than this without a whole clear is not an overlay of text: give up on it.
constexpr std::size_t most_steps = 512;

bool black(const Color& color) { return color.GetR() == 0 && color.GetG() == 0 && color.GetB() == 0; }

bool inside(const RectF& a, const RectF& b)
{
    return a.X >= b.X && a.Y >= b.Y && a.X + a.Width <= b.X + b.Width && a.Y + a.Height <= b.Y + b.Height;
}

void set_colour(cairo_t* cr, const Color& color)
{
    cairo_set_source_rgba(cr, color.GetR() / 255.0, color.GetG() / 255.0, color.GetB() / 255.0, color.GetA() / 255.0);
}

bool same_placement(const shell::ScaledDrawing::Placement& a, const shell::ScaledDrawing::Placement& b)
{
    return a.origin_x == b.origin_x && a.origin_y == b.origin_y && a.scale_x == b.scale_x && a.scale_y == b.scale_y &&
           a.clip == b.clip && a.shaded == b.shaded && a.shade_key == b.shade_key && a.shade_kept == b.shade_kept;
}

// The steps drawn once for a placement on a see-through layer of their own (nothing drawn, or
// cleared, shows the film), which each band of each present then lays over the film: a film's
// frames come 25 times a second, its overlay seldom changes.
class Snapshot final : public shell::ScaledDrawing {
public:
    Snapshot(std::vector<std::shared_ptr<const OverlayRecording::Step>> steps, bool complete)
        : steps_(std::move(steps)), complete_(complete)
    {
    }
    ~Snapshot() override
    {
        if (layer_ != nullptr) {
            cairo_surface_destroy(layer_);
        }
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    bool complete() const override { return complete_; }
    void draw(const shell::PresentTarget& band, const Placement& placement) const override;

private:
    void make_layer(const Placement& placement) const;

    std::vector<std::shared_ptr<const OverlayRecording::Step>> steps_;
    bool complete_;
    // The window thread's: the layer for the last placement, at (layer_.left, layer_.top).
    mutable bool layer_made_ = false;
    mutable Placement layer_for_;
    mutable shell::ScreenArea layer_area_;
    mutable cairo_surface_t* layer_ = nullptr;
};

void Snapshot::make_layer(const Placement& placement) const
{
    using Step = OverlayRecording::Step;
    if (layer_ != nullptr) {
        cairo_surface_destroy(layer_);
        layer_ = nullptr;
    }
    layer_made_ = true;
    layer_for_ = placement;
    layer_area_ = shell::ScreenArea{};
    // Where the steps can reach, in window pixels: their bounds, a pixel more for the edges' blend.
    for (const auto& step : steps_) {
        if (step->kind == Step::clear) {
            continue;
        }
        const RectF& b = step->reach();
        const shell::ScreenArea reach{
            static_cast<int>(std::floor(placement.origin_x + b.X * placement.scale_x)) - 1,
            static_cast<int>(std::floor(placement.origin_y + b.Y * placement.scale_y)) - 1,
            static_cast<int>(std::ceil(placement.origin_x + (b.X + b.Width) * placement.scale_x)) + 1,
            static_cast<int>(std::ceil(placement.origin_y + (b.Y + b.Height) * placement.scale_y)) + 1};
        layer_area_ = shell::bounds(layer_area_, reach);
    }
    layer_area_ = shell::common(layer_area_, placement.clip);
    if (layer_area_.empty()) {
        return;
    }
    layer_ = new_image_surface(CAIRO_FORMAT_ARGB32, layer_area_.right - layer_area_.left, layer_area_.bottom - layer_area_.top);
    if (layer_ == nullptr || cairo_surface_status(layer_) != CAIRO_STATUS_SUCCESS) {
        if (layer_ != nullptr) {
            cairo_surface_destroy(layer_);
        }
        layer_ = nullptr;
        return;
    }
    cairo_t* cr = cairo_create(layer_);
    cairo_translate(cr, placement.origin_x - layer_area_.left, placement.origin_y - layer_area_.top);
    cairo_scale(cr, placement.scale_x, placement.scale_y);
    for (const auto& step : steps_) {
        cairo_set_antialias(cr, step->smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        switch (step->kind) {
        case Step::clear:
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_rectangle(cr, step->bounds.X, step->bounds.Y, step->bounds.Width, step->bounds.Height);
            cairo_fill(cr);
            break;
        case Step::box: {
            const Color& c = step->color;
            const std::uint32_t rgb = (static_cast<std::uint32_t>(c.GetR()) << 16) | (static_cast<std::uint32_t>(c.GetG()) << 8) | c.GetB();
            if (placement.shaded && rgb == placement.shade_key) {
                // The shade key's pixels replace what lay there and dim the film once.
                cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 1.0 - static_cast<double>(placement.shade_kept));
            } else {
                set_colour(cr, c);
            }
            cairo_rectangle(cr, step->bounds.X, step->bounds.Y, step->bounds.Width, step->bounds.Height);
            cairo_fill(cr);
            break;
        }
        case Step::outline:
            set_colour(cr, step->color);
            set_pen(cr, Pen(step->color, step->pen_width));
            step->path->impl()->apply(cr);
            cairo_stroke(cr);
            break;
        case Step::fill:
            set_colour(cr, step->color);
            step->path->impl()->apply(cr);
            cairo_fill(cr);
            break;
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(layer_);
}

void Snapshot::draw(const shell::PresentTarget& band, const Placement& placement) const
{
    if (!complete_ || steps_.empty()) {
        return;
    }
    if (!layer_made_ || !same_placement(placement, layer_for_)) {
        make_layer(placement);
    }
    const shell::ScreenArea area = shell::common(layer_area_, shell::ScreenArea{0, band.top, band.width, band.top + band.rows});
    if (layer_ == nullptr || area.empty()) {
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(band.pixels), CAIRO_FORMAT_RGB24,
                                                                   band.width, band.rows, band.stride * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, area.left, area.top - band.top, area.right - area.left, area.bottom - area.top);
    cairo_clip(cr);
    cairo_set_source_surface(cr, layer_, layer_area_.left, layer_area_.top - band.top);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

} // namespace

void OverlayRecording::cleared(const Color& color)
{
    steps_.clear();
    complete_ = black(color);
}

void OverlayRecording::cleared(const Color& color, const Rect& rect)
{
    if (!black(color)) {
        give_up();
        return;
    }
    auto step = std::make_shared<Step>();
    step->kind = Step::clear;
    step->bounds = RectF(static_cast<float>(rect.X), static_cast<float>(rect.Y), static_cast<float>(rect.Width),
                         static_cast<float>(rect.Height));
    // What the clear covers wholly is gone: a film's subtitles one after another keep few steps.
    std::erase_if(steps_, [&](const std::shared_ptr<const Step>& kept) { return inside(kept->reach(), step->bounds); });
    add(std::move(step));
}

void OverlayRecording::filled(const Color& color, const Rect& rect, bool smooth)
{
    auto step = std::make_shared<Step>();
    step->kind = Step::box;
    step->color = color;
    step->smooth = smooth;
    step->bounds = RectF(static_cast<float>(rect.X), static_cast<float>(rect.Y), static_cast<float>(rect.Width),
                         static_cast<float>(rect.Height));
    add(std::move(step));
}

void OverlayRecording::drew(const GraphicsPath& path, const Pen* pen, const Color& color, bool smooth)
{
    if (!complete_) {
        return;
    }
    auto step = std::make_shared<Step>();
    step->kind = pen != nullptr ? Step::outline : Step::fill;
    step->color = color;
    step->smooth = smooth;
    step->pen_width = pen != nullptr ? pen->GetWidth() : 0.0f;
    step->path.reset(path.Clone());
    add(std::move(step));
}

void OverlayRecording::give_up()
{
    steps_.clear();
    complete_ = false;
}

void OverlayRecording::add(std::shared_ptr<const Step> step)
{
    if (!complete_) {
        return;
    }
    if (steps_.size() >= most_steps) {
        give_up();
        return;
    }
    steps_.push_back(std::move(step));
}

std::shared_ptr<const shell::ScaledDrawing> OverlayRecording::snapshot(const Color& background) const
{
    if (!black(background)) {
        return nullptr;
    }
    return std::make_shared<const Snapshot>(steps_, complete_);
}

OverlayRecording* recording_of(Graphics::Impl& graphics)
{
    if (graphics.image == nullptr) {
        return nullptr;
    }
    if (graphics.image->recording == nullptr) {
        graphics.image->recording = std::make_shared<OverlayRecording>();
    }
    return graphics.image->recording.get();
}

} // namespace gfx
