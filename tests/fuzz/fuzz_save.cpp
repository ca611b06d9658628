// Any bytes as newgame.xml and savegame.xml: the readers never crash, and a save that was read
// and written again reads back the same chapter, scene and states.
#include "platform/shell/messages.h"
#include "play/game_control.h"
#include "story/state_holder.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void write_file(const char* name, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool enter_work_folder()
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("quillmarden-fuzz-save-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    std::ofstream("script.xml") << "<GAME><CHAPTER no=\"1\"><SCENE name=\"a\"><TYPE>video</TYPE></SCENE></CHAPTER></GAME>";
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = enter_work_folder();
    (void)ready;

    write_file("newgame.xml", data, size);
    write_file("savegame.xml", data, size);
    {
        GameControl control(StoryScreen{});
        control.LoadNewGameStates();
        if (control.LoadSavedStates()) {
            control.WriteSave();
            GameControl reloaded(StoryScreen{});
            if (!reloaded.LoadSavedStates() || reloaded.ChapterName() != control.ChapterName() ||
                reloaded.SceneName() != control.SceneName() || reloaded.States().All() != control.States().All()) {
                std::abort();
            }
        }
    }
    // Failures post quit messages; nothing reads them here.
    shell::clear_message_queue();
    return 0;
}
