// The menu's buttons and its volume slider: pictures, size, hit test and drawing.
#include "menu/game_menu.h"
#include "menu/menu_pictures.h"

#include "diagnostics/log.h"
#include "platform/gfx/gdiplus.h"

#include <new>

namespace {

// States other than 0 and 1 draw nothing, so an item given a new state would vanish from the menu
// until a branch for it is added here.
void draw_bar(gfx::Graphics& BMP, int state, gfx::Image* basic, gfx::Image* highlited, const gfx::Rect& position)
{
    if (state == 0) {
        check_status_msg("BMP->DrawImage(picture_basic, position.X, position.Y)", "Button drawing failed.",
                         BMP.DrawImage(basic, position.X, position.Y), false);
    }
    if (state == 1) {
        check_status_msg("BMP->DrawImage(picture_highlited, position.X, position.Y)", "Button drawing failed.",
                         BMP.DrawImage(highlited, position.X, position.Y), false);
    }
}

} // namespace

std::unique_ptr<gfx::Image> menu_pictures::load(const wchar_t* file)
{
    std::unique_ptr<gfx::Image> picture(new (std::nothrow) gfx::Image(file));
    // The null test must come first, since the non-throwing new gives null when memory runs out. A
    // refusal is only logged: the image is still returned, so callers can't tell it from a good
    // one by the pointer.
    if (picture != nullptr && !picture->Refusal().empty()) {
        log_event(("Picture " + to_narrow(file) + " refused: " + picture->Refusal() + ".").c_str());
    }
    return picture;
}

bool GAMEMENU::MENU_ITEM::Hits(int x, int y) const
{
    // With X 490 and a width of 200, x from 490 to 689 hits and 690 does not.
    return position.X <= x && x < position.X + position.Width && position.Y <= y && y < position.Y + position.Height;
}

// Fills picture members that belong to the derived class, so it has to run in that class's
// constructor body: during the base constructor those members do not exist yet.
void GAMEMENU::MENU_ITEM::LoadPictures(const wchar_t* basic_file, const wchar_t* highlited_file,
                                       const wchar_t* third_file, std::unique_ptr<gfx::Image>& basic,
                                       std::unique_ptr<gfx::Image>& highlited, std::unique_ptr<gfx::Image>& third)
{
    basic = menu_pictures::load(basic_file);
    highlited = menu_pictures::load(highlited_file);
    third = menu_pictures::load(third_file);
    if (basic == nullptr) {
        terminal_failure("Failed to load button picture, probably out of memory");
    }
    if (highlited == nullptr || third == nullptr) {
        log_event("Failed to load button special picture");
    }
    // Without a basic picture the size stays the 0 x 0 set by the constructor, which keeps the
    // item out of hit tests and out of the keyboard's column.
    if (basic != nullptr) {
        position.Width = static_cast<int>(basic->GetWidth());
        position.Height = static_cast<int>(basic->GetHeight());
    }
}

GAMEMENU::BUTTON::BUTTON(int x, int y, const wchar_t* basic_file, const wchar_t* highlited_file,
                         const wchar_t* active_file, int item_action)
    : MENU_ITEM(x, y, item_action)
{
    LoadPictures(basic_file, highlited_file, active_file, picture_basic, picture_highlited, picture_active);
}

GAMEMENU::BUTTON::~BUTTON() = default;

void GAMEMENU::BUTTON::Draw(gfx::Graphics& BMP) { draw_bar(BMP, state, picture_basic.get(), picture_highlited.get(), position); }

GAMEMENU::SLIDER::SLIDER(int x, int y, const wchar_t* bar_file, const wchar_t* highlited_bar_file,
                         const wchar_t* knob_file, int item_action, int initial_value)
    : MENU_ITEM(x, y, item_action), value(initial_value)
{
    LoadPictures(bar_file, highlited_bar_file, knob_file, picture_basic, picture_highlited, picture_slider);
}

GAMEMENU::SLIDER::~SLIDER() = default;

// Scales over the whole bar: on a 200-pixel bar, offset 50 gives 25 and the last pixel, 199, gives
// 99.5, cut to 99.
int GAMEMENU::SLIDER::ValueForClick(int offset, int width)
{
    // A bar with no picture is 0 wide and cannot be clicked.
    if (width <= 0) {
        return 0;
    }
    // Rounded to single precision before truncation: the middle of a 194-pixel bar gives 50, not 49.
    float setting = static_cast<float>(100.0 / width * offset);
    // Points off the bar have no setting of their own; keep to the volume's range.
    if (!(setting >= 0.0f)) {
        // The negated comparison would also catch a value that is not a number, whose conversion
        // to int is undefined.
        return 0;
    }
    if (setting > 100.0f) {
        return 100;
    }
    return static_cast<int>(setting);
}

// The knob travels over the bar's width less its own, so it stays within the bar. With a 200-pixel
// bar and a 20-pixel knob, value 50 gives 90 and value 100 gives 180, where both right edges meet.
int GAMEMENU::SLIDER::KnobOffset()
{
    const int bar = picture_basic != nullptr ? static_cast<int>(picture_basic->GetWidth()) : 0;
    const int knob = picture_slider != nullptr ? static_cast<int>(picture_slider->GetWidth()) : 0;
    // A knob wider than the bar moves left of the bar's edge as the value grows: the same
    // formula, just a negative travel.
    return static_cast<int>(static_cast<float>((bar - knob) / 100.0 * value));
}

void GAMEMENU::SLIDER::Draw(gfx::Graphics& BMP)
{
    // The bar goes first, or it would cover the knob.
    draw_bar(BMP, state, picture_basic.get(), picture_highlited.get(), position);
    check_status_msg("BMP->DrawImage(picture_slider, position.X, position.Y)", "Button drawing failed.",
                     BMP.DrawImage(picture_slider.get(), position.X + KnobOffset(), position.Y), false);
}
