// A bitmap's drawing kept as the steps that made it, and drawn again at another scale: text
// handed to the video mixer as an overlay is then drawn at a large window's own resolution
// from its outlines rather than stretched from the screen's pixels.
#include "platform/gfx/cairo_detail.h"
#include "platform/shell/scaled_drawing.h"

#include <algorithm>

namespace gfx {

struct OverlayRecording::Step {
    enum Kind { clear, box, outline, fill } kind = clear;
    Color color;
    bool smooth = false;
    float pen_width = 0.0f;
    RectF bounds;                                  // what the step may touch, bitmap pixels
    std::shared_ptr<const GraphicsPath> path;      // outline and fill
};

namespace {

// More steps than this without a whole clear is not an overlay of text: give up on it.
constexpr std::size_t most_steps = 4096;

bool black(const Color& color) { return color.GetR() == 0 && color.GetG() == 0 && color.GetB() == 0; }

bool inside(const RectF& a, const RectF& b)
{
    return a.X >= b.X && a.Y >= b.Y && a.X + a.Width <= b.X + b.Width && a.Y + a.Height <= b.Y + b.Height;
}

void set_colour(cairo_t* cr, const Color& color)
{
    cairo_set_source_rgba(cr, color.GetR() / 255.0, color.GetG() / 255.0, color.GetB() / 255.0, color.GetA() / 255.0);
}

class Snapshot final : public shell::ScaledDrawing {
public:
    Snapshot(std::vector<std::shared_ptr<const OverlayRecording::Step>> steps, bool complete)
        : steps_(std::move(steps)), complete_(complete)
    {
    }
    bool complete() const override { return complete_; }
    void draw(const shell::PresentTarget& band, const Placement& placement) const override;

private:
    std::vector<std::shared_ptr<const OverlayRecording::Step>> steps_;
    bool complete_;
};

void Snapshot::draw(const shell::PresentTarget& band, const Placement& placement) const
{
    using Step = OverlayRecording::Step;
    const shell::ScreenArea clip = shell::common(placement.clip, shell::ScreenArea{0, band.top, band.width, band.top + band.rows});
    if (!complete_ || steps_.empty() || clip.empty()) {
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(band.pixels), CAIRO_FORMAT_RGB24,
                                                                   band.width, band.rows, band.stride * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, clip.left, clip.top - band.top, clip.right - clip.left, clip.bottom - clip.top);
    cairo_clip(cr);
    // The steps go on a layer of their own, see-through where nothing was drawn or where a
    // clear took it away, which is then laid over the film as the keyed overlay is.
    cairo_push_group(cr);
    cairo_translate(cr, placement.origin_x, placement.origin_y - band.top);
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
        case Step::outline: {
            set_colour(cr, step->color);
            set_pen(cr, Pen(step->color, step->pen_width));
            step->path->impl()->apply(cr);
            cairo_stroke(cr);
            break;
        }
        case Step::fill:
            set_colour(cr, step->color);
            step->path->impl()->apply(cr);
            cairo_fill(cr);
            break;
        }
    }
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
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
    std::erase_if(steps_, [&](const std::shared_ptr<const Step>& kept) { return inside(kept->bounds, step->bounds); });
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
    if (path.GetBounds(&step->bounds, nullptr, pen) != Ok) {
        give_up();
        return;
    }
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
