// The real program when it cannot play: without a display it stops as a display that refuses
// the window makes it stop, and a report that ends it is also written where the user looks,
// on standard error.
#include "program_x11.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

using namespace program_test;
using testing_support::make_media;
using testing_support::read_file;
using testing_support::ScratchFolder;

struct Ended {
    int status = -1;
    std::string errors;  // standard error
    std::string log;
};

// Runs the program in `folder` with a shell's environment changes and arguments; a program
// that never ends is stopped after 60 s (status 124).
Ended run_program(const ScratchFolder& folder, const std::string& environment, const std::string& arguments)
{
    const std::string errors = (folder.path() / "stderr.txt").string();
    const std::string status = run_output("cd '" + folder.path().string() + "' && env " + environment +
                                          " ASAN_OPTIONS=detect_leaks=0 timeout 60 '" QM_PROGRAM "' " + arguments +
                                          " >/dev/null 2>'" + errors + "'; echo $?");
    Ended ended;
    ended.status = std::stoi(status);
    ended.errors = read_file(errors);
    ended.log = read_file(folder.path() / "log.txt");
    return ended;
}

// The log without its times, which differ from run to run.
std::string without_times(const std::string& log)
{
    std::string out;
    std::size_t copied = 0;
    for (;;) {
        std::size_t at = std::string::npos;
        std::size_t mark_size = 0;
        for (const std::string mark : {"Time elapsed: ", "in time: "}) {
            const std::size_t found = log.find(mark, copied);
            if (found < at) {
                at = found;
                mark_size = mark.size();
            }
        }
        if (at == std::string::npos) {
            out.append(log, copied, std::string::npos);
            return out;
        }
        const std::size_t from = at + mark_size;
        const std::size_t to = std::min(log.find_first_not_of("-0123456789", from), log.size());
        out.append(log, copied, from - copied);
        out += 'T';
        copied = to;
    }
}

struct NoDisplayCase {
    const char* name;
    std::string environment;
    std::string reason;  // on standard error
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, StopsAsARefusedDisplayDoesAndSaysWhy)
{
    const NoDisplayCase& c = GetParam();
    ScratchFolder story;
    write_menu_story(story);
    const Ended ended = run_program(story, c.environment, "");
    EXPECT_EQ(ended.status, 1) << ended.errors;
    EXPECT_NE(ended.errors.find(c.reason), std::string::npos) << ended.errors;
    const std::string expected = "Engine initialization started. Time elapsed: T.\r\n"
                                 "    Function: \"EnumDisplaySettings\" failed in time: T ms.\r\n"
                                 "    Application will terminate.\r\n"
                                 "Failed to change resolution with 32 bit depth. Time elapsed: T.\r\n"
                                 "Failed to change resolution with 24 bit depth. Time elapsed: T.\r\n"
                                 "Failed to change resolution with 16 bit depth. Time elapsed: T.\r\n"
                                 "    API function: \"CreateWindowEx\" failed in time: T ms.\r\n"
                                 "    Last error is: 50.\r\n"
                                 "    Application will terminate.\r\n";
    EXPECT_TRUE(without_times(ended.log).starts_with(expected)) << ended.log;
    // The notice box has no display to show on either: its text goes to stderr.
    EXPECT_NE(ended.errors.find("Resolution change failure"), std::string::npos) << ended.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, NoDisplay,
    ::testing::Values(NoDisplayCase{"none_at_all", "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "no display"},
                      NoDisplayCase{"one_that_refuses", "-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:4711",
                                    "the display :4711 refused the window"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct FailedPlay {
    const char* name;
    std::string scene;  // the one scene of the story, warped to
    std::string reported;  // in the report that ends the program
};

class FailedPlays : public ::testing::TestWithParam<FailedPlay> {};

TEST_P(FailedPlays, WriteTheReportThatEndedThemToStandardError)
{
    const FailedPlay& c = GetParam();
    ScratchFolder story;
    write_menu_story(story);
    const auto silent = make_media("failure-silent.mp4", "-f lavfi -i color=c=gray:s=320x240:r=25:d=1 -an -c:v libx264 -preset "
                                                         "veryfast -pix_fmt yuv420p");
    std::filesystem::copy_file(silent, story.path() / "silent.mp4");
    story.write("script.xml", "<GAME><CHAPTER no=\"1\">" + c.scene + "</CHAPTER></GAME>");
    const Ended ended = run_program(story, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy", "--warp 1:start");
    EXPECT_EQ(ended.status, 1) << ended.errors;
    EXPECT_NE(ended.errors.find(c.reported), std::string::npos) << ended.errors;
    EXPECT_NE(ended.errors.find("Application will terminate."), std::string::npos) << ended.errors;
    // Each line on stderr is the run log's own, and the log is as it always was.
    std::istringstream lines(ended.errors);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("quillmarden") || line.find("Resolution change failure") != std::string::npos) {
            continue;  // the program's own words, not the log's
        }
        EXPECT_NE(ended.log.find(line + "\r\n"), std::string::npos) << line << "\nnot in the log:\n" << ended.log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stories, FailedPlays,
    ::testing::Values(
        FailedPlay{"missing_film",
                   "<SCENE name=\"start\"><TYPE>video</TYPE><SOURCE>gone.mp4</SOURCE><SUBTITLES></SUBTITLES></SCENE>",
                   "gone.mp4File loading"},
        FailedPlay{"silent_film",
                   "<SCENE name=\"start\"><TYPE>video</TYPE><SOURCE>silent.mp4</SOURCE><SUBTITLES></SUBTITLES></SCENE>",
                   "RenderStream - audio"},
        FailedPlay{"scene_of_no_known_kind",
                   "<SCENE name=\"start\"><TYPE>cutscene</TYPE><SOURCE>silent.mp4</SOURCE></SCENE>", "Application couldn't create next scene"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
