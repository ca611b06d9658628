/*
 * Reports changes to chosen files from a background thread that sleeps in poll. Folder events read
 * from inotify are matched against the watched paths and noted in the settler; once no note has
 * come for the quiet time, the paths move to a shared set and the callback runs. The mutex guards
 * the file, folder and changed sets, which callers and the thread share, while the settler is
 * touched by the thread alone.
 */
#include "platform/files/watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace files {
namespace {

namespace fs = std::filesystem;

// IN_MODIFY lets a long write keep restarting the quiet time before the file is closed; IN_ATTRIB
// makes a change of permissions or timestamps count as well.
constexpr std::uint32_t watched_events =
    IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB;

std::uint64_t now_ms()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::string absolute_of(const std::string& path)
{
    // Purely textual apart from the working folder: symbolic links stay unresolved, so event paths
    // built from the same folder string compare equal.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

} // namespace

void ChangeSettler::Note(const std::string& path, std::uint64_t now)
{
    pending_.insert(path);
    last_note_ = now;
}

std::int64_t ChangeSettler::WaitMs(std::uint64_t now) const
{
    if (pending_.empty()) {
        return -1;
    }
    // With a quiet time of 150, a note at 1000 is due at 1150: asked at 1100 this gives 50, from
    // 1150 on 0.
    const std::uint64_t due = last_note_ + quiet_ms_;
    return now >= due ? 0 : static_cast<std::int64_t>(due - now);
}

std::vector<std::string> ChangeSettler::Take(std::uint64_t now)
{
    // Covers both the -1 of no notes and a wait still running.
    if (WaitMs(now) != 0) {
        return {};
    }
    std::vector<std::string> paths(pending_.begin(), pending_.end());
    pending_.clear();
    return paths;
}

FileWatcher::FileWatcher(std::function<void()> on_settled, std::uint32_t quiet_ms)
    : on_settled_(std::move(on_settled)), settler_(quiet_ms)
{
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // With either descriptor missing no thread starts, and inotify_ at -1 marks the watcher as not
    // working; an open wake_ is left to the destructor.
    if (inotify_ < 0 || wake_ < 0) {
        if (inotify_ >= 0) {
            ::close(inotify_);
        }
        inotify_ = -1;
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

FileWatcher::~FileWatcher()
{
    // The thread polls both descriptors, so it is woken and joined before they are closed. Joining
    // also waits for a running callback, which therefore must not destroy the watcher itself.
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (inotify_ >= 0) {
        ::close(inotify_);
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

bool FileWatcher::Watch(const std::vector<std::string>& paths)
{
    if (inotify_ < 0) {
        return false;
    }
    std::set<std::string> files;
    std::set<std::string> folders;
    for (const std::string& path : paths) {
        const std::string absolute = absolute_of(path);
        files.insert(absolute);
        folders.insert(fs::path(absolute).parent_path().string());
    }
    // Held until folders_ is replaced: an event from a folder just added may be read at once, but
    // its lookup waits here until the descriptor is in the map.
    std::lock_guard guard(mutex_);
    files_ = std::move(files);
    bool all = true;
    // inotify gives a folder watched twice the same descriptor, so adding is idempotent.
    std::map<int, std::string> kept;
    for (const std::string& folder : folders) {
        const int descriptor = ::inotify_add_watch(inotify_, folder.c_str(), watched_events);
        if (descriptor < 0) {
            all = false;
            continue;
        }
        kept[descriptor] = folder;
    }
    for (const auto& [descriptor, folder] : folders_) {
        if (kept.count(descriptor) == 0) {
            ::inotify_rm_watch(inotify_, descriptor);
        }
    }
    folders_ = std::move(kept);
    return all;
}

std::vector<std::string> FileWatcher::TakeChanged()
{
    std::lock_guard guard(mutex_);
    std::vector<std::string> changed(changed_.begin(), changed_.end());
    changed_.clear();
    return changed;
}

void FileWatcher::ReadEvents()
{
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
        if (length <= 0) {
            return;
        }
        std::lock_guard guard(mutex_);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length, as the padded name follows the header. Stepping on before
            // the checks below lets them skip a record without stalling the loop.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const auto folder = folders_.find(event->wd);
            if (event->len == 0 || folder == folders_.end()) {
                continue;
            }
            const std::string path = (fs::path(folder->second) / event->name).string();
            if (files_.count(path) != 0) {
                settler_.Note(path, now_ms());
            }
        }
    }
}

void FileWatcher::Run()
{
    for (;;) {
        const std::int64_t wait = settler_.WaitMs(now_ms());
        pollfd waits[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // Without notes the wait is endless. Longer waits are cut to a minute, which is harmless
        // since the loop works out the remainder again.
        const int ready = ::poll(waits, 2, wait < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(wait, 60000)));
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if ((waits[1].revents & POLLIN) != 0) {
            return;
        }
        if ((waits[0].revents & POLLIN) != 0) {
            ReadEvents();
        }
        // Taken after reading, so events that just arrived restart the quiet time before it is
        // judged.
        std::vector<std::string> settled = settler_.Take(now_ms());
        if (!settled.empty()) {
            {
                std::lock_guard guard(mutex_);
                changed_.insert(settled.begin(), settled.end());
            }
            // Called with the mutex released, so that the callback can call TakeChanged, which
            // locks it.
            on_settled_();
        }
    }
}

} // namespace files
