// The real program ends through its usual shutdown when its display server goes away and when
// it is sent a termination signal, with no "Game exited." line, which only the menu's Exit
// writes: exit status 0 for a signal, as its close button gives, and 1 for a lost display, which
// the log tells.
#include "program_x11.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace program_test;
using testing_support::read_file;
using testing_support::ScratchFolder;

// How the program is told to end while it shows its menu.
struct EndCase {
    const char* name;
    int signal;  // to the program; 0: the X server is stopped instead
    int status;
};

class ProgramEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgramEnd, ShutsDownAsIfItsWindowWereClosed)
{
    const EndCase& c = GetParam();
    ScratchFolder story;
    write_menu_story(story);
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Program program(story.path().string(), server.display());
    ASSERT_GT(program.pid(), 0);
    bool shown = false;
    for (int i = 0; i < 300 && !shown; ++i) {
        shown = window_shown(server.display());
        if (!shown) {
            pause_ms(50);
        }
    }
    ASSERT_TRUE(shown) << "the menu never showed";
    pause_ms(300);  // let the loop settle into its sleep

    if (c.signal == 0) {
        server.stop();
    } else {
        ASSERT_EQ(kill(program.pid(), c.signal), 0);
    }
    // A generous bound: a program that spins or waits on the dead display never ends at all.
    const std::optional<int> status = program.wait_for_end(5000);
    ASSERT_TRUE(status.has_value()) << "the program still runs";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    EXPECT_EQ(WEXITSTATUS(*status), c.status);
    const std::string log = read_file(story.path() / "log.txt");
    EXPECT_TRUE(log.starts_with("Engine initialization started. Time elapsed: ")) << log;
    EXPECT_EQ(log.find("Game exited."), std::string::npos) << log;
    EXPECT_EQ(log.find("Application will terminate"), std::string::npos) << log;
    EXPECT_EQ(log.find("The display was lost.") != std::string::npos, c.signal == 0) << log;
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramEnd,
                         ::testing::Values(EndCase{"display_server_killed", 0, 1}, EndCase{"sigterm", SIGTERM, 0},
                                           EndCase{"sigint", SIGINT, 0}, EndCase{"sighup", SIGHUP, 0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
