// Inside the drawing layer only: what the public objects hold, in cairo's terms.
#pragma once

#include "platform/gfx/graphics.h"
#include "platform/gfx/image.h"
#include "platform/gfx/path.h"
#include "platform/gfx/text.h"

#include <cairo.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace shell {
class Screen;
}

namespace gfx {

// Pixels are kept premultiplied, as cairo draws them. A surface in CAIRO_FORMAT_RGB24 is
// known to be opaque, which lets cairo copy instead of blend.
struct Image::Impl {
    cairo_surface_t* surface = nullptr;  // null: no picture
    PixelFormat format = PixelFormat32bppARGB;
    Status last_status = Ok;

    ~Impl();
    Status remember(Status status)
    {
        if (status != Ok) {
            last_status = status;
        }
        return status;
    }
};

struct CachedBitmap::Impl {
    cairo_surface_t* surface = nullptr;
    bool for_screen = false;
    Status last_status = Ok;
    ~Impl();
};

struct Graphics::Impl {
    cairo_t* cr = nullptr;             // null: the surface is unusable
    shell::Screen* screen = nullptr;   // set when drawing on the screen
    SmoothingMode smoothing = SmoothingModeDefault;
    Status construction_status = Ok;
    ~Impl();
};

struct GraphicsPath::Impl {
    std::vector<cairo_path_data_t> data;
    FillMode fill_mode = FillModeAlternate;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    // Replaces cr's current path with this one and sets its fill rule.
    void apply(cairo_t* cr) const;
    void append_from(cairo_t* cr);
    // Every change of the figures or the fill mode goes through here.
    void changed() { hit_test_stale = true; }
    // A context that holds this path, for point tests: loading a text's outlines costs several
    // times more than testing a point against them, and the same path is tested on every
    // pointer move.
    cairo_t* hit_test_context() const;

private:
    mutable cairo_t* hit_test = nullptr;
    mutable bool hit_test_stale = true;
};

// One family name resolved through fontconfig, shared by every FontFamily with that name.
class ResolvedFamily {
public:
    explicit ResolvedFamily(const std::string& requested);
    ~ResolvedFamily();
    ResolvedFamily(const ResolvedFamily&) = delete;
    ResolvedFamily& operator=(const ResolvedFamily&) = delete;

    bool found() const { return found_; }
    const std::string& family_name() const { return family_name_; }
    // A scaled font of the style (FontStyleRegular..FontStyleBoldItalic) at an em size in
    // pixels, with outline metrics unhinted; a new reference the caller releases. Null when the
    // family or its face is missing.
    cairo_scaled_font_t* scaled_font(int style, double em_pixels);

    struct DesignMetrics {
        int em_height = 0;
        int ascent = 0;
        int descent = 0;
        int line_spacing = 0;
    };
    DesignMetrics design_metrics(int style);

private:
    cairo_font_face_t* face(int style);  // borrowed; caller holds mutex_

    std::mutex mutex_;
    bool found_ = false;
    std::string requested_;
    std::string family_name_;
    cairo_font_face_t* faces_[4] = {nullptr, nullptr, nullptr, nullptr};
    std::map<std::pair<int, double>, cairo_scaled_font_t*> scaled_;
};

std::shared_ptr<ResolvedFamily> resolve_family(const std::string& name);
void drop_font_cache();
bool font_configuration_ready();

struct FontFamily::Impl {
    std::shared_ptr<ResolvedFamily> family;
};

// A context on an unbounded surface of the calling thread, for path construction and hit tests.
cairo_t* scratch_context();

// A device-dependent bitmap that DeleteObject will accept; pixels start at 0.
WindowsBitmap* new_windows_bitmap(int width, int height);

// Status for a cairo object that failed.
Status status_from_cairo(cairo_status_t status);

} // namespace gfx
