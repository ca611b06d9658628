// The drawing layer's two hot paths: the main menu's redraw (stretched background, five item
// pictures, a new cached bitmap of the back buffer drawn on the screen, then presented) and
// one text laid out as outlines, outlined and filled on the overlay.
#include "platform/gfx/gdiplus.h"
#include "platform/shell/scaled_drawing.h"
#include "platform/shell/screen.h"
#include "platform/shell/window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace gfx;

namespace {

// The menu's pictures, made once per run by the ffmpeg command in a folder of their own.
class MenuPictures {
public:
    // The process id in the folder's name keeps two runs at the same time apart. Both fields are
    // initialised before this body runs, so `make` can already use them.
    MenuPictures() : folder_(fs::temp_directory_path() / ("quillmarden-bench-gfx-" + std::to_string(::getpid())))
    {
        fs::create_directories(folder_);
        make("background.jpg", "testsrc2=size=1280x720", "");
        make("background_large.jpg", "testsrc2=size=1920x1080", "");
        for (const char* name : {"new_b.bmp", "continue_b.bmp", "fullscreen_b.bmp", "volume_b.bmp", "exit_b.bmp"}) {
            make(name, "testsrc=size=300x80", "-pix_fmt bgr24");
        }
    }
    // Runs at normal exit, since the one instance is a static. The error code overload is used so
    // that a folder that can't be removed does not throw out of a destructor.
    ~MenuPictures()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::wstring path(const std::string& name) const { return (folder_ / name).wstring(); }
    bool ok() const { return ok_; }

private:
    // Writes one frame of an ffmpeg test source to `name`; `options` goes before the output file,
    // where ffmpeg takes it as an output option. After the first failure the && skips every later
    // command, and `ok_` stays false.
    void make(const std::string& name, const std::string& source, const std::string& options)
    {
        std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i " + source + " -frames:v 1 " + options +
                              " '" + (folder_ / name).string() + "'";
        ok_ = ok_ && std::system(command.c_str()) == 0;
    }

    fs::path folder_;
    bool ok_ = true;
};

// Built on the first call, so a run filtered down to the text or overlay cases never starts
// ffmpeg.
const MenuPictures& pictures()
{
    static MenuPictures instance;
    return instance;
}

shell::LRESULT window_procedure(shell::Window* window, std::uint32_t message, shell::WPARAM wparam, shell::LPARAM lparam)
{
    return shell::DefWindowProc(window, message, wparam, lparam);
}

// A visible window, so that presenting really uploads and shows the frame; null when there is
// no display at all.
shell::Window* bench_window()
{
    // The lambda runs once and its result is kept, a null one too: a window that could not be made
    // is not tried again by later cases.
    static shell::Window* window = [] {
        // The last argument 0 leaves a driver chosen in the environment as it is. This has to come
        // before the window calls, so that the value is there when SDL starts its video.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        shell::RegisterClassEx(shell::WindowClass{"Quillmarden bench", window_procedure, nullptr});
        shell::Window* made = shell::CreateWindowEx(0, "Quillmarden bench", "bench", shell::WS_POPUP, 0, 0,
                                                    shell::screen_width, shell::screen_height);
        if (made != nullptr) {
            shell::ShowWindow(made, shell::SW_SHOW);
        }
        return made;
    }();
    return window;
}

// Pictures, surfaces and the window are all set up before the loop, so loading and decoding files
// stays out of the measured time.
void menu_redraw(benchmark::State& state, const char* background_name)
{
    if (!pictures().ok()) {
        state.SkipWithError("the ffmpeg command could not make the menu pictures");
        return;
    }
    const bool present = state.range(0) != 0;
    // With argument 0 the && stops before the window is asked for, so a missing window skips just
    // the presenting case.
    if (present && bench_window() == nullptr) {
        state.SkipWithError("no window to present in");
        return;
    }
    Image background(pictures().path(background_name).c_str());
    std::unique_ptr<Image> items[5];
    const char* names[5] = {"new_b.bmp", "continue_b.bmp", "fullscreen_b.bmp", "volume_b.bmp", "exit_b.bmp"};
    // Runs parallel to `names`: "continue" at 100 is drawn above "new" at 200. The two arrays must
    // keep the same order.
    const int ys[5] = {200, 100, 300, 400, 500};
    for (int i = 0; i < 5; ++i) {
        items[i] = std::make_unique<Image>(pictures().path(names[i]).c_str());
    }
    Bitmap back_buffer(shell::screen_width, shell::screen_height, PixelFormat32bppARGB);
    Graphics bmp(&back_buffer);
    Graphics scr(bench_window());
    std::unique_ptr<CachedBitmap> cached;

    for (auto _ : state) {
        Status status = bmp.DrawImage(&background, 0, 0, shell::screen_width, shell::screen_height);
        for (int i = 0; i < 5; ++i) {
            // Ok is zero, so the OR of the results equals Ok only if each call succeeded. A mixed
            // value is no meaningful error code and is only compared with Ok.
            status = static_cast<Status>(status | bmp.DrawImage(items[i].get(), 490, ys[i]));
        }
        // Frees the old bitmap before the next is built; the assignment alone would build the new
        // one first and hold both for a moment.
        cached.reset();
        cached = std::make_unique<CachedBitmap>(&back_buffer, &scr);
        status = static_cast<Status>(status | scr.DrawCachedBitmap(cached.get(), 0, 0));
        if (present) {
            shell::PresentScreen();
        }
        if (status != Ok) {
            state.SkipWithError("a drawing call failed");
            break;
        }
    }
}

// Background at the screen's size: the usual menu.
void BM_MenuRedraw(benchmark::State& state) { menu_redraw(state, "background.jpg"); }
// The argument arrives as state.range(0): 0 stops after drawing on the screen, 1 also presents it.
BENCHMARK(BM_MenuRedraw)->ArgName("present")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A background that really has to be scaled (1920 x 1080 into 1280 x 720).
void BM_MenuRedrawScaledBackground(benchmark::State& state) { menu_redraw(state, "background_large.jpg"); }
BENCHMARK(BM_MenuRedrawScaledBackground)->ArgName("present")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One path object serves all passes, so what is timed is the layout, the two drawing calls and the
// reset. The overlay is not cleared between passes.
void text_layout_and_fill(benchmark::State& state, const wchar_t* text)
{
    FontFamily family(L"Times New Roman");
    StringFormat format(0, LANG_NEUTRAL);
    Pen outline(Color(32, 32, 32), 3.0f);
    SolidBrush filler(Color(255, 255, 255));
    Bitmap overlay(shell::screen_width, shell::screen_height, PixelFormat32bppARGB);
    Graphics g(&overlay);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    GraphicsPath text_path(FillModeAlternate);

    for (auto _ : state) {
        Status status = text_path.AddString(text, -1, &family, FontStyleBold, 24.0f, PointF(22.0f, 600.0f), &format);
        // The outline goes first: its 3 unit pen is centred on the glyph's edge, and the fill then
        // covers the inner half, leaving about 1.5 units showing outside.
        status = static_cast<Status>(status | g.DrawPath(&outline, &text_path));
        status = static_cast<Status>(status | g.FillPath(&filler, &text_path));
        // AddString appends to the path, so without this each pass would draw one more copy of the
        // text than the last.
        status = static_cast<Status>(status | text_path.Reset());
        if (status != Ok) {
            state.SkipWithError("a text call failed");
            break;
        }
    }
}
void BM_TextLayoutAndFill(benchmark::State& state)
{
    text_layout_and_fill(state, L"Forty characters of a subtitle, at last.");  // 40 characters
}
BENCHMARK(BM_TextLayoutAndFill)->Unit(benchmark::kMicrosecond);

// The same through the shaper: subtitles in scripts that need it.
void BM_ShapedTextLayoutAndFill(benchmark::State& state)
{
    // Argument 0 picks Japanese, 1 Arabic, 2 Hindi. The argument indexes the array unchecked, so a
    // new Arg needs a text here.
    const wchar_t* texts[] = {L"日本語のテキストを四十文字まで書いた字幕です", L"مرحبا بالعالم، هذه ترجمة من أربعين حرفا",
                              L"नमस्ते क्षत्रिय, यह चालीस अक्षरों का उपशीर्षक है"};
    text_layout_and_fill(state, texts[state.range(0)]);
}
BENCHMARK(BM_ShapedTextLayoutAndFill)->ArgName("script")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A subtitle's kept steps drawn over the film at a 3840 x 2160 window's scale, into the band of
// rows that holds it, as each present of a film frame in such a window does.
void BM_OverlayStepsAtScale(benchmark::State& state)
{
    FontFamily family(L"Times New Roman");
    StringFormat format(0, LANG_NEUTRAL);
    Pen outline(Color(32, 32, 32), 3.0f);
    SolidBrush filler(Color(255, 255, 255));
    Bitmap overlay(shell::screen_width, shell::screen_height, PixelFormat32bppARGB);
    Graphics g(&overlay);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.Clear(Color(0, 0, 0));
    GraphicsPath text_path(FillModeAlternate);
    text_path.AddString(L"Forty characters of a subtitle, at last.", -1, &family, FontStyleBold, 24.0f, PointF(22.0f, 600.0f), &format);
    g.DrawPath(&outline, &text_path);
    g.FillPath(&filler, &text_path);
    WindowsBitmap* handed = nullptr;
    // The text is drawn once, above; the loop replays `drawing`. When it is null there is nothing
    // to replay and the case is skipped.
    if (overlay.GetHBITMAP(Color(0, 0, 0), &handed) != Ok || handed->drawing == nullptr) {
        state.SkipWithError("no steps were kept");
        return;
    }
    // Three times 1280 x 720 is 3840 x 2160. The band holds its rows 1620 to 2159, which are
    // overlay rows 540 to 719, so the text placed at 600 (1800 when scaled) falls inside it.
    const int width = 3 * shell::screen_width;
    const int rows = 540;
    std::vector<std::uint32_t> band_pixels(static_cast<std::size_t>(width) * rows, 0xFFE62828u);
    shell::PresentTarget band;
    band.pixels = band_pixels.data();
    band.stride = width;
    band.width = width;
    band.height = 3 * shell::screen_height;
    band.top = 1620;
    band.rows = rows;
    // Counted in pixels, not bytes, like `stride`: 3840 * 540 = 2,073,600.
    band.writable = band_pixels.size();
    band.placed_width = width;
    band.placed_height = band.height;
    shell::ScaledDrawing::Placement placement;
    placement.scale_x = placement.scale_y = 3.0;
    // The clip spans the full scaled height, not just the band's rows.
    placement.clip = shell::ScreenArea{0, 0, width, band.height};
    for (auto _ : state) {
        handed->drawing->draw(band, placement);
        benchmark::DoNotOptimize(band_pixels.data());
    }
    // Released only after the loop, because each pass draws through `handed->drawing`.
    DeleteObject(handed);
}
BENCHMARK(BM_OverlayStepsAtScale)->Unit(benchmark::kMicrosecond);

// The overlay hand-over: the 1280 x 720 overlay converted onto its background (black, as the
// scenes use it, or another colour) and released, as each change of the overlay does.
void BM_OverlayHandOver(benchmark::State& state)
{
    Bitmap overlay(shell::screen_width, shell::screen_height, PixelFormat32bppARGB);
    Graphics g(&overlay);
    // Half-transparent, so these pixels depend on the background: by ordinary alpha blending, red
    // 200 at alpha 128 over black gives about 100.
    SolidBrush half(Color(128, 200, 100, 50));
    g.FillRectangle(&half, 100, 100, 600, 300);
    const Color background = state.range(0) == 0 ? Color(0, 0, 0) : Color(0, 0, 255);
    for (auto _ : state) {
        WindowsBitmap* handed = nullptr;
        // The || deletes the bitmap only when the hand-over succeeded, and puts the release inside
        // the measured time.
        if (overlay.GetHBITMAP(background, &handed) != Ok || !DeleteObject(handed)) {
            state.SkipWithError("the hand-over failed");
            break;
        }
    }
}
BENCHMARK(BM_OverlayHandOver)->ArgName("coloured")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The dialogue's redraw on a highlight change: the overlay cleared, eight options laid out once
// outlined and filled again (one of them white), and handed over.
void BM_DialogueOptionsRedraw(benchmark::State& state)
{
    FontFamily family(L"Times New Roman");
    StringFormat format(0, LANG_NEUTRAL);
    Pen outline(Color(32, 32, 32), 3.0f);
    SolidBrush white(Color(255, 255, 255));
    SolidBrush grey(Color(159, 159, 159));
    Bitmap overlay(shell::screen_width, shell::screen_height, PixelFormat32bppARGB);
    Graphics g(&overlay);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    const wchar_t* texts[8] = {L"I will tell you everything I know", L"Not now", L"Who sent you here?",
                               L"Leave me alone", L"What is in the box?", L"Perhaps tomorrow",
                               L"I have never seen that man", L"Goodbye"};
    std::unique_ptr<GraphicsPath> options[8];
    for (int i = 0; i < 8; ++i) {
        options[i] = std::make_unique<GraphicsPath>(FillModeAlternate);
        // Options stack upwards, 32 apart: the first at 695 - 32 = 663, the eighth at 695 - 256 =
        // 439.
        options[i]->AddString(texts[i], -1, &family, FontStyleBold, 24.0f,
                              PointF(22.0f, static_cast<float>(695 - 32 * (i + 1))), &format);
    }
    int lit = 0;
    for (auto _ : state) {
        // Runs 1 to 8 and then 0. Value 1 lights the first option, 8 the last, and 0 matches none,
        // so every ninth pass draws all of them grey.
        lit = (lit + 1) % 9;
        Status status = g.Clear(Color(0, 0, 0));
        for (int i = 0; i < 8; ++i) {
            status = static_cast<Status>(status | g.DrawPath(&outline, options[i].get()));
            status = static_cast<Status>(status | g.FillPath(i + 1 == lit ? &white : &grey, options[i].get()));
        }
        WindowsBitmap* handed = nullptr;
        status = static_cast<Status>(status | overlay.GetHBITMAP(Color(0, 0, 0), &handed));
        if (status != Ok || !DeleteObject(handed)) {
            state.SkipWithError("a drawing call failed");
            break;
        }
    }
}
BENCHMARK(BM_DialogueOptionsRedraw)->Unit(benchmark::kMicrosecond);

// The dialogue's hover test: one point against one option's outlines.
void BM_TextPathIsVisible(benchmark::State& state)
{
    FontFamily family(L"Times New Roman");
    GraphicsPath option;
    option.AddString(L"I will take the left road", -1, &family, FontStyleBold, 24.0f, PointF(22.0f, 663.0f), nullptr);
    float x = 22.0f;
    for (auto _ : state) {
        // The height is 12 below the text's top at 663, within its 24 unit size. DoNotOptimize
        // keeps the otherwise unused result from being dropped.
        benchmark::DoNotOptimize(option.IsVisible(x, 675.0f));
        // Sweeps the point from 22 to 301 in steps of 1 and starts over, so the timing averages
        // many places along the text and not one lucky spot.
        x = x > 300.0f ? 22.0f : x + 1.0f;
    }
}
BENCHMARK(BM_TextPathIsVisible)->Unit(benchmark::kMicrosecond);

} // namespace

// Expands to the program's main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
