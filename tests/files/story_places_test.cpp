/*
 * Checks where a story's run log, save and lock go when its folder or files cannot be written, and
 * how the player's own folders for them are named, made and locked. The planning tests ask a table
 * instead of the disk, so a case is just a list of names and kinds. The tests of private folders,
 * story documents and locks work on real files in a scratch folder. StoryName links the two
 * halves: the planned paths end in the name it gives the story folder.
 */
#include "platform/files/story_places.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

using files::FileKind;
using testing_support::ScratchFolder;

namespace {

const std::string story = "/games/Owl Tale";

// A file system that answers from a table: the story folder's writability and each name's kind.
files::FileSystemView view_of(bool folder_writable, std::map<std::string, FileKind> kinds)
{
    files::FileSystemView view;
    // Asked about a folder other than the story's exact path, the view says it is not writable, so
    // a plan that checks the wrong path shows up in the writable cases.
    view.folder_writable = [=](const std::string& folder) { return folder == story && folder_writable; };
    // The lambda owns the table, so the view outlives the argument it was built from. A name the
    // table lacks counts as absent, which lets a case list just the files that matter to it.
    view.kind = [kinds = std::move(kinds)](const std::string& path) {
        const auto found = kinds.find(path);
        return found == kinds.end() ? FileKind::absent : found->second;
    };
    return view;
}

TEST(StoryPlaces, FollowTheStoryFolderAndItsFiles)
{
    const std::string name = files::StoryName(story);
    // With both XDG folders empty, the plan falls back on the usual places under the home folder:
    // the save belongs with the data, the log with the state.
    const std::string data = "/home/pat/.local/share/quillmarden/" + name;
    const std::string state = "/home/pat/.local/state/quillmarden/" + name;
    const files::PlayerFolders pat{"", "", "/home/pat"};
    struct Case {
        const char* what;
        bool folder_writable;
        std::map<std::string, FileKind> kinds;
        // A file that stays in the story folder is planned by its bare name, a moved one by its
        // full path. The place to continue from is separate from the save: with a read-only story
        // save and none of the player's yet, the game loads savegame.xml but saves under data. The
        // lock goes with the save, not with the log, so a moved log alone leaves it on the story
        // folder.
        std::string log, save, continue_from, lock;
        // An unwritable folder gives one notice for both files. Otherwise each moved file gets its
        // own, the save's before the log's.
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"writable folder, files absent", true, {}, "log.txt", "savegame.xml", "savegame.xml", story, {}},
        {"writable folder and files",
         true,
         {{story + "/log.txt", FileKind::writable}, {story + "/savegame.xml", FileKind::writable}},
         "log.txt",
         "savegame.xml",
         "savegame.xml",
         story,
         {}},
        {"read-only folder, no save of the player's yet",
         false,
         {{story + "/savegame.xml", FileKind::read_only}},
         state + "/log.txt",
         data + "/savegame.xml",
         "savegame.xml",
         data,
         {"quillmarden: the story folder /games/Owl Tale cannot be written: the game is saved in " + data +
          "/savegame.xml and the run log is " + state + "/log.txt"}},
        {"read-only folder, the player's save exists",
         false,
         {{data + "/savegame.xml", FileKind::writable}},
         state + "/log.txt",
         data + "/savegame.xml",
         data + "/savegame.xml",
         data,
         {"quillmarden: the story folder /games/Owl Tale cannot be written: the game is saved in " + data +
          "/savegame.xml and the run log is " + state + "/log.txt"}},
        {"log.txt a link in a writable folder",
         true,
         {{story + "/log.txt", FileKind::link}},
         state + "/log.txt",
         "savegame.xml",
         "savegame.xml",
         story,
         {"quillmarden: /games/Owl Tale/log.txt is a symbolic link, which is not written through: the run log is " + state +
          "/log.txt"}},
        {"savegame.xml a folder, log.txt read-only",
         true,
         {{story + "/log.txt", FileKind::read_only}, {story + "/savegame.xml", FileKind::not_regular}},
         state + "/log.txt",
         data + "/savegame.xml",
         "savegame.xml",
         data,
         {"quillmarden: /games/Owl Tale/savegame.xml is not a regular file: the game is saved in " + data +
          "/savegame.xml",
          "quillmarden: /games/Owl Tale/log.txt cannot be written: the run log is " + state + "/log.txt"}},
    };
    for (const Case& c : cases) {
        const files::StoryPlaces places = files::PlanStoryPlaces(story, pat, view_of(c.folder_writable, c.kinds));
        EXPECT_EQ(places.log, c.log) << c.what;
        EXPECT_EQ(places.save, c.save) << c.what;
        EXPECT_EQ(places.continue_from, c.continue_from) << c.what;
        EXPECT_EQ(places.lock_folder, c.lock) << c.what;
        EXPECT_EQ(places.notices, c.notices) << c.what;
        EXPECT_EQ(places.problem, "") << c.what;
        // The list may be empty here; what matters is that nothing beyond the player's two folders
        // for this story is asked for.
        for (const auto& made : places.folders_to_make) {
            EXPECT_TRUE(made.folder == data || made.folder == state) << c.what << ": " << made.folder;
        }
    }
}

TEST(StoryPlaces, TakeTheXdgFoldersWhenAbsoluteOnly)
{
    const std::string name = files::StoryName(story);
    // With the folder closed to writing and no files known, both the save and the log have to
    // move, so each case shows which player folder was chosen.
    const auto view = view_of(false, {});
    // A trailing slash must not be doubled: "/x/state/" gives "/x/state/quillmarden/". The
    // relative "data" and "state" are passed over in favour of the home folder.
    const struct {
        files::PlayerFolders player;
        std::string save, log, problem;
    } cases[] = {
        {{"/x/data", "/x/state/", "/home/pat"}, "/x/data/quillmarden/" + name + "/savegame.xml",
         "/x/state/quillmarden/" + name + "/log.txt", ""},
        {{"data", "state", "/home/pat/"}, "/home/pat/.local/share/quillmarden/" + name + "/savegame.xml",
         "/home/pat/.local/state/quillmarden/" + name + "/log.txt", ""},
        // Nowhere to go: the plan says why, and keeps the story folder's names.
        {{"", "", ""}, "savegame.xml", "log.txt",
         "the story folder /games/Owl Tale cannot be written, and there is no home folder for the run log or the save"},
    };
    for (const auto& c : cases) {
        const files::StoryPlaces places = files::PlanStoryPlaces(story, c.player, view);
        EXPECT_EQ(places.save, c.save);
        EXPECT_EQ(places.log, c.log);
        EXPECT_EQ(places.problem, c.problem);
    }
}

TEST(StoryNames, AreReadableAndTellFoldersApart)
{
    // The readable start comes from the folder's last part. Spaces, "*" and "?" become
    // underscores, as does the first dot of "..", while the accented letter stays. The root has no
    // last part, so "story" takes its place.
    const std::pair<std::string, std::string> cases[] = {
        {"/games/Owl Tale", "Owl_Tale-"},
        {"/games/Owl Tale/", "Owl_Tale-"},
        {"/a/..", "_.-"},
        {"/", "story-"},
        {"/s/caf\xC3\xA9*?", "caf\xC3\xA9__-"},
    };
    for (const auto& [folder, start] : cases) {
        const std::string name = files::StoryName(folder);
        EXPECT_TRUE(name.starts_with(start)) << folder << " gave " << name;
        // Sizes are in bytes: "Owl_Tale-" has 9, so with the 8 characters after the dash the whole
        // name has 17.
        EXPECT_EQ(name.size(), start.size() + 8) << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
    }
    EXPECT_EQ(files::StoryName("/games/Owl Tale"), files::StoryName("/games/Owl Tale/"));
    // Both folders are called story, so only the ending can differ. If it did not follow the whole
    // path, the two would share one save folder.
    EXPECT_NE(files::StoryName("/games/a/story"), files::StoryName("/games/b/story"));
    // A long name is cut between characters, never inside one.
    std::string long_name = "/s/" + std::string(63, 'x') + "\xC3\xA9\xC3\xA9";
    // The first accented letter would take bytes 64 and 65. It is dropped whole, so the dash
    // follows the 63 letters as byte 64.
    EXPECT_EQ(files::StoryName(long_name).substr(0, 64), std::string(63, 'x') + "-");
}

TEST(PrivateFolders, AreMadeWithMode0700AndNeverThroughALink)
{
    ScratchFolder root(false);
    // Nothing of this path exists yet, so the call has to make the base as well as the two folders
    // below it.
    const std::string base = (root.path() / "home/.local/share").string();
    const std::string folder = base + "/quillmarden/story-1234abcd";
    EXPECT_EQ(files::MakePrivateFolder(folder, base), "");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits, leaving just the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(base.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(files::MakePrivateFolder(folder, base), "") << "made twice";

    // A link planted below the base is refused, even to a folder; a link in the base is the
    // player's own choice.
    const std::filesystem::path elsewhere = root.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::string planted_base = (root.path() / "other").string();
    std::filesystem::create_directories(planted_base);
    std::filesystem::create_directory_symlink(elsewhere, planted_base + "/quillmarden");
    // A non-empty answer is the reason for a refusal. The next check makes sure that the refusal
    // came before anything was made on the far side of the link.
    EXPECT_NE(files::MakePrivateFolder(planted_base + "/quillmarden/story-1234abcd", planted_base), "");
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "story-1234abcd"));
    const std::string linked_base = (root.path() / "linked").string();
    std::filesystem::create_directory_symlink(elsewhere, linked_base);
    EXPECT_EQ(files::MakePrivateFolder(linked_base + "/quillmarden/s-1", linked_base), "");
    EXPECT_TRUE(std::filesystem::is_directory(elsewhere / "quillmarden/s-1"));
    // A file where a folder should be.
    root.write("file/here", "x");
    EXPECT_NE(files::MakePrivateFolder((root.path() / "file/here/more").string(), root.path().string()), "");
}

TEST(StoryFolders, HoldADocumentInAnyLetterCase)
{
    ScratchFolder root(false);
    std::filesystem::create_directories(root.path() / "empty");
    EXPECT_FALSE(files::HoldsStoryDocument((root.path() / "empty").string()));
    root.write("other/readme.txt", "x");
    EXPECT_FALSE(files::HoldsStoryDocument((root.path() / "other").string()));
    // Each document sits alone in its folder, so any one of the three names is enough to make it a
    // story folder.
    for (const char* name : {"a/Script.XML", "b/newgame.xml", "c/SAVEGAME.xml"}) {
        const auto file = root.write(name, "<x/>");
        EXPECT_TRUE(files::HoldsStoryDocument(file.parent_path().string())) << name;
    }
}

TEST(FolderLocks, AreTakenOnce)
{
    ScratchFolder root(false);
    const std::string folder = root.path().string();
    bool taken = false;
    std::string error;
    // The result and the flag answer different questions: the result says whether locking could be
    // tried, the flag whether this call got the lock. A folder already held is therefore no error.
    // The lock outlasts the call, which is what the second attempt below relies on.
    ASSERT_TRUE(files::LockFolder(folder, taken, error)) << error;
    EXPECT_TRUE(taken);
    // Another open of the folder, as a second copy of the program makes, finds it held.
    ASSERT_TRUE(files::LockFolder(folder, taken, error)) << error;
    EXPECT_FALSE(taken);
    // A folder that cannot be opened is the failing case: the result is false and the error text
    // is filled in.
    EXPECT_FALSE(files::LockFolder((root.path() / "missing").string(), taken, error));
    EXPECT_NE(error, "");
}

} // namespace
