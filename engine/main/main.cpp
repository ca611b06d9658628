#include <cstdio>

int main()
{
    std::fputs("quillmarden: the window and story playback are not built yet; nothing to play.\n", stderr);
    return 1;
}
