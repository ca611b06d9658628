// The menu screen: its pictures, its composition on the back buffer and its display on the
// window, and the pointer moving over it.
#include "menu/game_menu.h"
#include "menu/menu_pictures.h"

#include "diagnostics/log.h"
#include "platform/gfx/gdiplus.h"
#include "platform/shell/trace.h"
#include "platform/speech/voice.h"

#include <new>
#include <string>

namespace {

constexpr int upper_left_corner_X = 0;
constexpr int upper_left_corner_Y = 0;

// All items stand in one column.
constexpr int column_x = 490;

} // namespace

GAMEMENU::GAMEMENU(MenuHost& menu_host) : host(menu_host)
{
    Show();
    LoadBackground();

    // List order is drawing and hit-test order; on screen the column reads continue, new game,
    // full screen, volume, exit from the top.
    const auto add = [this](MENU_ITEM* item) {
        if (item == nullptr) {
            terminal_failure("Menu item allocation failed, probably out of memory");
            return;
        }
        items.emplace_back(item);
    };
    using menu_pictures::items;
    add(new (std::nothrow) BUTTON(column_x, 200, items[0].basic, items[0].highlighted, items[0].third, NEW_GAME));
    add(new (std::nothrow) BUTTON(column_x, 100, items[1].basic, items[1].highlighted, items[1].third, CONTINUE));
    add(new (std::nothrow) BUTTON(column_x, 300, items[2].basic, items[2].highlighted, items[2].third, FULL_SCREEN));
    add(new (std::nothrow) SLIDER(column_x, 400, items[3].basic, items[3].highlighted, items[3].third, VOLUME, 100));
    add(new (std::nothrow) BUTTON(column_x, 500, items[4].basic, items[4].highlighted, items[4].third, EXIT));

    check_ok("StartUP Redraw call.", Redraw(), false);
    check_ok("StartUP Display call.", Display(), false);
}

GAMEMENU::~GAMEMENU()
{
    items.clear();
    background_picture.reset();
}

void GAMEMENU::LoadBackground() { background_picture = menu_pictures::load(menu_pictures::background); }

void GAMEMENU::HandOverToStory()
{
    Hide();
    // Neither the background nor the composed menu stays in memory while the story plays: the
    // menu is composed again before it next shows.
    background_picture.reset();
    MenuSurfaces& surfaces = host.Surfaces();
    delete surfaces.cached_bitmap;  // it would take a copy of the pixels given back
    surfaces.cached_bitmap = nullptr;
    check_status("back_buffer->ReleasePixels()", surfaces.back_buffer->ReleasePixels(), false);
    recompose_before_display = true;
    spoken_action = 0;
}

bool GAMEMENU::Redraw()
{
    // The snapshot shares the back buffer's pixels: recomposing would first give it a copy of
    // its own, which only Display uses, and Display takes a new one.
    delete host.Surfaces().cached_bitmap;
    host.Surfaces().cached_bitmap = nullptr;
    recompose_before_display = false;
    if (!background_picture) {
        LoadBackground();
    }
    gfx::Graphics& BMP = *host.Surfaces().BMP;
    // The back buffer is the screen's size.
    check_status("BMP->DrawImage(background_picture, 0, 0, window_width, window_height)",
                 BMP.DrawImage(background_picture.get(), 0, 0, static_cast<int>(host.Surfaces().back_buffer->GetWidth()),
                               static_cast<int>(host.Surfaces().back_buffer->GetHeight())),
                 false);
    for (const auto& item : items) {
        item->Draw(BMP);
    }
    return true;
}

bool GAMEMENU::Display()
{
    // A fresh snapshot every time: the back buffer may have been recomposed since the last one.
    if (recompose_before_display) {
        check_ok("Display Redraw call.", Redraw(), false);
    }
    MenuSurfaces& surfaces = host.Surfaces();
    delete surfaces.cached_bitmap;
    surfaces.cached_bitmap = new (std::nothrow) gfx::CachedBitmap(surfaces.back_buffer, surfaces.SCR);
    if (surfaces.cached_bitmap == nullptr) {
        terminal_failure("Cached bitmap allocation failed, probably out of memory");
        return true;
    }
    check_status("SCR->DrawCachedBitmap(cached_bitmap, upper_left_corner_X, upper_left_corner_Y).",
                 surfaces.SCR->DrawCachedBitmap(surfaces.cached_bitmap, upper_left_corner_X, upper_left_corner_Y), false);
    shell::trace().event("menu_drawn");
    return true;
}

void GAMEMENU::MouseMove(int x, int y)
{
    const MENU_ITEM* under = nullptr;
    for (const auto& item : items) {
        item->state = item->Hits(x, y) ? 1 : 0;
        under = item->state == 1 ? item.get() : under;
    }
    const int under_action = under != nullptr ? under->action : 0;
    if (under_action != spoken_action) {
        spoken_action = under_action;
        if (under != nullptr) {
            SpeakItem(*under);
        }
    }
    check_ok("MouseMove Redraw call.", Redraw(), false);
    check_ok("MouseMove Display call.", Display(), false);
}

void GAMEMENU::RightButtonDown(int, int) {}

void GAMEMENU::SpeakItem(const MENU_ITEM& item)
{
    speech::Voice* voice = host.SelfVoice();
    if (voice == nullptr) {
        return;
    }
    switch (item.action) {
    case NEW_GAME:
        voice->Say(L"New game");
        break;
    case CONTINUE:
        voice->Say(L"Continue");
        break;
    case FULL_SCREEN:
        voice->Say(L"Full screen");
        break;
    case EXIT:
        voice->Say(L"Exit");
        break;
    case VOLUME: {
        const auto* slider = dynamic_cast<const SLIDER*>(&item);
        voice->Say(L"Volume " + std::to_wstring(slider != nullptr ? slider->value : 0));
        break;
    }
    default:
        break;
    }
}
