/*
 * Gives the test suites temporary folders, file access, a view of what the run log gained, and
 * media files made once and then reused. Folders clean up after themselves, while media stay in
 * the cache between runs. The log is found through the start folder saved at load time, so
 * capturing works even while a ScratchFolder has changed the current one.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace testing_support {
namespace {

// The run log is opened relative to the folder the process started in.
const fs::path start_folder = fs::current_path();

fs::path unique_temp_folder()
{
    std::random_device random;
    for (;;) {
        fs::path candidate = fs::temp_directory_path() /
                             ("quillmarden-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        // False means the folder already existed, so another random name is tried; other errors
        // throw.
        if (fs::create_directory(candidate)) {
            return candidate;
        }
    }
}

} // namespace

ScratchFolder::ScratchFolder(bool enter) : path_(unique_temp_folder()), entered_(enter)
{
    if (entered_) {
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
}

ScratchFolder::~ScratchFolder()
{
    // The overloads taking an error code keep the destructor from throwing. The process steps out
    // of the folder before it is removed.
    std::error_code ignored;
    if (entered_) {
        fs::current_path(previous_, ignored);
    }
    fs::remove_all(path_, ignored);
}

fs::path ScratchFolder::write(const std::string& relative, const std::string& bytes) const
{
    fs::path target = path_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << bytes;
    return target;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

LogCapture::LogCapture()
{
    std::error_code error;
    start_ = fs::file_size(start_folder / "log.txt", error);
    if (error) {
        // On error file_size returns the largest value, which would make text() always empty.
        start_ = 0;
    }
}

std::string LogCapture::text() const
{
    std::string all = read_file(start_folder / "log.txt");
    // With 120 bytes at the start and 150 now, the last 30 are returned.
    return all.size() > start_ ? all.substr(start_) : std::string();
}

fs::path media_cache()
{
    fs::path folder = QM_TEST_CACHE_DIR;
    fs::create_directories(folder);
    return folder;
}

fs::path make_media(const std::string& name, const std::string& ffmpeg_arguments)
{
    fs::path target = media_cache() / name;
    if (fs::exists(target)) {
        return target;
    }
    // Made under a temporary name first, so a recipe run by two suites at once never leaves
    // half a file behind under the real name.
    fs::path partial = media_cache() / (std::to_string(::getpid()) + "-" + name);
    // The process id goes in front of the name so that the extension stays last, from which ffmpeg
    // picks the container.
    std::string command = "ffmpeg -nostdin -y -loglevel error " + ffmpeg_arguments + " '" + partial.string() + "'";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    std::error_code error;
    fs::rename(partial, target, error);
    EXPECT_FALSE(error) << "could not keep " << target;
    return target;
}

} // namespace testing_support
