// What the story folder holds beside its documents and media: the menu's pictures, and the
// symbolic links the program reads through or will not write through.
#include "authoring/checker.h"

#include "menu/menu_pictures.h"
#include "platform/gfx/image.h"

#include <filesystem>

namespace authoring::checking {

namespace fs = std::filesystem;

void Checker::CheckMenu()
{
    auto check_picture = [&](const wchar_t* name, unsigned& width, unsigned& height) {
        gfx::Image picture(name);
        width = picture.GetWidth();
        height = picture.GetHeight();
        if (!picture.Refusal().empty()) {
            Report(narrow(name), {}, Severity::error, "the menu picture is refused: " + picture.Refusal());
            return false;
        }
        if (width == 0 || height == 0) {
            Report(narrow(name), {}, Severity::error, "the menu picture is missing or cannot be read");
            return false;
        }
        CheckPaths(narrow(name), narrow(name), {});
        return true;
    };
    unsigned width = 0;
    unsigned height = 0;
    check_picture(menu_pictures::background, width, height);
    for (const auto& item : menu_pictures::items) {
        unsigned basic_width = 0, basic_height = 0, other_width = 0, other_height = 0;
        const bool basic = check_picture(item.basic, basic_width, basic_height);
        const wchar_t* others[] = {item.highlighted, item.third};
        // A slider's knob is a picture of its own size.
        const std::size_t compared = item.slider ? 1 : 2;
        for (std::size_t i = 0; i < 2; ++i) {
            if (check_picture(others[i], other_width, other_height) && basic && i < compared &&
                (other_width != basic_width || other_height != basic_height)) {
                Report(narrow(others[i]), {}, Severity::warning,
                       "is " + std::to_string(other_width) + " x " + std::to_string(other_height) + ", but \"" +
                           narrow(item.basic) + "\" is " + std::to_string(basic_width) + " x " +
                           std::to_string(basic_height));
            }
        }
    }
}

// The program never writes through a symbolic link (one planted in a story folder could point at
// any of the player's files), so a log or a save that is one is never written; a document read
// through one is likely a mistake of the story's packing.
void Checker::CheckLinks()
{
    std::error_code error;
    auto is_link = [](const fs::path& path) {
        std::error_code ignored;
        return fs::is_symlink(fs::symlink_status(path, ignored));
    };
    const std::pair<const char*, const char*> written[] = {{"log.txt", "the run log"}, {"savegame.xml", "the game's save"}};
    for (const auto& [name, what] : written) {
        if (is_link(name)) {
            Report(name, {}, Severity::warning,
                   std::string("is a symbolic link; the program will not write ") + what + " through it");
        }
    }
    for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("savegame.xml.tmp") && is_link(it->path())) {
            Report(name, {}, Severity::warning,
                   "is a symbolic link where the save's temporary is made; the program will not write through it");
        }
    }
    for (const char* name : {script_file, newgame_file}) {
        if (is_link(name)) {
            Report(name, {}, Severity::warning,
                   "is a symbolic link to \"" + fs::read_symlink(name, error).string() + "\"; the story is read through it");
        }
    }
}

} // namespace authoring::checking
