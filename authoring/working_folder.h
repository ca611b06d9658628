// The process's working folder moved into a story's folder for as long as a tool reads or
// plays it: the engine's readers open their files by names relative to it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace authoring {

class WorkingFolder {
public:
    // An empty folder stays where the process is.
    explicit WorkingFolder(const std::filesystem::path& folder)
    {
        std::error_code error;
        previous_ = std::filesystem::current_path(error);
        entered_ = !error && (folder.empty() || ::chdir(folder.c_str()) == 0);
    }
    ~WorkingFolder()
    {
        if (entered_) {
            std::error_code error;
            std::filesystem::current_path(previous_, error);
        }
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    bool Entered() const { return entered_; }

private:
    std::filesystem::path previous_;
    bool entered_ = false;
};

} // namespace authoring
