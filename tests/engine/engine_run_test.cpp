// The engine run as a whole on its real window procedure and event loop: start-up, the
// menu's new game, scenes one after another, the end of the story and the quit code.
#include "diagnostics/log.h"
#include "engine/engine.h"
#include "engine/engine_context.h"
#include "menu/bmp_file.h"
#include "platform/shell/cursor.h"
#include "platform/shell/input.h"
#include "platform/shell/screen.h"
#include "platform/shell/system.h"
#include "platform/shell/window.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace testing_support;

namespace {

constexpr int new_game_x = 640;
constexpr int new_game_y = 235;

std::string scene(const std::string& name, const std::string& type, const std::string& source,
                  const std::string& subtitles, const std::string& next)
{
    return "<SCENE name=\"" + name + "\"><TYPE>" + type + "</TYPE><SOURCE>" + source + "</SOURCE><SUBTITLES>" +
           subtitles + "</SUBTITLES>" + next + "</SCENE>";
}

const std::string to_end = "<NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>end</NEXTSCENE></DEFAULT></NEXT>";
const std::string save = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>start</SCENE>"
                         "<STATE><NAME>s</NAME><VALUE>0</VALUE></STATE></SAVE>";

// A story folder with a menu whose new-game button can be clicked; the engine runs inside it.
struct EngineStory {
    explicit EngineStory(const std::string& script) : folder(true)
    {
        (void)engine_headless;
        shell::clear_message_queue();
        if (!script.empty()) {
            folder.write("script.xml", script);
        }
        folder.write("newgame.xml", save);
        folder.write("savegame.xml", save);
        folder.write("pictures/menu/new_b.bmp", menu_test::solid_bmp(300, 70, 40, 60, 120));
        folder.write("pictures/menu/new_h.bmp", menu_test::solid_bmp(300, 70, 200, 160, 60));
        folder.write("pictures/menu/exit_b.bmp", menu_test::solid_bmp(300, 70, 40, 60, 120));
    }

    // The whole run: start-up, the messages posted before the loop, the loop, shutdown.
    int Run(const std::vector<shell::Message>& first_messages)
    {
        engine_context().full_screen = false;
        engine_context().window_active = true;
        start_tick = shell::GetTickCount();
        CreateMainWindow();
        engine_context().engine_started = InitializeEngine();
        check_ok("Engine initialization.", engine_context().engine_started, true);
        for (const shell::Message& m : first_messages) {
            shell::PostMessage(engine_context().main_window, m.message, m.wparam, m.lparam);
        }
        int code = RunEventLoop();
        shell::UnregisterClass("Moje trida");
        return code;
    }

    ScratchFolder folder;
};

shell::Message click_new_game()
{
    return shell::Message{nullptr, shell::WM_LBUTTONDOWN, 0, shell::make_point_lparam(new_game_x, new_game_y)};
}

struct BadStory {
    const char* name;
    std::string script;
    int quit_code;
    std::string logged;
};

class BadStories : public ::testing::TestWithParam<BadStory> {};

TEST_P(BadStories, EndTheEngineThroughItsEventLoopWithTheirCode)
{
    const BadStory& c = GetParam();
    EngineStory story(c.script);
    LogCapture log;
    int code = story.Run({click_new_game()});
    EXPECT_EQ(code, c.quit_code);
    EXPECT_EQ(exit_status_for(code), c.quit_code >= 0 && c.quit_code <= 255 ? c.quit_code : 1);
    EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    // The save is the one the story came with, or a whole new one.
    std::string saved = read_file("savegame.xml");
    EXPECT_TRUE(saved == save || saved.ends_with("</SAVE>\r\n")) << saved;
    EXPECT_EQ(engine_context().main_window, nullptr);
    EXPECT_EQ(engine_context().game_control, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadStories,
    ::testing::Values(
        BadStory{"missing_script", "", 1, "    Function: \"Loading script.xml failed. File is probably missing.\" failed in time: "},
        BadStory{"type_with_a_capital", "<GAME><CHAPTER no=\"1\">" + scene("start", "Video", film(320, 240, 0.3), "", to_end) + "</CHAPTER></GAME>",
                 1, "Application couldn't create next scene, file script.xml is probably damaged"},
        BadStory{"film_that_cannot_be_opened",
                 "<GAME><CHAPTER no=\"1\">" + scene("start", "video", "films\\missing.mp4", "", to_end) + "</CHAPTER></GAME>",
                 hresult_from_win32(ERROR_FILE_NOT_FOUND),
                 "    Function: \"films\\missing.mp4File loading - function IGraphBuilder.AddSourceFilter\" failed with result: ERROR_FILE_NOT_FOUND"},
        BadStory{"subtitle_time_not_a_number",
                 "<GAME><CHAPTER no=\"1\">" + scene("start", "video", film(320, 240, 0.3), "<SUBTITLE start=\"1.5\" end=\"2\">x</SUBTITLE>", to_end) +
                     "</CHAPTER></GAME>",
                 1, "   Terminal failure: \"Subtitle time is not a number: 1.5\""},
        BadStory{"next_scene_missing",
                 "<GAME><CHAPTER no=\"1\">" + scene("start", "video", film(320, 240, 0.3), "", to_end) + "</CHAPTER></GAME>", 1,
                 "   Terminal failure: \"Application couldn't find next scene in script.xml, file is probably damaged\""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(EngineRun, PlaysAStoryFromTheMenuToItsEndAndBackToTheMenu)
{
    EngineStory story("<GAME><CHAPTER no=\"1\">" +
                      scene("start", "video", film(320, 240, 0.3), "<SUBTITLE start=\"0\" end=\"2000000\">Hi</SUBTITLE>", to_end) +
                      scene("end", "finish", film(640, 480, 0.3), "", "") + "</CHAPTER></GAME>");
    LogCapture log;
    std::atomic<bool> closed{false};
    // Once the last film has had time to end, the player closes the window.
    std::thread player([&] {
        for (int i = 0; i < 3000 && log.text().find("Creating LAST VIDEO scene") == std::string::npos; ++i) {
            shell::Sleep(10);
        }
        shell::Sleep(2000);
        closed = true;
        shell::PostQuitMessage(0);
    });
    int code = story.Run({click_new_game()});
    player.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(code, 0);
    std::string text = log.text();
    EXPECT_NE(text.find("\r\n... New game started ... "), std::string::npos) << text;
    EXPECT_NE(text.find("    Creating VIDEO scene"), std::string::npos);
    EXPECT_NE(text.find("    Creating LAST VIDEO scene"), std::string::npos);
    EXPECT_EQ(text.find("Application will terminate."), std::string::npos) << text;
    EXPECT_NE(read_file("savegame.xml").find("<GAMESAVED>no</GAMESAVED>\r\n<CHAPTER>1</CHAPTER>\r\n<SCENE>end</SCENE>"),
              std::string::npos);
    // The pointer hidden by the films is shown again at the end of the story.
    int counter = shell::ShowCursor(true);
    shell::ShowCursor(false);
    EXPECT_GE(counter - 1, 0);
}

// A plain blue film: any grey or white pixel in it is drawn text.
std::string blue_film()
{
    return make_media("engine-blue-1280x720.mp4", "-f lavfi -i color=c=blue:s=1280x720:r=25:d=2 -f lavfi -i sine=duration=2 "
                                                  "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest")
        .string();
}

bool text_on_screen()
{
    shell::Screen& screen = shell::Screen::instance();
    for (int y = 0; y < shell::screen_height; y += 2) {
        for (int x = 0; x < shell::screen_width; ++x) {
            std::uint32_t p = screen.pixel(x, y);
            if (((p >> 16) & 0xFF) >= 150 && ((p >> 8) & 0xFF) >= 150 && (p & 0xFF) >= 150) {
                return true;
            }
        }
    }
    return false;
}

// Looks for drawn text when the player asks, on the window thread as it presents: the screen is
// the window thread's alone.
class TextWatch final : public shell::ScreenSource {
public:
    TextWatch() { shell::Screen::instance().add_source(this); }
    ~TextWatch() override { shell::Screen::instance().remove_source(this); }
    TextWatch(const TextWatch&) = delete;
    TextWatch& operator=(const TextWatch&) = delete;

    void draw_due() override
    {
        if (asked_.exchange(false) && text_on_screen()) {
            seen_ = true;
        }
    }
    void ask() { asked_ = true; }
    bool seen() const { return seen_; }

private:
    std::atomic<bool> asked_{false};
    std::atomic<bool> seen_{false};
};

// Words and blanks, without a line end: an author's missing closing tag.
std::string long_text(std::size_t length)
{
    const std::string words = "Which way, stranger? The bridge or the ford. ";
    std::string text;
    text.reserve(length);
    while (text.size() < length) {
        text += words.substr(0, std::min(words.size(), length - text.size()));
    }
    return text;
}

struct LongTextCase {
    const char* name;
    std::string (*scene)(const std::string& text);
    std::size_t length;
    bool hover;  // the text shows while the pointer is over the object
};

std::string subtitle_scene(const std::string& text)
{
    return scene("start", "video", blue_film(), "<SUBTITLE start=\"0\" end=\"20000000\">" + text + "</SUBTITLE>", to_end);
}

std::string option_scene(const std::string& text)
{
    return "<SCENE name=\"start\"><TYPE>dialogue</TYPE><SOURCE>" + blue_film() + "</SOURCE><OPTIONS><OPTION text=\"" + text +
           "\"/></OPTIONS>" + to_end + "</SCENE>";
}

std::string object_scene(const std::string& text)
{
    return "<SCENE name=\"start\"><TYPE>interactive</TYPE><SOURCE>" + blue_film() + "</SOURCE><OBJECTS><OBJECT name=\"" + text +
           "\" caption=\"c\" v_count=\"4\"><VERTEX x=\"500\" y=\"300\"/><VERTEX x=\"700\" y=\"300\"/>"
           "<VERTEX x=\"700\" y=\"400\"/><VERTEX x=\"500\" y=\"400\"/></OBJECT></OBJECTS>" + to_end + "</SCENE>";
}

class LongTexts : public ::testing::TestWithParam<LongTextCase> {};

TEST_P(LongTexts, ShowAndTheWindowStillCloses)
{
    const LongTextCase& c = GetParam();
    EngineStory story("<GAME><CHAPTER no=\"1\">" + c.scene(long_text(c.length)) + "</CHAPTER></GAME>");
    LogCapture log;
    std::atomic<bool> shown{false};
    std::atomic<bool> closed{false};
    TextWatch watch;
    std::chrono::steady_clock::time_point closed_at;
    // The player waits for the text, then closes the window.
    std::thread player([&] {
        for (int i = 0; i < 6000 && log.text().find("scene") == std::string::npos; ++i) {
            shell::Sleep(10);
        }
        for (int i = 0; i < 3000 && !shown; ++i) {
            if (c.hover) {
                shell::PostMessage(engine_context().main_window, shell::WM_MOUSEMOVE, 0, shell::make_point_lparam(600, 350));
            }
            watch.ask();
            shell::WakeWindowThread();
            shell::Sleep(20);
            shown = watch.seen();
        }
        closed_at = std::chrono::steady_clock::now();
        closed = true;
        shell::PostMessage(engine_context().main_window, shell::WM_CLOSE, 0, 0);
    });
    int code = story.Run({click_new_game()});
    auto ended_at = std::chrono::steady_clock::now();
    player.join();
    EXPECT_TRUE(shown);
    ASSERT_TRUE(closed);
    EXPECT_EQ(code, 0);
    std::string text = log.text();
    EXPECT_EQ(text.find("Application will terminate."), std::string::npos) << text.substr(0, 2000);
    EXPECT_EQ(text.find("Graphic"), std::string::npos) << text.substr(0, 2000);  // no drawing step failed
    EXPECT_EQ(text.find("Game exited."), std::string::npos) << text.substr(0, 2000);  // only the menu's Exit says so
    // Generous, for a loaded machine under the sanitizers: what matters is that the close is
    // handled at all rather than after the text has been laid out whole.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(ended_at - closed_at).count(), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, LongTexts,
    ::testing::Values(LongTextCase{"subtitle_20000", subtitle_scene, 20'000, false},
                      LongTextCase{"subtitle_1000000", subtitle_scene, 1'000'000, false},
                      LongTextCase{"option_20000", option_scene, 20'000, false},
                      LongTextCase{"option_1000000", option_scene, 1'000'000, false},
                      LongTextCase{"object_name_20000", object_scene, 20'000, true},
                      LongTextCase{"object_name_1000000", object_scene, 1'000'000, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// One pixel of the screen as the window thread is about to present it, when the player asks.
class PixelWatch final : public shell::ScreenSource {
public:
    PixelWatch(int x, int y) : x_(x), y_(y) { shell::Screen::instance().add_source(this); }
    ~PixelWatch() override { shell::Screen::instance().remove_source(this); }
    PixelWatch(const PixelWatch&) = delete;
    PixelWatch& operator=(const PixelWatch&) = delete;

    void draw_due() override
    {
        if (asked_.exchange(false)) {
            seen_ = shell::Screen::instance().pixel(x_, y_);
            taken_ = true;
        }
    }
    // The pixel at the next present; 0 when none came.
    std::uint32_t take()
    {
        taken_ = false;
        asked_ = true;
        for (int i = 0; i < 500 && !taken_; ++i) {
            shell::WakeWindowThread();
            shell::Sleep(10);
        }
        return taken_ ? seen_.load() : 0;
    }

private:
    const int x_;
    const int y_;
    std::atomic<bool> asked_{false};
    std::atomic<bool> taken_{false};
    std::atomic<std::uint32_t> seen_{0};
};

bool blue(std::uint32_t argb) { return (argb & 0xFF) > 200 && ((argb >> 16) & 0xFF) < 60 && ((argb >> 8) & 0xFF) < 60; }

// Escape handled after the story was started and before its scene said it was made: the menu
// opens, and the new scene waits under it rather than playing over it, until Escape again.
// The window procedure hands keys to the menu and to the story: Down lights New game (the first
// button of the column with a picture), Return starts it, Return ends the 20 s film and Space
// the last one, so the menu is back to take the next Return, a second New game. The gamepad's
// Y opens the settings panel and B closes it; neither logs anything.
TEST(EngineRun, KeysAloneStartAndPlayTheStory)
{
    EngineStory story("<GAME><CHAPTER no=\"1\">" + scene("start", "video", film(320, 240, 20.0), "", to_end) +
                      scene("end", "finish", film(320, 240, 20.0), "", "") + "</CHAPTER></GAME>");
    LogCapture log;
    const auto count = [&](const char* text) {
        const std::string all = log.text();
        int n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    // Well within the 20 s films: what the keys did is seen long before a film could end.
    const auto wait_for = [&](const char* text, int times) {
        for (int i = 0; i < 1000 && count(text) < times; ++i) {
            shell::Sleep(10);
        }
        return count(text) >= times;
    };
    bool film_ended = false;
    bool menu_back = false;
    std::string before_y;
    std::string after_y;
    std::thread player([&] {
        if (wait_for("Creating VIDEO scene", 1)) {
            shell::Sleep(300);
            shell::PostMessage(engine_context().main_window, shell::WM_KEYDOWN, shell::VK_RETURN, 1);
            film_ended = wait_for("Creating LAST VIDEO scene", 1);
        }
        if (film_ended) {
            shell::Sleep(300);
            shell::PostMessage(engine_context().main_window, shell::WM_KEYDOWN, shell::VK_SPACE, 1);
            shell::Sleep(500);
            before_y = log.text();
            // Y opens the settings panel over the paused film and B (Escape) closes it: the
            // log is as before and Return goes on to the film again. Were Y to do nothing,
            // Escape would bring the menu over the film and Return would not end it.
            shell::PostMessage(engine_context().main_window, shell::WM_KEYDOWN, shell::VK_GAMEPAD_Y, 1);
            shell::Sleep(300);
            shell::PostMessage(engine_context().main_window, shell::WM_KEYDOWN, shell::VK_ESCAPE, 1);
            shell::Sleep(300);
            after_y = log.text();
            shell::PostMessage(engine_context().main_window, shell::WM_KEYDOWN, shell::VK_RETURN, 1);
            menu_back = wait_for("... New game started ... ", 2);
        }
        shell::PostMessage(engine_context().main_window, shell::WM_CLOSE, 0, 0);
    });
    const int code = story.Run({shell::Message{nullptr, shell::WM_KEYDOWN, shell::VK_DOWN, 1},
                                shell::Message{nullptr, shell::WM_KEYDOWN, shell::VK_RETURN, 1}});
    player.join();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(film_ended) << "Return did not end the first film\n" << log.text();
    EXPECT_TRUE(menu_back) << "Space did not end the last film, or Y opened no panel for B to close\n" << log.text();
    EXPECT_EQ(after_y, before_y);
    EXPECT_EQ(log.text().find("Application will terminate."), std::string::npos) << log.text();
}

TEST(EngineRun, EscapeWhileASceneIsMadeKeepsTheMenuOverIt)
{
    EngineStory story("<GAME><CHAPTER no=\"1\">" + subtitle_scene("Hi") + "</CHAPTER></GAME>");
    story.folder.write("pictures/menu/background.jpg",
                       read_file(make_media("engine-menu-grey.jpg", "-f lavfi -i color=c=gray:s=1280x720 -frames:v 1")));
    LogCapture log;
    PixelWatch corner(20, 20);
    std::uint32_t under_menu = 0;
    std::uint32_t after_menu = 0;
    std::thread player([&] {
        for (int i = 0; i < 3000 && log.text().find("Creating VIDEO scene") == std::string::npos; ++i) {
            shell::Sleep(10);
        }
        shell::Sleep(800);  // the film would have drawn many frames by now
        under_menu = corner.take();
        shell::PostMessage(engine_context().main_window, shell::WM_KEYDOWN, shell::VK_ESCAPE, 1);
        for (int i = 0; i < 100 && !blue(after_menu); ++i) {
            after_menu = corner.take();
        }
        shell::PostMessage(engine_context().main_window, shell::WM_CLOSE, 0, 0);
    });
    // The click starts the story; the Escape already queued behind it comes before the scene's
    // SCENE_CREATED.
    const int code = story.Run({click_new_game(), shell::Message{nullptr, shell::WM_KEYDOWN, shell::VK_ESCAPE, 1}});
    player.join();
    EXPECT_EQ(code, 0);
    EXPECT_NE(under_menu, 0u) << "no present while the menu was shown";
    EXPECT_FALSE(blue(under_menu)) << std::hex << under_menu << ": the film drew over the menu";
    EXPECT_TRUE(blue(after_menu)) << std::hex << after_menu << ": the film did not go on after the menu closed";
    const std::string text = log.text();
    EXPECT_EQ(text.find("Application will terminate."), std::string::npos) << text.substr(0, 2000);
}

// The story waits under the settings panel as under the menu: a 1 s film does not end while
// the panel is open for 2.5 s over it, and ends soon after Escape closed it.
TEST(EngineRun, TheStoryWaitsUnderTheSettingsPanel)
{
    EngineStory story("<GAME><CHAPTER no=\"1\">" + scene("start", "video", film(320, 240, 1.0), "", to_end) +
                      scene("end", "finish", film(320, 240, 20.0), "", "") + "</CHAPTER></GAME>");
    ::setenv("XDG_CONFIG_HOME", story.folder.path().c_str(), 1);
    LogCapture log;
    const auto seen = [&](const char* text) { return log.text().find(text) != std::string::npos; };
    bool started = false;
    bool ended_under_panel = true;
    bool ended_after = false;
    std::thread player([&] {
        for (int i = 0; i < 3000 && !seen("Creating VIDEO scene"); ++i) {
            shell::Sleep(10);
        }
        started = seen("Creating VIDEO scene");
        shell::Sleep(100);
        shell::PostMessage(engine_context().main_window, shell::WM_KEYDOWN, shell::VK_GAMEPAD_Y, 1);
        shell::Sleep(2500);
        ended_under_panel = seen("Creating LAST VIDEO scene");
        shell::PostMessage(engine_context().main_window, shell::WM_KEYDOWN, shell::VK_ESCAPE, 1);
        for (int i = 0; i < 1000 && !seen("Creating LAST VIDEO scene"); ++i) {
            shell::Sleep(10);
        }
        ended_after = seen("Creating LAST VIDEO scene");
        shell::PostMessage(engine_context().main_window, shell::WM_CLOSE, 0, 0);
    });
    const int code = story.Run({click_new_game()});
    player.join();
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(started) << log.text();
    EXPECT_FALSE(ended_under_panel) << "the film played on under the panel\n" << log.text();
    EXPECT_TRUE(ended_after) << "the film did not go on after the panel closed\n" << log.text();
    EXPECT_FALSE(std::filesystem::exists(story.folder.path() / "quillmarden")) << "nothing changed, nothing saved";
}

TEST(EngineRun, ExitCodesOutsideEightBitsNeverReadAsSuccess)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {255, 255}, {256, 1}, {-1, 1}, {static_cast<int>(E_FAIL), 1}, {14, 14}};
    for (const auto& [code, status] : cases) {
        EXPECT_EQ(exit_status_for(code), status) << code;
    }
}

} // namespace
