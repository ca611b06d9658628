// The renderer on the screen: where frames land, the overlay keyed over them, repaints.
#include "media_support.h"

#include "platform/gfx/device_context.h"
#include "platform/media/renderer_core.h"

#include <functional>

namespace media_test {
namespace {

// The pixel checks tell film from background by this exact value, so a film or overlay pixel that
// came out as 0xFF123456 would count as not drawn.
constexpr std::uint32_t marker = 0xFF123456u;  // what the engine drew around the film

// Gives each test a screen filled with the marker and an empty message queue. The tests hold their
// graphs in locals, which are destroyed before TearDown runs, so the audio driver check there sees
// the state after the graph has gone.
class Renderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        drain_messages();
        shell::Screen::instance().fill(marker);
    }
    void TearDown() override { EXPECT_EQ(media::audio_driver(), ""); }
};

// Every pixel outside `inside` still holds the marker.
::testing::AssertionResult untouched_outside(const media::RECT& inside)
{
    // The check works both ways: a pixel outside must still be the marker, and a pixel inside must
    // no longer be it. The screen is copied once, and the scan stops at the first pixel that
    // breaks either rule.
    auto all = screen_area(media::RECT{0, 0, shell::screen_width, shell::screen_height});
    for (int y = 0; y < shell::screen_height; ++y) {
        for (int x = 0; x < shell::screen_width; ++x) {
            // Right and bottom are exclusive, so an empty rectangle contains no pixel and the
            // check then demands that the whole screen is untouched.
            bool in = x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom;
            std::uint32_t p = all[static_cast<std::size_t>(y) * shell::screen_width + x];
            if (!in && p != marker) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") changed to " << std::hex << p;
            }
            if (in && p == marker) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") not drawn";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A bitmap, the device context it is selected into and the record that points at that context. The
// pointers lead to members of this same object, so a copied Overlay would still refer to the first
// one. Copying `params` alone is fine while the Overlay lives.
struct Overlay {
    gfx::WindowsBitmap bitmap;
    gfx::DeviceContext dc;
    media::VMR9AlphaBitmap params;

    Overlay(int width, int height)
    {
        bitmap.width = width;
        bitmap.height = height;
        // Zero is also the source colour key set below, so a new overlay shows nothing until
        // pixels are set.
        bitmap.pixels.assign(static_cast<std::size_t>(width) * height, 0);
        dc.memory = true;
        dc.selected = &bitmap;
        // The record the text overlay hands over.
        params.dwFlags = media::VMR9AlphaBitmap_hDC | media::VMR9AlphaBitmap_SrcColorKey;
        params.hdc = &dc;
        params.rSrc = media::RECT{0, 0, width, height};
        // The destination is given in fractions of the film's rectangle, not of the screen: 0 to 1
        // covers the film exactly, whatever bars surround it.
        params.rDest = media::NormalizedRect{0.0f, 0.0f, 1.0f, 1.0f};
        params.fAlpha = 1.0f;
        params.clrSrcKey = media::colorref(0, 0, 0);
    }
    // Takes 0xRRGGBB with no alpha; on the screen the pixel reads back with 0xFF on top when it is
    // drawn at full opacity. x and y must lie inside the bitmap, as they go straight into the
    // row-by-row index.
    void set(int x, int y, std::uint32_t rgb) { bitmap.pixels[static_cast<std::size_t>(y) * bitmap.width + x] = rgb; }
    void fill(std::uint32_t rgb) { std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), rgb); }
};

TEST_F(Renderer, FramesLandInTheDestinationOnlyAndBarsStayAsDrawn)
{
    struct Case {
        const char* what;
        fs::path film;
        bool sound;
        media::RECT destination;
    };
    // The rectangles keep each film's shape in 1280 x 720, rounded down. 854 x 480 gives 1280 *
    // 480 / 854 = 719 rows, so row 719 stays a bar. 1920 x 800 gives 533 rows, and (720 - 533) / 2
    // = 93 puts them at 93 to 626. 640 x 480 gives 960 columns, starting at 160.
    const Case cases[] = {
        {"1280 x 720 fills the window", film_with_sound(1280, 720), true, {0, 0, 1280, 720}},
        {"640 x 480 between side bars", avi_film(), true, {160, 0, 1120, 720}},
        {"854 x 480 loses the bottom row", film_without_sound(854, 480), false, {0, 0, 1280, 719}},
        {"1920 x 800 between top and bottom bars", halves_film(1920, 800), true, {0, 93, 1280, 626}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell::Screen::instance().fill(marker);
        FilmGraph f = build_film(c.film, c.sound);
        place(f, c.destination);
        pause(*f.graph);
        EXPECT_TRUE(untouched_outside(c.destination));
        // Counted after the pause has shown the first frame, so the wait below is for frames that
        // playing brings. The films run one second at 25 frames a second, which leaves plenty
        // beyond the five asked for.
        auto presented = f.renderer->frames_presented();
        run(*f.graph);
        // The wait has to pump present() on this thread: frames are drawn only there, and without
        // it the count would stand still until the deadline.
        ASSERT_TRUE(wait_for([&] { return f.renderer->frames_presented() >= presented + 5; }));
        ASSERT_EQ(f.graph->Stop(), S_OK);
        EXPECT_TRUE(untouched_outside(c.destination));
    }
}

TEST_F(Renderer, NothingIsWrittenOutsideTheFilmRectangleWhateverItsWidth)
{
    // Widths that are not a multiple of the scaler's block size, and rectangles that reach the
    // screen's right edge and bottom corner, where a row's overrun would land in the next row.
    struct Case {
        const char* what;
        media::RECT destination;
    };
    // A row that ran over would be caught in the next one: with a film from 277 to 1280, the pixel
    // after the last is index (y + 1) * 1280, which is column 0 of the row below and must still
    // hold the marker.
    const Case cases[] = {
        {"720 x 576 shown 900 wide between bars", {190, 0, 1090, 720}},
        {"854 wide inside the screen", {100, 50, 954, 530}},
        {"1003 wide at the left edge", {0, 100, 1003, 700}},
        {"1003 wide at the right edge", {277, 0, 1280, 720}},
        {"901 wide in the bottom right corner", {379, 240, 1280, 720}},
        {"899 wide, one row", {3, 719, 902, 720}},
    };
    // One paused graph serves all the cases. The frame it holds is redrawn by RepaintVideo into
    // each new rectangle, so no case depends on playback timing.
    FilmGraph f = build_film(film_without_sound(720, 576), false);
    pause(*f.graph);
    gfx::DeviceContext window_dc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell::Screen::instance().fill(marker);
        // Only the destination is given; the null source asks for no change to the part of the
        // film that is shown.
        ASSERT_EQ(f.renderer->SetVideoPosition(nullptr, &c.destination), S_OK);
        ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
        EXPECT_TRUE(untouched_outside(c.destination));
    }
    // Frames that fall due while running keep to the rectangle too.
    shell::Screen::instance().fill(marker);
    // Back to the rectangle with bars on both sides, 190 to 1090, so that an overrun to the left
    // or the right would show while frames are playing.
    const media::RECT last = cases[0].destination;
    ASSERT_EQ(f.renderer->SetVideoPosition(nullptr, &last), S_OK);
    auto presented = f.renderer->frames_presented();
    run(*f.graph);
    ASSERT_TRUE(wait_for([&] { return f.renderer->frames_presented() >= presented + 3; }));
    EXPECT_TRUE(untouched_outside(last));
}

TEST_F(Renderer, FramesReachTheScreenOnlyWhenTheWindowThreadPresents)
{
    const media::RECT where{160, 0, 1120, 720};
    FilmGraph f = build_film(film_with_sound(640, 480));
    place(f, where);
    // The pause is spelled out instead of using the pause() helper, because that helper ends with
    // present() and would draw the very frame that must still be waiting here.
    HRESULT hr = f.graph->Pause();
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE);
    media::FilterState state = media::State_Stopped;
    // With no time limit this returns once the pause is complete, so the zero count below cannot
    // be explained by a film that was still getting ready.
    ASSERT_EQ(f.graph->GetState(media::INFINITE, &state), S_OK);
    // The first frame is due (handed over before the graph says it is ready), but waits in the
    // renderer until the window thread draws it.
    EXPECT_EQ(f.renderer->frames_presented(), 0u);
    EXPECT_TRUE(untouched_outside(media::RECT{}));
    present();
    EXPECT_EQ(f.renderer->frames_presented(), 1u);
    EXPECT_TRUE(untouched_outside(where));
    // Presenting again with nothing new draws nothing.
    shell::Screen::instance().fill(marker);
    // The screen was just painted over with the marker, so a second drawing of the same frame
    // would show in the pixels even if the counter missed it.
    present();
    EXPECT_EQ(f.renderer->frames_presented(), 1u);
    auto after = screen_area(where);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::uint32_t p) { return p == marker; }));
}

TEST_F(Renderer, ThePictureIsScaledIntoTheDestination)
{
    // The colours meet at column 960 of 1920, which lands at column 640 of 1280. The samples stop
    // at 630 and start again at 650, so the blur of scaling and compression at the edge stays out
    // of them, and the loose limits of 200 and 40 allow for the lossy encoding elsewhere.
    FilmGraph f = build_film(halves_film(1920, 800));
    const media::RECT destination{0, 93, 1280, 626};
    place(f, destination);
    pause(*f.graph);
    auto& screen = shell::Screen::instance();
    // Left half green, right half blue, the edge in the middle of the destination.
    for (int y : {100, 360, 620}) {
        for (int x : {5, 320, 630}) {
            std::uint32_t p = screen.pixel(x, y);
            EXPECT_GT(green(p), 200) << x << "," << y;
            EXPECT_LT(blue(p), 40) << x << "," << y;
        }
        for (int x : {650, 960, 1275}) {
            std::uint32_t p = screen.pixel(x, y);
            EXPECT_GT(blue(p), 200) << x << "," << y;
            EXPECT_LT(green(p), 40) << x << "," << y;
        }
    }
    // A source rectangle picks the right half only: blue everywhere.
    media::RECT right_half{960, 0, 1920, 800};
    // The null destination leaves the film where it was placed. Column 5, green until now, has to
    // turn blue, while row 92, just above the rectangle, keeps the marker.
    ASSERT_EQ(f.renderer->SetVideoPosition(&right_half, nullptr), S_OK);
    gfx::DeviceContext window_dc;
    ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
    EXPECT_GT(blue(screen.pixel(5, 360)), 200);
    EXPECT_GT(blue(screen.pixel(1275, 360)), 200);
    EXPECT_EQ(screen.pixel(5, 92), marker);
}

TEST_F(Renderer, TheOverlayIsKeyedOverTheFilmRectangle)
{
    FilmGraph f = build_film(avi_film());
    const media::RECT where{160, 0, 1120, 720};
    place(f, where);
    pause(*f.graph);
    // The frame without an overlay, taken while paused. Later repaints draw the same frame, so
    // wherever the overlay is transparent the screen must match this copy exactly.
    auto frame = screen_area(where);
    gfx::DeviceContext window_dc;

    // The overlay has the size of the film's rectangle, so its pixels map one to one and only
    // shift by 160 columns: overlay (105, 105) is screen (265, 105), and (300, 300) is (460, 300).
    Overlay overlay(960, 720);
    overlay.set(0, 0, 0xFF0000);      // overlay pixel (0, 0) is window pixel (160, 0)
    overlay.set(959, 719, 0x00FF00);  // and the last one is (1119, 719)
    for (int y = 100; y < 110; ++y) {
        for (int x = 100; x < 110; ++x) {
            overlay.set(x, y, 0xFFFFFF);
        }
    }
    // The key matches black exactly, with no tolerance. If near-black were keyed out too, dark
    // text outlines would get holes.
    overlay.set(300, 300, 0x010101);  // almost black is not transparent
    overlay.set(301, 300, 0x202020);  // the text outline colour
    ASSERT_EQ(f.renderer->SetAlphaBitmap(&overlay.params), S_OK);
    ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);

    auto& screen = shell::Screen::instance();
    EXPECT_EQ(screen.pixel(160, 0), 0xFFFF0000u);
    EXPECT_EQ(screen.pixel(1119, 719), 0xFF00FF00u);
    EXPECT_EQ(screen.pixel(265, 105), 0xFFFFFFFFu);
    EXPECT_EQ(screen.pixel(460, 300), 0xFF010101u);
    EXPECT_EQ(screen.pixel(461, 300), 0xFF202020u);
    EXPECT_EQ(screen.pixel(159, 0), marker);
    EXPECT_EQ(screen.pixel(1120, 719), marker);
    // Every pixel: the overlay's where it is not black, the frame's where it is.
    auto now = screen_area(where);
    std::size_t wrong = 0;
    // Both arrays are 960 x 720 and stored row by row, so one index names the same spot in the
    // overlay, the saved frame and the screen.
    for (std::size_t i = 0; i < now.size(); ++i) {
        std::uint32_t o = overlay.bitmap.pixels[i];
        wrong += now[i] != (o != 0 ? 0xFF000000u | o : frame[i]) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);

    // The overlay stays over the frames that follow.
    auto presented = f.renderer->frames_presented();
    run(*f.graph);
    // At least three more frames must be drawn, so the overlay is seen over frames newer than the
    // one it was first repainted on.
    ASSERT_TRUE(wait_for([&] { return f.renderer->frames_presented() > presented + 2; }));
    EXPECT_EQ(screen.pixel(160, 0), 0xFFFF0000u);
    EXPECT_EQ(screen.pixel(265, 105), 0xFFFFFFFFu);
    ASSERT_EQ(next_event(*f.graph), media::EC_COMPLETE);
    EXPECT_EQ(screen.pixel(160, 0), 0xFFFF0000u);
}

TEST_F(Renderer, TheOverlayIsCopiedWhenHandedOverAndRemovedWhenCleared)
{
    FilmGraph f = build_film(avi_film());
    const media::RECT where{160, 0, 1120, 720};
    place(f, where);
    pause(*f.graph);
    auto frame = screen_area(where);
    gfx::DeviceContext window_dc;
    auto& screen = shell::Screen::instance();

    Overlay overlay(960, 720);
    overlay.set(10, 10, 0xFFFFFF);
    ASSERT_EQ(f.renderer->SetAlphaBitmap(&overlay.params), S_OK);
    // The renderer must show the bitmap as it was at SetAlphaBitmap. Were it to read the caller's
    // pixels at repaint time, (20, 20) would turn up white at screen (180, 20).
    overlay.set(20, 20, 0xFFFFFF);  // drawn after the hand-over: not shown
    ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
    EXPECT_EQ(screen.pixel(170, 10), 0xFFFFFFFFu);
    EXPECT_NE(screen.pixel(180, 20), 0xFFFFFFFFu);

    // Cleared to black and handed over: nothing of it remains.
    overlay.fill(0);
    ASSERT_EQ(f.renderer->SetAlphaBitmap(&overlay.params), S_OK);
    ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
    EXPECT_EQ(screen_area(where), frame);

    // Disabled: likewise.
    overlay.set(10, 10, 0xFFFFFF);
    ASSERT_EQ(f.renderer->SetAlphaBitmap(&overlay.params), S_OK);
    // The disabling record carries only its flag. No device context or rectangle is needed here,
    // although a record that sets an overlay is refused without the device context flag.
    media::VMR9AlphaBitmap off;
    off.dwFlags = media::VMR9AlphaBitmap_Disable;
    ASSERT_EQ(f.renderer->SetAlphaBitmap(&off), S_OK);
    ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
    EXPECT_EQ(screen_area(where), frame);
}

TEST_F(Renderer, TheOverlayNeverReachesTheBars)
{
    FilmGraph f = build_film(halves_film(1920, 800));
    const media::RECT where{0, 93, 1280, 626};
    place(f, where);
    pause(*f.graph);
    Overlay overlay(1280, 720);  // taller than the film, and placed beyond it on every side
    overlay.fill(0xFFFFFF);
    // Half the film's size is added on each side: columns run from -640 to 1920 and rows from
    // about -173 to 892. The result must be cut to the film's rectangle, not just to the screen,
    // or the bars would turn white.
    overlay.params.rDest = media::NormalizedRect{-0.5f, -0.5f, 1.5f, 1.5f};
    ASSERT_EQ(f.renderer->SetAlphaBitmap(&overlay.params), S_OK);
    gfx::DeviceContext window_dc;
    ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
    EXPECT_TRUE(untouched_outside(where));
    auto inside = screen_area(where);
    EXPECT_TRUE(std::all_of(inside.begin(), inside.end(), [](std::uint32_t p) { return p == 0xFFFFFFFFu; }));
}

// How many window pixels of `where` show an overlay pixel inside `part`, the overlay of the
// given size stretched over the whole of `where` by nearest pixel.
std::uint64_t window_pixels_of(const media::RECT& where, int width, int height, const media::RECT& part)
{
    std::int64_t aw = where.right - where.left;
    std::int64_t ah = where.bottom - where.top;
    std::uint64_t columns = 0;
    std::uint64_t rows = 0;
    for (std::int64_t x = 0; x < aw; ++x) {
        // The division rounds down to pick the nearest-pixel source. Example: 720 overlay columns
        // over 960 give x * 3 / 4, so a part from 1 to 9 is shown by columns 2 to 11, ten of them.
        // Rows 2 to 13 of 540 over 720 are shown by rows 3 to 17, fifteen of them, making 150
        // pixels.
        std::int64_t sx = x * width / aw;
        columns += sx >= part.left && sx < part.right ? 1 : 0;
    }
    for (std::int64_t y = 0; y < ah; ++y) {
        std::int64_t sy = y * height / ah;
        rows += sy >= part.top && sy < part.bottom ? 1 : 0;
    }
    // Column and row are mapped independently, so the covered area is a plain rectangle and the
    // two counts can be multiplied.
    return columns * rows;
}

TEST_F(Renderer, AChangedPartOfTheOverlayIsCopiedAndPlacedAloneWithTheSamePixels)
{
    struct Case {
        const char* what;
        media::RECT where;
        int width, height;
        media::RECT before;   // white in the overlay handed over first
        media::RECT after;    // then grey, with the rest of `dirty` back to key
        media::RECT dirty;
        bool placed_first;    // repainted between the two hand-overs
        media::RECT expected;  // the part of the overlay copied again
    };
    const Case cases[] = {
        {"same size, text replaced inside the band", {0, 0, 1280, 720}, 1280, 720, {400, 590, 880, 640},
         {500, 600, 780, 630}, {400, 590, 880, 640}, true, {400, 590, 880, 640}},
        {"spans crossing the changed part are cut", {0, 0, 1280, 720}, 1280, 720, {100, 100, 1200, 300},
         {600, 150, 700, 250}, {590, 140, 710, 260}, true, {590, 140, 710, 260}},
        {"stretched 4/3 between bars", {160, 0, 1120, 720}, 720, 540, {11, 13, 301, 97}, {37, 41, 203, 89},
         {11, 13, 301, 97}, true, {11, 13, 301, 97}},
        {"odd edges of a stretched part", {160, 0, 1120, 720}, 720, 540, {0, 0, 720, 540}, {3, 5, 7, 11},
         {1, 2, 9, 13}, true, {1, 2, 9, 13}},
        {"a part reaching past the bitmap is clipped", {0, 0, 1280, 720}, 1280, 720, {1200, 700, 1280, 720},
         {1250, 710, 1280, 720}, {1100, 650, 1400, 800}, true, {1100, 650, 1280, 720}},
        {"handed over again before any repaint", {0, 0, 1280, 720}, 1280, 720, {400, 590, 880, 640},
         {500, 600, 780, 630}, {400, 590, 880, 640}, false, {400, 590, 880, 640}},
    };
    FilmGraph f = build_film(avi_film());
    pause(*f.graph);
    gfx::DeviceContext window_dc;
    // The core counts overlay pixels copied from the caller and pixels placed over the film. These
    // counters show how much work was done, which the screen alone cannot, since a full copy would
    // give the same picture.
    media::detail::RendererCore& core = f.renderer->core();
    // Clips the rectangle to the bitmap, as one case names a changed part that reaches past the
    // right and bottom edges.
    auto paint = [](Overlay& o, const media::RECT& r, std::uint32_t rgb) {
        for (int y = std::max(r.top, 0); y < std::min(r.bottom, o.bitmap.height); ++y) {
            for (int x = std::max(r.left, 0); x < std::min(r.right, o.bitmap.width); ++x) {
                o.set(x, y, rgb);
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell::Screen::instance().fill(marker);
        place(f, c.where);
        // A different overlay first, so that each case starts from a whole hand-over.
        Overlay reset(1, 1);
        ASSERT_EQ(f.renderer->SetAlphaBitmap(&reset.params), S_OK);
        Overlay overlay(c.width, c.height);
        paint(overlay, c.before, 0xFFFFFF);
        ASSERT_EQ(f.renderer->SetAlphaBitmap(&overlay.params), S_OK);
        // When the first hand-over is never repainted, the screen has no earlier placing to build
        // on. The changed part is then still copied alone, but the whole overlay has to be placed.
        if (c.placed_first) {
            ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
        }

        // The order matters: the changed part is cleared to the key first and the grey painted
        // second, since the grey lies inside it and would otherwise be erased.
        paint(overlay, c.dirty, 0);
        paint(overlay, c.after, 0x9F9F9F);
        const std::uint32_t corner = overlay.bitmap.pixels[0];
        // A deliberate change that the record does not announce. If more than the changed part
        // were copied, blue would appear at the film's corner and the comparison with the whole
        // hand-over would fail. The old value is kept so that it can be put back before that.
        overlay.set(0, 0, 0x0000FF);  // outside the part: must not be taken
        media::VMR9AlphaBitmap changed = overlay.params;
        changed.dwFlags |= media::VMR9AlphaBitmap_DirtyRect;
        changed.rDirty = c.dirty;
        // The counters keep growing from case to case, so each check uses the difference from the
        // values read here.
        auto copied = core.overlay_pixels_copied();
        auto placed = core.overlay_pixels_placed();
        ASSERT_EQ(f.renderer->SetAlphaBitmap(&changed), S_OK);
        ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
        auto width = static_cast<std::uint64_t>(c.expected.right - c.expected.left);
        auto height = static_cast<std::uint64_t>(c.expected.bottom - c.expected.top);
        // The count is for the clipped part. For the case reaching past the bitmap, 1100 to 1400
        // by 650 to 800 is cut to 180 x 70, which is 12600 pixels.
        EXPECT_EQ(core.overlay_pixels_copied() - copied, width * height);
        std::uint64_t whole = static_cast<std::uint64_t>(c.where.right - c.where.left) * (c.where.bottom - c.where.top);
        EXPECT_EQ(core.overlay_pixels_placed() - placed,
                  c.placed_first ? window_pixels_of(c.where, c.width, c.height, c.expected) : whole);
        auto partly = screen_area(c.where);

        // The same bitmap handed over whole gives the same screen.
        overlay.set(0, 0, corner);
        ASSERT_EQ(f.renderer->SetAlphaBitmap(&overlay.params), S_OK);
        ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
        // Still measured from before the partial hand-over, so the total is that part plus every
        // pixel of the full bitmap. A record without the changed-part flag is copied whole even
        // when the placing is the same.
        EXPECT_EQ(core.overlay_pixels_copied() - copied,
                  width * height + static_cast<std::uint64_t>(c.width) * static_cast<std::uint64_t>(c.height));
        EXPECT_TRUE(partly == screen_area(c.where));
    }
}

TEST_F(Renderer, AChangedPartIsTakenWholeWhenTheOverlayIsPlacedOtherwise)
{
    struct Case {
        const char* what;
        std::function<void(media::VMR9AlphaBitmap&)> change;
    };
    // Each change affects how pixels outside the changed part look or where they land, so what was
    // placed before cannot be reused and the whole source must be taken again.
    const Case cases[] = {
        {"another opacity", [](media::VMR9AlphaBitmap& p) { p.fAlpha = 0.5f; }},
        {"another place", [](media::VMR9AlphaBitmap& p) { p.rDest = media::NormalizedRect{0.0f, 0.0f, 0.5f, 0.5f}; }},
        {"another key", [](media::VMR9AlphaBitmap& p) { p.clrSrcKey = media::colorref(0, 0, 255); }},
        {"no key", [](media::VMR9AlphaBitmap& p) { p.dwFlags &= ~media::VMR9AlphaBitmap_SrcColorKey; }},
        {"another source size", [](media::VMR9AlphaBitmap& p) { p.rSrc = media::RECT{0, 0, 64, 36}; }},
    };
    FilmGraph f = build_film(avi_film());
    const media::RECT where{0, 0, 1280, 720};
    place(f, where);
    pause(*f.graph);
    gfx::DeviceContext window_dc;
    media::detail::RendererCore& core = f.renderer->core();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Overlay overlay(128, 72);
        overlay.set(100, 50, 0xFFFFFF);
        ASSERT_EQ(f.renderer->SetAlphaBitmap(&overlay.params), S_OK);
        ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
        // The overlay is still the key colour at this spot, so this is the bare film pixel. The
        // film stays paused, so only the overlay can change it later.
        const std::uint32_t before = shell::Screen::instance().pixel(22, 22);
        for (int y = 1; y < 5; ++y) {
            for (int x = 1; x < 5; ++x) {
                overlay.set(x, y, 0xFFFFFF);  // outside the part, yet taken with the whole
            }
        }
        media::VMR9AlphaBitmap changed = overlay.params;
        c.change(changed);
        changed.dwFlags |= media::VMR9AlphaBitmap_DirtyRect;
        // This part does not touch the white block at 1 to 5, so a copy limited to it would leave
        // the block off the screen.
        changed.rDirty = media::RECT{10, 10, 20, 20};
        auto copied = core.overlay_pixels_copied();
        ASSERT_EQ(f.renderer->SetAlphaBitmap(&changed), S_OK);
        // Follows the record after the change: 128 * 72 = 9216 pixels for most cases, and 64 * 36
        // = 2304 where the source is smaller.
        auto expected = static_cast<std::uint64_t>(changed.rSrc.right - changed.rSrc.left) *
                        static_cast<std::uint64_t>(changed.rSrc.bottom - changed.rSrc.top);
        EXPECT_EQ(core.overlay_pixels_copied() - copied, expected);
        ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
        // The block shows there however the overlay is scaled (by 5, 10 or 20).
        EXPECT_NE(shell::Screen::instance().pixel(22, 22), before);
    }
}

TEST_F(Renderer, AScaledOverlayAndPartialOpacity)
{
    FilmGraph f = build_film(halves_film(1920, 800));
    const media::RECT where{0, 93, 1280, 626};
    place(f, where);
    pause(*f.graph);
    auto frame = screen_area(where);
    // A 2 x 1 overlay over the right half of the picture: its left pixel red, its right one key.
    Overlay overlay(2, 1);
    overlay.set(0, 0, 0xFF0000);
    // The right half is 640 to 1280, so each of the two overlay pixels covers 320 columns: red
    // from 640 to 959 and the key from 960 on. The samples at 800, 1200 and 400 fall in the red
    // part, the keyed part and outside the overlay.
    overlay.params.rDest = media::NormalizedRect{0.5f, 0.0f, 1.0f, 1.0f};
    overlay.params.fAlpha = 0.5f;
    ASSERT_EQ(f.renderer->SetAlphaBitmap(&overlay.params), S_OK);
    gfx::DeviceContext window_dc;
    ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
    auto& screen = shell::Screen::instance();
    // The saved frame starts at row 93, so screen row 300 is its row 207.
    std::uint32_t under = frame[static_cast<std::size_t>(300 - 93) * 1280 + 800];
    std::uint32_t blended = screen.pixel(800, 300);  // over the blue half, in the red part
    EXPECT_NEAR(red(blended), (255 + red(under)) / 2, 2);
    EXPECT_NEAR(blue(blended), blue(under) / 2, 2);
    // Keyed pixels and those outside the overlay must be exactly the frame's. Half opacity applies
    // only where the overlay has a colour of its own.
    EXPECT_EQ(screen.pixel(1200, 300), frame[static_cast<std::size_t>(300 - 93) * 1280 + 1200]);
    EXPECT_EQ(screen.pixel(400, 300), frame[static_cast<std::size_t>(300 - 93) * 1280 + 400]);
}

TEST_F(Renderer, TheShadeKeyDimsTheFilmUnderItAndNeverTwice)
{
    // Left half green: the film under the box and beside it is the same colour.
    FilmGraph f = build_film(halves_film(1280, 720));
    const media::RECT where{0, 0, 1280, 720};
    place(f, where);
    pause(*f.graph);
    Overlay overlay(1280, 720);
    for (int y = 100; y < 120; ++y) {
        for (int x = 100; x < 200; ++x) {
            overlay.set(x, y, 0x000002);  // the box
        }
    }
    overlay.set(150, 110, 0xFFFFFF);  // a text pixel on it
    // The shade key is added to the source key: black stays transparent, 0x000002 darkens the film
    // instead of being drawn, and any other colour is drawn as it is.
    overlay.params.dwFlags |= media::VMR9AlphaBitmap_ShadeColorKey;
    overlay.params.clrShadeKey = media::colorref(0, 0, 2);
    overlay.params.fShade = 0.5f;
    ASSERT_EQ(f.renderer->SetAlphaBitmap(&overlay.params), S_OK);
    gfx::DeviceContext window_dc;
    auto& screen = shell::Screen::instance();
    auto green = [](std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); };
    // Compares a box pixel with the film at column 250 of the same row, which lies outside the box
    // but in the same green half. That works for any frame, so playback needs no saved picture. A
    // failed ASSERT_GT leaves only this lambda, not the test.
    auto expect_dimmed = [&](int x, int y, const char* when) {
        const std::uint32_t film = screen.pixel(250, y);  // beside the box
        ASSERT_GT(green(film), 200) << when;
        EXPECT_NEAR(green(screen.pixel(x, y)), green(film) / 2, 2) << when << " at " << x << "," << y;
        EXPECT_LE(red(screen.pixel(x, y)), red(film) / 2 + 2) << when;
    };
    // Repainted again and again from the same frame: dimmed once, not once per painting.
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
        expect_dimmed(100, 100, "repaint");
        expect_dimmed(199, 119, "repaint");
        EXPECT_EQ(screen.pixel(150, 110), 0xFFFFFFFFu);
    }
    // A changed part handed over keeps the shading.
    overlay.set(150, 110, 0x000002);
    media::VMR9AlphaBitmap changed = overlay.params;
    changed.dwFlags |= media::VMR9AlphaBitmap_DirtyRect;
    changed.rDirty = media::RECT{150, 110, 151, 111};
    ASSERT_EQ(f.renderer->SetAlphaBitmap(&changed), S_OK);
    ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
    expect_dimmed(150, 110, "changed part");
    // Frames that follow are dimmed afresh.
    const auto presented = f.renderer->frames_presented();
    run(*f.graph);
    ASSERT_TRUE(wait_for([&] { return f.renderer->frames_presented() > presented + 2; }));
    ASSERT_EQ(next_event(*f.graph), media::EC_COMPLETE);
    expect_dimmed(120, 105, "played");
}

TEST_F(Renderer, RepaintRestoresTheFilmAfterTheScreenWasDrawnOver)
{
    FilmGraph f = build_film(film_with_sound(640, 480));
    const media::RECT where{160, 0, 1120, 720};
    place(f, where);
    pause(*f.graph);
    auto picture = screen_area(where);
    // Repainting draws a frame that was already presented, so the count must not move. Waits
    // elsewhere rely on it rising for new frames only.
    auto presented = f.renderer->frames_presented();
    shell::Screen::instance().fill(0xFF000000u);  // the menu, say
    gfx::DeviceContext window_dc;
    ASSERT_EQ(f.renderer->RepaintVideo(test_window(), &window_dc), S_OK);
    EXPECT_EQ(screen_area(where), picture);
    // This pixel is left of the film's rectangle, so the repaint has to leave what was drawn over
    // it.
    EXPECT_EQ(shell::Screen::instance().pixel(100, 100), 0xFF000000u);
    EXPECT_EQ(f.renderer->frames_presented(), presented);
    EXPECT_EQ(f.renderer->RepaintVideo(test_window(), nullptr), E_POINTER);
}

TEST_F(Renderer, LetterboxModeKeepsThePictureShape)
{
    FilmGraph f = build_film(film_with_sound(640, 480));
    ASSERT_EQ(f.renderer->SetAspectRatioMode(media::VMR9ARMode_LetterBox), S_OK);
    const media::RECT destination{0, 0, 1280, 600};
    place(f, destination);
    pause(*f.graph);
    // 4 : 3 in 1280 x 600 is 800 x 600 in the middle, with black bars inside the destination.
    auto& screen = shell::Screen::instance();
    // 600 * 4 / 3 = 800 columns of picture leave (1280 - 800) / 2 = 240 on each side, so 239 is
    // the last column of the left bar and 1040 the first of the right.
    EXPECT_EQ(screen.pixel(0, 300), 0xFF000000u);
    EXPECT_EQ(screen.pixel(239, 300), 0xFF000000u);
    EXPECT_EQ(screen.pixel(1040, 300), 0xFF000000u);
    EXPECT_EQ(screen.pixel(1279, 599), 0xFF000000u);
    // The black bars count as drawn, since they replace the marker: the renderer fills the whole
    // destination, not just the picture's part of it.
    EXPECT_TRUE(untouched_outside(destination));
    std::size_t black_inside = 0;
    for (std::uint32_t p : screen_area(media::RECT{240, 0, 1040, 600})) {
        black_inside += p == 0xFF000000u ? 1 : 0;
    }
    // The picture itself may hold some black, so up to a tenth of its 480000 pixels is allowed. An
    // undrawn black picture would go far beyond that.
    EXPECT_LT(black_inside, 800u * 600u / 10);
}

TEST_F(Renderer, CallsOutOfOrderOrWithBadArgumentsFail)
{
    auto renderer = media::CreateVideoMixingRenderer();
    std::int32_t w = 0, h = 0;
    media::RECT r{0, 0, 10, 10};
    gfx::DeviceContext dc;
    // Before the windowless mode is chosen.
    EXPECT_EQ(renderer->GetMaxIdealVideoSize(&w, &h), VFW_E_WRONG_STATE);
    EXPECT_EQ(renderer->SetVideoClippingWindow(test_window()), VFW_E_WRONG_STATE);
    EXPECT_EQ(renderer->SetVideoPosition(&r, &r), VFW_E_WRONG_STATE);
    EXPECT_EQ(renderer->RepaintVideo(test_window(), &dc), VFW_E_WRONG_STATE);
    EXPECT_EQ(renderer->SetRenderingMode(media::VMR9Mode_Windowed), E_INVALIDARG);
    ASSERT_EQ(renderer->SetRenderingMode(media::VMR9Mode_Windowless), S_OK);

    EXPECT_EQ(renderer->GetMaxIdealVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // The mode is set but no film has been connected, so there is no native size to report, while
    // the largest size above is known without one.
    EXPECT_EQ(renderer->GetNativeVideoSize(&w, &h, nullptr, nullptr), VFW_E_NOT_CONNECTED);
    // A valid address that was never given a window procedure, unlike test_window(), so the
    // renderer has to refuse it as a window.
    static char not_a_window;
    EXPECT_EQ(renderer->SetVideoClippingWindow(reinterpret_cast<shell::Window*>(&not_a_window)), E_INVALIDARG);
    EXPECT_EQ(renderer->SetAspectRatioMode(static_cast<media::VMR9AspectRatioMode>(7)), E_INVALIDARG);
    media::RECT flat{10, 10, 10, 20};
    EXPECT_EQ(renderer->SetVideoPosition(&r, &flat), E_INVALIDARG);
    EXPECT_EQ(renderer->SetVideoPosition(nullptr, nullptr), E_POINTER);

    Overlay overlay(4, 4);
    EXPECT_EQ(renderer->SetAlphaBitmap(nullptr), E_POINTER);
    struct Case {
        const char* what;
        std::function<void(media::VMR9AlphaBitmap&)> spoil;
    };
    // Captured by reference in a case below, so it must outlive the table. It has no bitmap
    // selected.
    gfx::DeviceContext empty_dc;
    const Case cases[] = {
        {"no device context flag", [](auto& p) { p.dwFlags = media::VMR9AlphaBitmap_SrcColorKey; }},
        {"no device context", [](auto& p) { p.hdc = nullptr; }},
        {"nothing selected", [&](auto& p) { p.hdc = &empty_dc; }},
        {"a surface", [](auto& p) { p.pDDS = &p; }},
        {"source beyond the bitmap", [](auto& p) { p.rSrc = media::RECT{0, 0, 5, 4}; }},
        {"empty source", [](auto& p) { p.rSrc = media::RECT{2, 2, 2, 4}; }},
        {"empty destination", [](auto& p) { p.rDest = media::NormalizedRect{0.5f, 0.0f, 0.5f, 1.0f}; }},
        {"opacity above 1", [](auto& p) { p.fAlpha = 2.0f; }},
        {"negative opacity", [](auto& p) { p.fAlpha = -0.5f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils a fresh copy, so exactly one thing is wrong at a time and the original
        // record stays valid.
        media::VMR9AlphaBitmap params = overlay.params;
        c.spoil(params);
        EXPECT_EQ(renderer->SetAlphaBitmap(&params), E_INVALIDARG);
    }
    // The unspoiled record is accepted, which shows that each refusal came from its one change. It
    // also shows that an overlay can be handed over before any film is connected.
    EXPECT_EQ(renderer->SetAlphaBitmap(&overlay.params), S_OK);
}

} // namespace
} // namespace media_test
