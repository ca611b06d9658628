#include "platform/files/watch.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <algorithm>

using testing_support::ScratchFolder;

namespace {

TEST(ChangeSettler, ReportsABurstOnceItHasBeenQuiet)
{
    // Each step: a note (empty path: none) at a time, then what WaitMs and Take say.
    struct Step {
        std::uint64_t at;
        const char* note;
        std::int64_t wait;
        std::vector<std::string> taken;
    };
    const Step steps[] = {
        {0, "", -1, {}},
        {1000, "script.xml", 150, {}},
        {1100, "", 50, {}},
        // A second write of the same save keeps it pending for another quiet time.
        {1120, "script.xml", 150, {}},
        {1200, "films/a.mp4", 150, {}},
        {1349, "", 1, {}},
        {1350, "", 0, {"films/a.mp4", "script.xml"}},
        {1400, "", -1, {}},
        {2000, "newgame.xml", 150, {}},
        {5000, "", 0, {"newgame.xml"}},
    };
    files::ChangeSettler settler(150);
    for (const Step& step : steps) {
        if (*step.note != '\0') {
            settler.Note(step.note, step.at);
        }
        EXPECT_EQ(settler.WaitMs(step.at), step.wait) << "at " << step.at;
        EXPECT_EQ(settler.Take(step.at), step.taken) << "at " << step.at;
    }
}

// Collects what a watcher reports until the wanted files have all been reported.
class Reports {
public:
    void Settled()
    {
        std::lock_guard guard(mutex_);
        ++bursts_;
        changed_.notify_all();
    }
    // Waits (up to a minute, so that a broken watcher fails instead of hanging) until the
    // watcher has reported every one of `wanted`; everything it reported meanwhile.
    std::set<std::string> WaitFor(files::FileWatcher& watcher, const std::set<std::string>& wanted)
    {
        std::set<std::string> seen;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        std::unique_lock lock(mutex_);
        while (!std::includes(seen.begin(), seen.end(), wanted.begin(), wanted.end())) {
            if (!changed_.wait_until(lock, give_up, [&] { return bursts_ > 0; })) {
                break;
            }
            bursts_ = 0;
            lock.unlock();
            for (const std::string& path : watcher.TakeChanged()) {
                seen.insert(path);
            }
            lock.lock();
        }
        return seen;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int bursts_ = 0;
};

TEST(FileWatcher, ReportsTheWatchedFilesOnlyHoweverTheyAreSaved)
{
    ScratchFolder root(false);
    const auto script = root.write("story/script.xml", "<GAME/>");
    const auto film = root.write("story/films/a.mp4", "red");
    const auto other = root.write("story/notes.txt", "");
    Reports reports;
    files::FileWatcher watcher([&] { reports.Settled(); }, 20);
    ASSERT_TRUE(watcher.IsWorking());
    ASSERT_TRUE(watcher.Watch({script.string(), film.string(), (root.path() / "story/newgame.xml").string()}));

    // A file beside them changes first: it must not be among what the later waits collect.
    root.write("story/notes.txt", "not watched");
    // Written in place in steps, as an editor might.
    {
        std::ofstream out(script, std::ios::trunc);
        out << "<GAME>" << std::flush;
        out << "<CHAPTER no=\"1\"/>" << std::flush;
        out << "</GAME>";
    }
    // Replaced by a rename into place.
    root.write("story/films/a.mp4.part", "green");
    std::filesystem::rename(root.path() / "story/films/a.mp4.part", film);
    auto seen = reports.WaitFor(watcher, {script.string(), film.string()});
    EXPECT_EQ(seen, (std::set<std::string>{script.string(), film.string()}));
    EXPECT_EQ(seen.count(other.string()), 0u);

    // A file that did not exist yet is reported when it is created.
    const auto newgame = root.write("story/newgame.xml", "<SAVE/>");
    EXPECT_EQ(reports.WaitFor(watcher, {newgame.string()}), std::set<std::string>{newgame.string()});

    // Once the watched set no longer names a file, its changes are not reported.
    ASSERT_TRUE(watcher.Watch({script.string()}));
    root.write("story/films/a.mp4", "blue");
    root.write("story/script.xml", "<GAME></GAME>");
    EXPECT_EQ(reports.WaitFor(watcher, {script.string()}), std::set<std::string>{script.string()});
}

} // namespace
