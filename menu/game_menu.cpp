// The menu screen: its pictures, its composition on the back buffer and its display on the
// window, and the pointer moving over it.
#include "menu/game_menu.h"

#include "diagnostics/log.h"
#include "engine/globals.h"
#include "platform/gfx/gdiplus.h"
#include "platform/shell/trace.h"

#include <new>

namespace {

constexpr int upper_left_corner_X = 0;
constexpr int upper_left_corner_Y = 0;

// All items stand in one column.
constexpr int column_x = 490;

} // namespace

GAMEMENU::GAMEMENU()
{
    Show();
    background_picture.reset(new (std::nothrow) gfx::Image(L"pictures/menu/background.jpg"));

    // List order is drawing and hit-test order; on screen the column reads continue, new game,
    // full screen, volume, exit from the top.
    const auto add = [this](MENU_ITEM* item) {
        if (item == nullptr) {
            terminal_failure("Menu item allocation failed, probably out of memory");
            return;
        }
        items.emplace_back(item);
    };
    add(new (std::nothrow) BUTTON(column_x, 200, L"pictures/menu/new_b.bmp", L"pictures/menu/new_h.bmp",
                                  L"pictures/menu/new_a.bmp", NEW_GAME));
    add(new (std::nothrow) BUTTON(column_x, 100, L"pictures/menu/continue_b.bmp", L"pictures/menu/continue_h.bmp",
                                  L"pictures/menu/continue_a.bmp", CONTINUE));
    add(new (std::nothrow) BUTTON(column_x, 300, L"pictures/menu/fullscreen_b.bmp",
                                  L"pictures/menu/fullscreen_h.bmp", L"pictures/menu/fullscreen_s.bmp", FULL_SCREEN));
    add(new (std::nothrow) SLIDER(column_x, 400, L"pictures/menu/volume_b.bmp", L"pictures/menu/volume_h.bmp",
                                  L"pictures/menu/volume_s.bmp", VOLUME, 100));
    add(new (std::nothrow) BUTTON(column_x, 500, L"pictures/menu/exit_b.bmp", L"pictures/menu/exit_h.bmp",
                                  L"pictures/menu/exit_a.bmp", EXIT));

    check_ok("StartUP Redraw call.", Redraw(), false);
    check_ok("StartUP Display call.", Display(), false);
}

GAMEMENU::~GAMEMENU()
{
    items.clear();
    background_picture.reset();
}

bool GAMEMENU::Redraw()
{
    check_status("BMP->DrawImage(background_picture, 0, 0, window_width, window_height)",
                 BMP->DrawImage(background_picture.get(), 0, 0, window_width, window_height), false);
    for (const auto& item : items) {
        item->Draw();
    }
    return true;
}

bool GAMEMENU::Display()
{
    // A fresh snapshot every time: the back buffer may have been recomposed since the last one.
    delete cached_bitmap;
    cached_bitmap = new (std::nothrow) gfx::CachedBitmap(back_buffer, SCR);
    if (cached_bitmap == nullptr) {
        terminal_failure("Cached bitmap allocation failed, probably out of memory");
        return true;
    }
    check_status("SCR->DrawCachedBitmap(cached_bitmap, upper_left_corner_X, upper_left_corner_Y).",
                 SCR->DrawCachedBitmap(cached_bitmap, upper_left_corner_X, upper_left_corner_Y), false);
    shell::trace().event("menu_drawn");
    return true;
}

void GAMEMENU::MouseMove(int x, int y)
{
    for (const auto& item : items) {
        item->state = item->Hits(x, y) ? 1 : 0;
    }
    check_ok("MouseMove Redraw call.", Redraw(), false);
    check_ok("MouseMove Display call.", Display(), false);
}

void GAMEMENU::RightButtonDown(int, int) {}
