// Writing the files the program owns (its log, the save, scratch saves, a map) without ever
// writing through a symbolic link a story folder or another user planted, and replacing a file
// whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace files {

// Why a file was not written.
enum class WriteRefusal {
    none,
    link,          // the path is a symbolic link: never followed
    not_regular,   // a folder, a device, a pipe ...
    cannot_write,  // the system refused; `error` holds errno
};

struct WriteOutcome {
    WriteRefusal refusal = WriteRefusal::none;
    int error = 0;
    bool ok() const { return refusal == WriteRefusal::none; }
};

// A short reason for messages: "is a symbolic link", "is not a regular file",
// "cannot be written (No space left on device)".
std::string refusal_text(const WriteOutcome& outcome);

// A descriptor open for writing; closed with the object.
class WrittenFile {
public:
    WrittenFile() = default;
    explicit WrittenFile(int descriptor) : descriptor_(descriptor) {}
    WrittenFile(WrittenFile&& other) noexcept;
    WrittenFile& operator=(WrittenFile&& other) noexcept;
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;
    ~WrittenFile();

    bool is_open() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    // The whole of `data`, retrying short writes; false on the first error (errno kept).
    bool write(std::string_view data) const;
    // False when the system reported an error on closing (a delayed write failure).
    bool close();

private:
    int descriptor_ = -1;
};

// Opens `path` for writing from its start, creating it (0666 less the umask) when missing. A
// symbolic link (dangling or not) is refused without being followed, and so is anything but a
// regular file; an existing file is truncated only after it has been checked.
WrittenFile open_for_writing(const std::string& path, WriteOutcome& outcome);

// Replaces `path` whole by `content`: written to a temporary of an unpredictable name beside it
// (made with O_EXCL, so never through a link), flushed to the disk, given the old file's
// permission bits, then renamed over it. `path` itself is refused when it is a link or not a
// regular file. On any failure the temporary is removed and the old file is left as it was.
WriteOutcome replace_file(const std::string& path, std::string_view content);

// The prefix of replace_file's temporaries for `path` ("<path>.tmp."); six characters follow.
std::string temporary_prefix(const std::string& path);

// Removes what a killed replace_file may have left beside `path`: regular files of this user
// named temporary_prefix(path) plus six characters, and "<path>.tmp" of older versions. Links
// and anything else are left alone.
void remove_stale_temporaries(const std::string& path);

// Removes `path` only when it is a regular file (not a link) owned by this user.
bool remove_own_regular_file(const std::string& path);

// Where make_private_folder makes its folders: $XDG_RUNTIME_DIR when it is set, absolute and
// writable, else the temporary folder.
std::string private_base_folder();

// A new folder only this user can enter (0700), named `prefix` plus six random characters, in
// private_base_folder(). Empty when none could be made.
std::string make_private_folder(const std::string& prefix);

// Removes a folder made by make_private_folder with the files in it; links in it are removed,
// never followed; sub-folders are not expected and are left.
void remove_private_folder(const std::string& folder);

} // namespace files
