// Each Pango and GLib function the drawing layer calls, defined under its own name and
// forwarded to the library pango_library.cpp opens on first use (the program is not linked
// with Pango). The headers declare these names, so a signature that differs from Pango's does
// not compile. Adding a call to another Pango function means adding its line here; the link
// says so. shaping.cpp asks open_pango() before it makes any Pango object, so none of these
// is reached when Pango could not be opened; they then answer harmlessly all the same.
#include "platform/gfx/pango_library.h"

#include <pango/pangocairo.h>

#include <type_traits>

namespace {

using gfx::detail::PangoLibrary;

template <typename F>
F resolve(PangoLibrary library, const char* name)
{
    return reinterpret_cast<F>(gfx::detail::pango_function(library, name));
}

template <typename T>
T unavailable()
{
    if constexpr (!std::is_void_v<T>) {
        return T{};
    }
}

} // namespace

#define QM_FORWARD(library, result, name, params, args)                                            \
    extern "C" result name params                                                                  \
    {                                                                                              \
        static const auto real = resolve<decltype(&name)>(PangoLibrary::library, #name);           \
        if (real == nullptr) {                                                                     \
            return unavailable<result>();                                                          \
        }                                                                                          \
        return real args;                                                                          \
    }

// libgobject
QM_FORWARD(gobject, void, g_object_unref, (gpointer object), (object))

// libpango
QM_FORWARD(pango, PangoContext*, pango_font_map_create_context, (PangoFontMap * map), (map))
QM_FORWARD(pango, void, pango_context_set_round_glyph_positions, (PangoContext * context, gboolean round), (context, round))
QM_FORWARD(pango, PangoFontDescription*, pango_font_description_new, (void), ())
QM_FORWARD(pango, void, pango_font_description_set_family, (PangoFontDescription * desc, const char* family), (desc, family))
QM_FORWARD(pango, void, pango_font_description_set_weight, (PangoFontDescription * desc, PangoWeight weight), (desc, weight))
QM_FORWARD(pango, void, pango_font_description_set_style, (PangoFontDescription * desc, PangoStyle style), (desc, style))
QM_FORWARD(pango, void, pango_font_description_set_absolute_size, (PangoFontDescription * desc, double size), (desc, size))
QM_FORWARD(pango, void, pango_font_description_free, (PangoFontDescription * desc), (desc))
QM_FORWARD(pango, PangoLayout*, pango_layout_new, (PangoContext * context), (context))
QM_FORWARD(pango, void, pango_layout_set_font_description, (PangoLayout * layout, const PangoFontDescription* desc), (layout, desc))
QM_FORWARD(pango, void, pango_layout_set_auto_dir, (PangoLayout * layout, gboolean auto_dir), (layout, auto_dir))
QM_FORWARD(pango, void, pango_layout_set_text, (PangoLayout * layout, const char* text, int length), (layout, text, length))
QM_FORWARD(pango, void, pango_layout_set_attributes, (PangoLayout * layout, PangoAttrList* attrs), (layout, attrs))
QM_FORWARD(pango, void, pango_layout_get_extents, (PangoLayout * layout, PangoRectangle* ink, PangoRectangle* logical), (layout, ink, logical))
QM_FORWARD(pango, PangoLayoutIter*, pango_layout_get_iter, (PangoLayout * layout), (layout))
QM_FORWARD(pango, int, pango_layout_iter_get_baseline, (PangoLayoutIter * iter), (iter))
QM_FORWARD(pango, PangoLayoutRun*, pango_layout_iter_get_run_readonly, (PangoLayoutIter * iter), (iter))
QM_FORWARD(pango, void, pango_layout_iter_get_run_extents, (PangoLayoutIter * iter, PangoRectangle* ink, PangoRectangle* logical), (iter, ink, logical))
QM_FORWARD(pango, gboolean, pango_layout_iter_next_run, (PangoLayoutIter * iter), (iter))
QM_FORWARD(pango, void, pango_layout_iter_free, (PangoLayoutIter * iter), (iter))
QM_FORWARD(pango, PangoAttrList*, pango_attr_list_new, (void), ())
QM_FORWARD(pango, void, pango_attr_list_insert, (PangoAttrList * list, PangoAttribute* attr), (list, attr))
QM_FORWARD(pango, void, pango_attr_list_unref, (PangoAttrList * list), (list))
QM_FORWARD(pango, PangoAttribute*, pango_attr_font_features_new, (const char* features), (features))

// libpangocairo
QM_FORWARD(pangocairo, PangoFontMap*, pango_cairo_font_map_new, (void), ())
QM_FORWARD(pangocairo, void, pango_cairo_context_set_font_options, (PangoContext * context, const cairo_font_options_t* options), (context, options))
QM_FORWARD(pangocairo, cairo_scaled_font_t*, pango_cairo_font_get_scaled_font, (PangoCairoFont * font), (font))
