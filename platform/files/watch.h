// Watching files for changes with inotify: the folders of the files are watched, so a file
// replaced by a rename, deleted and written anew, or written in place all count. Editors save
// in steps, so a change is reported only once its files have been quiet for a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace files {

// Gathers change notes and says when they have settled: every note starts the quiet time
// again, so a file written in several steps is reported once, after its last step.
// Times are milliseconds on any steady clock.
class ChangeSettler {
public:
    explicit ChangeSettler(std::uint32_t quiet_ms) : quiet_ms_(quiet_ms) {}
    void Note(const std::string& path, std::uint64_t now_ms);
    // Milliseconds until the notes have settled: -1 with none, 0 when they have.
    std::int64_t WaitMs(std::uint64_t now_ms) const;
    // The changed paths, in name order, once settled; empty before, and the notes are kept.
    std::vector<std::string> Take(std::uint64_t now_ms);

private:
    std::uint32_t quiet_ms_;
    std::uint64_t last_note_ = 0;
    std::set<std::string> pending_;
};

// A thread that watches a set of files. `on_settled` runs on that thread once per settled
// burst of changes; TakeChanged then hands over which files changed.
class FileWatcher {
public:
    explicit FileWatcher(std::function<void()> on_settled, std::uint32_t quiet_ms = 150);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // False when inotify could not be set up; the watcher then never reports.
    bool IsWorking() const { return inotify_ >= 0; }
    // Watches exactly these files from now on (relative names are taken from the working
    // folder now). A file that does not exist yet is watched for its creation; false when a
    // folder of them cannot be watched (the others still are).
    bool Watch(const std::vector<std::string>& paths);
    // The files changed since the last take, as absolute paths in name order.
    std::vector<std::string> TakeChanged();

private:
    void Run();
    void ReadEvents();

    std::function<void()> on_settled_;
    int inotify_ = -1;
    int wake_ = -1; // an eventfd: ends the thread's wait to stop it
    std::mutex mutex_;
    std::map<int, std::string> folders_; // watch descriptor -> folder
    std::set<std::string> files_;        // absolute paths watched
    std::set<std::string> changed_;      // settled, not yet taken
    ChangeSettler settler_;              // the thread's own
    std::thread thread_;
};

} // namespace files
