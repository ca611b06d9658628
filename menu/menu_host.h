// What the menu is given by the engine that holds it: the surfaces it is composed on and shown
// with, the story its items act on, and what only the engine may do.
#pragma once

#include "play/story_observer.h"

namespace gfx {
class Bitmap;
class CachedBitmap;
}
namespace speech {
class Voice;
}

// Owned by the engine; the menu replaces cached_bitmap at each display.
struct MenuSurfaces {
    gfx::Graphics* SCR = nullptr;             // drawing on the window's client area (the screen)
    gfx::Bitmap* back_buffer = nullptr;       // screen-sized ARGB, the menu is composed on it
    gfx::Graphics* BMP = nullptr;             // drawing on back_buffer
    gfx::CachedBitmap* cached_bitmap = nullptr;  // back_buffer as last displayed, sharing its pixels
};

class MenuHost : public StoryHost {
public:
    virtual MenuSurfaces& Surfaces() = 0;
    // The story a new game starts: a fresh one in place of one that runs or has ended, the same
    // one when it never started. Null (reported) when no story can be made.
    virtual GameControl* NewStory() = 0;
    // Switches between full screen and a window.
    virtual void ToggleFullScreen() = 0;
    // Reads the items the pointer comes to; none unless self-voicing is on.
    virtual speech::Voice* SelfVoice() { return nullptr; }
};
