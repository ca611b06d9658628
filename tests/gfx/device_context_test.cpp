// The device contexts through which the overlay is handed to the video mixer.
#include "platform/gfx/gdiplus.h"
#include "platform/results.h"
#include "platform/shell/messages.h"
#include "platform/shell/system.h"

#include <gtest/gtest.h>

using namespace gfx;

namespace {

// Checks which device context calls succeed, which fail and what they return, using window
// contexts, memory contexts and bitmaps made with GetHBITMAP. The fixture registers a window
// procedure for a made-up handle, because without one GetDC refuses to give a context, and clears
// it again after the test. Order matters throughout: a bitmap can be deleted only once no context
// has it selected, and each kind of context has its own way of being given back.
shell::LRESULT ignore_messages(shell::Window*, std::uint32_t, shell::WPARAM, shell::LPARAM) { return 0; }

// Makes a handle the message queue takes for the live window, for as long as the test runs.
class LiveWindow : public ::testing::Test {
protected:
    void SetUp() override { shell::set_window_procedure(window, ignore_messages); }
    void TearDown() override { shell::set_window_procedure(nullptr, nullptr); }

    // Only the address of this storage matters. No Window object is built in it, so a test may
    // pass the handle on but must not look inside it.
    alignas(16) unsigned char handle_storage[16] = {};
    shell::Window* window = reinterpret_cast<shell::Window*>(handle_storage);
};

TEST_F(LiveWindow, MemoryContextSelectsAndRestoresBitmaps)
{
    DeviceContext* screen_dc = GetDC(window);
    ASSERT_NE(screen_dc, nullptr);
    DeviceContext* overlay_dc = CreateCompatibleDC(screen_dc);
    ASSERT_NE(overlay_dc, nullptr);
    // The window's context goes back before the memory context is used, so the memory context must
    // not depend on it any longer.
    EXPECT_EQ(ReleaseDC(window, screen_dc), 1);

    Bitmap overlay(8, 4);
    WindowsBitmap* handed = nullptr;
    ASSERT_EQ(overlay.GetHBITMAP(Color(0, 0, 0), &handed), Ok);
    WindowsBitmap* previous = SelectObject(overlay_dc, handed);
    ASSERT_NE(previous, nullptr) << "a new memory context holds a stock bitmap";
    EXPECT_EQ(overlay_dc->selected, handed);
    EXPECT_FALSE(DeleteObject(handed)) << "still selected";
    // Selecting the earlier bitmap again is what frees the handed one, and the return value names
    // the bitmap just replaced.
    EXPECT_EQ(SelectObject(overlay_dc, previous), handed);
    EXPECT_EQ(overlay_dc->selected, previous);
    EXPECT_TRUE(DeleteObject(handed));
    EXPECT_FALSE(DeleteObject(handed)) << "already deleted";
    EXPECT_FALSE(DeleteObject(previous)) << "the stock bitmap is not ours to delete";

    EXPECT_EQ(ReleaseDC(window, overlay_dc), 0) << "a memory context is deleted, not released";
    EXPECT_TRUE(DeleteDC(overlay_dc));
    EXPECT_FALSE(DeleteDC(overlay_dc));
}

TEST_F(LiveWindow, SelectionFailsOnAWindowContextAndForUnknownBitmaps)
{
    DeviceContext* window_dc = GetWindowDC(window);
    ASSERT_NE(window_dc, nullptr);
    Bitmap overlay(2, 2);
    WindowsBitmap* handed = nullptr;
    ASSERT_EQ(overlay.GetHBITMAP(Color(0, 0, 0), &handed), Ok);
    EXPECT_EQ(SelectObject(window_dc, handed), nullptr);
    EXPECT_FALSE(DeleteDC(window_dc)) << "a window context is released, not deleted";

    DeviceContext* memory = CreateCompatibleDC(nullptr);
    ASSERT_NE(memory, nullptr);
    WindowsBitmap foreign;
    EXPECT_EQ(SelectObject(memory, &foreign), nullptr);
    EXPECT_EQ(SelectObject(memory, nullptr), nullptr);
    // One bitmap, one context at a time.
    DeviceContext* other = CreateCompatibleDC(nullptr);
    ASSERT_NE(SelectObject(memory, handed), nullptr);
    EXPECT_EQ(SelectObject(other, handed), nullptr);

    // The handed bitmap is still selected here. Deleting its context ends the selection, which is
    // why DeleteObject succeeds below without the old bitmap being selected back first.
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteObject(handed));
    EXPECT_EQ(ReleaseDC(nullptr, window_dc), 0) << "not this context's window";
    EXPECT_EQ(ReleaseDC(window, window_dc), 1);
}

TEST(DeviceContext, GetDCNeedsALiveWindow)
{
    shell::set_window_procedure(nullptr, nullptr);
    // Zeroed so that the code read below must come from GetDC and not from an earlier call.
    shell::SetLastError(0);
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_EQ(shell::GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    alignas(16) unsigned char storage[16] = {};
    EXPECT_EQ(GetWindowDC(reinterpret_cast<shell::Window*>(storage)), nullptr);
    EXPECT_EQ(CreateCompatibleDC(reinterpret_cast<DeviceContext*>(storage)), nullptr);
}

} // namespace
