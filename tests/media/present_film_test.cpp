// A film shown in a real window straight from its decoded picture, at the screen's size and
// stretched: the window shows the film and its overlay, and the screen, which gets the film
// only when its pixels are asked for, then holds what it would have held had it been drawn there.
#include "media_support.h"
#include "shell/window_fixture.h"

#include "platform/gfx/device_context.h"
#include "platform/shell/scaled_drawing.h"
#include "platform/shell/screen.h"
#include "platform/shell/window_memory.h"

#include <map>
#include <utility>

namespace media_test {
namespace {

constexpr media::RECT whole{0, 0, shell::screen_width, shell::screen_height};
constexpr std::uint32_t white = 0xFFFFFFFFu;
constexpr std::uint32_t line_red = 0xFFFF0000u;
// The overlay's white block, in screen pixels (the overlay covers the screen one to one).
constexpr media::RECT block{400, 600, 880, 640};

std::vector<std::uint32_t> presented(int& width, int& height)
{
    std::vector<std::uint32_t> pixels;
    EXPECT_TRUE(shell::read_presented_pixels_for_testing(pixels, width, height));
    return pixels;
}

// The first frame of a film of this size, drawn over the whole screen when no window shows
// it: what the screen must hold.
std::vector<std::uint32_t> reference_frame(int width, int height)
{
    static std::map<std::pair<int, int>, std::vector<std::uint32_t>> frames;
    auto& frame = frames[{width, height}];
    if (frame.empty()) {
        FilmGraph f = build_film(film_without_sound(width, height), false);
        place(f, whole);
        pause(*f.graph);
        frame = screen_area(whole);
    }
    return frame;
}

class FilmPresenting : public shell_test::WindowTest {
protected:
    void SetUp() override
    {
        // Before the window: they draw for the media tests' stand-in.
        reference_frame(1280, 720);
        reference_frame(640, 360);
        shell_test::WindowTest::SetUp();
        drain_messages();
        shell::Screen::instance().fill(0xFF123456u);
        overlay_.width = shell::screen_width;
        overlay_.height = shell::screen_height;
        overlay_.pixels.assign(static_cast<std::size_t>(shell::screen_width) * shell::screen_height, 0);
        for (int y = block.top; y < block.bottom; ++y) {
            std::fill_n(&overlay_.pixels[static_cast<std::size_t>(y) * shell::screen_width + block.left],
                        block.right - block.left, 0xFFFFFFu);
        }
        overlay_dc_.memory = true;
        overlay_dc_.selected = &overlay_;
    }

    void resize_client(int width, int height)
    {
        shell::SetWindowLong(window, shell::GWL_STYLE, shell::WS_POPUP);
        ASSERT_TRUE(shell::SetWindowPos(window, shell::HWND_TOP, 8, 8, width, height, shell::SWP_SHOWWINDOW));
        settle();
        shell::PresentScreen();  // the new size shown once, before the film
    }

    // The film graph as a scene builds it, drawing for the real window, paused on its first
    // frame with the subtitle's overlay over it, and presented.
    FilmGraph show_first_frame(int film_width = 1280, int film_height = 720)
    {
        FilmGraph f;
        f.graph = media::CreateFilterGraph();
        f.builder = media::CreateCaptureGraphBuilder();
        f.renderer = media::CreateVideoMixingRenderer();
        EXPECT_EQ(f.builder->SetFiltergraph(f.graph), S_OK);
        EXPECT_EQ(f.graph->AddFilter(f.renderer, L"Video Mixing Renderer 9"), S_OK);
        EXPECT_EQ(f.renderer->SetRenderingMode(media::VMR9Mode_Windowless), S_OK);
        EXPECT_EQ(f.renderer->SetVideoClippingWindow(window), S_OK);
        EXPECT_EQ(f.graph->AddSourceFilter(film_without_sound(film_width, film_height).wstring(), L"Source1", &f.source), S_OK);
        EXPECT_EQ(f.builder->RenderStream(nullptr, nullptr, f.source.get(), nullptr, f.renderer.get()), S_OK);
        media::RECT source{0, 0, film_width, film_height};
        EXPECT_EQ(f.renderer->SetVideoPosition(&source, &whole), S_OK);
        media::VMR9AlphaBitmap params;
        params.dwFlags = media::VMR9AlphaBitmap_hDC | media::VMR9AlphaBitmap_SrcColorKey;
        params.hdc = &overlay_dc_;
        params.rSrc = whole;
        params.rDest = media::NormalizedRect{0.0f, 0.0f, 1.0f, 1.0f};
        params.fAlpha = 1.0f;
        params.clrSrcKey = media::colorref(0, 0, 0);
        EXPECT_EQ(f.renderer->SetAlphaBitmap(&params), S_OK);
        pause(*f.graph);  // presents
        EXPECT_EQ(f.renderer->frames_presented(), 1u);
        return f;
    }

    gfx::WindowsBitmap overlay_;
    gfx::DeviceContext overlay_dc_;
};

std::size_t differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        count += (a[i] | 0xFF000000u) != (b[i] | 0xFF000000u) ? 1 : 0;
    }
    return count + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST_F(FilmPresenting, TheScreenHoldsTheFilmWhenReadAfterTheWindowShowedItFromItsSource)
{
    struct Case {
        const char* name;
        int width;
        int height;
        // Where screen pixel (x, y) lands in the window: x * scale + left, y * scale + top.
        double scale;
        int left;
        int top;
        // A film of another size is scaled to the screen; the rows under the overlay then come
        // from the scaler of the whole frame.
        int film_width = 1280;
        int film_height = 720;
    };
    const Case cases[] = {
        {"the screen's size", 1280, 720, 1.0, 0, 0},
        {"stretched to 1920 x 1080", 1920, 1080, 1.5, 0, 0},
        {"stretched between bars", 1024, 768, 0.8, 0, 96},
        {"a 640 x 360 film at the screen's size", 1280, 720, 1.0, 0, 0, 640, 360},
        {"a 640 x 360 film stretched to 1920 x 1080", 1920, 1080, 1.5, 0, 0, 640, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> expected = reference_frame(c.film_width, c.film_height);
        for (int y = block.top; y < block.bottom; ++y) {
            std::fill_n(&expected[static_cast<std::size_t>(y) * shell::screen_width + block.left], block.right - block.left, white);
        }
        resize_client(c.width, c.height);
        shell::Screen& screen = shell::Screen::instance();
        screen.fill(0xFF123456u);
        shell::PresentScreen();
        FilmGraph f = show_first_frame(c.film_width, c.film_height);
        const std::uint64_t settled = screen.settled_count();
        int width = 0;
        int height = 0;
        const std::vector<std::uint32_t> shown = presented(width, height);
        ASSERT_EQ(width, c.width);
        ASSERT_EQ(height, c.height);
        // The window has the film and the overlay; the screen has not been given the film yet.
        EXPECT_EQ(screen.settled_count(), settled);
        auto at = [&](int x, int y) {
            const int wx = c.left + static_cast<int>(x * c.scale);
            const int wy = c.top + static_cast<int>(y * c.scale);
            return shown[static_cast<std::size_t>(wy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(wx)] | 0xFF000000u;
        };
        EXPECT_EQ(at(640, 620), white);
        EXPECT_EQ(at(401, 601), white);
        // The film around the overlay: each window pixel near the frame's pixel under it, as a
        // bilinear stretch blurs only edges (a wrong, shifted or black picture is far off).
        double off = 0;
        int samples = 0;
        for (int wy = c.top; wy < c.top + static_cast<int>(shell::screen_height * c.scale); wy += 7) {
            for (int wx = c.left; wx < c.left + static_cast<int>(shell::screen_width * c.scale); wx += 7) {
                const int x = static_cast<int>((wx - c.left) / c.scale);
                const int y = static_cast<int>((wy - c.top) / c.scale);
                if (x >= block.left - 4 && x < block.right + 4 && y >= block.top - 4 && y < block.bottom + 4) {
                    continue;
                }
                const std::uint32_t want = expected[static_cast<std::size_t>(y) * shell::screen_width + static_cast<std::size_t>(x)];
                const std::uint32_t got = shown[static_cast<std::size_t>(wy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(wx)];
                off += std::abs(red(got) - red(want)) + std::abs(green(got) - green(want)) + std::abs(blue(got) - blue(want));
                samples += 3;
            }
        }
        EXPECT_LT(off / samples, 6.0);
        if (c.scale == 1.0) {
            // At the screen's size the window's conversion is the screen's own, pixel for pixel.
            std::vector<std::uint32_t> window_pixels(shown.begin(), shown.end());
            EXPECT_EQ(differences(window_pixels, expected), 0u);
        }
        // Read now, the screen holds the film and the overlay, every pixel as if drawn there.
        EXPECT_EQ(differences(screen_area(whole), expected), 0u);
        EXPECT_EQ(screen.settled_count(), settled + 1);
    }
}

// Window memory of a few rows is drawn band by band: the film comes from its source in every
// band (the screen is not asked for it) and the window ends up as one band holding it all shows.
TEST_F(FilmPresenting, AFilmPutInBandsShowsWhatOneBandShows)
{
    struct Case {
        const char* name;
        int width;
        int height;
        int film_width;
        int film_height;
    };
    const Case cases[] = {
        {"stretched to 1920 x 1080", 1920, 1080, 1280, 720},
        {"stretched between bars", 1024, 768, 1280, 720},
        {"a 640 x 360 film stretched to 1920 x 1080", 1920, 1080, 640, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resize_client(c.width, c.height);
        std::vector<std::uint32_t> shots[2];
        for (int band_rows : {0, 37}) {
            shell::set_surface_band_rows_for_testing(band_rows);
            shell::Screen& screen = shell::Screen::instance();
            screen.fill(0xFF123456u);
            shell::PresentScreen();
            const std::uint64_t settled = screen.settled_count();
            FilmGraph f = show_first_frame(c.film_width, c.film_height);
            EXPECT_EQ(screen.settled_count(), settled);
            int width = 0;
            int height = 0;
            shots[band_rows == 0 ? 0 : 1] = presented(width, height);
            f.graph->Stop();
        }
        shell::set_surface_band_rows_for_testing(0);
        EXPECT_EQ(differences(shots[0], shots[1]), 0u);
    }
}

// What is drawn over a film the screen lacks goes over the film, not under it; and a renderer
// that goes on the window thread leaves its last frame in the screen.
TEST_F(FilmPresenting, DrawingOverADeferredFilmAndARendererThatGoesKeepTheScreenWhole)
{
    const std::vector<std::uint32_t> frame = reference_frame(1280, 720);
    resize_client(1920, 1080);
    shell::Screen& screen = shell::Screen::instance();
    {
        FilmGraph f = show_first_frame();
        const media::RECT line{100, 100, 300, 110};
        for (int y = line.top; y < line.bottom; ++y) {
            std::fill_n(screen.pixels() + y * shell::screen_width + line.left, line.right - line.left, line_red);
        }
        screen.mark_changed(shell::ScreenArea{line.left, line.top, line.right, line.bottom});
        shell::PresentScreen();
        int width = 0;
        int height = 0;
        const std::vector<std::uint32_t> shown = presented(width, height);
        EXPECT_EQ(shown[static_cast<std::size_t>(157) * 1920 + 300] | 0xFF000000u, line_red);  // screen (200, 105)
        EXPECT_EQ(screen.pixel(200, 105), line_red);
        EXPECT_EQ(screen.pixel(200, 120), frame[static_cast<std::size_t>(120) * shell::screen_width + 200]);
        // Shown again from its source over a screen painted since, then the graph released
        // while the screen lacks the frame.
        screen.fill(0xFF123456u);
        gfx::DeviceContext window_dc;
        ASSERT_EQ(f.renderer->RepaintVideo(window, &window_dc), S_OK);
        shell::PresentScreen();
        f.graph->Stop();
    }
    for (auto [x, y] : {std::pair{640, 360}, std::pair{10, 10}, std::pair{1270, 710}}) {
        EXPECT_EQ(screen.pixel(x, y), frame[static_cast<std::size_t>(y) * shell::screen_width + static_cast<std::size_t>(x)])
            << x << "," << y;
    }
}

// Stands for the overlay's vector steps: fills where the block lands at the placement given,
// in green, so the window shows whether the steps or the screen's pixels were taken there.
class BlockSteps final : public shell::ScaledDrawing {
public:
    explicit BlockSteps(bool kept_all) : kept_all_(kept_all) {}
    bool complete() const override { return kept_all_; }
    void draw(const shell::PresentTarget& band, const Placement& placement) const override
    {
        ++draws;
        last = placement;
        const shell::ScreenArea lands{static_cast<int>(placement.origin_x + block.left * placement.scale_x),
                                      static_cast<int>(placement.origin_y + block.top * placement.scale_y),
                                      static_cast<int>(placement.origin_x + block.right * placement.scale_x),
                                      static_cast<int>(placement.origin_y + block.bottom * placement.scale_y)};
        const shell::ScreenArea a =
            shell::common(shell::common(lands, placement.clip), shell::ScreenArea{0, band.top, band.width, band.top + band.rows});
        for (int y = a.top; y < a.bottom; ++y) {
            std::fill(band.pixels + static_cast<std::ptrdiff_t>(y - band.top) * band.stride + a.left,
                      band.pixels + static_cast<std::ptrdiff_t>(y - band.top) * band.stride + a.right, green);
        }
    }
    static constexpr std::uint32_t green = 0xFF00FF00u;
    mutable int draws = 0;
    mutable Placement last;

private:
    bool kept_all_;
};

// A window larger than the screen gets the overlay drawn at its own scale from the steps it was
// drawn with, straight into the window; at the screen's size or below, or with steps that do
// not stand for the pixels, the window takes the overlay's pixels from the screen as before.
// The screen keeps the overlay's own pixels either way.
TEST_F(FilmPresenting, ALargerWindowGetsTheOverlayDrawnAtItsScaleFromItsSteps)
{
    struct Case {
        const char* name;
        int width;
        int height;
        double scale;
        int left;
        int top;
        bool kept_all;
        bool drawn;
    };
    const Case cases[] = {
        {"the screen's size", 1280, 720, 1.0, 0, 0, true, false},
        {"smaller, between bars", 1024, 768, 0.8, 0, 96, true, false},
        {"stretched to 1920 x 1080", 1920, 1080, 1.5, 0, 0, true, true},
        {"stretched between bars", 2560, 1600, 2.0, 0, 80, true, true},
        {"stretched, with steps that were not all kept", 1920, 1080, 1.5, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto steps = std::make_shared<BlockSteps>(c.kept_all);
        overlay_.drawing = steps;
        resize_client(c.width, c.height);
        shell::Screen& screen = shell::Screen::instance();
        screen.fill(0xFF123456u);
        shell::PresentScreen();
        FilmGraph f = show_first_frame();
        int width = 0;
        int height = 0;
        const std::vector<std::uint32_t> shown = presented(width, height);
        ASSERT_EQ(width, c.width);
        auto at = [&](int x, int y) {
            const int wx = c.left + static_cast<int>(x * c.scale);
            const int wy = c.top + static_cast<int>(y * c.scale);
            return shown[static_cast<std::size_t>(wy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(wx)] | 0xFF000000u;
        };
        EXPECT_EQ(steps->draws > 0, c.drawn);
        EXPECT_EQ(at(640, 620), c.drawn ? BlockSteps::green : white);
        EXPECT_EQ(at(401, 601), c.drawn ? BlockSteps::green : white);
        if (c.drawn) {
            EXPECT_DOUBLE_EQ(steps->last.scale_x, c.scale);
            EXPECT_DOUBLE_EQ(steps->last.scale_y, c.scale);
            EXPECT_DOUBLE_EQ(steps->last.origin_x, c.left);
            EXPECT_DOUBLE_EQ(steps->last.origin_y, c.top);
            EXPECT_EQ(steps->last.clip, (shell::ScreenArea{c.left, c.top, c.left + width, c.top + static_cast<int>(720 * c.scale)}));
        }
        // Off the block the film shows, not the steps' colour nor the screen's fill.
        EXPECT_NE(at(640, 560), BlockSteps::green);
        EXPECT_NE(at(640, 560), 0xFF123456u);
        EXPECT_EQ(screen.pixel(640, 620), white);
        f.graph->Stop();
    }
    overlay_.drawing.reset();
}

} // namespace
} // namespace media_test
