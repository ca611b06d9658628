/*
 * Makes test pictures on first use and hands back their paths. The PNGs are painted with cairo
 * through cached_png, which returns early when the file already exists. The BMP and JPEG functions
 * call their PNG counterpart first, so the source is there, and pass its path to make_media for
 * conversion. A cached PNG is looked up by name alone, so changed drawing code needs a new name or
 * an emptied cache.
 */
#include "pictures.h"

#include "support/fixtures.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace gfx_test {
namespace {

// Draws with cairo into a PNG in the media cache, unless it is there already.
template <typename Paint>
fs::path cached_png(const std::string& name, int width, int height, Paint paint)
{
    fs::path target = testing_support::media_cache() / name;
    if (fs::exists(target)) {
        return target;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    paint(cr);
    cairo_destroy(cr);
    // The process id keeps test processes running at the same time from writing one file, and the
    // rename within the directory puts the picture under its shared name only after writing has
    // ended.
    fs::path partial = testing_support::media_cache() / (std::to_string(::getpid()) + "-" + name);
    EXPECT_EQ(cairo_surface_write_to_png(surface, partial.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    fs::rename(partial, target);
    return target;
}

void fill(cairo_t* cr, double x, double y, double w, double h, const gfx::Color& c)
{
    // Cairo takes channels from 0 to 1, not premultiplied by alpha.
    cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

} // namespace

fs::path quadrants_png()
{
    return cached_png("gfx-quadrants.png", quad_width, quad_height, [](cairo_t* cr) {
        const int w = quad_width / 2;
        const int h = quad_height / 2;
        fill(cr, 0, 0, w, h, quad_colors[0]);
        fill(cr, w, 0, w, h, quad_colors[1]);
        fill(cr, 0, h, w, h, quad_colors[2]);
        fill(cr, w, h, w, h, quad_colors[3]);
    });
}

fs::path quadrants_bmp()
{
    return testing_support::make_media("gfx-quadrants.bmp", "-i '" + quadrants_png().string() + "' -pix_fmt bgr24");
}

fs::path quadrants_jpg()
{
    return testing_support::make_media("gfx-quadrants.jpg", "-i '" + quadrants_png().string() + "' -q:v 2");
}

fs::path half_transparent_png()
{
    // A new cairo image surface starts fully transparent, so the right half is simply left
    // unpainted.
    return cached_png("gfx-half-transparent.png", 40, 20,
                      [](cairo_t* cr) { fill(cr, 0, 0, 20, 20, gfx::Color(255, 255, 0, 255)); });
}

fs::path large_png()
{
    return cached_png("gfx-large.png", 1280, 720, [](cairo_t* cr) {
        fill(cr, 0, 0, 640, 720, gfx::Color(255, 255, 0, 0));
        fill(cr, 640, 0, 640, 720, gfx::Color(128, 0, 0, 255));
    });
}

fs::path large_bmp()
{
    return testing_support::make_media("gfx-large.bmp", "-i '" + large_png().string() + "' -pix_fmt bgr24");
}

fs::path large_jpg() { return testing_support::make_media("gfx-large.jpg", "-i '" + large_png().string() + "' -q:v 2"); }

std::wstring wide(const fs::path& path) { return path.wstring(); }

// For example, the opaque red and half-opaque blue of the large picture differ by 127 in alpha and
// 255 in red and blue, which gives 255.
int color_distance(const gfx::Color& a, const gfx::Color& b)
{
    return std::max({std::abs(a.GetA() - b.GetA()), std::abs(a.GetR() - b.GetR()), std::abs(a.GetG() - b.GetG()),
                     std::abs(a.GetB() - b.GetB())});
}

} // namespace gfx_test
