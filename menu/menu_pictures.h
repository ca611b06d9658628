// The pictures the main menu is composed of, in its list order, for the menu itself and for
// the author tools that check a story's folder.
#pragma once

#include <memory>

namespace gfx {
class Image;
}

namespace menu_pictures {

// A menu picture loaded from its file (null only when memory is exhausted). A missing or
// unreadable file gives an image that holds no picture; one refused before decoding (it claims
// an enormous size, say) is also logged with its name and what it claims.
std::unique_ptr<gfx::Image> load(const wchar_t* file);

inline constexpr const wchar_t* background = L"pictures/menu/background.jpg";

struct ItemPictures {
    const wchar_t* basic;
    const wchar_t* highlighted;
    const wchar_t* third; // active picture of a button, knob of the slider
    bool slider;
};

inline constexpr ItemPictures items[] = {
    {L"pictures/menu/new_b.bmp", L"pictures/menu/new_h.bmp", L"pictures/menu/new_a.bmp", false},
    {L"pictures/menu/continue_b.bmp", L"pictures/menu/continue_h.bmp", L"pictures/menu/continue_a.bmp", false},
    {L"pictures/menu/fullscreen_b.bmp", L"pictures/menu/fullscreen_h.bmp", L"pictures/menu/fullscreen_s.bmp", false},
    {L"pictures/menu/volume_b.bmp", L"pictures/menu/volume_h.bmp", L"pictures/menu/volume_s.bmp", true},
    {L"pictures/menu/exit_b.bmp", L"pictures/menu/exit_h.bmp", L"pictures/menu/exit_a.bmp", false},
};

} // namespace menu_pictures
