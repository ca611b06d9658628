/*
 * Finds font families by name through fontconfig, opens their faces as cairo scaled fonts and
 * measures them. A name goes through resolve_family, which keeps one ResolvedFamily per name in a
 * process-wide cache; that object opens its faces and sizes on demand and keeps them under its own
 * mutex. FontFamily holds a shared pointer to it, and Font holds a clone of a FontFamily plus a
 * size, style and unit. A missing font shows as null or zero metrics in the lower layer, and
 * FontFamily and Font record failures as a status that reading resets. StringFormat only checks
 * and stores alignments.
 */
#include "platform/files/paths.h"
#include "platform/gfx/cairo_detail.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

// Fontconfig loses a few hundred bytes while it parses the system's configuration, once per
// process; the leak checker of a sanitized build is told to expect that. (Its unwinder cannot
// see past the library's own frames, so the whole library is named.)
#if defined(__SANITIZE_ADDRESS__)
#define QM_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_LEAK_CHECKED 1
#endif
#endif
#if defined(QM_LEAK_CHECKED)
// The one list for the whole program (there can be only one): Graphviz's layout also keeps
// blocks it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libgvc.so\n"; }
#endif

namespace gfx {
namespace {

std::string lower_ascii(std::string text)
{
    // Only the bytes A to Z change, whatever the locale, so the multi-byte sequences of a UTF-8
    // name pass through whole.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Family names compare as fontconfig compares them: blanks and ASCII case do not count.
bool same_family(const FcChar8* a, const FcChar8* b)
{
    // "DejaVu Sans" and "dejavusans" both come out as "dejavusans" and so count as the same
    // family.
    auto squeeze = [](const FcChar8* text) {
        std::string out;
        for (; *text != 0; ++text) {
            if (*text != ' ') {
                out.push_back(static_cast<char>(*text));
            }
        }
        return lower_ascii(out);
    };
    return squeeze(a) == squeeze(b);
}

// The mutex guards the map only; a family's faces and sizes have their own lock. The keys are
// names in ASCII lower case, with blanks kept.
struct FamilyCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ResolvedFamily>> families;
};

FamilyCache& family_cache()
{
    static FamilyCache* cache = new FamilyCache();  // outlives every FontFamily in statics
    return *cache;
}

// Also guards the index into faces_, which has one slot for each of the four styles.
bool style_is_valid(int style) { return style >= FontStyleRegular && style <= FontStyleBoldItalic; }

// Points are 1/72 inch and document units 1/300 inch, so 12 points at 96 dpi give 12 * 96 / 72 =
// 16 pixels. World, display and pixel sizes are taken as pixels already and ignore the dpi.
double em_in_pixels(float em_size, Unit unit, float dpi)
{
    switch (unit) {
    case UnitPoint:
        return em_size * dpi / 72.0;
    case UnitInch:
        return em_size * dpi;
    case UnitDocument:
        return em_size * dpi / 300.0;
    case UnitMillimeter:
        return em_size * dpi / 25.4;
    case UnitWorld:
    case UnitDisplay:
    case UnitPixel:
        break;
    }
    return em_size;
}

} // namespace

bool font_configuration_ready() { return FcInit() == FcTrue; }

// Every early return leaves found_ false and family_name_ empty, which is how a failed lookup is
// told apart. fontconfig answers with the nearest font it has even for an unknown name, so a match
// alone proves nothing: its family must also be among the acceptable names.
ResolvedFamily::ResolvedFamily(const std::string& requested) : requested_(requested)
{
    if (requested.empty()) {
        return;
    }
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(requested.c_str()));
    // Both substitutions must come before the match: the first adds the configured aliases that
    // are read back below, the second fills in the defaults FcFontMatch relies on.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    // The requested name and the names the configuration binds strongly to it (its metric
    // aliases) are acceptable; weakly bound names are mere fallbacks of another design.
    std::vector<std::string> acceptable;
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        if (value.type == FcTypeString && binding != FcValueBindingWeak) {
            // The string belongs to the pattern, which is destroyed before the names are compared,
            // hence the copy.
            acceptable.emplace_back(reinterpret_cast<const char*>(value.u.s));
        }
    }

    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return;
    }
    FcChar8* family = nullptr;
    // A font can carry several family names, for instance in different languages, so each is tried
    // until one is acceptable. That name, not the requested one, is what face() later searches
    // for.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch && !found_; ++i) {
        for (const std::string& name : acceptable) {
            if (same_family(family, reinterpret_cast<const FcChar8*>(name.c_str()))) {
                found_ = true;
                family_name_ = reinterpret_cast<const char*>(family);
                break;
            }
        }
    }
    FcPatternDestroy(match);
}

ResolvedFamily::~ResolvedFamily()
{
    // Only the references held here are given up; a scaled font that a caller still holds stays
    // alive until the caller releases it.
    for (auto& [key, font] : scaled_) {
        cairo_scaled_font_destroy(font);
    }
    for (cairo_font_face_t* f : faces_) {
        if (f != nullptr) {
            cairo_font_face_destroy(f);
        }
    }
}

cairo_font_face_t* ResolvedFamily::face(int style)
{
    // The found_ test keeps a family that was not resolved from being given some fallback font's
    // face.
    if (!found_ || !style_is_valid(style)) {
        return nullptr;
    }
    if (faces_[style] != nullptr) {
        return faces_[style];
    }
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return nullptr;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family_name_.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, (style & FontStyleBold) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (style & FontStyleItalic) != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return nullptr;
    }

    // Only the file and the synthetic styling are taken over: hinting settings of the user's
    // configuration would snap the outlines and change the metrics.
    FcPattern* chosen = FcPatternCreate();
    FcChar8* file = nullptr;
    int index = 0;
    FcBool embolden = FcFalse;
    FcMatrix* slant = nullptr;
    if (chosen != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternAddString(chosen, FC_FILE, file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) {
            FcPatternAddInteger(chosen, FC_INDEX, index);
        }
        // Emboldening and the slant matrix are how fontconfig asks for a bold or italic look the
        // font file itself lacks; dropping them would show such styles as plain text.
        if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) {
            FcPatternAddBool(chosen, FC_EMBOLDEN, embolden);
        }
        if (FcPatternGetMatrix(match, FC_MATRIX, 0, &slant) == FcResultMatch) {
            FcPatternAddMatrix(chosen, FC_MATRIX, slant);
        }
        cairo_font_face_t* made = cairo_ft_font_face_create_for_pattern(chosen);
        // cairo reports failure through an error object, not null, so the status decides. A face
        // that failed is not stored, and the next call tries again.
        if (cairo_font_face_status(made) == CAIRO_STATUS_SUCCESS) {
            faces_[style] = made;
        } else {
            cairo_font_face_destroy(made);
        }
    }
    if (chosen != nullptr) {
        FcPatternDestroy(chosen);
    }
    FcPatternDestroy(match);
    return faces_[style];
}

// The lock is held throughout because face() and scaled_ both depend on it. The key compares the
// em size exactly, so 16.0 and 16.01 are two entries.
cairo_scaled_font_t* ResolvedFamily::scaled_font(int style, double em_pixels)
{
    std::lock_guard guard(mutex_);
    auto key = std::make_pair(style, em_pixels);
    if (auto it = scaled_.find(key); it != scaled_.end()) {
        return cairo_scaled_font_reference(it->second);
    }
    cairo_font_face_t* f = face(style);
    if (f == nullptr) {
        return nullptr;
    }
    cairo_matrix_t font_matrix;
    cairo_matrix_init_scale(&font_matrix, em_pixels, em_pixels);
    cairo_matrix_t device;
    cairo_matrix_init_identity(&device);
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted metrics and outlines: the line height and advances then follow the design
    // units exactly, as the text library the engine was written for measures them.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_scaled_font_t* font = cairo_scaled_font_create(f, &font_matrix, &device, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(font);
        return nullptr;
    }
    // A few sizes are used over and over; keep them, but do not grow without end.
    if (scaled_.size() >= 32) {
        // The 33rd size empties the whole cache first. This cannot pull a font from under a
        // caller, since each caller has its own reference.
        for (auto& [k, cached] : scaled_) {
            cairo_scaled_font_destroy(cached);
        }
        scaled_.clear();
    }
    scaled_.emplace(key, font);
    // The reference from creation now belongs to the cache, so the caller gets a second one to
    // release.
    return cairo_scaled_font_reference(font);
}

// The values are in the font's design units and do not depend on size, so the 12 pixels are just a
// way to get at the face. mutex_ must not be held here: scaled_font() takes it, and it is not
// recursive. All values stay 0 when the face is missing.
ResolvedFamily::DesignMetrics ResolvedFamily::design_metrics(int style)
{
    DesignMetrics metrics;
    cairo_scaled_font_t* font = scaled_font(style, 12.0);
    if (font == nullptr) {
        return metrics;
    }
    if (FT_Face ft = cairo_ft_scaled_font_lock_face(font); ft != nullptr) {
        metrics.em_height = ft->units_per_EM;
        metrics.ascent = ft->ascender;
        // FreeType gives the descender as negative below the baseline; a value of -500 is returned
        // as 500.
        metrics.descent = -ft->descender;
        metrics.line_spacing = ft->height;
        cairo_ft_scaled_font_unlock_face(font);
    }
    cairo_scaled_font_destroy(font);
    return metrics;
}

std::shared_ptr<ResolvedFamily> resolve_family(const std::string& name)
{
    FamilyCache& cache = family_cache();
    std::string key = lower_ascii(name);
    {
        std::lock_guard guard(cache.mutex);
        if (auto it = cache.families.find(key); it != cache.families.end()) {
            return it->second;
        }
    }
    // Matching can take milliseconds; do it outside the lock.
    auto family = std::make_shared<ResolvedFamily>(name);
    std::lock_guard guard(cache.mutex);
    // Two threads may have resolved the same name meanwhile. emplace keeps the entry that came
    // first, so both get the same object and the later one is discarded. Names that were not found
    // are cached too, until drop_font_cache().
    return cache.families.emplace(key, family).first->second;
}

void drop_font_cache()
{
    FamilyCache& cache = family_cache();
    std::lock_guard guard(cache.mutex);
    // Families still held by a FontFamily live on through their shared pointers; only later
    // lookups resolve afresh.
    cache.families.clear();
}

// --- FontFamily -------------------------------------------------------------------------------

FontFamily::FontFamily(const wchar_t* name, const FontCollection*) : impl_(std::make_unique<Impl>())
{
    if (name == nullptr) {
        last_status_ = InvalidParameter;
        // The family pointer is set even on this path, because the other methods dereference it
        // unchecked.
        impl_->family = resolve_family(std::string());
        return;
    }
    impl_->family = resolve_family(files::to_utf8(name));
    if (!impl_->family->found()) {
        last_status_ = FontFamilyNotFound;
    }
}

FontFamily::~FontFamily() = default;

FontFamily* FontFamily::Clone() const
{
    auto* copy = new FontFamily();
    // The copy shares the same ResolvedFamily, and with it the opened faces and sizes. Its status
    // is worked out anew, since the original's may already have been read and reset.
    copy->impl_ = std::make_unique<Impl>(*impl_);
    copy->last_status_ = impl_->family->found() ? Ok : FontFamilyNotFound;
    return copy;
}

bool FontFamily::IsAvailable() const { return impl_->family->found(); }

std::wstring FontFamily::GetFamilyName() const
{
    const std::string& name = impl_->family->family_name();
    // Family names of the installed fonts are ASCII in practice; widen byte by byte otherwise.
    return std::wstring(name.begin(), name.end());
}

// This and the three getters below return design units, or 0 for a missing face or a style outside
// the four, so check before dividing by the em height.
std::uint16_t FontFamily::GetEmHeight(int style) const
{
    return static_cast<std::uint16_t>(impl_->family->design_metrics(style).em_height);
}

std::uint16_t FontFamily::GetCellAscent(int style) const
{
    return static_cast<std::uint16_t>(impl_->family->design_metrics(style).ascent);
}

std::uint16_t FontFamily::GetCellDescent(int style) const
{
    return static_cast<std::uint16_t>(impl_->family->design_metrics(style).descent);
}

// To scale, divide by the em height: a spacing of 2400 on an em of 2048 makes 16 * 2400 / 2048 =
// 18.75 pixels at a 16 pixel em.
std::uint16_t FontFamily::GetLineSpacing(int style) const
{
    return static_cast<std::uint16_t>(impl_->family->design_metrics(style).line_spacing);
}

Status FontFamily::GetLastStatus()
{
    Status status = last_status_;
    last_status_ = Ok;
    return status;
}

// --- Font -------------------------------------------------------------------------------------

Font::Font(const FontFamily* family, float em_size, int style, Unit unit)
    : family_(family != nullptr ? family->Clone() : nullptr), em_size_(em_size), style_(style), unit_(unit)
{
    // Written as !(em_size > 0) so that NaN is refused as well. The unit test relies on the enum's
    // order from UnitWorld to UnitMillimeter.
    if (family_ == nullptr || !(em_size > 0.0f) || !style_is_valid(style & FontStyleBoldItalic) ||
        unit < UnitWorld || unit > UnitMillimeter) {
        last_status_ = InvalidParameter;
    } else if (!family_->IsAvailable()) {
        last_status_ = FontFamilyNotFound;
    }
}

Font::~Font() = default;

bool Font::IsAvailable() const
{
    return family_ != nullptr && family_->IsAvailable() && em_size_ > 0.0f;
}

float Font::GetHeight(const Graphics* graphics)
{
    if (graphics == nullptr) {
        last_status_ = InvalidParameter;
        return 0.0f;
    }
    return GetHeight(graphics->GetDpiY());
}

// Returns the line height in pixels whatever the font's unit is, or 0 with the reason kept for
// GetLastStatus(). The dpi must be positive even for units that do not use it.
float Font::GetHeight(float dpi)
{
    if (family_ == nullptr || !(em_size_ > 0.0f) || !(dpi > 0.0f)) {
        last_status_ = InvalidParameter;
        return 0.0f;
    }
    if (!family_->IsAvailable()) {
        last_status_ = FontFamilyNotFound;
        return 0.0f;
    }
    // The mask strips style bits other than bold and italic, which face() would refuse as an
    // unknown style.
    cairo_scaled_font_t* font =
        family_->impl()->family->scaled_font(style_ & FontStyleBoldItalic, em_in_pixels(em_size_, unit_, dpi));
    if (font == nullptr) {
        last_status_ = FontStyleNotFound;
        return 0.0f;
    }
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font, &extents);
    cairo_scaled_font_destroy(font);
    return static_cast<float>(extents.height);
}

Status Font::GetLastStatus()
{
    Status status = last_status_;
    last_status_ = Ok;
    return status;
}

// --- StringFormat -----------------------------------------------------------------------------

Status StringFormat::SetAlignment(StringAlignment alignment)
{
    // A refused value leaves the earlier alignment in place, and the returned status is the only
    // sign of it.
    if (alignment < StringAlignmentNear || alignment > StringAlignmentFar) {
        return InvalidParameter;
    }
    alignment_ = alignment;
    return Ok;
}

Status StringFormat::SetLineAlignment(StringAlignment alignment)
{
    if (alignment < StringAlignmentNear || alignment > StringAlignmentFar) {
        return InvalidParameter;
    }
    line_alignment_ = alignment;
    return Ok;
}

} // namespace gfx
