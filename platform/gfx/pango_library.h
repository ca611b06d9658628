// Inside the drawing layer: Pango is opened the first time a line needs shaping, not by the
// program's link. With GLib, HarfBuzz and the rest it pulls in 17 libraries, which every launch
// would load before main although Latin text (the menu, most stories) never needs them.
// pango_functions.cpp defines each Pango and GLib function the layer calls under its own name
// and forwards it to the libraries opened here, so shaping.cpp reads as if linked directly.
#pragma once

namespace gfx::detail {

enum class PangoLibrary { gobject, pango, pangoft2, pangocairo };

// Opens the libraries once, on whichever thread asks first (the others wait); true when they
// are open. When they cannot be opened, says so on stderr once.
bool open_pango();

// The function `name` of `library`; null when Pango could not be opened.
void* pango_function(PangoLibrary library, const char* name);

} // namespace gfx::detail
