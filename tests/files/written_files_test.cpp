/*
 * Checks how the program opens, replaces and clears away the files it writes, with real links,
 * pipes, permissions and size limits in scratch folders. Most tests look at two things afterwards:
 * the bytes of the file that had to survive, and the listing of its folder, which shows whether a
 * temporary was left. Process-wide state such as the umask and the environment is put back before
 * an assertion can end the test, and the file size limit is set in a child process for the same
 * reason.
 */
#include "platform/files/written_files.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScratchFolder;

namespace {

// What a folder holds, by name, so a test can see that nothing was left or made beside a file.
std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator promises no order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// The obstacles a story folder or another user can put where the program writes. In every case
// the file outside keeps its bytes and no dangling target is created.
struct Obstacle {
    const char* name;
    // Puts the obstacle at the path the program will write to; the other path is a file elsewhere
    // that must keep its bytes.
    std::function<void(const fs::path& at, const fs::path& outside)> plant;
    files::WriteRefusal refusal;
};

// The refusal goes by what stands at the name itself, so a link to a device is refused as a link
// and not as something irregular. The pipe has no reader, so an ordinary blocking open for writing
// would hang the test instead of failing it.
std::vector<Obstacle> obstacles()
{
    return {
        {"link to a file", [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); },
         files::WriteRefusal::link},
        {"dangling link",
         [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside.parent_path() / "created", at); },
         files::WriteRefusal::link},
        {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, files::WriteRefusal::not_regular},
        {"pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         files::WriteRefusal::not_regular},
        {"link to a device", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/null", at); }, files::WriteRefusal::link},
    };
}

TEST(WrittenFiles, NeverWriteThroughLinksOrIntoOtherFiles)
{
    for (const Obstacle& obstacle : obstacles()) {
        // Opening and replacing are separate ways to write, so each obstacle meets both, in a
        // fresh folder each time.
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(obstacle.name) + (replacing ? ", replaced" : ", opened"));
            ScratchFolder root;
            const fs::path outside = root.write("outside/thesis.txt", "my thesis");
            fs::create_directory(root.path() / "story");
            const fs::path at = root.path() / "story/log.txt";
            obstacle.plant(at, outside);

            files::WriteOutcome outcome;
            if (replacing) {
                outcome = files::replace_file(at.string(), "run log");
            } else {
                files::WrittenFile file = files::open_for_writing(at.string(), outcome);
                EXPECT_FALSE(file.is_open());
            }
            EXPECT_EQ(outcome.refusal, obstacle.refusal);
            EXPECT_FALSE(outcome.ok());
            EXPECT_EQ(read_file(outside), "my thesis");
            // This is the target of the dangling link, which an open that creates files would make
            // if it followed the link.
            EXPECT_FALSE(fs::exists(root.path() / "outside/created"));
            // The obstacle's own name is still there, and no temporary has joined it.
            EXPECT_EQ(entries(root.path() / "story"), std::vector<std::string>{"log.txt"});
        }
    }
}

TEST(WrittenFiles, OpenForWritingStartsAFileAfreshOrMakesIt)
{
    ScratchFolder root;
    // The old text is longer than the new on purpose: without truncation, writing "new" over it
    // would leave "newolder and much longer run log".
    const fs::path old_file = root.write("log.txt", "an older and much longer run log");
    files::WriteOutcome outcome;
    {
        // No close is called here: leaving the block has to finish the file before it is read
        // back.
        files::WrittenFile file = files::open_for_writing(old_file.string(), outcome);
        ASSERT_TRUE(outcome.ok()) << files::refusal_text(outcome);
        EXPECT_TRUE(file.write("new"));
    }
    EXPECT_EQ(read_file(old_file), "new");

    files::WrittenFile made = files::open_for_writing((root.path() / "made.txt").string(), outcome);
    EXPECT_TRUE(outcome.ok());
    EXPECT_TRUE(made.write("x"));
    EXPECT_TRUE(made.close());
    EXPECT_EQ(read_file(root.path() / "made.txt"), "x");

    // A folder that does not exist: the system's reason is kept.
    files::WrittenFile none = files::open_for_writing((root.path() / "no/such.txt").string(), outcome);
    EXPECT_FALSE(none.is_open());
    EXPECT_EQ(outcome.refusal, files::WriteRefusal::cannot_write);
    // The outcome is reused from the successful open above, so a failure has to set both the
    // refusal and the system's error number.
    EXPECT_EQ(outcome.error, ENOENT);
    EXPECT_EQ(files::refusal_text(outcome), "cannot be written (No such file or directory)");
}

TEST(WrittenFiles, ReplaceKeepsThePermissionsAndLeavesNoTemporary)
{
    ScratchFolder root;
    const fs::path save = root.write("savegame.xml", "old save");
    // This is mode 0640, which a file made under the common umask 022 would not get, so the new
    // save must take it from the old one.
    fs::permissions(save, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(files::replace_file(save.string(), "new save").ok());
    EXPECT_EQ(read_file(save), "new save");
    EXPECT_EQ(fs::status(save).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(root.path()), std::vector<std::string>{"savegame.xml"});

    // A new file gets what the umask leaves, as any file the program creates.
    const mode_t mask = ::umask(027);
    // The result is kept and the umask restored before the assertion, since a failed assertion
    // leaves the test at once and the mask would stay for later ones. A mask of 027 turns the
    // usual 0666 into 0640.
    const bool made = files::replace_file((root.path() / "new.xml").string(), "made").ok();
    ::umask(mask);
    ASSERT_TRUE(made);
    EXPECT_EQ(static_cast<unsigned>(fs::status(root.path() / "new.xml").permissions()), 0640u);
}

TEST(WrittenFiles, AFailedReplaceLeavesTheOldFileByteForByte)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders; the inode-full check of the program covers it";
    }
    ScratchFolder root;
    const fs::path save = root.write("story/savegame.xml", "old save, whole");
    // Without write permission on the folder no file can be made in it, though the save itself
    // could still be opened for writing. The EACCES expected below thus shows that the old file
    // was not written in place.
    fs::permissions(root.path() / "story", fs::perms::owner_read | fs::perms::owner_exec);
    const files::WriteOutcome outcome = files::replace_file(save.string(), "new");
    // Write permission comes back before the checks, so that the folder's contents can be removed
    // again however they turn out.
    fs::permissions(root.path() / "story", fs::perms::owner_all);
    EXPECT_EQ(outcome.refusal, files::WriteRefusal::cannot_write);
    EXPECT_EQ(outcome.error, EACCES);
    EXPECT_EQ(read_file(save), "old save, whole");
    EXPECT_EQ(entries(root.path() / "story"), std::vector<std::string>{"savegame.xml"});
}

TEST(WrittenFiles, AWriteFailingHalfWayLeavesTheOldFileAndNoTemporary)
{
    // A child with a file size limit of four bytes: its writes fail part-way with EFBIG, as on
    // a full disk.
    ScratchFolder root;
    const fs::path save = root.write("savegame.xml", "old save, whole");
    // A lowered hard limit cannot be raised again without privileges, so it is set in a child and
    // the test process keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write returns EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const files::WriteOutcome outcome = files::replace_file(save.string(), "a new save longer than four bytes");
        // The child leaves without running destructors or exit handlers, so it neither carries on
        // with the test nor cleans up the folder the parent still checks. Its exit status is how
        // the result gets back.
        std::_Exit(outcome.refusal == files::WriteRefusal::cannot_write && outcome.error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's replace did not fail with EFBIG";
    EXPECT_EQ(read_file(save), "old save, whole");
    EXPECT_EQ(entries(root.path()), std::vector<std::string>{"savegame.xml"});
}

TEST(WrittenFiles, StaleTemporariesGoButLinksAndOthersStay)
{
    ScratchFolder root;
    const fs::path outside = root.write("outside.txt", "keep");
    fs::create_directory(root.path() / "story");
    const fs::path save = root.write("story/savegame.xml", "save");
    root.write("story/savegame.xml.tmp", "old version's");
    root.write("story/savegame.xml.tmp.a1B2c3", "killed run's");
    // The ending "a1B2c3" has six characters and goes, along with the plain ".tmp". This one has
    // seven, so it is not taken for one of the program's temporaries. The link and the folder
    // below have six too, and stay because they are not regular files.
    root.write("story/savegame.xml.tmp.seven77", "someone's");
    fs::create_symlink(outside, root.path() / "story/savegame.xml.tmp.linkXY");
    fs::create_directory(root.path() / "story/savegame.xml.tmp.folder");
    files::remove_stale_temporaries(save.string());
    EXPECT_EQ(entries(root.path() / "story"),
              (std::vector<std::string>{"savegame.xml", "savegame.xml.tmp.folder", "savegame.xml.tmp.linkXY",
                                        "savegame.xml.tmp.seven77"}));
    EXPECT_EQ(read_file(outside), "keep");
    EXPECT_FALSE(files::remove_own_regular_file((root.path() / "story/savegame.xml.tmp.linkXY").string()));
}

TEST(WrittenFiles, PrivateFoldersAreTheUsersAloneAndGoWhole)
{
    ScratchFolder root;
    const fs::path outside = root.write("outside.txt", "keep");
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because a later setenv may invalidate the pointer. The pointer is still
    // compared with null below, to tell an unset variable from an empty one.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", root.path().c_str(), 1);
    const std::string folder = files::make_private_folder("quillmarden-test-");
    // Not usable (relative): the temporary folder instead.
    ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
    const std::string in_temp = files::make_private_folder("quillmarden-test-");
    // The environment is restored before the first assertion that could leave the test.
    if (saved != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).parent_path(), root.path());
    EXPECT_TRUE(fs::path(folder).filename().string().starts_with("quillmarden-test-"));
    struct stat status {};
    // Unlike stat, lstat does not follow a link, so one standing in for the folder would fail the
    // next check.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_FALSE(in_temp.empty());
    EXPECT_EQ(fs::path(in_temp).parent_path(), fs::temp_directory_path());
    EXPECT_NE(folder, in_temp);

    ASSERT_TRUE(files::replace_file(folder + "/scratch.xml", "scratch").ok());
    // Removing the folder must take away the link itself and not follow it: the file it points to
    // is read again at the end.
    fs::create_symlink(outside, fs::path(folder) / "link");
    files::remove_private_folder(folder);
    files::remove_private_folder(in_temp);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(in_temp));
    EXPECT_EQ(read_file(outside), "keep");
}

} // namespace
