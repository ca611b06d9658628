// Waking the window thread from another thread: its event pump presents what the other thread
// handed over, and the window procedure sees no message for it.
#include "platform/shell/messages.h"
#include "platform/shell/screen.h"
#include "window_fixture.h"

#include "support/colour_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace shell;
using shell_test::received;
using shell_test::WindowTest;

std::uint32_t presented_centre()
{
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    EXPECT_TRUE(read_presented_pixels_for_testing(pixels, width, height));
    if (pixels.empty()) {
        return 0;
    }
    return pixels[static_cast<std::size_t>((height / 2) * width + width / 2)] | 0xFF000000u;
}

using Waking = WindowTest;

TEST_F(Waking, AWakeFromAnotherThreadPresentsTheScreenWithoutAMessage)
{
    constexpr std::uint32_t colours[] = {0xFF10A040, 0xFFC02030, 0xFF2040F0};
    show();
    testing_support::ColourSource source;
    for (std::uint32_t colour : colours) {
        std::atomic<bool> returned{false};
        std::thread decoder([&] {
            source.hand_over(colour);
            // One wake: a lost one leaves the wait hanging, and the test fails on its timeout.
            WakeWindowThread();
            while (!returned) {
                Sleep(1);
            }
        });
        const bool queued = WaitMessage(INFINITE);
        returned = true;
        decoder.join();
        EXPECT_FALSE(queued);
        EXPECT_EQ(presented_centre(), colour);
        EXPECT_TRUE(received().empty());
    }
}

TEST_F(Waking, MessagesPostedDuringTheWaitStillArriveInOrder)
{
    show();
    std::thread poster([this] {
        for (int i = 0; i < 20; ++i) {
            WakeWindowThread();
            PostMessage(window, WM_APP + 3, 0, i);
        }
        PostQuitMessage(0);
    });
    std::vector<LPARAM> seen;
    Message message;
    while (GetMessage(message, nullptr, 0, 0) != 0) {
        seen.push_back(message.lparam);
    }
    poster.join();
    ASSERT_EQ(seen.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
}

} // namespace
