// The main menu: a background picture and five items composed on the back buffer, shown on the
// window through a cached bitmap. While it is shown it takes the pointer: moving highlights the
// item under the pointer, a left click performs that item's action.
#pragma once

#include "menu/menu_host.h"
#include "platform/gfx/types.h"
#include "scenes/key_focus.h"

#include <memory>
#include <vector>

namespace gfx {
class Graphics;
class Image;
}

class GAMEMENU {
public:
    // What a click on an item does.
    enum Action : int {
        NEW_GAME = 1,
        EXIT = 2,
        CONTINUE = 3,
        VOLUME = 4,
        FULL_SCREEN = 5,
    };

    // One clickable picture of the menu. Its size is that of its basic picture, so an item
    // whose basic picture is missing is 0 x 0 and can never be hit.
    class MENU_ITEM {
    public:
        virtual ~MENU_ITEM() = default;
        MENU_ITEM(const MENU_ITEM&) = delete;
        MENU_ITEM& operator=(const MENU_ITEM&) = delete;

        // Draws the item on BMP, the back buffer's surface, as its state says.
        virtual void Draw(gfx::Graphics& BMP) = 0;
        // The right and bottom edges are outside.
        bool Hits(int x, int y) const;

        int state = 0;  // 0 basic, 1 highlighted (the pointer is over it)
        gfx::Rect position;
        int action = 0;

    protected:
        MENU_ITEM(int x, int y, int item_action) : position(x, y, 0, 0), action(item_action) {}
        // Loads the three pictures; the basic one's width and height become the item's size.
        void LoadPictures(const wchar_t* basic_file, const wchar_t* highlited_file, const wchar_t* third_file,
                          std::unique_ptr<gfx::Image>& basic, std::unique_ptr<gfx::Image>& highlited,
                          std::unique_ptr<gfx::Image>& third);
    };

    class BUTTON : public MENU_ITEM {
    public:
        BUTTON(int x, int y, const wchar_t* basic_file, const wchar_t* highlited_file, const wchar_t* active_file,
               int item_action);
        ~BUTTON() override;
        void Draw(gfx::Graphics& BMP) override;

        std::unique_ptr<gfx::Image> picture_basic;
        std::unique_ptr<gfx::Image> picture_highlited;
        std::unique_ptr<gfx::Image> picture_active;  // kept with the button, never drawn
    };

    class SLIDER : public MENU_ITEM {
    public:
        SLIDER(int x, int y, const wchar_t* bar_file, const wchar_t* highlited_bar_file, const wchar_t* knob_file,
               int item_action, int initial_value);
        ~SLIDER() override;
        void Draw(gfx::Graphics& BMP) override;

        // The setting a click `offset` pixels right of the left edge of a bar `width` wide
        // gives: 0 at the left edge, never 100 (only the initial value is 100).
        static int ValueForClick(int offset, int width);
        // How far right of the bar's left edge the knob is drawn for the current value.
        int KnobOffset();

        std::unique_ptr<gfx::Image> picture_basic;      // the bar
        std::unique_ptr<gfx::Image> picture_highlited;  // the bar under the pointer
        std::unique_ptr<gfx::Image> picture_slider;     // the knob, drawn in every state
        int value = 0;                                  // 0..100
    };

    // Loads the pictures, composes the menu on the back buffer and shows it.
    explicit GAMEMENU(MenuHost& menu_host);
    ~GAMEMENU();
    GAMEMENU(const GAMEMENU&) = delete;
    GAMEMENU& operator=(const GAMEMENU&) = delete;

    bool IsVisible() const { return visible; }
    // Neither draws.
    void Show() { visible = true; }
    void Hide() { visible = false; }

    // Composes the background and the items on the back buffer; always true.
    bool Redraw();
    // Puts the back buffer as last composed on the window, composing it first when the story
    // had it given back; always true.
    bool Display();

    // Pointer events, in window pixels.
    void MouseMove(int x, int y);
    void LeftButtonDown(int x, int y);
    void RightButtonDown(int x, int y);
    // A key: Up and Down (and Tab) move the highlight over the items from the top of the column
    // down, as the pointer's hover shows it; Return or Space does what a click on the
    // highlighted item does; Left and Right move the volume by 10.
    void KeyDown(FocusKey key);

    // The items' actions.
    bool StartNewGame();
    bool ExitGame();
    bool ResumeGame();
    // Sets the volume for a click on the slider; returns the new setting.
    int ChangeVolume(int offset, int width);
    // Sets the volume to a setting 0..100, as a click on the slider would.
    int ApplyVolume(int setting);
    void ToggleFullScreen();

    // In drawing order, which is also the order of hit tests.
    const std::vector<std::unique_ptr<MENU_ITEM>>& Items() const { return items; }

private:
    void LoadBackground();
    // What a click at window x on the item does.
    void Perform(MENU_ITEM& item, int x);
    // Reads the item's name aloud (the volume with its setting), when self-voicing is on.
    void SpeakItem(const MENU_ITEM& item);
    // Hides the menu as the story takes the screen over.
    void HandOverToStory();

    MenuHost& host;
    bool visible = false;
    // The back buffer was given back while the story played.
    bool recompose_before_display = false;
    // The action of the item last read aloud, so each is read once as the pointer comes to it.
    int spoken_action = 0;
    std::vector<std::unique_ptr<MENU_ITEM>> items;
    std::unique_ptr<gfx::Image> background_picture;  // loaded again when needed after the story took over
};
