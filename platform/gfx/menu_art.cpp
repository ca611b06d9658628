/*
 * Paints a start menu's pictures and a film's title cards with cairo, so no artwork has to be
 * shipped. Each menu painter makes its own RGB24 surface, draws on it from back to front, and
 * hands it to save, which encodes it through SDL and writes it under the given folder.
 * DrawMenuPictures runs the painters in a fixed order and stops at the first failure, leaving the
 * error text for the caller and the pictures already written on disk. DrawTitleCard shares the
 * text helper but returns its pixels in memory instead of saving them.
 */
#include "platform/gfx/menu_art.h"

#include "platform/files/written_files.h"

#include <SDL.h>
#include <SDL_image.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <string>

namespace gfx {
namespace {

constexpr double pi = 3.14159265358979323846;
// One face serves all the texts. Cairo's simple font selection substitutes another face when this
// one is not installed, so the words still appear but their widths may differ.
const char* const font = "Liberation Serif";

// Channels run from 0 to 1, as cairo takes them, not from 0 to 255.
struct Rgb {
    double r, g, b;
};

// Lays down four quarter circles and lets cairo join each to the next with a straight side. Angles
// grow clockwise because y points down, so the first arc, from -pi/2 to 0, is the top right
// corner. The radius must not exceed half the shorter side, or the corners would overlap. It only
// builds the path; the caller fills or strokes it.
void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double radius)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -pi / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, pi / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, pi / 2, pi);
    cairo_arc(cr, x + radius, y + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

// Centres the inked box of the words, not their advance box, on (cx, cy). The bearings give the
// offset from the pen position to the ink and so are taken off: with cx 150, a width of 100 and a
// bearing of 4, the pen starts at 96 and the ink spans 100 to 200.
void centred_text(cairo_t* cr, const std::string& text, double cx, double cy, double size, Rgb colour)
{
    cairo_select_font_face(cr, font, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    double x = cx - extents.width / 2 - extents.x_bearing;
    double y = cy - extents.height / 2 - extents.y_bearing;
    // A dark shadow keeps the words legible on any button.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_move_to(cr, x + 2, y + 2);
    cairo_show_text(cr, text.c_str());
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

// Saves a drawn RGB24 surface as a 24-bit BMP or a JPEG, replacing the file whole.
bool save(cairo_surface_t* surface, const std::string& path, bool jpeg, std::string& error)
{
    // Drawing may still be pending inside cairo, so it is flushed before the pixels are read
    // directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    // SDL wraps cairo's pixels here without copying them, using cairo's stride, so the cairo
    // surface must outlive this wrapper. Both formats keep a pixel as a 32-bit word with red,
    // green and blue in the low 24 bits.
    SDL_Surface* drawn = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface), w, h, 32,
                                                            cairo_image_surface_get_stride(surface), SDL_PIXELFORMAT_RGB888);
    SDL_Surface* packed = drawn != nullptr ? SDL_ConvertSurfaceFormat(drawn, SDL_PIXELFORMAT_BGR24, 0) : nullptr;
    // Room for the uncompressed picture and its header: a JPEG is never larger.
    std::string bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3 + 4096, '\0');
    // The stream writes into the string's own buffer, so the string must not grow while the stream
    // is open. A 300 x 70 button gets 63000 + 4096 = 67096 bytes.
    SDL_RWops* memory = SDL_RWFromMem(bytes.data(), static_cast<int>(bytes.size()));
    bool encoded = false;
    if (packed != nullptr && memory != nullptr) {
        // The zero passed as the free flag keeps the stream open after encoding: its position is
        // still needed for the encoded length, and it is closed further down.
        encoded = (jpeg ? IMG_SaveJPG_RW(packed, memory, 0, 90) : SDL_SaveBMP_RW(packed, memory, 0)) == 0;
        bytes.resize(encoded ? static_cast<std::size_t>(SDL_RWtell(memory)) : 0);
    }
    // The message is taken before the clean-up, whose SDL calls could replace the last error.
    if (!encoded) {
        error = "cannot encode " + path + ": " + SDL_GetError();
    }
    if (memory != nullptr) {
        SDL_RWclose(memory);
    }
    // SDL_FreeSurface accepts null, so this also serves the paths where a surface was not made.
    SDL_FreeSurface(packed);
    SDL_FreeSurface(drawn);
    if (!encoded) {
        return false;
    }
    const files::WriteOutcome written = files::replace_file(path, bytes);
    if (!written.ok()) {
        error = path + " " + files::refusal_text(written);
    }
    return written.ok();
}

// The three looks of a button: at rest, under the pointer, and pressed (or the alternative).
enum class Look { Rest, Highlighted, Pressed };

// Paints one 300 x 70 button and saves it as name.bmp. The look changes only the gradient and the
// text colour, so the three pictures of an item line up exactly when the menu swaps them.
bool button(const std::string& folder, const std::string& name, const std::string& label, Look look, std::string& error)
{
    const int w = 300, h = 70;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    // Opaque: the menu draws items over the background as they are.
    cairo_set_source_rgb(cr, 0.05, 0.07, 0.12);
    cairo_paint(cr);

    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, h);
    switch (look) {
    case Look::Rest:
        cairo_pattern_add_color_stop_rgb(fill, 0, 0.20, 0.27, 0.42);
        cairo_pattern_add_color_stop_rgb(fill, 1, 0.09, 0.12, 0.22);
        break;
    case Look::Highlighted:
        cairo_pattern_add_color_stop_rgb(fill, 0, 0.95, 0.76, 0.32);
        cairo_pattern_add_color_stop_rgb(fill, 1, 0.62, 0.38, 0.10);
        break;
    case Look::Pressed:
        cairo_pattern_add_color_stop_rgb(fill, 0, 0.45, 0.18, 0.12);
        cairo_pattern_add_color_stop_rgb(fill, 1, 0.25, 0.08, 0.06);
        break;
    }
    rounded_rectangle(cr, 4, 4, w - 8, h - 8, 16);
    cairo_set_source(cr, fill);
    // The path is kept after filling so that the same outline can be stroked as the border. The
    // pattern can be released next because the context holds its own reference.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgb(cr, 0.85, 0.80, 0.62);
    cairo_stroke(cr);

    // The highlighted gradient is bright gold, so its label turns dark; the other two are dark and
    // take a light one.
    Rgb text = look == Look::Highlighted ? Rgb{0.10, 0.06, 0.02} : Rgb{0.96, 0.93, 0.84};
    centred_text(cr, label, w / 2.0, h / 2.0, 30, text);
    bool ok = save(surface, folder + "/" + name + ".bmp", false, error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ok;
}

// Paints the volume control's backdrop at a button's size and with the same border. The slider
// position is not part of it; only the highlight changes the colours.
bool volume_bar(const std::string& folder, const std::string& name, bool highlighted, std::string& error)
{
    const int w = 300, h = 70;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.05, 0.07, 0.12);
    cairo_paint(cr);
    rounded_rectangle(cr, 4, 4, w - 8, h - 8, 16);
    cairo_set_source_rgb(cr, highlighted ? 0.30 : 0.16, highlighted ? 0.34 : 0.20, highlighted ? 0.50 : 0.32);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgb(cr, 0.85, 0.80, 0.62);
    cairo_stroke(cr);
    // The track rises from left to right, like a volume wedge.
    cairo_move_to(cr, 24, 52);
    cairo_line_to(cr, w - 24, 52);
    cairo_line_to(cr, w - 24, 30);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, highlighted ? 0.98 : 0.75, highlighted ? 0.80 : 0.66, highlighted ? 0.36 : 0.40);
    cairo_fill(cr);
    centred_text(cr, "Volume", 80, 24, 22, Rgb{0.96, 0.93, 0.84});
    bool ok = save(surface, folder + "/" + name + ".bmp", false, error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ok;
}

// Paints the slider's handle, 24 wide and as tall as the bar, so it covers the bar's full height
// wherever it is placed.
bool volume_knob(const std::string& folder, const std::string& name, std::string& error)
{
    const int w = 24, h = 70;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.92, 0.90, 0.85);
    cairo_paint(cr);
    cairo_rectangle(cr, 2, 2, w - 4, h - 4);
    cairo_set_source_rgb(cr, 0.55, 0.12, 0.10);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.96, 0.86, 0.60);
    // Three grip lines, at y 26, 35 and 44, gathered into one path and filled together.
    for (int y = 26; y <= 44; y += 9) {
        cairo_rectangle(cr, 6, y, w - 12, 3);
    }
    cairo_fill(cr);
    bool ok = save(surface, folder + "/" + name + ".bmp", false, error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ok;
}

// Paints the 1280 x 720 menu background in layers, each covering the last: sky, stars, moon, glow,
// trees, then the words. It is saved as a JPEG under a fixed name.
bool background(const std::string& folder, const std::string& title, const std::string& subtitle, std::string& error)
{
    const int w = 1280, h = 720;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);

    // A night sky over a dark wood, with a warm lantern glow at the foot of the menu.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.02, 0.03, 0.10);
    cairo_pattern_add_color_stop_rgb(sky, 0.6, 0.10, 0.12, 0.30);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.20, 0.14, 0.22);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);

    // A fixed seed and a private generator give the same stars and trees on each run. The unsigned
    // multiplication wraps by definition, and 15 of the upper bits become a number from 0 to 1.
    // The first draw yields 19564 / 32767, about 0.597, which puts the first star at x 764.
    unsigned seed = 7;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 16) & 0x7FFF) / 32767.0;
    };
    // The order of the draws is part of the picture: x, y, radius, then opacity. An extra call to
    // next would move the stars after it and change the trees, which draw from the same sequence.
    for (int i = 0; i < 160; ++i) {
        double x = next() * w, y = next() * h * 0.55, r = 0.6 + next() * 1.4;
        cairo_arc(cr, x, y, r, 0, 2 * pi);
        cairo_set_source_rgba(cr, 1, 1, 0.9, 0.4 + next() * 0.6);
        cairo_fill(cr);
    }
    cairo_arc(cr, 1080, 120, 54, 0, 2 * pi);
    cairo_set_source_rgb(cr, 0.96, 0.94, 0.82);
    cairo_fill(cr);

    // Beyond its outer radius the gradient continues its last colour, which is fully transparent,
    // so painting the whole surface changes only the area around the centre.
    cairo_pattern_t* glow = cairo_pattern_create_radial(640, 690, 10, 640, 690, 420);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.75, 0.30, 0.55);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.55, 0.10, 0.0);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    cairo_pattern_destroy(glow);

    // Pine silhouettes along both sides, leaving the middle free for the menu.
    cairo_set_source_rgb(cr, 0.01, 0.03, 0.03);
    // Seven trees start at x 20 to 392 and seven at 820 to 1204, each 80 wide, which leaves 472 to
    // 820 open. Their tips reach 260 to 520 above the bottom edge. Neighbours overlap, but the
    // triangles all run the same way round, so the single fill leaves no holes.
    for (int i = 0; i < 14; ++i) {
        double base = i < 7 ? 20 + i * 62 : 820 + (i - 7) * 64;
        double height = 260 + next() * 260;
        cairo_move_to(cr, base, h);
        cairo_line_to(cr, base + 40, h - height);
        cairo_line_to(cr, base + 80, h);
        cairo_close_path(cr);
    }
    cairo_fill(cr);

    centred_text(cr, title, 640, 640, 56, Rgb{0.98, 0.88, 0.62});
    centred_text(cr, subtitle, 640, 690, 24, Rgb{0.85, 0.82, 0.75});
    bool ok = save(surface, folder + "/background.jpg", true, error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace

bool DrawMenuPictures(const std::string& folder, const std::string& title, const std::string& subtitle, std::string& error)
{
    struct Item {
        const char* name;
        const char* label;
        const char* third;  // the third picture's suffix
    };
    const Item items[] = {
        {"new", "New game", "a"}, {"continue", "Continue", "a"}, {"fullscreen", "Full screen", "s"}, {"exit", "Exit", "a"}};
    // Each item gives three files, such as new_b, new_h and new_a; the full screen item ends in _s
    // instead of _a.
    for (const Item& item : items) {
        const std::string base = std::string(item.name);
        if (!button(folder, base + "_b", item.label, Look::Rest, error) ||
            !button(folder, base + "_h", item.label, Look::Highlighted, error) ||
            !button(folder, base + "_" + item.third, item.label, Look::Pressed, error)) {
            return false;
        }
    }
    // The background last: once it is there, so are the rest.
    return volume_bar(folder, "volume_b", false, error) && volume_bar(folder, "volume_h", true, error) &&
           volume_knob(folder, "volume_s", error) && background(folder, title, subtitle, error);
}

// Width and height must be positive, since both are cast to an unsigned type to size the result.
// The text scales with the height: at 720 the title is 80 high around y 324 and the subtitle 30
// high around y 446.
std::vector<std::uint8_t> DrawTitleCard(const std::string& title, const std::string& subtitle, int width, int height,
                                        double shade)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.05 + 0.10 * shade, 0.07, 0.20 - 0.08 * shade);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.18, 0.10 + 0.12 * shade, 0.28);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    centred_text(cr, title, width / 2.0, height * 0.45, height / 9.0, Rgb{0.98, 0.88, 0.62});
    centred_text(cr, subtitle, width / 2.0, height * 0.62, height / 24.0, Rgb{0.85, 0.82, 0.75});
    cairo_surface_flush(surface);
    // Cairo's RGB24 is a native-endian word 0x00RRGGBB: on this little-endian machine the bytes
    // B, G, R and an unused one, which is made opaque here.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> pixels(row * static_cast<std::size_t>(height));
    // Rows are copied one at a time because cairo chooses its own stride, while the result is
    // packed at width * 4. The fourth bytes, at offsets 3, 7, 11 and so on, are then set.
    for (int y = 0; y < height; ++y) {
        std::uint8_t* to = pixels.data() + row * static_cast<std::size_t>(y);
        std::memcpy(to, data + static_cast<std::ptrdiff_t>(y) * stride, row);
        for (std::size_t x = 3; x < row; x += 4) {
            to[x] = 255;
        }
    }
    // The pixel data belongs to the surface, so it is released only after the copy is complete.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return pixels;
}

} // namespace gfx
