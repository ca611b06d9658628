// The message queue: order, other threads, blocking waits, the quit code, packed points.
#include "platform/results.h"
#include "platform/shell/messages.h"
#include "platform/shell/system.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace shell;
using shell_test::drain;

// The queue is shared by the whole process, so it is emptied before each test against leftovers
// from others and afterwards for those that follow.
class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override { clear_message_queue(); }
    void TearDown() override { clear_message_queue(); }
};

TEST_F(MessageQueue, KeepsTheOrderOfPosting)
{
    for (std::uint32_t i = 0; i < 50; ++i) {
        // Three message numbers take turns, so a queue that grouped or sorted by number would be
        // caught. For i = 4 this posts WM_APP + 1 with 4 and -4; the negative lparam also checks
        // that the sign survives.
        ASSERT_TRUE(PostMessage(nullptr, WM_APP + i % 3, i, -static_cast<LPARAM>(i)));
    }
    const std::vector<Message> taken = drain();
    ASSERT_EQ(taken.size(), 50u);
    for (std::uint32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(taken[i].message, WM_APP + i % 3);
        EXPECT_EQ(taken[i].wparam, i);
        EXPECT_EQ(taken[i].lparam, -static_cast<LPARAM>(i));
    }
}

TEST_F(MessageQueue, PeekTakesOneMessageAndNoRemoveLeavesIt)
{
    PostMessage(nullptr, WM_APP + 1, 0, 0);
    PostMessage(nullptr, WM_APP + 2, 0, 0);
    Message message;
    // The same message must come back from the next call; PM_NOREMOVE only looks at the head of
    // the queue.
    ASSERT_TRUE(PeekMessage(message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_APP + 1u);
    ASSERT_TRUE(PeekMessage(message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_APP + 1u);
    ASSERT_TRUE(PeekMessage(message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_APP + 2u);
    EXPECT_FALSE(PeekMessage(message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, MessagesFromOtherThreadsAllArriveInEachThreadsOrder)
{
    constexpr int threads = 4;
    constexpr int per_thread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i) {
                PostMessage(nullptr, WM_APP + 1, static_cast<WPARAM>(t), i);
            }
        });
    }
    // Joined before draining, so all 2000 messages are queued and a short count means a loss, not
    // a late thread.
    for (std::thread& poster : posters) {
        poster.join();
    }
    // Starts at -1 so that the first message expected from each thread is 0. Threads may
    // interleave freely; only the order within one thread is fixed.
    std::vector<LPARAM> last(threads, -1);
    int count = 0;
    for (const Message& message : drain()) {
        // Fatal, because wparam is the index into last on the next line.
        ASSERT_LT(message.wparam, static_cast<WPARAM>(threads));
        EXPECT_EQ(message.lparam, last[message.wparam] + 1) << "thread " << message.wparam;
        last[message.wparam] = message.lparam;
        ++count;
    }
    EXPECT_EQ(count, threads * per_thread);
}

TEST_F(MessageQueue, GetMessageWaitsForAMessageFromAnotherThread)
{
    constexpr int total = 200;
    std::thread poster([] {
        for (int i = 0; i < total; ++i) {
            // Pauses at 0, 50, 100 and 150, so the reader meets both an empty queue and bursts of
            // messages.
            if (i % 50 == 0) {
                Sleep(5);  // let the reader run dry and block
            }
            PostMessage(nullptr, WM_APP + 1, 0, i);
        }
        PostQuitMessage(7);
    });
    std::vector<LPARAM> seen;
    Message message;
    // GetMessage returns 0 for WM_QUIT but still fills in the message, which is why the quit code
    // can be read after the loop. The quit is posted last, so all 200 messages come out before it.
    while (GetMessage(message, nullptr, 0, 0) != 0) {
        seen.push_back(message.lparam);
    }
    poster.join();
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wparam, 7u);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
}

// What ends a wait of the window thread, from another thread, and whether a message came of it.
struct WakeCase {
    const char* name;
    // A plain function pointer, so the lambdas given for it cannot capture anything.
    void (*wake)();
    bool message_queued;
    std::uint32_t message;
};

class WaitEnd : public MessageQueue, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(WaitEnd, EndsAWaitWithoutLimitFromAnotherThread)
{
    const WakeCase& c = GetParam();
    // Written by this thread and read by the other, hence atomic.
    std::atomic<bool> returned{false};
    std::thread other([&] {
        // One wake, early or late: a lost one leaves the wait hanging and fails on the timeout.
        c.wake();
        // The thread stays alive until the wait has returned, so it is the wake that ends the wait
        // and not the thread's exit.
        while (!returned) {
            Sleep(1);
        }
    });
    const bool queued = WaitMessage(INFINITE);
    returned = true;
    other.join();
    // False for a bare wake: the wait ends, but there is no message to take.
    EXPECT_EQ(queued, c.message_queued);
    Message message;
    ASSERT_EQ(PeekMessage(message, nullptr, 0, 0, PM_REMOVE), c.message_queued);
    if (c.message_queued) {
        EXPECT_EQ(message.message, c.message);
    }
    EXPECT_FALSE(PeekMessage(message, nullptr, 0, 0, PM_REMOVE));
}

INSTANTIATE_TEST_SUITE_P(
    Wakes, WaitEnd,
    ::testing::Values(WakeCase{"post", [] { PostMessage(nullptr, WM_APP + 9, 0, 0); }, true, WM_APP + 9},
                      WakeCase{"quit", [] { PostQuitMessage(4); }, true, WM_QUIT},
                      WakeCase{"wake", [] { WakeWindowThread(); }, false, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(MessageQueue, AWakeBeforeTheWaitIsNotLostAndIsUsedOnce)
{
    WakeWindowThread();
    // The wake came first and has to be remembered, or this wait without limit would never return.
    EXPECT_FALSE(WaitMessage(INFINITE));
    // Used up: a short wait now runs to its end.
    EXPECT_FALSE(WaitMessage(5));
    PostMessage(nullptr, WM_APP + 1, 0, 0);
    // A queued message ends the wait at once and gives true, where a wake gave false.
    EXPECT_TRUE(WaitMessage(INFINITE));
    EXPECT_TRUE(WaitMessage(0));  // the message stays queued until it is taken
}

TEST_F(MessageQueue, AWaitRunsOutWhenNothingComes)
{
    // A limit of zero only polls, and a short one must also end by itself with false.
    EXPECT_FALSE(WaitMessage(0));
    EXPECT_FALSE(WaitMessage(3));
    Message message;
    EXPECT_FALSE(PeekMessage(message, nullptr, 0, 0, PM_REMOVE));
}

class QuitCode : public MessageQueue, public ::testing::WithParamInterface<int> {};

TEST_P(QuitCode, TravelsInTheQuitMessage)
{
    const int code = GetParam();
    // Posted before the quit, so it must be delivered first with a non-zero return; the quit does
    // not overtake it.
    PostMessage(nullptr, WM_APP + 5, 0, 0);
    PostQuitMessage(code);
    Message message;
    ASSERT_NE(GetMessage(message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.message, WM_APP + 5u);
    EXPECT_EQ(GetMessage(message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    // Code -1 has to travel as 0xFFFFFFFF and not be sign-extended in a wider WPARAM; the cast to
    // int below turns it back into -1.
    EXPECT_LE(message.wparam, WPARAM{0xFFFFFFFFu});  // the code as a 32-bit unsigned value
    EXPECT_EQ(static_cast<int>(message.wparam), code);
}

// Covers both ends of the int range and values with the top bit set, where a wrong widening would
// show.
INSTANTIATE_TEST_SUITE_P(Codes, QuitCode,
                         ::testing::Values(0, 1, -1, 255, INT_MAX, INT_MIN, static_cast<int>(0x80004005u)));

struct PointCase {
    int x;
    int y;
};

class PointPacking : public ::testing::TestWithParam<PointCase> {};

TEST_P(PointPacking, SurvivesSignedSixteenBitValues)
{
    const PointCase point = GetParam();
    // Each coordinate has sixteen bits. With (-1, 5) the sign of x must not spill into y, and with
    // (5, -1) the sign of y must not spread beyond the low 32 bits.
    const LPARAM packed = make_point_lparam(point.x, point.y);
    EXPECT_EQ(point_x(packed), point.x);
    EXPECT_EQ(point_y(packed), point.y);
    EXPECT_EQ(packed & ~LPARAM{0xFFFFFFFF}, 0) << "only the low 32 bits carry the point";
}

INSTANTIATE_TEST_SUITE_P(Points, PointPacking,
                         ::testing::Values(PointCase{0, 0}, PointCase{1279, 719}, PointCase{-1, -1}, PointCase{-1, 5},
                                           PointCase{5, -1}, PointCase{-32768, 32767}, PointCase{32767, -32768},
                                           PointCase{-120, 839}));

TEST_F(MessageQueue, MessagesForAWindowThatDoesNotLiveAreRefused)
{
    // A made-up address that belongs to no window. The post must report failure and also leave the
    // queue empty.
    Window* stale = reinterpret_cast<Window*>(std::uintptr_t{0x1000});
    SetLastError(0);
    EXPECT_FALSE(PostMessage(stale, WM_APP + 1, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(drain().empty());
}

TEST(Ticks, WrapAtTwoToTheThirtyTwoAndDifferencesStayRight)
{
    // Five ticks before the wrap. After a sleep of 20 the count stands near 15, and 15 -
    // 0xFFFFFFFB in unsigned arithmetic is 20 again.
    set_tick_count_for_testing(0xFFFFFFFFu - 4);
    const std::uint32_t before = GetTickCount();
    Sleep(20);
    const std::uint32_t after = GetTickCount();
    EXPECT_GE(before, 0xFFFFFFFFu - 4);
    EXPECT_LT(after, before) << "the count wrapped past zero";
    const std::uint32_t elapsed = after - before;
    EXPECT_GE(elapsed, 20u);
    // A difference taken the wrong way round would land in the upper half of the range, so this
    // bound catches it.
    EXPECT_LT(elapsed, 0x80000000u) << "the unsigned difference is the real elapsed time";
}

TEST(LastError, BelongsToTheCallingThread)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    // Starts at 1, so the 0 expected below must have been read in the thread, where no error has
    // been set yet.
    std::uint32_t other = 1;
    std::thread([&other] {
        other = GetLastError();
        // Must stay in that thread: the caller still finds its own ERROR_FILE_NOT_FOUND after the
        // join.
        SetLastError(ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
