/*
 * Decides where a story's log and save are written, then provides the steps that make those
 * folders ready and lock them. PlanStoryPlaces changes nothing on disk: it asks its questions
 * through a FileSystemView and returns paths, folders to make and messages. MakePrivateFolder has
 * to create the planned folders before LockFolder is given the lock folder, since LockFolder opens
 * an existing folder and creates none. The log and the save are judged separately, so one may move
 * while the other stays.
 */
#include "platform/files/story_places.h"

#include "platform/files/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace files {
namespace {

constexpr const char* log_name = "log.txt";
constexpr const char* save_name = "savegame.xml";

bool absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// A lone "/" survives. Dropping the other trailing slashes makes "/games/a/" and "/games/a" one
// story, with the same hash in StoryName.
std::string trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The XDG base folder: the variable when it names an absolute path, else the default under home.
std::string base_folder(const std::string& variable, const std::string& home, const char* below_home)
{
    if (absolute(variable)) {
        return trimmed(variable);
    }
    if (absolute(home)) {
        return joined(trimmed(home), below_home);
    }
    // Empty tells PlanStoryPlaces that this kind of file has no player folder to go to.
    return {};
}

// Why a file of the story folder cannot be written there, or empty when it can: a save is
// replaced through a new file beside it and a log made anew, so both need the folder.
std::string why_not_written(const std::string& story, bool folder_writable, FileKind kind, const char* name)
{
    // The file's own kind is tested before the folder, so a link is refused even where the folder
    // is writable. Absent and writable files pass.
    if (kind == FileKind::link) {
        return joined(story, name) + " is a symbolic link, which is not written through";
    }
    if (kind == FileKind::not_regular) {
        return joined(story, name) + " is not a regular file";
    }
    if (!folder_writable) {
        return "the story folder " + story + " cannot be written";
    }
    if (kind == FileKind::read_only) {
        return joined(story, name) + " cannot be written";
    }
    return {};
}

// FNV-1a over the bytes of the text. Its result is part of the player's folder names, so changing
// it would make existing saves impossible to find.
std::uint64_t fnv1a(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // Without the cast, a non-ASCII byte in a signed char would be sign-extended and alter the
        // upper bits of the hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

FileSystemView RealFileSystem()
{
    FileSystemView view;
    // Creating an entry in a folder takes both write and search permission.
    view.folder_writable = [](const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; };
    view.kind = [](const std::string& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            // Failures other than a missing name, such as a folder that may not be searched, count
            // as read_only, so the plan moves the file elsewhere.
            return errno == ENOENT ? FileKind::absent : FileKind::read_only;
        }
        if (S_ISLNK(info.st_mode)) {
            return FileKind::link;
        }
        if (!S_ISREG(info.st_mode)) {
            return FileKind::not_regular;
        }
        return ::access(path.c_str(), W_OK) == 0 ? FileKind::writable : FileKind::read_only;
    };
    return view;
}

PlayerFolders PlayerFoldersFromEnvironment()
{
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    PlayerFolders folders{variable("XDG_DATA_HOME"), variable("XDG_STATE_HOME"), variable("HOME")};
    if (folders.home.empty()) {
        // The password entry belongs to the C library and may be overwritten by a later call, so
        // the folder is copied into the string at once.
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
            folders.home = entry->pw_dir;
        }
    }
    return folders;
}

// The readable part can coincide for different folders: "/a/My Game" and "/a/My_Game" both give
// "My_Game". The hash is taken from the trimmed path before any cleaning, which is what keeps them
// apart.
std::string StoryName(const std::string& story_folder)
{
    const std::string path = trimmed(story_folder);
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Long enough to read, short enough for any file system's name limit with the hash.
    constexpr std::size_t longest = 64;
    if (name.size() > longest) {
        std::size_t cut = longest;
        // name[cut] is the first byte dropped. If bytes 63 and 64 form one two-byte character,
        // byte 64 is a continuation byte, so the cut moves back to 63 and the whole character
        // goes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut; // not inside a UTF-8 character
        }
        name.resize(cut);
    }
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '-' || c == '_';
        if (!kept) {
            c = '_';
        }
    }
    // The root folder "/" has no last component and arrives here empty.
    if (name.empty()) {
        name = "story";
    } else if (name[0] == '.') {
        name[0] = '_'; // neither hidden nor "." or ".."
    }
    // Eight digits and the terminator. The shift by 32 leaves at most 32 bits, so the number
    // always fits.
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08llx", static_cast<unsigned long long>(fnv1a(path) >> 32));
    return name + "-" + hash;
}

StoryPlaces PlanStoryPlaces(const std::string& story_folder, const PlayerFolders& player, const FileSystemView& view)
{
    const std::string story = trimmed(story_folder);
    const bool writable = view.folder_writable(story);
    // Each reason is empty when that file can stay in the story folder; the branches below depend
    // on nothing else to decide whether it moves.
    const std::string log_reason = why_not_written(story, writable, view.kind(joined(story, log_name)), log_name);
    const std::string save_reason = why_not_written(story, writable, view.kind(joined(story, save_name)), save_name);

    // In the story folder the names stay relative, as the engine has always opened them.
    StoryPlaces places;
    places.log = log_name;
    places.save = save_name;
    places.continue_from = save_name;
    places.lock_folder = story;

    const std::string name = StoryName(story);
    const std::string data = base_folder(player.xdg_data_home, player.home, ".local/share");
    const std::string state = base_folder(player.xdg_state_home, player.home, ".local/state");
    std::string log_folder;
    std::string save_folder;
    std::vector<std::string> homeless; // what has nowhere to go
    // A log that cannot stay moves under the state folder, or is noted as homeless when there is
    // none. The base goes along as the trusted part for MakePrivateFolder.
    if (!log_reason.empty()) {
        if (state.empty()) {
            homeless.push_back("the run log");
            places.problem = log_reason;
        } else {
            log_folder = joined(state, "quillmarden/" + name);
            places.log = joined(log_folder, log_name);
            places.folders_to_make.push_back({log_folder, state});
        }
    }
    if (!save_reason.empty()) {
        if (data.empty()) {
            homeless.push_back("the save");
            // If the log is homeless too, this replaces its reason, so the problem text opens with
            // the save's.
            places.problem = save_reason;
        } else {
            save_folder = joined(data, "quillmarden/" + name);
            places.save = joined(save_folder, save_name);
            // The lock follows the save and not the log: when only the log moves, the story folder
            // is still the one locked.
            places.lock_folder = save_folder;
            places.folders_to_make.push_back({save_folder, data});
            const FileKind own = view.kind(places.save);
            // Read_only is enough here because Continue just reads. When the player's save is
            // absent, a link or not a regular file, Continue keeps using the story's own
            // savegame.xml.
            if (own == FileKind::writable || own == FileKind::read_only) {
                places.continue_from = places.save;
            }
        }
    }
    if (!homeless.empty()) {
        // With both homeless this reads "..., and there is no home folder for the run log or the
        // save".
        places.problem += ", and there is no home folder for " + homeless.front() +
                          (homeless.size() > 1 ? " or " + homeless.back() : std::string());
    }
    const std::string prefix = "quillmarden: ";
    // The reasons are equal only when the folder itself is the cause, as the others name the file;
    // one notice then covers both.
    if (!log_folder.empty() && !save_folder.empty() && log_reason == save_reason) {
        places.notices.push_back(prefix + log_reason + ": the game is saved in " + places.save + " and the run log is " +
                                 places.log);
    } else {
        if (!save_folder.empty()) {
            places.notices.push_back(prefix + save_reason + ": the game is saved in " + places.save);
        }
        if (!log_folder.empty()) {
            places.notices.push_back(prefix + log_reason + ": the run log is " + places.log);
        }
    }
    return places;
}

// Walks the path from the top, making or checking one prefix at a time: "/h/u/share" is handled as
// "/h", "/h/u" and "/h/u/share". It stops at the first failure and leaves the folders already
// made.
std::string MakePrivateFolder(const std::string& folder, const std::string& trusted)
{
    const std::string base = trimmed(trusted);
    std::string path;
    std::size_t at = 0;
    while (at < folder.size()) {
        std::size_t slash = folder.find('/', at + 1);
        if (slash == std::string::npos) {
            slash = folder.size();
        }
        path = folder.substr(0, slash);
        at = slash;
        if (path == "/" || path.empty()) {
            continue;
        }
        // Comparing lengths is enough because `trusted` is a prefix of `folder`: a longer path
        // lies below it, an equal one is the base itself.
        const bool below_trusted = path.size() > base.size();
        // The base may be reached through links the player made; below it only real folders.
        auto look = [&](struct stat& info) {
            return below_trusted ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
        };
        struct stat info {};
        if (look(info) != 0) {
            // EEXIST is accepted because another process may have made the folder in between. The
            // second look fills `info`, so such a folder still has to pass the test below.
            if (errno != ENOENT || (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) || look(info) != 0) {
                return "cannot make the folder " + path + ": " + std::strerror(errno);
            }
        }
        // Ownership is asked only below the base, since folders above it, such as "/home", usually
        // belong to root.
        if (!S_ISDIR(info.st_mode) || (below_trusted && info.st_uid != ::geteuid())) {
            return path + " is not a folder of this user's own";
        }
    }
    return {};
}

bool HoldsStoryDocument(const std::string& folder)
{
    for (const char* name : {"script.xml", "newgame.xml", "savegame.xml"}) {
        struct stat info {};
        // When resolve_path finds no match it returns a name that does not exist, and lstat then
        // fails. A link by one of these names counts as present.
        if (::lstat(resolve_path(joined(folder, name)).c_str(), &info) == 0) {
            return true;
        }
    }
    return false;
}

// The lock belongs to this opening of the folder, so a second call for the same folder in one
// process also finds it taken. Call it once per folder.
bool LockFolder(const std::string& folder, bool& taken, std::string& error)
{
    taken = false;
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        error = "cannot open " + folder + " to lock it: " + std::strerror(errno);
        return false;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so the reason is saved first.
        const int why = errno;
        ::close(descriptor);
        // Held elsewhere is an answer, not an error: the result is true with `taken` still false.
        if (why == EWOULDBLOCK) {
            return true;
        }
        error = "cannot lock " + folder + ": " + std::strerror(why);
        return false;
    }
    // Kept open, so the lock lasts as long as the process, and ends with it however it ends.
    taken = true;
    return true;
}

} // namespace files
