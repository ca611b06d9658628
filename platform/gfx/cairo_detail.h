// Inside the drawing layer only: what the public objects hold, in cairo's terms.
#pragma once

#include "platform/gfx/graphics.h"
#include "platform/gfx/image.h"
#include "platform/gfx/path.h"
#include "platform/gfx/text.h"

#include <cairo.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {
class Screen;
class ScaledDrawing;
}

namespace gfx {

// Pixels are kept premultiplied, as cairo draws them. A surface in CAIRO_FORMAT_RGB24 is
// known to be opaque, which lets cairo copy instead of blend.
// The vector steps drawn on a bitmap since it was last cleared whole (recording.cpp).
class OverlayRecording;

struct Image::Impl {
    cairo_surface_t* surface = nullptr;  // null: no picture
    // A bitmap's drawing kept as steps, made when a Graphics first draws on it.
    std::shared_ptr<OverlayRecording> recording;
    PixelFormat format = PixelFormat32bppARGB;
    Status last_status = Ok;
    std::string refusal;  // why the file was refused before decoding; empty when it was not

    ~Impl();
    Status remember(Status status)
    {
        if (status != Ok) {
            last_status = status;
        }
        return status;
    }
};

// A snapshot shares its bitmap's pixels until the bitmap is next written (before_writing
// gives it a copy then): the menu's snapshot of the back buffer is drawn and replaced long
// before the back buffer changes, so it never needs its own whole picture.
struct CachedBitmap::Impl {
    cairo_surface_t* surface = nullptr;
    bool shared = false;  // surface is the bitmap's own, referenced
    bool opaque = false;  // every pixel opaque: drawn as a copy
    bool for_screen = false;
    Status last_status = Ok;
    ~Impl();
    // Takes its own copy of the shared pixels.
    void detach();
};

// Called before anything writes into `surface`: the snapshots sharing it take their copies.
void before_writing(cairo_surface_t* surface);

struct Graphics::Impl {
    cairo_t* cr = nullptr;             // null: the surface is unusable
    Image::Impl* image = nullptr;      // set when drawing on a bitmap or image
    shell::Screen* screen = nullptr;   // set when drawing on the screen
    SmoothingMode smoothing = SmoothingModeDefault;
    Status construction_status = Ok;
    ~Impl();
};

// A new image surface, cleared to transparent black. Whole pictures get memory of their own with
// its pages already in place (platform/shell/pixel_memory.h); small ones are cairo's.
cairo_surface_t* new_image_surface(cairo_format_t format, int width, int height);

// Sets the pen's width, joins (mitred up to this limit) and ends on cr.
constexpr double pen_miter_limit = 10.0;
void set_pen(cairo_t* cr, const Pen& pen);

// A path's scan-converted coverage for one kind of drawing (outlined with a pen, or filled),
// kept as an A8 mask over the device pixels it touches. Drawing the same unchanged path again
// is then one composite of the mask with the colour instead of a new scan conversion: the
// dialogue redraws every option on each highlight change, and stroking glyph outlines is by
// far the dearest step of that. Every drawing of a path goes through its mask, the first one
// included, so the pixels never depend on whether the mask was kept.
class Coverage {
public:
    Coverage() = default;
    Coverage(const Coverage&) = delete;
    Coverage& operator=(const Coverage&) = delete;
    ~Coverage() { drop(); }

    // Draws `path` on cr with cr's source, outlined with `pen` or filled when it is null,
    // under cr's transform and antialiasing. Makes the mask first unless the one kept was made
    // for the same pen width, antialiasing, transform and target size.
    cairo_status_t paint(cairo_t* cr, const GraphicsPath::Impl& path, const Pen* pen);
    void drop();
    // Whether a mask is kept (or nothing is covered at all); for tests.
    bool kept() const { return valid_; }

private:
    // What the coverage depends on besides the figures and the fill rule.
    struct Key {
        double line_width = 0.0;  // 0 for a fill
        cairo_antialias_t antialias = CAIRO_ANTIALIAS_DEFAULT;
        cairo_matrix_t matrix{};
        int target_width = 0;
        int target_height = 0;
        bool operator==(const Key& other) const;
    };
    // False when no mask could or should be made: the caller draws directly.
    bool build(const GraphicsPath::Impl& path, const Pen* pen, const Key& key);

    bool valid_ = false;
    Key key_;
    cairo_surface_t* mask_ = nullptr;  // null while valid_: nothing is covered
    int x_ = 0;
    int y_ = 0;
};

struct GraphicsPath::Impl {
    std::vector<cairo_path_data_t> data;
    FillMode fill_mode = FillModeAlternate;
    // Text: where it can show (see SetTextClip), the glyphs given outlines, and the box of the
    // glyphs left without.
    bool has_text_clip = false;
    RectF text_clip;
    std::size_t glyph_outlines = 0;
    bool has_left_out = false;
    double left_out_x1 = 0.0, left_out_y1 = 0.0, left_out_x2 = 0.0, left_out_y2 = 0.0;
    void note_left_out(double x1, double y1, double x2, double y2)
    {
        left_out_x1 = has_left_out ? std::min(left_out_x1, x1) : x1;
        left_out_y1 = has_left_out ? std::min(left_out_y1, y1) : y1;
        left_out_x2 = has_left_out ? std::max(left_out_x2, x2) : x2;
        left_out_y2 = has_left_out ? std::max(left_out_y2, y2) : y2;
        has_left_out = true;
    }
    // The last outline and the last fill drawn, kept until the figures change.
    mutable Coverage outline;
    mutable Coverage fill;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    // Replaces cr's current path with this one and sets its fill rule.
    void apply(cairo_t* cr) const;
    // Shaped glyphs overlap where letters join and marks meet their base, and their fonts'
    // outlines are drawn for the winding rule: a path that holds some is filled and hit tested
    // by winding, lest every overlap become a hole.
    bool shaped_text = false;
    cairo_fill_rule_t fill_rule() const
    {
        return fill_mode == FillModeAlternate && !shaped_text ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    }
    void append_from(cairo_t* cr);
    // Every change of the figures or the fill mode goes through here.
    void changed()
    {
        hit_test_stale = true;
        outline.drop();
        fill.drop();
    }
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

// Whether a character is laid out by shaping alone: joined, reordered or combined with its
// neighbours, or steering their direction.
bool needs_shaping(wchar_t c);
// Whether a line is laid out by shaping (see ShapedLine) rather than character by character in
// `font`: it has a character that needs shaping or that the font lacks. Lines of characters
// the font has, placed one after the other, keep the outlines and advances they always had.
bool takes_shaping(cairo_scaled_font_t* font, std::wstring_view line);

struct ShapedGlyph {
    cairo_scaled_font_t* font = nullptr;  // borrowed from the line's layout; null when missing
    unsigned long index = 0;
    double x = 0.0;  // from the line's left end
    double y = 0.0;  // from its baseline
    double advance = 0.0;
    std::size_t character = 0;  // the first character of its cluster, in the line
    bool missing = false;       // no installed font has it: drawn as the family's box (index 0)
    bool empty = false;         // shows nothing (a control or zero-width character)
};

// One line laid out by Pango: shaped by HarfBuzz, in visual order for right-to-left runs,
// with fontconfig's fallback fonts for the characters the family lacks. When Pango cannot be
// opened every character is missing, as wide as `box_font`'s box (half an em without one).
class ShapedLine {
public:
    ShapedLine(const std::string& family, int style, double em_pixels, std::wstring_view line,
               cairo_scaled_font_t* box_font = nullptr);
    ~ShapedLine();
    ShapedLine(const ShapedLine&) = delete;
    ShapedLine& operator=(const ShapedLine&) = delete;

    double width() const { return width_; }
    const std::vector<ShapedGlyph>& glyphs() const { return glyphs_; }

private:
    void* layout_ = nullptr;  // the PangoLayout, which holds the glyphs' fonts
    double width_ = 0.0;
    std::vector<ShapedGlyph> glyphs_;
};

// A context on an unbounded surface of the calling thread, for path construction and hit tests.
cairo_t* scratch_context();

// A device-dependent bitmap that DeleteObject will accept. Its pixels start at 0 when
// `cleared`; otherwise they are left as they come (the caller writes every one).
WindowsBitmap* new_windows_bitmap(int width, int height, bool cleared = true);

// Keeps what a Graphics draws on a bitmap as steps beside its pixels, so the overlay handed
// over can be drawn again at any scale (platform/shell/scaled_drawing.h). A step it cannot
// keep makes it incomplete until the bitmap is next cleared whole to black.
class OverlayRecording {
public:
    // Cleared whole: black (of any opacity, as the hand-over composites over black) starts an
    // empty drawing; any other colour one that cannot stand for the pixels.
    void cleared(const Color& color);
    void cleared(const Color& color, const Rect& rect);
    void filled(const Color& color, const Rect& rect, bool smooth);
    void drew(const GraphicsPath& path, const Pen* pen, const Color& color, bool smooth);
    // Anything else written: pictures, single pixels.
    void give_up();
    // The steps as they are now, for a hand-over over `background`; null unless it is black.
    std::shared_ptr<const shell::ScaledDrawing> snapshot(const Color& background) const;

    struct Step;

private:
    void add(std::shared_ptr<const Step> step);
    bool complete_ = true;
    std::vector<std::shared_ptr<const Step>> steps_;
};

// The recording of the image a Graphics draws on; null when it draws on the screen.
OverlayRecording* recording_of(Graphics::Impl& graphics);

// Status for a cairo object that failed.
Status status_from_cairo(cairo_status_t status);

} // namespace gfx
