// Draws the demo story's menu pictures into a folder, as the files the menu loads: the same
// recipe `quillmarden new` draws a new story's with (platform/gfx/menu_art.h).
//   demo_pictures OUTPUT_FOLDER
#include "platform/gfx/menu_art.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    std::string error;
    if (!gfx::DrawMenuPictures(argv[1], "The Owl and the Lantern", "a Quillmarden story", error)) {
        std::fprintf(stderr, "demo_pictures: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
