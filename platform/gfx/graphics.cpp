/*
 * Draws on a cairo context that targets either an image's surface or the pixels of the screen. A
 * drawing call first tells the target's recording, where one is kept, what is about to happen,
 * then hands its cairo steps to run(), which prepares the target, keeps the steps' state changes
 * local and turns cairo's result into a Status. A Graphics whose construction failed has no
 * context, and run() answers InvalidParameter for it. Failures pass through remember() and stay in
 * last_status_ until GetLastStatus reads and resets it.
 */
#include "platform/gfx/cairo_detail.h"
#include "platform/shell/screen.h"

#include <algorithm>

namespace gfx {
namespace {

// Cairo wants channels from 0.0 to 1.0 and a colour that is not premultiplied, so an alpha of 128
// goes in as about 0.502 and red, green and blue are passed unscaled by it.
void set_source(cairo_t* cr, const Color& color)
{
    cairo_set_source_rgba(cr, color.GetR() / 255.0, color.GetG() / 255.0, color.GetB() / 255.0, color.GetA() / 255.0);
}

// Shared by SetSmoothingMode and the recording calls, so that a recorded shape is smoothed exactly
// when cairo smooths it.
bool smooths(SmoothingMode mode) { return mode == SmoothingModeAntiAlias || mode == SmoothingModeHighQuality; }

} // namespace

Graphics::Impl::~Impl()
{
    // The context is null when the constructor refused its image.
    if (cr != nullptr) {
        cairo_destroy(cr);
    }
}

Graphics::Graphics(Image* image) : impl_(std::make_unique<Impl>())
{
    // Leaves the context null, which later drawing calls report as InvalidParameter.
    // construction_status still holds the failure after GetLastStatus has reset last_status_.
    if (image == nullptr || image->impl()->surface == nullptr) {
        impl_->construction_status = last_status_ = InvalidParameter;
        return;
    }
    // The context takes its own reference to the surface, so the pixels stay valid for as long as
    // it draws on them.
    impl_->cr = cairo_create(image->impl()->surface);
    cairo_set_antialias(impl_->cr, CAIRO_ANTIALIAS_NONE);
    impl_->image = image->impl();
}

// The caller owns the result. It is an object even for an unusable image, so success shows in
// GetLastStatus and not in a null check.
Graphics* Graphics::FromImage(Image* image) { return new Graphics(image); }

Graphics::Graphics(shell::Screen& screen) : impl_(std::make_unique<Impl>())
{
    // Wraps the screen's own pixels without copying them, so drawing lands straight in the frame
    // buffer, and that memory has to outlive the context.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(screen.pixels()), CAIRO_FORMAT_ARGB32,
                                            shell::screen_width, shell::screen_height, shell::Screen::stride_bytes());
    impl_->cr = cairo_create(surface);
    cairo_surface_destroy(surface);  // the context keeps it
    cairo_set_antialias(impl_->cr, CAIRO_ANTIALIAS_NONE);
    impl_->screen = &screen;
}

// The screen is the client area of the engine's one window.
Graphics::Graphics(shell::Window*) : Graphics(shell::Screen::instance()) {}

Graphics* Graphics::FromHWND(shell::Window* window) { return new Graphics(window); }

Graphics::~Graphics() = default;

// Keeps the latest failure: a success that follows does not wipe it, so a caller can draw several
// things and ask once at the end.
Status Graphics::remember(Status status)
{
    if (status != Ok) {
        last_status_ = status;
    }
    return status;
}

Status Graphics::GetLastStatus()
{
    // Reading resets the status, so a second call in a row gives Ok.
    Status status = last_status_;
    last_status_ = Ok;
    return status;
}

// Runs one drawing step on the surface; on the screen, marks it changed for the presenter.
template <typename Draw>
static Status run(Graphics::Impl& impl, Draw&& draw)
{
    if (impl.cr == nullptr) {
        return InvalidParameter;
    }
    cairo_t* cr = impl.cr;
    if (impl.screen == nullptr) {
        // Has to come before the drawing: snapshots that share these pixels take their copies
        // here, and would otherwise show the new drawing.
        before_writing(cairo_get_target(cr));
        // The operator, source and transform a step sets are undone by the restore, so no step
        // affects the next one.
        cairo_save(cr);
        draw(cr);
        cairo_restore(cr);
        // An error sticks to a cairo context, so after one failure the later calls on this context
        // report it as well.
        return status_from_cairo(cairo_status(cr));
    }
    cairo_surface_t* target = cairo_get_target(cr);
    impl.screen->pixels();             // the window thread alone draws on the screen (checked)
    cairo_surface_mark_dirty(target);  // the video frames are written into these pixels too
    cairo_save(cr);
    draw(cr);
    cairo_restore(cr);
    // Finishes any drawing cairo still holds back, so that the pixels are complete before the
    // screen is marked changed.
    cairo_surface_flush(target);
    impl.screen->mark_changed();
    return status_from_cairo(cairo_status(cr));
}

Status Graphics::Clear(const Color& color)
{
    // The recording is looked up only when there is a context, and is told before the pixels
    // change.
    if (OverlayRecording* kept = impl_->cr != nullptr ? recording_of(*impl_) : nullptr) {
        kept->cleared(color);
    }
    return remember(run(*impl_, [&](cairo_t* cr) {
        // Replaces the pixels, alpha included. With cairo's default blending, clearing to a
        // transparent colour would change nothing.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        set_source(cr, color);
        cairo_paint(cr);
    }));
}

Status Graphics::Clear(const Color& color, const Rect& rect)
{
    if (OverlayRecording* kept = impl_->cr != nullptr ? recording_of(*impl_) : nullptr) {
        kept->cleared(color, rect);
    }
    return remember(run(*impl_, [&](cairo_t* cr) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        set_source(cr, color);
        cairo_rectangle(cr, rect.X, rect.Y, rect.Width, rect.Height);
        cairo_fill(cr);
    }));
}

Status Graphics::DrawImage(Image* image, int x, int y)
{
    if (image == nullptr || image->impl()->surface == nullptr) {
        return remember(InvalidParameter);
    }
    if (OverlayRecording* kept = impl_->cr != nullptr ? recording_of(*impl_) : nullptr) {
        // The recording is not given the picture; it is told to give up instead.
        kept->give_up();
    }
    return remember(run(*impl_, [&](cairo_t* cr) {
        cairo_surface_t* picture = image->impl()->surface;
        // The offset puts the picture's pixel (0, 0) at (x, y); without it the rectangle would
        // show the picture from the surface's own origin.
        cairo_set_source_surface(cr, picture, x, y);
        cairo_rectangle(cr, x, y, cairo_image_surface_get_width(picture), cairo_image_surface_get_height(picture));
        cairo_fill(cr);
    }));
}

Status Graphics::DrawImage(Image* image, const Point& point) { return DrawImage(image, point.X, point.Y); }

Status Graphics::DrawImage(Image* image, int x, int y, int width, int height)
{
    if (image == nullptr || image->impl()->surface == nullptr) {
        return remember(InvalidParameter);
    }
    cairo_surface_t* picture = image->impl()->surface;
    int picture_width = cairo_image_surface_get_width(picture);
    int picture_height = cairo_image_surface_get_height(picture);
    // At its own size the picture needs no scaling or filtering, so the plain overload draws it
    // pixel for pixel.
    if (width == picture_width && height == picture_height) {
        return DrawImage(image, x, y);
    }
    // A scale of zero cannot be inverted and would put the context into a lasting error, so an
    // empty rectangle ends here as a success.
    if (width == 0 || height == 0) {
        return Ok;
    }
    if (OverlayRecording* kept = impl_->cr != nullptr ? recording_of(*impl_) : nullptr) {
        kept->give_up();
    }
    return remember(run(*impl_, [&](cairo_t* cr) {
        // Clip to the rectangle and let the picture's edge pixels run on to it, so that the
        // stretched picture covers the rectangle exactly, with no faded border.
        cairo_rectangle(cr, x, y, width, height);
        // The rectangle was added before the transform and so stays in surface pixels, while the
        // picture set afterwards is scaled. A picture 100 wide drawn 250 wide gets a factor of
        // 2.5.
        cairo_translate(cr, x, y);
        cairo_scale(cr, static_cast<double>(width) / picture_width, static_cast<double>(height) / picture_height);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(cr);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        cairo_fill(cr);
    }));
}

Status Graphics::DrawImage(Image* image, const Rect& rect) { return DrawImage(image, rect.X, rect.Y, rect.Width, rect.Height); }

Status Graphics::DrawCachedBitmap(CachedBitmap* cached, int x, int y)
{
    if (cached == nullptr || cached->impl()->surface == nullptr) {
        return remember(InvalidParameter);
    }
    if (OverlayRecording* kept = impl_->cr != nullptr ? recording_of(*impl_) : nullptr) {
        kept->give_up();
    }
    return remember(run(*impl_, [&](cairo_t* cr) {
        // Read inside the step, after before_writing has run: if this snapshot shares the target's
        // pixels, it has just been given a surface of its own, and a pointer fetched earlier would
        // name the one being drawn on.
        cairo_surface_t* picture = cached->impl()->surface;
        if (cached->impl()->opaque) {
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);  // the same pixels as blending, by a copy
        }
        cairo_set_source_surface(cr, picture, x, y);
        cairo_rectangle(cr, x, y, cairo_image_surface_get_width(picture), cairo_image_surface_get_height(picture));
        cairo_fill(cr);
    }));
}

// Both go through the path's kept coverage: the same path is often drawn again unchanged.
Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path)
{
    if (pen == nullptr || path == nullptr) {
        return remember(InvalidParameter);
    }
    if (OverlayRecording* kept = impl_->cr != nullptr ? recording_of(*impl_) : nullptr) {
        // The recording gets the pen as well as its colour; FillPath passes null in the pen's
        // place to mean a fill.
        kept->drew(*path, pen, pen->GetColor(), smooths(impl_->smoothing));
    }
    return remember(run(*impl_, [&](cairo_t* cr) {
        set_source(cr, pen->GetColor());
        // Outline and fill keep separate coverage on the path, so stroking and filling the same
        // path do not displace each other.
        path->impl()->outline.paint(cr, *path->impl(), pen);
    }));
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path)
{
    if (brush == nullptr || path == nullptr) {
        return remember(InvalidParameter);
    }
    if (OverlayRecording* kept = impl_->cr != nullptr ? recording_of(*impl_) : nullptr) {
        kept->drew(*path, nullptr, brush->GetFillColor(), smooths(impl_->smoothing));
    }
    return remember(run(*impl_, [&](cairo_t* cr) {
        set_source(cr, brush->GetFillColor());
        path->impl()->fill.paint(cr, *path->impl(), nullptr);
    }));
}

Status Graphics::FillRectangle(const Brush* brush, int x, int y, int width, int height)
{
    if (brush == nullptr) {
        return remember(InvalidParameter);
    }
    if (OverlayRecording* kept = impl_->cr != nullptr ? recording_of(*impl_) : nullptr) {
        kept->filled(brush->GetFillColor(), Rect(x, y, width, height), smooths(impl_->smoothing));
    }
    return remember(run(*impl_, [&](cairo_t* cr) {
        cairo_rectangle(cr, x, y, width, height);
        set_source(cr, brush->GetFillColor());
        cairo_fill(cr);
    }));
}

Status Graphics::FillRectangle(const Brush* brush, const Rect& rect)
{
    return FillRectangle(brush, rect.X, rect.Y, rect.Width, rect.Height);
}

Status Graphics::SetSmoothingMode(SmoothingMode mode)
{
    if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) {
        return remember(InvalidParameter);
    }
    if (impl_->cr == nullptr) {
        return remember(InvalidParameter);
    }
    // The mode is kept for GetSmoothingMode and the recording. Cairo's setting is made outside
    // run()'s save and restore, so it lasts until the next change.
    impl_->smoothing = mode;
    cairo_set_antialias(impl_->cr, smooths(mode) ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    return Ok;
}

SmoothingMode Graphics::GetSmoothingMode() const { return impl_->smoothing; }

Status SolidBrush::GetColor(Color* color) const
{
    if (color == nullptr) {
        return InvalidParameter;
    }
    *color = color_;
    return Ok;
}

} // namespace gfx
