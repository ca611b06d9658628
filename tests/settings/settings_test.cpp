/*
 * Checks the settings first as text, then as a file on disk. The text tests run ParseSettings over
 * single lines and over the output of FormatSettings, comparing whole Settings values and the
 * warnings gathered in the caller's vector. The disk tests pass paths inside a temporary folder to
 * SaveSettings and LoadSettings and then look at the file system itself for permissions, inodes
 * and links. The path test changes HOME and XDG_CONFIG_HOME for the whole process, so it must not
 * run beside other code that reads them.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using settings::Settings;
using settings::FullScreenMode;
using settings::SubtitleBox;

// The expected value is a complete Settings, so each row also checks that the keys it does not
// name keep their defaults: 100, no box, no voicing and the story mode.
struct LineCase {
    const char* text;
    Settings expected;
    int warnings;
};

TEST(SettingsFile, EachLineSetsItsKeyOrIsLeftOutWithOneWarning)
{
    // Spaces, tabs, a percent sign, a trailing comment and a carriage return around a value do no
    // harm, as the fifth row shows, but words must match in case: "Opaque" is refused. A refused
    // line leaves the earlier value alone, so 150 followed by "huge" stays 150.
    const LineCase cases[] = {
        {"", Settings{}, 0},
        {"# only a comment\n\n   \n", Settings{}, 0},
        {"text_size = 150\n", Settings{150, SubtitleBox::none, false}, 0},
        {"text_size=200", Settings{200, SubtitleBox::none, false}, 0},
        {"  text_size\t=  200 %  # big\r\n", Settings{200, SubtitleBox::none, false}, 0},
        {"subtitle_box = opaque\nself_voicing = on\n", Settings{100, SubtitleBox::opaque, true}, 0},
        {"self_voicing = off\n", Settings{}, 0},
        // Bad values keep the default, or what an earlier line set.
        {"text_size = 120\n", Settings{}, 1},
        {"text_size = 150\ntext_size = huge\n", Settings{150, SubtitleBox::none, false}, 1},
        {"text_size = 1500\n", Settings{}, 1},
        {"subtitle_box = Opaque\n", Settings{}, 1},
        {"subtitle_box = translucent\n", Settings{100, SubtitleBox::translucent, false}, 0},
        {"subtitle_box = half\n", Settings{}, 1},
        {"self_voicing = yes\n", Settings{}, 1},
        {"text_size =\n", Settings{}, 1},
        // Unknown keys and lines that are no setting at all.
        {"colour = red\ntext_size = 200\n", Settings{200, SubtitleBox::none, false}, 1},
        {"text_size 200\n", Settings{}, 1},
        {"= 200\n", Settings{}, 1},
        {"full_screen_mode = desktop\n", Settings{100, SubtitleBox::none, false, FullScreenMode::desktop}, 0},
        {"full_screen_mode = story\n", Settings{}, 0},
        {"full_screen_mode = window\n", Settings{}, 1},
    };
    for (const LineCase& c : cases) {
        // A new vector for each row keeps the count to that row's own warnings.
        std::vector<std::string> warnings;
        const Settings read = settings::ParseSettings(c.text, warnings);
        EXPECT_EQ(read, c.expected) << c.text;
        EXPECT_EQ(static_cast<int>(warnings.size()), c.warnings) << c.text;
    }
}

TEST(SettingsFile, AWarningNamesTheLine)
{
    std::vector<std::string> warnings;
    settings::ParseSettings("# settings\ntext_size = 150\ntext_size = 175\n", warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("line 3: ", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("175"), std::string::npos) << warnings[0];
}

TEST(SettingsFile, WhatIsWrittenReadsBackTheSame)
{
    for (int size : {100, 150, 200}) {
        for (SubtitleBox box : {SubtitleBox::none, SubtitleBox::translucent, SubtitleBox::opaque}) {
            for (bool voicing : {false, true}) {
                // The full screen mode follows the voicing flag, so both modes are written and
                // read without a fourth loop: 3 sizes, 3 boxes and 2 flags give 18 rounds.
                const Settings chosen{size, box, voicing, voicing ? FullScreenMode::desktop : FullScreenMode::story};
                std::vector<std::string> warnings;
                EXPECT_EQ(settings::ParseSettings(settings::FormatSettings(chosen), warnings), chosen);
                EXPECT_TRUE(warnings.empty());
            }
        }
    }
}

class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // folders; clearing it first removes what an interrupted run with the same id left behind.
        folder = fs::temp_directory_path() / ("qm-settings-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string contents(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
};

TEST_F(SettingsFolder, TheFolderComesFromXdgConfigHomeElseHome)
{
    // The values are copied into strings before setenv, which may invalidate what getenv returned.
    // Afterwards the old pointer is only compared with null, to tell an unset variable from an
    // empty one.
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_config = old_config ? old_config : "";
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/home/player", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/config/", 1);
    // The slash at the end of the variable must not be doubled in the path.
    EXPECT_EQ(settings::SettingsPath(), "/tmp/config/quillmarden/settings.conf");
    // A relative or empty XDG_CONFIG_HOME is not used, as the base directory rules say.
    ::setenv("XDG_CONFIG_HOME", "config", 1);
    EXPECT_EQ(settings::SettingsPath(), "/home/player/.config/quillmarden/settings.conf");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(settings::SettingsPath(), "/home/player/.config/quillmarden/settings.conf");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // With neither variable set there is no place for the file, and the path comes back empty.
    EXPECT_EQ(settings::SettingsPath(), "");
    ::setenv("HOME", saved_home.c_str(), 1);
    if (old_config != nullptr) {
        ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    }
}

TEST_F(SettingsFolder, AMissingFileIsTheDefaultsAndSavingMakesItsFolders)
{
    const fs::path path = folder / "config" / "quillmarden" / "settings.conf";
    // Not even the folders exist yet, and loading still gives the defaults.
    EXPECT_EQ(settings::LoadSettings(path.string()), Settings{});
    const Settings chosen{200, SubtitleBox::opaque, false};
    std::string error;
    ASSERT_TRUE(settings::SaveSettings(path.string(), chosen, error)) << error;
    EXPECT_EQ(settings::LoadSettings(path.string()), chosen);
    // The folder that saving made is open to its owner alone, mode 0700.
    EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // Only the file is left: the temporary was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFolder, SavingTheSameSettingsWritesNothing)
{
    const fs::path path = folder / "settings.conf";
    std::string error;
    ASSERT_TRUE(settings::SaveSettings(path.string(), Settings{150, SubtitleBox::none, false}, error)) << error;
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(settings::SaveSettings(path.string(), Settings{150, SubtitleBox::none, false}, error)) << error;
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Saving replaces the file by renaming a temporary over it, which gives the path a new inode.
    // The same inode therefore shows that nothing was written, and the changed size below has to
    // bring a different one.
    EXPECT_EQ(before.st_ino, after.st_ino);
    ASSERT_TRUE(settings::SaveSettings(path.string(), Settings{200, SubtitleBox::none, false}, error)) << error;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
}

TEST_F(SettingsFolder, ALinkIsNeitherReadNorWrittenThrough)
{
    const fs::path target = folder / "elsewhere.txt";
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // anything reads it.
    std::ofstream(target) << "text_size = 200\n";
    const fs::path path = folder / "settings.conf";
    fs::create_symlink(target, path);
    // The target holds a valid 200, so getting the defaults shows that the link was not followed.
    EXPECT_EQ(settings::LoadSettings(path.string()), Settings{});
    std::string error;
    EXPECT_FALSE(settings::SaveSettings(path.string(), Settings{150, SubtitleBox::none, false}, error));
    EXPECT_NE(error.find("link"), std::string::npos) << error;
    EXPECT_EQ(contents(target), "text_size = 200\n");
    // Asks about the link itself, where a plain status would follow it to the target; a save that
    // replaced the link with a file would fail here.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    // Nor is a folder that is a link made into the settings' folder.
    fs::create_directories(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "linked");
    EXPECT_FALSE(settings::SaveSettings((folder / "linked" / "settings.conf").string(), Settings{}, error));
    // Looks in the real folder, where a save that went through the link would have left its file.
    EXPECT_FALSE(fs::exists(folder / "real" / "settings.conf"));
}

} // namespace
