/*
 * Writes files without following a link at the target or writing into anything but a regular file,
 * and manages private temporary folders. There are two ways to write: open_for_writing empties the
 * file and hands it out for writing in place, while replace_file fills a temporary beside the
 * target and renames it over, so a reader sees the old content or the new, never a part. Both
 * begin with check_target and report through WriteOutcome. WrittenFile owns the descriptor
 * throughout, and remove_stale_temporaries clears what an interrupted replacement left.
 */
#include "platform/files/written_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace files {
namespace {

WriteOutcome refused(WriteRefusal refusal, int error = 0) { return WriteOutcome{refusal, error}; }

// What stands at `path` now: none when nothing does (or it cannot be looked at: opening will
// tell), otherwise why it must not be written.
WriteOutcome check_target(const std::string& path, struct stat& status, bool& exists)
{
    exists = false;
    if (::lstat(path.c_str(), &status) != 0) {
        return {};
    }
    exists = true;
    if (S_ISLNK(status.st_mode)) {
        return refused(WriteRefusal::link);
    }
    if (!S_ISREG(status.st_mode)) {
        return refused(WriteRefusal::not_regular);
    }
    return {};
}

// The permission bits a newly created file gets; read without changing the umask, which other
// threads share.
mode_t new_file_mode()
{
    // Used when /proc cannot be read or has no such line; new files then get 0666 & ~022 = 0644.
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) {
            // The value is octal. strtoul skips the blank after the six characters of "Umask:".
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}

// Accepts null so that a getenv result can be passed directly. Relative paths are refused, as they
// would depend on the working folder.
bool is_usable_folder(const char* path)
{
    if (path == nullptr || path[0] != '/') {
        return false;
    }
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode) && ::access(path, W_OK | X_OK) == 0;
}

} // namespace

// The texts are predicates, to be put after a file's name. Only cannot_write reaches the last
// line, the one case that uses the stored errno.
std::string refusal_text(const WriteOutcome& outcome)
{
    switch (outcome.refusal) {
    case WriteRefusal::none: return "was written";
    case WriteRefusal::link: return "is a symbolic link";
    case WriteRefusal::not_regular: return "is not a regular file";
    case WriteRefusal::cannot_write: break;
    }
    return std::string("cannot be written (") + std::strerror(outcome.error) + ")";
}

// The source is left at -1, so exactly one object closes the descriptor.
WrittenFile::WrittenFile(WrittenFile&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }

WrittenFile& WrittenFile::operator=(WrittenFile&& other) noexcept
{
    if (this != &other) {
        // The file held until now is closed first, or its descriptor would leak.
        close();
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

WrittenFile::~WrittenFile() { close(); }

// May be called repeatedly; later calls return true. A false result matters to writers, since some
// file systems report a failed write only at close.
bool WrittenFile::close()
{
    if (descriptor_ < 0) {
        return true;
    }
    const int descriptor = descriptor_;
    // Cleared before the call so that a failed close is not tried again: by then the number may
    // belong to a file opened by another thread.
    descriptor_ = -1;
    return ::close(descriptor) == 0;
}

// On false, errno holds the reason and part of the data may already be written.
bool WrittenFile::write(std::string_view data) const
{
    if (descriptor_ < 0) {
        errno = EBADF;
        return false;
    }
    while (!data.empty()) {
        const ssize_t written = ::write(descriptor_, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may accept less than it was offered: if 4 of 10 bytes went out, the loop goes on
        // with the other 6.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

WrittenFile open_for_writing(const std::string& path, WriteOutcome& outcome)
{
    struct stat status {};
    bool exists = false;
    // Looked at first so that a device or a pipe is not even opened.
    outcome = check_target(path, status, exists);
    if (!outcome.ok()) {
        return {};
    }
    // O_NONBLOCK: a pipe put there meanwhile must not hang the program.
    WrittenFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!file.is_open()) {
        const int error = errno;
        // With O_NOFOLLOW, ELOOP is how open reports a link that appeared at the path after
        // check_target looked.
        outcome = error == ELOOP ? refused(WriteRefusal::link) : refused(WriteRefusal::cannot_write, error);
        return {};
    }
    // Asks about the file actually opened; the path may have come to name something else since the
    // first look.
    if (::fstat(file.descriptor(), &status) != 0) {
        outcome = refused(WriteRefusal::cannot_write, errno);
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        outcome = refused(WriteRefusal::not_regular);
        return {};
    }
    // Once the file is known to be regular, normal blocking mode is restored for whoever writes to
    // it.
    const int flags = ::fcntl(file.descriptor(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(file.descriptor(), F_SETFL, flags & ~O_NONBLOCK);
    }
    // Emptied here and not by O_TRUNC in open, so nothing is cut before the opened file has passed
    // the checks.
    if (::ftruncate(file.descriptor(), 0) != 0) {
        outcome = refused(WriteRefusal::cannot_write, errno);
        return {};
    }
    outcome = {};
    return file;
}

// Shared by replace_file and remove_stale_temporaries, which must agree on it or leftovers would
// not be recognised.
std::string temporary_prefix(const std::string& path) { return path + ".tmp."; }

WriteOutcome replace_file(const std::string& path, std::string_view content)
{
    struct stat status {};
    bool exists = false;
    WriteOutcome outcome = check_target(path, status, exists);
    if (!outcome.ok()) {
        return outcome;
    }
    // A replaced file keeps its permission bits. They must be set explicitly below because
    // mkostemp creates the temporary with mode 0600.
    const mode_t mode = exists ? (status.st_mode & 07777) : new_file_mode();

    std::string name = temporary_prefix(path) + "XXXXXX";
    // mkostemp creates with O_CREAT | O_EXCL: a link planted at the name makes it fail.
    WrittenFile temporary(::mkostemp(name.data(), O_CLOEXEC));
    if (!temporary.is_open()) {
        return refused(WriteRefusal::cannot_write, errno);
    }
    // The error arrives by value, so closing and unlinking cannot overwrite the errno being
    // reported.
    auto fail = [&](int error) {
        temporary.close();
        ::unlink(name.c_str());
        return refused(WriteRefusal::cannot_write, error);
    };
    // The content is flushed before the rename; otherwise a crash could leave the new name on a
    // file whose data never reached the disk. The chain stops at the first failure, so errno is
    // that call's.
    if (!temporary.write(content) || ::fsync(temporary.descriptor()) != 0 || ::fchmod(temporary.descriptor(), mode) != 0) {
        return fail(errno);
    }
    if (!temporary.close()) {
        return fail(errno);
    }
    // The temporary is in the same folder, hence normally on the same file system, as rename
    // requires. If a link has appeared at `path`, the link itself is replaced and its target is
    // untouched.
    if (::rename(name.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        return refused(WriteRefusal::cannot_write, error);
    }
    return {};
}

// Age is not considered, so call this when no replace_file for the same path is running, or its
// temporary would be removed. A folder that cannot be listed ends the sweep silently.
void remove_stale_temporaries(const std::string& path)
{
    remove_own_regular_file(path + ".tmp");
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string prefix = temporary_prefix(target.filename().string());
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Exactly six characters must follow the prefix, as mkostemp fills in: for "a",
        // "a.tmp.Ab12Cd" goes and "a.tmp.Ab12Cd.bak" stays.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
            remove_own_regular_file((folder / name).string());
        }
    }
}

// False covers both a file left alone and an unlink that failed.
bool remove_own_regular_file(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

// Prefers the session's runtime folder, then the system's temporary folder, and "/tmp" if that
// cannot be determined.
std::string private_base_folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (is_usable_folder(runtime)) {
        return runtime;
    }
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : temp.string();
}

std::string make_private_folder(const std::string& prefix)
{
    // mkdtemp replaces the six X characters within this string, so `name` is the finished path
    // afterwards. An empty return means failure.
    std::string name = (std::filesystem::path(private_base_folder()) / (prefix + "XXXXXX")).string();
    // mkdtemp makes the folder 0700.
    if (::mkdtemp(name.data()) == nullptr) {
        return {};
    }
    return name;
}

void remove_private_folder(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    // On success the stream takes over the descriptor. It stays valid for unlinkat until closedir,
    // which closes both.
    DIR* entries = ::fdopendir(descriptor);
    if (entries == nullptr) {
        ::close(descriptor);
        return;
    }
    // Names are collected before anything is deleted, so removals cannot disturb the listing.
    // Subfolders are not emptied; if one remains, the final rmdir fails and the folder stays.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    for (const std::string& name : names) {
        // Without AT_REMOVEDIR: a link goes, never what it points to; a folder stays.
        ::unlinkat(descriptor, name.c_str(), 0);
    }
    ::closedir(entries);
    ::rmdir(folder.c_str());
}

} // namespace files
