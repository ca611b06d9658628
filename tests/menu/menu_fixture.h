// The menu's test bench: a story folder holding the menu pictures (24-bit BMP files written
// byte by byte, a JPEG background made by the ffmpeg command), the engine's window with SCR
// on the screen, and back_buffer with BMP on it as start-up makes them.
#pragma once

#include "bmp_file.h"
#include "engine/engine_context.h"
#include "menu/game_menu.h"
#include "platform/gfx/gdiplus.h"
#include "platform/shell/screen.h"
#include "support/engine_fixture.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace menu_test {

using testing_support::ScratchFolder;

inline std::string solid_bmp(int width, int height, const gfx::Color& color)
{
    return solid_bmp(width, height, color.GetR(), color.GetG(), color.GetB());
}

// The background: 320 x 180, the left half blue, the right half orange; stretched over the
// 1280 x 720 back buffer the halves meet at x = 640.
inline const gfx::Color background_left(255, 32, 80, 160);
inline const gfx::Color background_right(255, 160, 80, 32);

inline std::filesystem::path background_jpeg()
{
    return testing_support::make_media(
        "menu-background.jpg",
        "-f lavfi -i \"color=c=0x2050A0:s=320x180,drawbox=x=160:y=0:w=160:h=180:color=0xA05020:t=fill\" "
        "-frames:v 1 -q:v 2");
}

// One picture of the menu: its file under pictures/menu/, size and colour.
struct Picture {
    const char* file;
    int width;
    int height;
    gfx::Color color;
};

// The item pictures: every item 300 x 60 except the slider, whose bar is 200 x 40 with a knob
// 20 x 40. Every picture has its own colour, so the screen tells which one is drawn where.
inline const Picture menu_pictures[] = {
    {"new_b.bmp", 300, 60, gfx::Color(255, 200, 0, 0)},
    {"new_h.bmp", 300, 60, gfx::Color(255, 255, 90, 90)},
    {"new_a.bmp", 300, 60, gfx::Color(255, 10, 10, 10)},
    {"continue_b.bmp", 300, 60, gfx::Color(255, 0, 200, 0)},
    {"continue_h.bmp", 300, 60, gfx::Color(255, 90, 255, 90)},
    {"continue_a.bmp", 300, 60, gfx::Color(255, 10, 10, 10)},
    {"fullscreen_b.bmp", 300, 60, gfx::Color(255, 0, 0, 200)},
    {"fullscreen_h.bmp", 300, 60, gfx::Color(255, 90, 90, 255)},
    {"fullscreen_s.bmp", 300, 60, gfx::Color(255, 10, 10, 10)},
    {"volume_b.bmp", 200, 40, gfx::Color(255, 200, 200, 0)},
    {"volume_h.bmp", 200, 40, gfx::Color(255, 255, 255, 120)},
    {"volume_s.bmp", 20, 40, gfx::Color(255, 250, 250, 250)},
    {"exit_b.bmp", 300, 60, gfx::Color(255, 200, 0, 200)},
    {"exit_h.bmp", 300, 60, gfx::Color(255, 255, 120, 255)},
    {"exit_a.bmp", 300, 60, gfx::Color(255, 10, 10, 10)},
};

inline const Picture& picture(const std::string& file)
{
    for (const Picture& p : menu_pictures) {
        if (file == p.file) {
            return p;
        }
    }
    ADD_FAILURE() << "no picture " << file;
    return menu_pictures[0];
}

inline gfx::Color colour_of(const std::string& file) { return picture(file).color; }

// Where each item stands, in the menu's list order.
struct Place {
    const char* name;  // the start of its file names
    int y;
    int action;
};
inline const Place menu_places[] = {
    {"new", 200, GAMEMENU::NEW_GAME},       {"continue", 100, GAMEMENU::CONTINUE}, {"fullscreen", 300, GAMEMENU::FULL_SCREEN},
    {"volume", 400, GAMEMENU::VOLUME}, {"exit", 500, GAMEMENU::EXIT},
};
constexpr int column_x = 490;

// A story folder, entered, holding the menu's pictures except those named in `missing`.
class MenuFolder {
public:
    explicit MenuFolder(std::initializer_list<std::string> missing = {}, bool with_background = true) : folder(true)
    {
        for (const Picture& p : menu_pictures) {
            if (!contains(missing, p.file)) {
                add(p.file, solid_bmp(p.width, p.height, p.color));
            }
        }
        if (with_background) {
            add("background.jpg", testing_support::read_file(background_jpeg()));
        }
    }

    // Writes (or replaces) a picture under pictures/menu/.
    void add(const std::string& file, const std::string& bytes) const { folder.write("pictures/menu/" + file, bytes); }
    void remove(const std::string& file) const { std::filesystem::remove(folder.path() / "pictures/menu" / file); }
    const ScratchFolder& scratch() const { return folder; }

private:
    static bool contains(std::initializer_list<std::string> names, const std::string& name)
    {
        for (const std::string& n : names) {
            if (n == name) {
                return true;
            }
        }
        return false;
    }
    ScratchFolder folder;
};

// Largest difference of one channel; JPEG colours come back close, not exact.
inline int distance(std::uint32_t argb, const gfx::Color& c)
{
    const gfx::Color p(argb);
    return std::max({std::abs(p.GetR() - c.GetR()), std::abs(p.GetG() - c.GetG()), std::abs(p.GetB() - c.GetB())});
}

inline std::uint32_t screen_pixel(int x, int y) { return shell::Screen::instance().pixel(x, y); }

inline std::uint32_t back_buffer_pixel(int x, int y)
{
    gfx::Color c;
    EXPECT_EQ(engine_context().back_buffer->GetPixel(x, y, &c), Ok);
    return c.GetValue();
}

// How often `needle` occurs in `text`.
inline int occurrences(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// The log with every time of a failure line read as "T", so whole lines can be compared.
inline std::string without_times(const std::string& text)
{
    const std::string key = "in time: ";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, from)) {
        out += text.substr(from, at - from) + key + "T";
        from = at + key.size();
        while (from < text.size() && (text[from] == '-' || (text[from] >= '0' && text[from] <= '9'))) {
            ++from;
        }
    }
    return out + text.substr(from);
}

// The three lines of a failed draw of an item's picture.
inline std::string draw_failure(const std::string& call)
{
    return "   Function: \"" + call + "\" failed in time: T ms.\r\n"
           "   Gdiplus object status is: 2.\r\n"
           "   Addtional message covering failure: Button drawing failed.\r\n";
}

// The engine's window with SCR, back_buffer and BMP as start-up creates them; the screen is
// filled grey so that anything drawn shows.
class MenuTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t untouched = 0xFF123456u;

    void SetUp() override
    {
        testing_support::ensure_engine_window();
        gfx::GdiplusStartupInput input;
        ASSERT_EQ(gfx::GdiplusStartup(&token, &input, nullptr), Ok);
        engine_context().back_buffer = new gfx::Bitmap(engine_context().width, engine_context().height, gfx::PixelFormat32bppARGB);
        engine_context().BMP = new gfx::Graphics(engine_context().back_buffer);
        shell::Screen::instance().fill(untouched);
        engine_context().full_screen = false;
        testing_support::drain_messages();
    }

    void TearDown() override
    {
        delete engine_context().cached_bitmap;
        engine_context().cached_bitmap = nullptr;
        delete engine_context().BMP;
        engine_context().BMP = nullptr;
        delete engine_context().back_buffer;
        engine_context().back_buffer = nullptr;
        gfx::GdiplusShutdown(token);
        testing_support::drain_messages();
    }

    // Paints a mark on the back buffer that only drawing over it removes.
    static void mark_back_buffer(int x = 0, int y = 0, int width = 40, int height = 40)
    {
        gfx::SolidBrush mark(gfx::Color(255, 1, 2, 3));
        ASSERT_EQ(engine_context().BMP->FillRectangle(&mark, x, y, width, height), Ok);
    }
    static bool marked(std::uint32_t argb) { return argb == 0xFF010203u; }

    gfx::GdiplusToken token = 0;
};

} // namespace menu_test
