/*
 * Checks that names written the Windows way, with backslashes and in any letter case, lead to the
 * real files, and that wide text and UTF-8 turn into each other. The lookups read files from a
 * scratch folder, while the conversions work on literals alone.
 */
#include "platform/files/paths.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

using testing_support::read_file;
using testing_support::ScratchFolder;

namespace {

TEST(WindowsPaths, AreFoundAsWindowsWouldFindThem)
{
    ScratchFolder root(false);
    root.write("story/Films/Intro.MP4", "intro");
    root.write("Audio/background.mp3", "music");
    std::filesystem::path story = root.path() / "story";
    std::filesystem::path previous = std::filesystem::current_path();
    // The relative cases start from here, so the ones with two dots must climb out of story to
    // reach Audio. The current folder belongs to the whole process, hence the return to the
    // previous one at the end.
    std::filesystem::current_path(story);

    const std::pair<std::string, std::string> cases[] = {
        {"Films\\Intro.MP4", "intro"},
        {"films\\intro.mp4", "intro"},
        {"FILMS/INTRO.mp4", "intro"},
        {"..\\Audio\\background.mp3", "music"},
        {"..\\audio\\BACKGROUND.MP3", "music"},
        {".\\films\\.\\intro.mp4", "intro"},
        {(story / "films/intro.mp4").string(), "intro"},
    };
    for (const auto& [name, content] : cases) {
        EXPECT_EQ(read_file(files::resolve_path(name)), content) << name;
    }
    // A wide name is written as UTF-8 and resolved the same way.
    EXPECT_EQ(read_file(files::resolve_path(std::wstring(L"FILMS\\intro.mp4"))), "intro");
    std::filesystem::current_path(previous);
}

TEST(WindowsPaths, MissingNamesStayAsWrittenWithSlashes)
{
    EXPECT_EQ(files::resolve_path("no\\such\\File.txt"), "no/such/File.txt");
    EXPECT_EQ(files::resolve_path(""), "");
}

TEST(WideText, BecomesUtf8)
{
    // The four characters take one, two, three and four bytes.
    EXPECT_EQ(files::to_utf8(L"a\u00E9\u2615\U0001F600"), "a\xC3\xA9\xE2\x98\x95\xF0\x9F\x98\x80");
    // A lone surrogate has no UTF-8 form, so U+FFFD stands in for it.
    EXPECT_EQ(files::to_utf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(files::from_utf8("a\xC3\xA9\xE2\x98\x95\xF0\x9F\x98\x80"), L"a\u00E9\u2615\U0001F600");
    // A stray byte stands for itself rather than swallowing the next character.
    EXPECT_EQ(files::from_utf8("\xC3x\xFF"), std::wstring({wchar_t(0xC3), L'x', wchar_t(0xFF)}));
}

} // namespace
