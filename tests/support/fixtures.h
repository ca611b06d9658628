// Shared helpers of the test suites: scratch folders, files, the run log, and media made at
// test time by the ffmpeg command (cached in the build folder, never committed).
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with the object. While
// `enter` is true the process works inside it and returns to the previous folder afterwards.
class ScratchFolder {
public:
    explicit ScratchFolder(bool enter = false);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes bytes to a file below the folder, creating folders on the way; returns its path.
    std::filesystem::path write(const std::string& relative, const std::string& bytes) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
    bool entered_;
};

std::string read_file(const std::filesystem::path& path);

// What the run log ("log.txt" in the folder the test process started in) gained since the
// object was made.
class LogCapture {
public:
    LogCapture();
    std::string text() const;

private:
    std::uintmax_t start_;
};

// The folder where media made by recipes are kept between runs.
std::filesystem::path media_cache();
// Runs the ffmpeg command with these arguments (after "-y -loglevel error") to make `name` in
// the media cache unless it is there already; returns its path. Fails the test on error.
std::filesystem::path make_media(const std::string& name, const std::string& ffmpeg_arguments);

} // namespace testing_support
