// The films and sounds the story names: probed by workers while the rest is checked, then each
// use reported in the story's order; the paths that name them, and what a missing one meant.
#include "authoring/checker.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_map>

namespace authoring::checking {

namespace fs = std::filesystem;

// Runs once media_ holds the uses gathered from the scenes. It boils them down to distinct paths,
// one report slot each, and starts workers that fill the slots while the caller goes on;
// FinishProbes must run before a slot is read. distinct_ and probes_ must keep their size from the
// first worker's start on, since the workers index both without a lock.
void Checker::StartProbes()
{
    for (const MediaUse& use : media_) {
        // Filled before media_ is cut down below, so each scene's file list is complete even when
        // only one scene is probed.
        result_.story.scenes[use.scene].files.push_back(use.path);
    }
    if (!options_.probe_scene.empty()) {
        // If the named scene is not found, only is null and every use is dropped.
        const SceneInfo* only = result_.story.Find(options_.probe_chapter, options_.probe_scene);
        media_.erase(std::remove_if(media_.begin(), media_.end(),
                                    [&](const MediaUse& use) {
                                        // Compared by address, not by name, so of two scenes
                                        // written with the same name only the found one keeps its
                                        // uses.
                                        return only == nullptr || &result_.story.scenes[use.scene] != only;
                                    }),
                     media_.end());
    } else {
        // The music belongs to no scene: the 0 is a filler, and adding it after the loop above
        // keeps it out of the first scene's files.
        media_.push_back(MediaUse{music_file, false, "../Audio/background.mp3", {}, 0});
    }
    probe_of_.resize(media_.size());
    {
        std::unordered_map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < media_.size(); ++i) {
            // The next free index is offered with each path and kept only if the path is new. Uses
            // of a, b, a give distinct_ {a, b} and probe_of_ {0, 1, 0}, so a file used twice is
            // decoded once.
            const auto [at, added] = seen.emplace(media_[i].path, distinct_.size());
            if (added) {
                distinct_.push_back(media_[i].path);
            }
            probe_of_[i] = at->second;
        }
    }
    // Sized before the early return because CheckMedia takes a slot for every use, probed or not.
    probes_.resize(distinct_.size());
    if (!options_.probe_media || distinct_.empty()) {
        return;
    }
    // Decoding is bound by the cores; past a few workers, opening many files at once only
    // crowds the disk. The analysing thread joins in once it is done.
    constexpr unsigned most_workers = 8;
    // hardware_concurrency may answer 0, hence the floor of one: 0 gives 1 worker, 4 gives 4 and
    // 16 gives 8. A count set in the options is not held to that limit, only to the number of
    // files.
    unsigned threads = options_.threads != 0 ? options_.threads : std::min(most_workers, std::max(1u, std::thread::hardware_concurrency()));
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, distinct_.size()));
    for (unsigned t = 0; t < threads; ++t) {
        probe_workers_.emplace_back([this] { ProbeNext(); });
    }
}

void Checker::ProbeNext()
{
    // Each increment hands out one index, so no two threads write the same slot. This needs
    // next_probe_ to be atomic.
    for (std::size_t i = next_probe_++; i < distinct_.size(); i = next_probe_++) {
        probes_[i] = media::ProbeMediaFile(distinct_[i]);
    }
}

void Checker::FinishProbes()
{
    // Without workers there is nothing to finish; calling ProbeNext then would open files although
    // probing was turned off.
    if (!probe_workers_.empty()) {
        ProbeNext();
    }
    // ProbeNext returning here means only that no index is left; a worker may still be decoding
    // its last file, so the slots are complete only after the joins.
    for (std::jthread& worker : probe_workers_) {
        worker.join();
    }
    probe_workers_.clear();
}

void Checker::CheckMedia()
{
    FinishProbes();
    for (std::size_t i = 0; i < media_.size(); ++i) {
        const MediaUse& use = media_[i];
        media::ProbeReport& probe = probes_[probe_of_[i]];
        if (use.path != music_file) {
            CheckPaths(use.path, use.file, use.place);
        }
        if (!options_.probe_media) {
            // Without opening the files, a missing one is still reported as the probe would.
            std::error_code ignored;
            // A file that exists is passed over here, so in this mode nothing is said about
            // whether it decodes.
            if (use.path == music_file || fs::exists(files::resolve_path(use.path), ignored)) {
                continue;
            }
            probe.problem = "No such file or directory";
        }
        if (use.film) {
            CheckFilm(use, probe);
        } else {
            CheckSound(use, probe);
        }
    }
}

void Checker::CheckSound(const MediaUse& use, const media::ProbeReport& probe)
{
    if (use.path == music_file) {
        // Missing music is a warning, while a scene's sound that cannot be played is an error.
        if (!probe.opened || !probe.has_audio || !probe.audio_decodes) {
            Report(use.file, {}, Severity::warning,
                   "the background music is missing or cannot be played (" +
                       (probe.problem.empty() ? std::string("no sound track") : probe.problem) +
                       "); the story plays without music");
        }
    } else if (!probe.opened) {
        Report(use.file, use.place, Severity::error, "cannot open the sound \"" + use.path + "\" (" + probe.problem + ")" + FileMeant(use.path),
               static_cast<long>(use.scene));
    } else if (!probe.has_audio || !probe.audio_decodes) {
        Report(use.file, use.place, Severity::error,
               "the sound \"" + use.path + "\" has no playable sound track" +
                   (probe.problem.empty() ? std::string() : " (" + probe.problem + ")"),
               static_cast<long>(use.scene));
    }
}

namespace {

bool exists_as_written(const std::string& windows_path)
{
    std::string path = windows_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace

void Checker::CheckPaths(const std::string& windows_path, const std::string& file, Place place)
{
    // A story is shipped as its folder: a path that leaves it plays only where it was written.
    std::string path = windows_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool absolute = path.starts_with('/') || (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
    // Only a whole ".." between slashes counts, so a name such as "..intro.wmv" does not.
    const bool upward = path == ".." || path.starts_with("../") || path.find("/../") != std::string::npos || path.ends_with("/..");
    if (absolute || upward) {
        Report(file, place, Severity::warning,
               "\"" + windows_path + "\" " + (absolute ? "is an absolute path" : "reaches outside the story folder through \"..\"") +
                   ": it plays here but breaks when the story is shipped; copy the file into the story folder and name it from there");
    }
    std::error_code error;
    // Both halves are needed: a file found under neither spelling is simply missing and is
    // reported by the film or sound check instead.
    if (!exists_as_written(windows_path) && fs::exists(files::resolve_path(windows_path), error)) {
        Report(file, place, Severity::warning,
               "\"" + windows_path + "\" is found only by ignoring letter case (as \"" + files::resolve_path(windows_path) +
                   "\"); it breaks where names are matched exactly");
    }
}

// " (did you mean ...?)" with the file of the same folder nearest to a missing one's name.
std::string Checker::FileMeant(const std::string& windows_path) const
{
    std::string path = windows_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::error_code error;
    // The folder is itself looked up through resolve_path, so a name can be suggested even when
    // the folder's letter case is off too.
    const std::string resolved = folder.empty() ? "." : files::resolve_path(folder);
    std::vector<std::string> names;
    for (fs::directory_iterator it(resolved, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string meant = NearestName(name, names);
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    // The file is there but cannot be played: no other name is meant.
    if (meant.empty() || lower(meant) == lower(name)) {
        return {};
    }
    // Cut from the path as written, so the suggestion keeps the author's own separators:
    // Media\intor.wmv beside intro.wmv can suggest Media\intro.wmv.
    const auto windows_slash = windows_path.find_last_of("\\/");
    return " (did you mean \"" + (windows_slash == std::string::npos ? std::string() : windows_path.substr(0, windows_slash + 1)) +
           meant + "\"?)";
}

} // namespace authoring::checking
