// Where a played story's run log and save go. A story folder that can be written keeps both,
// as log.txt and savegame.xml; where the folder or one of the two files cannot be written (or
// the file is a link, or not a regular file), that file goes to the player's own folders by the
// XDG base directory rules, under a name made from the story folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace files {

// What a name in the file system is, as far as writing it goes. Links are never followed.
enum class FileKind { absent, writable, read_only, link, not_regular };

// What the plan asks of the file system; the real one is RealFileSystem().
struct FileSystemView {
    std::function<bool(const std::string& folder)> folder_writable; // entries can be made there
    std::function<FileKind(const std::string& path)> kind;
};
FileSystemView RealFileSystem();

// The player's folders as the environment gives them; an empty or relative XDG folder is
// ignored, as the XDG rules say.
struct PlayerFolders {
    std::string xdg_data_home;
    std::string xdg_state_home;
    std::string home;
};
// From XDG_DATA_HOME, XDG_STATE_HOME and HOME (or the password database when HOME is unset).
PlayerFolders PlayerFoldersFromEnvironment();

// A folder of the player's to make, and the part of its path taken as it stands (the base
// folder the environment names); what lies below that must be the player's own.
struct FolderToMake {
    std::string folder;
    std::string trusted;
};

struct StoryPlaces {
    std::string log;            // the run log's path
    std::string save;           // where every save of the game is written
    std::string continue_from;  // the save Continue reads
    std::string lock_folder;    // the folder locked while the story plays (the save's folder)
    std::vector<FolderToMake> folders_to_make; // the player's folders the plan needs
    std::vector<std::string> notices;         // to say once, on stderr and in the log
    std::string problem;        // non-empty: a file cannot go anywhere (no home folder)
};

// The plan for the story in `story_folder` (an absolute path): log.txt and savegame.xml there
// when they can be written, else under $XDG_STATE_HOME/quillmarden/<story>/ and
// $XDG_DATA_HOME/quillmarden/<story>/ (defaults ~/.local/state and ~/.local/share). The player's
// save, once it exists, is what Continue reads; until then the story's own savegame.xml.
StoryPlaces PlanStoryPlaces(const std::string& story_folder, const PlayerFolders& player, const FileSystemView& view);

// "<folder's name>-<8 hex digits>": the name with anything but letters, digits, '.', '-', '_'
// and non-ASCII bytes turned into '_', and a hash of the whole path that tells apart folders
// of the same name.
std::string StoryName(const std::string& story_folder);

// Makes the folder and its missing parents with mode 0700. Those it makes or finds below
// `trusted` (a prefix of `folder`) must be real folders of this user, not links; returns an
// error in words, empty when the folder stands.
std::string MakePrivateFolder(const std::string& folder, const std::string& trusted);

// Whether the folder holds any of script.xml, newgame.xml and savegame.xml (names matched
// without regard to case, as the engine opens them).
bool HoldsStoryDocument(const std::string& folder);

// An exclusive lock on the folder, held until the process ends. `taken` false: another process
// holds it. Returns false with an error in words when the folder cannot be locked at all.
bool LockFolder(const std::string& folder, bool& taken, std::string& error);

} // namespace files
