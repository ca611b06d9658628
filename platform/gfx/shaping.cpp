/*
 * Turns one line of text into placed glyphs through Pango, and uses the same path to find
 * characters that no installed font can show. needs_shaping sorts single characters into those
 * that can be laid out one by one and those that need Pango. ShapedLine takes a line, keeps
 * Pango's layout for as long as it lives, and fills a list of glyphs, each carrying the index of
 * the character it came from. FontFamily::MissingCharacters splits a text at its newlines, builds
 * a ShapedLine where one is needed, and maps the glyphs marked missing back to positions in the
 * whole text.
 */
#include "platform/files/paths.h"
#include "platform/gfx/cairo_detail.h"
#include "platform/gfx/pango_library.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace gfx {
namespace {

// Pango's font maps and contexts are not shared between threads: each thread has its own.
struct Shaper {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);

    Shaper()
    {
        // The same unhinted outlines and metrics as the family's own scaled fonts, at
        // positions Pango does not round to whole pixels.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
    }
    ~Shaper()
    {
        // The context was made from the map, so it is released first.
        g_object_unref(context);
        g_object_unref(map);
    }
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;
};

// Built on a thread's first call and destroyed when that thread ends. ShapedLine calls it only
// after open_pango has succeeded, since the construction already calls into Pango.
Shaper& shaper()
{
    thread_local Shaper one;
    return one;
}

// Pango counts in 1/PANGO_SCALE of a pixel, and PANGO_SCALE is 1024: 1536 units are 1.5 pixels.
double from_pango(int units) { return static_cast<double>(units) / PANGO_SCALE; }

} // namespace

bool needs_shaping(wchar_t c)
{
    const auto code = static_cast<std::uint32_t>(c);
    if (code < 0x0590) {
        return false;  // Latin, Greek, Cyrillic, Armenian and their marks
    }
    if (code >= 0x1D00 && code < 0x2000) {
        return false;  // phonetic and Latin and Greek extensions
    }
    if (code >= 0x2000 && code < 0x2C00) {
        // Punctuation and symbols, but not the marks that steer direction or joining.
        const bool steering = (code >= 0x200C && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
                              (code >= 0x2066 && code <= 0x2069);
        return steering;
    }
    // Whatever the ranges above did not settle is shaped, Hebrew, Arabic, Indic scripts and CJK
    // among them.
    return !(code >= 0xFB00 && code <= 0xFB06);  // the Latin ligatures
}

ShapedLine::ShapedLine(const std::string& family, int style, double em_pixels, std::wstring_view line,
                       cairo_scaled_font_t* box_font)
{
    if (!detail::open_pango()) {
        // Without Pango each character shows as the family's box, as one no font has would.
        cairo_text_extents_t box{};
        // Half an em stands in when there is no font to measure: 12 pixels at an em of 24.
        box.x_advance = em_pixels / 2.0;
        const cairo_glyph_t notdef{0, 0.0, 0.0};
        if (box_font != nullptr) {
            cairo_scaled_font_glyph_extents(box_font, &notdef, 1, &box);
        }
        for (std::size_t k = 0; k < line.size(); ++k) {
            ShapedGlyph glyph;
            glyph.x = width_;
            glyph.character = k;
            // Control characters get an empty glyph without advance, so each character still has
            // its entry and the pen does not move.
            if (static_cast<std::uint32_t>(line[k]) < 0x20) {
                glyph.empty = true;
            } else {
                glyph.missing = true;
                glyph.advance = box.x_advance;
            }
            glyphs_.push_back(glyph);
            width_ += glyph.advance;
        }
        return;
    }
    const std::string utf8 = files::to_utf8(line);
    // Where each character starts in the UTF-8 text, to name the characters Pango cannot show.
    std::vector<std::size_t> character_at(utf8.size() + 1, 0);
    std::vector<std::size_t> byte_of;  // and where each character starts
    // A byte of the form 10xxxxxx continues a character; any other starts one. For "aéb", bytes 61
    // C3 A9 62, character_at begins 0, 1, 1, 2 and byte_of becomes 0, 1, 3, with the closing 4
    // added below.
    for (std::size_t byte = 0, character = 0; byte < utf8.size(); ++byte) {
        if ((static_cast<unsigned char>(utf8[byte]) & 0xC0) != 0x80) {
            character += byte > 0 ? 1 : 0;
            byte_of.push_back(byte);
        }
        character_at[byte] = character;
    }
    // The text's end closes the table, so a stretch that runs to the last character still finds
    // its end byte.
    byte_of.push_back(utf8.size());

    PangoLayout* layout = pango_layout_new(shaper().context);
    // The glyphs below borrow their scaled fonts from the fonts this layout holds; it must
    // therefore live as long as they do, and the destructor releases it.
    layout_ = layout;
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, family.c_str());
    pango_font_description_set_weight(description, (style & FontStyleBold) != 0 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description, (style & FontStyleItalic) != 0 ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size is in pixels rather than points, so no resolution enters into it: an em of
    // 24 is passed as 24576.
    pango_font_description_set_absolute_size(description, em_pixels * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_auto_dir(layout, TRUE);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    // Stretches of Latin and punctuation keep the advances they have in lines that are not
    // shaped: no kerning and no ligatures there.
    PangoAttrList* attributes = pango_attr_list_new();
    // Finds each longest stretch of unshaped characters as [k, end). The second condition keeps
    // byte_of in range should the UTF-8 text hold fewer characters than the line.
    for (std::size_t k = 0; k < line.size() && k + 1 < byte_of.size();) {
        if (needs_shaping(line[k])) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < line.size() && end + 1 < byte_of.size() && !needs_shaping(line[end])) {
            ++end;
        }
        PangoAttribute* plain = pango_attr_font_features_new("kern 0, liga 0, clig 0");
        plain->start_index = static_cast<guint>(byte_of[k]);
        plain->end_index = static_cast<guint>(byte_of[end]);
        // The list takes ownership of the attribute, so it is not freed here.
        pango_attr_list_insert(attributes, plain);
        k = end;
    }
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);

    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    width_ = from_pango(logical.width);

    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    const int first_baseline = pango_layout_iter_get_baseline(iter);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (run == nullptr) {
            // In a do loop this jumps to the condition, which still moves the iterator on.
            continue;  // the end of a line
        }
        PangoRectangle run_logical;
        pango_layout_iter_get_run_extents(iter, nullptr, &run_logical);
        const double baseline = from_pango(pango_layout_iter_get_baseline(iter) - first_baseline);
        cairo_scaled_font_t* font = pango_cairo_font_get_scaled_font(
            // A font of a cairo font map is a PangoCairoFont; the checked cast would need GObject's type system.
            reinterpret_cast<PangoCairoFont*>(run->item->analysis.font));
        // Measured from the logical left edge, so the line starts at 0.
        double x = from_pango(run_logical.x - logical.x);
        const PangoGlyphString* glyphs = run->glyphs;
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& info = glyphs->glyphs[i];
            ShapedGlyph glyph;
            glyph.font = font;
            glyph.x = x + from_pango(info.geometry.x_offset);
            glyph.y = baseline + from_pango(info.geometry.y_offset);
            glyph.advance = from_pango(info.geometry.width);
            // log_clusters counts bytes from the start of the run's item, hence the item's offset.
            // Glyphs of one cluster share a byte and so name the same character.
            const std::size_t byte = static_cast<std::size_t>(run->item->offset + glyphs->log_clusters[i]);
            glyph.character = character_at[std::min(byte, utf8.size())];
            if ((info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) {
                glyph.missing = true;
                glyph.font = nullptr;  // Pango may have found no font at all
            } else if (info.glyph == PANGO_GLYPH_EMPTY || info.glyph == PANGO_GLYPH_INVALID_INPUT) {
                glyph.empty = true;
            } else {
                glyph.index = info.glyph;
            }
            glyphs_.push_back(glyph);
            x += glyph.advance;
        }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
}

ShapedLine::~ShapedLine()
{
    if (layout_ != nullptr) {
        g_object_unref(static_cast<PangoLayout*>(layout_));
    }
}

// The size of 24 serves only to probe for glyphs; no measurement is returned. Positions index the
// whole text, in ascending order and without repeats.
std::vector<std::size_t> FontFamily::MissingCharacters(std::wstring_view text, int style) const
{
    std::vector<std::size_t> missing;
    if (!IsAvailable() || style < FontStyleRegular || style > FontStyleBoldItalic) {
        return missing;
    }
    cairo_scaled_font_t* font = impl_->family->scaled_font(style, 24.0);
    std::size_t start = 0;
    // A start equal to the size is a last, empty line, as in an empty text or after a final
    // newline; the next start lies past the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring_view::npos) {
            end = text.size();
        }
        std::wstring_view line = text.substr(start, end - start);
        // A carriage return before the newline is dropped from the end, which shifts no position
        // in the line.
        if (!line.empty() && line.back() == L'\r') {
            line.remove_suffix(1);
        }
        if (font != nullptr && !takes_shaping(font, line)) {
            start = end + 1;
            continue;
        }
        const ShapedLine shaped(impl_->family->family_name(), style, 24.0, line, font);
        for (const ShapedGlyph& glyph : shaped.glyphs()) {
            const std::size_t at = start + glyph.character;
            if (glyph.missing) {
                missing.push_back(at);
            }
        }
        start = end + 1;
    }
    if (font != nullptr) {
        cairo_scaled_font_destroy(font);
    }
    // Glyphs come in visual order, so right-to-left text reports positions backwards, and a
    // cluster may report one twice: 5, 4, 4 becomes 4, 5. unique drops only neighbours, so the
    // sort comes first.
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    return missing;
}

} // namespace gfx
