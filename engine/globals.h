// The shell's process-wide objects: the window, the drawing surfaces, the menu and the story.
// Start-up creates them, shutdown releases them; everything runs on the window's thread.
#pragma once

namespace shell {
struct Window;
}
namespace gfx {
class Graphics;
class Bitmap;
class CachedBitmap;
}
class GAMEMENU;
class GameControl;

constexpr int window_width = 1280;
constexpr int window_height = 720;

extern shell::Window* main_window;
extern bool window_active;   // true while the window is the active window
extern bool full_screen;     // the full-screen setting; true at start
extern bool engine_started;  // start-up succeeded

extern GAMEMENU* game_menu;
extern GameControl* game_control;

extern gfx::Graphics* SCR;             // drawing on the window's client area (the screen)
extern gfx::Bitmap* back_buffer;       // 1280 x 720 ARGB, the menu is composed on it
extern gfx::Graphics* BMP;             // drawing on back_buffer
extern gfx::CachedBitmap* cached_bitmap;  // back_buffer prepared for the screen
