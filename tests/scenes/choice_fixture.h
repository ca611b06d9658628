// Helpers of the dialogue and interactive scene suites: scene documents, plain-coloured films
// that make text easy to find on screen, and readings of the overlay and the screen.
#pragma once

#include "platform/gfx/gdiplus.h"
#include "platform/media/filter_graph.h"
#include "platform/shell/screen.h"
#include "platform/shell/system.h"
#include "platform/xml/markup.h"
#include "scenes/scene.h"
#include "story/state_holder.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace choice_test {

using testing_support::make_media;

// A scene element of the given kind with the cursor on TYPE, as navigation hands it over.
inline CMarkup scene_document(const std::string& type, const std::string& children)
{
    CMarkup document;
    EXPECT_TRUE(document.SetDoc("<SCENE name=\"s\"><TYPE>" + type + "</TYPE>" + children + "</SCENE>"));
    document.FindElem(L"SCENE");
    document.EnterElem();
    document.FindElem(L"TYPE");
    return document;
}

// A plain blue 1280 x 720 film with sound.
inline std::string blue_film(double seconds)
{
    std::string d = std::to_string(seconds);
    return make_media("blue-1280x720-" + std::to_string(static_cast<int>(seconds * 1000)) + ".mp4",
                      "-f lavfi -i color=c=blue:s=1280x720:r=25:d=" + d + " -f lavfi -i sine=duration=" + d +
                          " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest")
        .string();
}

// A plain blue 640 x 480 film: placed at (160, 0, 1120, 720) with bars on both sides.
inline std::string narrow_blue_film()
{
    return make_media("blue-640x480.mp4", "-f lavfi -i color=c=blue:s=640x480:r=25:d=0.4 -f lavfi -i sine=duration=0.4 "
                                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest")
        .string();
}

// A short sine sound.
inline std::string sound(double seconds, int frequency)
{
    return make_media("sound-" + std::to_string(frequency) + "-" + std::to_string(static_cast<int>(seconds * 1000)) + ".mp3",
                      "-f lavfi -i sine=frequency=" + std::to_string(frequency) + ":duration=" + std::to_string(seconds) +
                          " -c:a libmp3lame")
        .string();
}

// Holds the sound output open while it lives: opening and closing the device costs more than
// building a scene, and a test that builds many scenes would otherwise pay it for each.
class SoundOutputKeeper {
public:
    SoundOutputKeeper() : graph_(media::CreateFilterGraph())
    {
        EXPECT_EQ(graph_->RenderFile(std::filesystem::path(sound(0.3, 440)).wstring()), S_OK);
    }

private:
    std::shared_ptr<media::FilterGraph> graph_;
};

// The engine window, an empty queue, the sound output held open and two states (gold 1,
// silver 0): what every scene with choices is tested with.
class ChoiceSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ensure_engine_window();
        testing_support::drain_messages();
        states.Insert("gold", 1);
        states.Insert("silver", 0);
    }
    SoundOutputKeeper keeper;
    STATE_HOLDER states;
};

// A pixel as 0xRRGGBB, alpha dropped.
using Rgb = std::uint32_t;
constexpr Rgb black = 0x000000;
constexpr Rgb dark_grey = 0x202020;
constexpr Rgb light_grey = 0x9F9F9F;
constexpr Rgb white = 0xFFFFFF;

// A copy of a bitmap's pixels.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // True when the pixel and its eight neighbours all have this colour.
    bool solid(int x, int y, Rgb colour) const
    {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (!inside(x + dx, y + dy) || at(x + dx, y + dy) != colour) {
                    return false;
                }
            }
        }
        return true;
    }
};

inline Picture snapshot(gfx::Bitmap& bitmap)
{
    Picture picture;
    picture.width = static_cast<int>(bitmap.GetWidth());
    picture.height = static_cast<int>(bitmap.GetHeight());
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            gfx::Color colour;
            bitmap.GetPixel(x, y, &colour);
            picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)] =
                colour.GetValue() & 0xFFFFFFu;
        }
    }
    return picture;
}

inline Picture screen_snapshot()
{
    Picture picture;
    picture.width = shell::screen_width;
    picture.height = shell::screen_height;
    shell::Screen& screen = shell::Screen::instance();
    picture.pixels.assign(screen.pixels(), screen.pixels() + shell::screen_width * shell::screen_height);
    for (Rgb& p : picture.pixels) {
        p &= 0xFFFFFFu;
    }
    return picture;
}

// A box of pixels, right and bottom exclusive; empty when nothing was found.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

// The smallest box around the pixels of `picture` inside `area` that `wanted` accepts.
inline Box find_box(const Picture& picture, const Box& area, const std::function<bool(Rgb)>& wanted)
{
    Box box{area.right, area.bottom, area.left, area.top};
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, picture.height); ++y) {
        for (int x = std::max(area.left, 0); x < std::min(area.right, picture.width); ++x) {
            if (wanted(picture.at(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return box;
}

inline int count_colour(const Picture& picture, const Box& area, Rgb colour)
{
    int count = 0;
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, picture.height); ++y) {
        for (int x = std::max(area.left, 0); x < std::min(area.right, picture.width); ++x) {
            count += picture.at(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

// The first pixel (row by row) inside `area` whose whole neighbourhood has the colour.
inline bool find_solid(const Picture& picture, const Box& area, Rgb colour, int& x, int& y)
{
    for (int py = area.top; py < area.bottom; ++py) {
        for (int px = area.left; px < area.right; ++px) {
            if (picture.solid(px, py, colour)) {
                x = px;
                y = py;
                return true;
            }
        }
    }
    return false;
}

// Waits up to a few seconds, ticking `tick` every 10 ms, until `done` holds.
inline bool tick_until(const std::function<void()>& tick, const std::function<bool()>& done)
{
    for (int i = 0; i < 500; ++i) {
        tick();
        if (done()) {
            return true;
        }
        shell::Sleep(10);
    }
    return false;
}

// A looping scene's film ticked as the engine ticks it (Poll), each GRAPH_NOTIFY handled as the
// window does, until it went on from its start `passes` times and as many events came.
struct LoopWatch {
    int wraps = 0;             // the position went back to the start
    int events = 0;  // GRAPH_NOTIFY handled
};

template <typename Scene>
LoopWatch watch_loops(Scene& scene, int passes)
{
    LoopWatch watch;
    media::REFERENCE_TIME last = 0;
    bool done = tick_until(
        [&] {
            EXPECT_EQ(scene.Poll(), 0);
            watch.wraps += scene.Position() < last ? 1 : 0;
            last = scene.Position();
            for (int n = testing_support::count_messages(testing_support::drain_messages(), GRAPH_NOTIFY); n > 0; --n) {
                scene.HandleGraphEvent();
                ++watch.events;
            }
        },
        [&] { return watch.wraps >= passes && watch.events >= passes; });
    EXPECT_TRUE(done) << watch.wraps << " passes, " << watch.events << " events";
    return watch;
}

// Without ticks, until no GRAPH_NOTIFY came for a second (a pass ends with one): the film has
// ended. The events are handled as the window does.
template <typename Scene>
void wait_unwatched_for_the_end(Scene& scene)
{
    int quiet_ms = 0;
    for (int waited = 0; quiet_ms < 1000 && waited < 20000; waited += 100) {
        shell::Sleep(100);
        int events = testing_support::count_messages(testing_support::drain_messages(), GRAPH_NOTIFY);
        quiet_ms = events > 0 ? 0 : quiet_ms + 100;
        for (; events > 0; --events) {
            scene.HandleGraphEvent();
        }
    }
    EXPECT_GE(quiet_ms, 1000) << "the film never ended";
}

// How many times `needle` occurs in `text`.
inline int occurrences(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

} // namespace choice_test
