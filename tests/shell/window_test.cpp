// The window: class, creation, visibility, painting, frames, destruction, the icon, the cursor
// counter and the message box.
#include "platform/results.h"
#include "platform/shell/cursor.h"
#include "platform/shell/message_box.h"
#include "platform/shell/system.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using namespace shell;
using shell_test::drain;
using shell_test::received;
using shell_test::WindowTest;

// Counts over everything recorded since received() was last cleared, so the totals in a test add
// up from step to step.
std::size_t count_of(std::uint32_t message)
{
    return static_cast<std::size_t>(std::count_if(received().begin(), received().end(),
                                                  [message](const auto& r) { return r.message == message; }));
}

TEST(WindowClass, RegisteringTwiceOrWithoutNameOrProcedureFails)
{
    // Makes sure the fixture's class exists first, whichever test runs before this one; calling it
    // again registers nothing new.
    shell_test::register_test_class();
    WindowClass again;
    again.name = shell_test::class_name;
    again.procedure = shell_test::recording_procedure;
    // Clears the last error so that a code left by an earlier call cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(RegisterClassEx(again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    WindowClass nameless;
    nameless.procedure = shell_test::recording_procedure;
    EXPECT_EQ(RegisterClassEx(nameless), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A second class may stand beside the fixture's. It is removed again here, and the repeated
    // removal has to fail because the name is no longer known.
    WindowClass other;
    other.name = "another class";
    other.procedure = shell_test::recording_procedure;
    EXPECT_NE(RegisterClassEx(other), 0);
    EXPECT_TRUE(UnregisterClass("another class"));
    EXPECT_FALSE(UnregisterClass("another class"));
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST(WindowCreation, AnUnknownClassGivesNoWindow)
{
    SetLastError(0);
    EXPECT_EQ(CreateWindowEx(0, "no such class", "x", WS_POPUP, 0, 0, 100, 100), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(WindowTest, IsCreatedHiddenWithTheTitleClassAndFrameAsked)
{
    EXPECT_TRUE(is_window(window));
    EXPECT_FALSE(IsWindowVisible(window));
    // The shell's window and the SDL window behind it are checked separately, since the two could
    // disagree on visibility.
    ASSERT_NE(sdl_window(), nullptr);
    EXPECT_NE(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl_window()), shell_test::title);
    // SDL takes the X11 window class from this environment variable, so the name can be checked
    // even under a video driver that has no X11 window.
    ASSERT_NE(SDL_getenv("SDL_VIDEO_X11_WMCLASS"), nullptr);
    EXPECT_STREQ(SDL_getenv("SDL_VIDEO_X11_WMCLASS"), shell_test::class_name);

    EXPECT_EQ(GetWindowLong(window, GWL_STYLE), shell_test::windowed_style);
    WindowRect client;
    // The client area is the outer frame less borders and caption: windowed_frame() adds them
    // around 1280 x 720, and they must come off again exactly.
    ASSERT_TRUE(GetClientRect(window, client));
    EXPECT_EQ(client.right, 1280);
    EXPECT_EQ(client.bottom, 720);
    WindowRect outer;
    ASSERT_TRUE(GetWindowRect(window, outer));
    const WindowRect frame = shell_test::windowed_frame();
    EXPECT_EQ(outer.left, frame.left);
    EXPECT_EQ(outer.top, frame.top);
    EXPECT_EQ(outer.right, frame.right);
    EXPECT_EQ(outer.bottom, frame.bottom);
}

TEST_F(WindowTest, OnlyOneWindowLivesAtATime)
{
    SetLastError(0);
    // The fixture's window is already alive and the class is known, so the error has to name the
    // existing window and not the class.
    EXPECT_EQ(CreateWindowEx(0, shell_test::class_name, "second", WS_POPUP, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST_F(WindowTest, ShowWindowReportsTheFormerVisibility)
{
    // The result is the state before the call, not its success: false for the first show, then
    // true for the second show and for the hide. SW_HIDE must also take WS_VISIBLE out of the
    // style again.
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_NE(GetWindowLong(window, GWL_STYLE) & WS_VISIBLE, 0u);
    EXPECT_TRUE(ShowWindow(window, SW_SHOW));
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowLong(window, GWL_STYLE) & WS_VISIBLE, 0u);
}

// The count of WM_PAINT runs through the test without being cleared: 0 while hidden, 1 and 2 while
// nothing is validated, 3 after a partial validation, still 3 after a full one, 4 after
// invalidating, and still 4 once the default procedure has run.
TEST_F(WindowTest, UpdateWindowPaintsAtOnceUntilTheClientAreaIsValidated)
{
    ASSERT_TRUE(UpdateWindow(window));
    EXPECT_EQ(count_of(WM_PAINT), 0u) << "a hidden window has nothing to paint";

    ShowWindow(window, SW_SHOW);
    // Nothing takes messages from the queue between this call and the check, so the WM_PAINT can
    // only have reached the procedure by a direct call.
    ASSERT_TRUE(UpdateWindow(window));
    ASSERT_EQ(received().size(), 1u) << "sent, not posted";
    EXPECT_EQ(received()[0].message, WM_PAINT);
    EXPECT_EQ(received()[0].window, window);

    UpdateWindow(window);
    EXPECT_EQ(count_of(WM_PAINT), 2u) << "not validated, so still in need of paint";

    const WindowRect part{0, 0, 100, 100};
    ValidateRect(window, &part);
    UpdateWindow(window);
    EXPECT_EQ(count_of(WM_PAINT), 3u) << "validating a part leaves the rest to paint";

    // A null rectangle stands for the whole client area, so the next UpdateWindow has nothing left
    // to send.
    ASSERT_TRUE(ValidateRect(window, nullptr));
    UpdateWindow(window);
    EXPECT_EQ(count_of(WM_PAINT), 3u);

    InvalidateRect(window, nullptr, false);
    UpdateWindow(window);
    EXPECT_EQ(count_of(WM_PAINT), 4u);
    // Called directly, the default procedure goes past the recording one, so this WM_PAINT is not
    // counted; only its effect on the area to paint shows.
    DefWindowProc(window, WM_PAINT, 0, 0);
    UpdateWindow(window);
    EXPECT_EQ(count_of(WM_PAINT), 4u) << "the default procedure validates";
}

// The handle is used on purpose after the window has gone: each call must fail with a plain
// result. TearDown asks is_window first and so does not destroy the window twice.
TEST_F(WindowTest, DestroyingSendsWmDestroyAndEndsTheWindow)
{
    ASSERT_TRUE(DestroyWindow(window));
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].message, WM_DESTROY);
    EXPECT_FALSE(is_window(window));
    SetLastError(0);
    EXPECT_FALSE(PostMessage(window, WM_APP + 1, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    EXPECT_FALSE(SetWindowPos(window, HWND_TOP, 0, 0, 10, 10, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, TheDefaultProcedureClosesTheWindowOnWmClose)
{
    // WM_CLOSE goes straight to the default procedure and is not recorded; the WM_DESTROY that
    // follows reaches the window's own procedure.
    DefWindowProc(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(is_window(window));
    EXPECT_EQ(count_of(WM_DESTROY), 1u);
}

TEST_F(WindowTest, DispatchHandsPostedMessagesToTheProcedure)
{
    // A negative x checks that the sign survives packing both coordinates into one lparam. Posting
    // and draining do not call the procedure, so the single record below comes from
    // DispatchMessage.
    ASSERT_TRUE(PostMessage(window, WM_APP + 2, 42, make_point_lparam(-3, 4)));
    const std::vector<Message> taken = drain();
    ASSERT_EQ(taken.size(), 1u);
    DispatchMessage(taken[0]);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].window, window);
    EXPECT_EQ(received()[0].message, WM_APP + 2u);
    EXPECT_EQ(received()[0].wparam, 42u);
    EXPECT_EQ(point_x(received()[0].lparam), -3);
    EXPECT_EQ(point_y(received()[0].lparam), 4);
}

TEST_F(WindowTest, GetMessageWaitsForOtherThreadsWhileTheEventPumpRuns)
{
    show();
    std::thread poster([this] {
        for (int i = 0; i < 100; ++i) {
            // Pauses before messages 0, 25, 50 and 75, so that the reader can empty the queue and
            // has to wait in GetMessage instead of finding everything ready.
            if (i % 25 == 0) {
                Sleep(15);
            }
            PostMessage(window, WM_APP + 1, 0, i);
        }
        // Posted last, so the 100 messages come out first. GetMessage then returns 0, which ends
        // the loop, and leaves the exit code 3 in message.wparam.
        PostQuitMessage(3);
    });
    std::vector<LPARAM> seen;
    Message message;
    while (GetMessage(message, nullptr, 0, 0) != 0) {
        // The event pump may add messages of its own while the loop runs; only the posted ones
        // count towards the 100.
        if (message.message == WM_APP + 1) {
            seen.push_back(message.lparam);
        }
    }
    poster.join();
    EXPECT_EQ(message.wparam, 3u);
    ASSERT_EQ(seen.size(), 100u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// The engine's full-screen button: popup frame over the screen, then the windowed frame again.
TEST_F(WindowTest, SwitchesBetweenTheFullScreenAndTheWindowedFrame)
{
    show();
    const int screen_w = GetSystemMetrics(SM_CXSCREEN);
    const int screen_h = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(screen_w, 0);

    // SetWindowLong returns the former style, which includes the WS_VISIBLE that showing the
    // window added.
    EXPECT_EQ(SetWindowLong(window, GWL_STYLE, WS_POPUP), shell_test::windowed_style | WS_VISIBLE);
    ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 0, 0, screen_w, screen_h, SWP_SHOWWINDOW));
    ShowWindow(window, SW_SHOW);
    EXPECT_NE(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_FULLSCREEN, 0u);
    WindowRect client;
    GetClientRect(window, client);
    EXPECT_EQ(client.right, screen_w);
    EXPECT_EQ(client.bottom, screen_h);

    // The style alone does not bring back the old size; the SetWindowPos that follows gives the
    // frame and must also end SDL's full-screen state.
    SetWindowLong(window, GWL_STYLE, shell_test::windowed_style);
    const WindowRect frame = shell_test::windowed_frame();
    ASSERT_TRUE(SetWindowPos(window, HWND_TOP, frame.left, frame.top, frame.right - frame.left,
                             frame.bottom - frame.top, SWP_SHOWWINDOW));
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_FULLSCREEN, 0u);
    GetClientRect(window, client);
    EXPECT_EQ(client.right, 1280);
    EXPECT_EQ(client.bottom, 720);
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(sdl_window(), &x, &y);
    // SDL reports where the client area starts, not the outer frame, so the left border and the
    // caption height are added to the frame's corner.
    EXPECT_EQ(x, frame.left + GetSystemMetrics(SM_CXBORDER));
    EXPECT_EQ(y, frame.top + GetSystemMetrics(SM_CYCAPTION));
}

TEST_F(WindowTest, APopupThatDoesNotCoverTheScreenStaysAWindow)
{
    show();
    SetWindowLong(window, GWL_STYLE, WS_POPUP);
    // WS_POPUP alone must not mean full screen. A popup has no caption or borders, so the client
    // area is the full size asked for, here 256 wider than the screen.
    ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 0, 0, GetSystemMetrics(SM_CXSCREEN) + 256, 720, SWP_SHOWWINDOW));
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_FULLSCREEN, 0u);
    WindowRect client;
    GetClientRect(window, client);
    EXPECT_EQ(client.right, GetSystemMetrics(SM_CXSCREEN) + 256);
    EXPECT_EQ(client.bottom, 720);
}

// The cursor shows while the counter is 0 or more. The calls take it through -1, -2, -1, 0, 1 and
// 0, so the test leaves it where it began, for the tests that run later.
TEST_F(WindowTest, ShowCursorCountsLikeTheDisplayCounter)
{
    ASSERT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(ShowCursor(false), -2);
    EXPECT_EQ(ShowCursor(true), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "hidden twice, shown once: still hidden";
    EXPECT_EQ(ShowCursor(true), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(ShowCursor(true), 1);
    EXPECT_EQ(ShowCursor(false), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(WindowTest, MessageBoxWithoutADisplayReturnsAtOnceAndSaysWhy)
{
    // With a real display the box would open and wait for a click. The fixture picks the dummy
    // driver only when SDL_VIDEODRIVER is not set, so a driver chosen from outside can still be
    // x11.
    ASSERT_STRNE(SDL_GetCurrentVideoDriver(), "x11") << "this check needs a video driver without a display";
    ::testing::internal::CaptureStderr();
    SetLastError(0);
    const int result = MessageBox(nullptr, "Application failed to change the screen resolution",
                                  "Resolution change failure", MB_OK);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Zero means that no button was chosen. The caption and the text go to standard error instead,
    // so the message is not lost.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_NE(said.find("Resolution change failure"), std::string::npos);
    EXPECT_NE(said.find("Application failed to change the screen resolution"), std::string::npos);

    ::testing::internal::CaptureStderr();
    // The wide text must come out as UTF-8: the single character U+00E9 becomes the two bytes C3
    // A9.
    EXPECT_EQ(MessageBox(window, L"Wide text \u00e9", L"Wide caption", MB_YESNO | MB_ICONWARNING), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Wide text \xc3\xa9"), std::string::npos);
}

TEST(MessageBoxFlags, ButtonsThatDoNotExistAreRefused)
{
    SetLastError(0);
    // The error is not the one for a missing display, so the buttons are checked before the box is
    // attempted.
    EXPECT_EQ(MessageBox(nullptr, "text", "caption", 0x0F), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ProgramIcon, IsDrawnWithTransparentCornersAndTheLetterOnItsTile)
{
    const Icon* icon = LoadIcon(program_icon_resource);
    ASSERT_NE(icon, nullptr);
    // The same pointer must come back, so callers share one icon and do not own it.
    EXPECT_EQ(LoadIcon(program_icon_resource), icon) << "drawn once";
    ASSERT_EQ(icon->width, 48);
    ASSERT_EQ(icon->height, 48);
    ASSERT_EQ(icon->pixels.size(), 48u * 48u);
    // Pixels lie row by row, 48 to a row: (21, 9) is index 9 * 48 + 21 = 453. The top byte of each
    // is alpha, which is why the corners are compared after a shift by 24.
    auto at = [icon](int x, int y) { return icon->pixels[static_cast<std::size_t>(y * 48 + x)]; };
    EXPECT_EQ(at(0, 0) >> 24, 0u);
    EXPECT_EQ(at(47, 0) >> 24, 0u);
    EXPECT_EQ(at(0, 47) >> 24, 0u);
    EXPECT_EQ(at(24, 2) >> 24, 255u) << "the tile is opaque";
    EXPECT_EQ(at(21, 21), 0xFF1F3550u) << "the ring's hole shows the tile";
    EXPECT_EQ(at(21, 9), 0xFFF2E6C8u) << "the ring of the Q";
    // Only the colour is compared here; the mask leaves alpha out.
    EXPECT_EQ(at(36, 37) & 0xFFFFFF, 0x5A3A12u) << "the quill's shaft";

    SetLastError(0);
    EXPECT_EQ(LoadIcon(1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

} // namespace
