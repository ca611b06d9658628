// Where the 1280 x 720 screen lands in a window of another size: as large as fits, centred,
// aspect kept, the rest black bars. The same placement turns window pixels back into screen
// pixels for pointer messages.
#pragma once

namespace shell {

struct ScreenPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// The screen's rectangle inside an area of this size; empty for an empty area.
ScreenPlacement place_screen(int area_width, int area_height);

// A point of that area in screen pixels. Points over the bars lie outside 0..1279 x 0..719
// (negative above and left of the picture), as a pointer outside a window's client area does.
ScreenPoint area_to_screen(int area_width, int area_height, int x, int y);

} // namespace shell
