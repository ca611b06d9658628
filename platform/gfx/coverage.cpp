#include "platform/gfx/cairo_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace gfx {
namespace {

// A mask larger than this (16 MB of A8) is not kept: such a path is drawn directly.
constexpr double max_mask_pixels = 4096.0 * 4096.0;

bool same_matrix(const cairo_matrix_t& a, const cairo_matrix_t& b)
{
    return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0;
}

// The first and one past the last byte of a row that are not zero; false when all are.
// Whole words are skipped at a time: most of a mask's rows and margins are empty.
bool covered_span(const unsigned char* line, int width, int& first, int& last)
{
    constexpr int word = static_cast<int>(sizeof(std::uint64_t));
    auto empty_word = [&](int at) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, line + at, sizeof bits);
        return bits == 0;
    };
    first = 0;
    while (first + word <= width && empty_word(first)) {
        first += word;
    }
    while (first < width && line[first] == 0) {
        ++first;
    }
    if (first == width) {
        return false;
    }
    last = width;
    while (last - word >= first && empty_word(last - word)) {
        last -= word;
    }
    while (line[last - 1] == 0) {
        --last;
    }
    return true;
}

// The smallest box of pixels whose coverage is not zero; false when there is none.
bool covered_box(cairo_surface_t* mask, int& left, int& top, int& right, int& bottom)
{
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    const int width = cairo_image_surface_get_width(mask);
    const int height = cairo_image_surface_get_height(mask);
    left = width;
    right = 0;
    top = height;
    bottom = 0;
    for (int y = 0; y < height; ++y) {
        int first = 0;
        int last = 0;
        if (!covered_span(data + static_cast<std::ptrdiff_t>(y) * stride, width, first, last)) {
            continue;
        }
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y + 1;
    }
    return right > left && bottom > top;
}

// Puts the path on m, whose surface's pixel (0, 0) is the target's (x0, y0), as it lies on
// the target under `matrix`. When the matrix only moves (always, through the public calls),
// the points are moved here and m keeps the identity: cairo transforms every point and
// strokes more slowly under any other matrix, device offsets included. The points come out
// as cairo would place them on the target, less whole pixels, so the scan conversion is the
// same as there.
void put_path(cairo_t* m, const GraphicsPath::Impl& path, const cairo_matrix_t& matrix, int x0, int y0)
{
    if (matrix.xx == 1.0 && matrix.yx == 0.0 && matrix.xy == 0.0 && matrix.yy == 1.0) {
        const auto& data = path.data;
        auto x = [&](std::size_t at) { return (data[at].point.x + matrix.x0) - x0; };
        auto y = [&](std::size_t at) { return (data[at].point.y + matrix.y0) - y0; };
        cairo_new_path(m);
        for (std::size_t i = 0; i < data.size(); i += static_cast<std::size_t>(data[i].header.length)) {
            switch (data[i].header.type) {
            case CAIRO_PATH_MOVE_TO:
                cairo_move_to(m, x(i + 1), y(i + 1));
                break;
            case CAIRO_PATH_LINE_TO:
                cairo_line_to(m, x(i + 1), y(i + 1));
                break;
            case CAIRO_PATH_CURVE_TO:
                cairo_curve_to(m, x(i + 1), y(i + 1), x(i + 2), y(i + 2), x(i + 3), y(i + 3));
                break;
            case CAIRO_PATH_CLOSE_PATH:
                cairo_close_path(m);
                break;
            }
        }
        cairo_set_fill_rule(m, path.fill_rule());
        return;
    }
    cairo_matrix_t shifted = matrix;
    shifted.x0 -= x0;
    shifted.y0 -= y0;
    cairo_set_matrix(m, &shifted);
    path.apply(m);
}

// The box of every point of the path, curves' control points included: a curve lies inside
// the hull of its control points, so this holds the figures (cheaply, without handing the
// path to cairo once more). False when the path has no points.
bool point_extents(const std::vector<cairo_path_data_t>& data, double& x1, double& y1, double& x2, double& y2)
{
    x1 = y1 = HUGE_VAL;
    x2 = y2 = -HUGE_VAL;
    for (std::size_t i = 0; i < data.size(); i += static_cast<std::size_t>(data[i].header.length)) {
        for (int p = 1; p < data[i].header.length; ++p) {
            const cairo_path_data_t& point = data[i + static_cast<std::size_t>(p)];
            x1 = std::min(x1, point.point.x);
            y1 = std::min(y1, point.point.y);
            x2 = std::max(x2, point.point.x);
            y2 = std::max(y2, point.point.y);
        }
    }
    return x1 <= x2 && y1 <= y2;
}

} // namespace

bool Coverage::Key::operator==(const Key& other) const
{
    return line_width == other.line_width && antialias == other.antialias && same_matrix(matrix, other.matrix) &&
           target_width == other.target_width && target_height == other.target_height;
}

void Coverage::drop()
{
    if (mask_ != nullptr) {
        cairo_surface_destroy(mask_);
        mask_ = nullptr;
    }
    valid_ = false;
}

bool Coverage::build(const GraphicsPath::Impl& path, const Pen* pen, const Key& key)
{
    drop();
    // The device pixels the drawing can touch: the figures' extents, widened by the farthest a
    // pen's outline reaches from them (a mitred join, up to the miter limit times half the
    // width), in user space, then carried to the device, plus one pixel for the smoothing.
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    if (!point_extents(path.data, x1, y1, x2, y2)) {
        key_ = key;
        valid_ = true;  // no figures: nothing is covered
        return true;
    }
    if (pen != nullptr) {
        const double reach = key.line_width / 2.0 * std::max(1.0, pen_miter_limit);
        x1 -= reach;
        y1 -= reach;
        x2 += reach;
        y2 += reach;
    }
    double left = HUGE_VAL;
    double top = HUGE_VAL;
    double right = -HUGE_VAL;
    double bottom = -HUGE_VAL;
    for (double x : {x1, x2}) {
        for (double y : {y1, y2}) {
            double dx = x;
            double dy = y;
            cairo_matrix_transform_point(&key.matrix, &dx, &dy);
            left = std::min(left, dx);
            top = std::min(top, dy);
            right = std::max(right, dx);
            bottom = std::max(bottom, dy);
        }
    }
    left = std::max(std::floor(left) - 1.0, 0.0);
    top = std::max(std::floor(top) - 1.0, 0.0);
    right = std::min(std::ceil(right) + 1.0, static_cast<double>(key.target_width));
    bottom = std::min(std::ceil(bottom) + 1.0, static_cast<double>(key.target_height));
    if (!(right > left && bottom > top)) {
        key_ = key;
        valid_ = true;  // nothing on the target is covered
        return true;
    }
    if ((right - left) * (bottom - top) > max_mask_pixels) {
        return false;
    }

    const int x0 = static_cast<int>(left);
    const int y0 = static_cast<int>(top);
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(right) - x0, static_cast<int>(bottom) - y0);
    cairo_t* m = cairo_create(mask);
    cairo_set_antialias(m, key.antialias);
    put_path(m, path, key.matrix, x0, y0);
    if (pen != nullptr) {
        set_pen(m, *pen);
        cairo_stroke(m);
    } else {
        cairo_fill(m);
    }
    const cairo_status_t status = cairo_status(m);
    cairo_destroy(m);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return false;
    }
    cairo_surface_flush(mask);

    // Keep only the pixels really covered: later draws composite nothing else.
    int cl = 0;
    int ct = 0;
    int cr = 0;
    int cb = 0;
    if (!covered_box(mask, cl, ct, cr, cb)) {
        cairo_surface_destroy(mask);
        key_ = key;
        valid_ = true;
        return true;
    }
    cairo_surface_t* tight = cairo_image_surface_create(CAIRO_FORMAT_A8, cr - cl, cb - ct);
    if (cairo_surface_status(tight) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(tight);
        cairo_surface_destroy(mask);
        return false;
    }
    cairo_surface_flush(tight);
    const unsigned char* from = cairo_image_surface_get_data(mask);
    unsigned char* to = cairo_image_surface_get_data(tight);
    const int from_stride = cairo_image_surface_get_stride(mask);
    const int to_stride = cairo_image_surface_get_stride(tight);
    for (int y = ct; y < cb; ++y) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(y - ct) * to_stride,
                    from + static_cast<std::ptrdiff_t>(y) * from_stride + cl, static_cast<std::size_t>(cr - cl));
    }
    cairo_surface_mark_dirty(tight);
    cairo_surface_destroy(mask);

    mask_ = tight;
    x_ = x0 + cl;
    y_ = y0 + ct;
    key_ = key;
    valid_ = true;
    return true;
}

cairo_status_t Coverage::paint(cairo_t* cr, const GraphicsPath::Impl& path, const Pen* pen)
{
    cairo_surface_t* target = cairo_get_target(cr);
    Key key;
    key.line_width = pen != nullptr ? std::max(1.0, static_cast<double>(pen->GetWidth())) : 0.0;
    key.antialias = cairo_get_antialias(cr);
    cairo_get_matrix(cr, &key.matrix);
    key.target_width = cairo_image_surface_get_width(target);
    key.target_height = cairo_image_surface_get_height(target);

    if (!(valid_ && key_ == key) && !build(path, pen, key)) {
        path.apply(cr);
        if (pen != nullptr) {
            set_pen(cr, *pen);
            cairo_stroke(cr);
        } else {
            cairo_fill(cr);
        }
        return cairo_status(cr);
    }
    if (mask_ != nullptr) {
        cairo_identity_matrix(cr);
        cairo_mask_surface(cr, mask_, x_, y_);
    }
    return cairo_status(cr);
}

} // namespace gfx
