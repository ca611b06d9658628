/*
 * Lays the offered answers over a looping film as glyph outlines and turns pointer, click and key
 * input into a choice among them. The constructor reads, places and draws the answers before it
 * starts the film. Drawing, hit tests and the search for choice spots share the stored paths, so
 * what is seen is what can be hit. Pointer and keys both move one highlight, a 1-based position
 * with 0 for none. A click takes the answer under it, the choose key the highlighted one, and both
 * end in ChooseOption.
 */
#include "scenes/dialogue.h"

#include "diagnostics/log.h"
#include "scenes/scene_readers.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The 100 % size in pixels, and the floor FitOptions never goes below.
constexpr float option_em_size = 24.0f;

std::unique_ptr<gfx::GraphicsPath> clone_path(const gfx::GraphicsPath* path)
{
    return std::unique_ptr<gfx::GraphicsPath>(path != nullptr ? path->Clone() : nullptr);
}

} // namespace

// The path is cloned because ReadOptions resets and reuses its working path after each option.
DIALOGUE::OPTION::OPTION(std::wstring option_text, const gfx::GraphicsPath& laid_out,
                         std::vector<STATE_CHANGE> option_changes)
    : path(laid_out.Clone()), text(std::move(option_text)), changes(std::move(option_changes))
{
}

DIALOGUE::OPTION::OPTION(const OPTION& other) : path(clone_path(other.path.get())), text(other.text), changes(other.changes)
{
}

DIALOGUE::OPTION& DIALOGUE::OPTION::operator=(const OPTION& other)
{
    if (this != &other) {
        path = clone_path(other.path.get());
        text = other.text;
        changes = other.changes;
    }
    return *this;
}

DIALOGUE::DIALOGUE(const CMarkup& scene_script, STATE_HOLDER* states, const SceneWindow& window)
    : SCENE(scene_script, states, window)
{
    {
        gfx::Font font(font_family.get(), option_em_size, gfx::FontStyleRegular, gfx::UnitPixel);
        line_step = static_cast<std::int32_t>(font.GetHeight(overlay_graphics.get())) + 5;
    }
    // ReadOptions takes one line_step off before placing each option. With a film 480 high and a
    // step of 32, next_y starts at 455 and the tops fall at 423, 391 and so on upward.
    next_y = film_height - 25;
    options_x = 22;
    highlighted = 0;
    LoopWhileWatched();

    // Each step runs only if the one before it succeeded, so a scene that fails here never posts
    // that it was created.
    if (ready && ReadOptions() && DrawOptions() && Play() == 0) {
        PostCreated();
    }
}

DIALOGUE::~DIALOGUE()
{
    options.clear();
}

bool DIALOGUE::ReadOptions()
{
    std::vector<OPTION_RECORD> offered;
    if (!ReadOptionList(script, [this](CMarkup&) { return EvaluateTests(); }, offered)) {
        return false;
    }
    gfx::GraphicsPath working(gfx::FillModeAlternate);
    working.SetTextClip(OverlayArea());
    // Must run before the loop: it may change line_step, which spaces the options, and it measures
    // from the next_y the constructor set.
    const float em_size = FitOptions(offered, working);
    for (OPTION_RECORD& option : offered) {
        next_y -= line_step;
        last_status = working.AddString(option.text.c_str(), -1, font_family.get(), gfx::FontStyleBold, em_size,
                                        gfx::PointF(static_cast<float>(options_x), static_cast<float>(next_y)),
                                        &text_format);
        check_status("GraphicPath.AddString()", last_status, false);
        options.emplace_back(std::move(option.text), working, std::move(option.changes));
        // Without the reset each option's path would also hold the glyphs of the options before
        // it.
        check_status("GraphicPath.Reset()", working.Reset(), false);
    }
    return true;
}

float DIALOGUE::FitOptions(const std::vector<OPTION_RECORD>& offered, gfx::GraphicsPath& working)
{
    float em_size = ChosenEmSize();
    // The early return leaves line_step alone; the constructor already measured it for this size.
    if (em_size <= option_em_size || offered.empty() || font_family == nullptr) {
        return option_em_size;
    }
    auto step_at = [this](float size) {
        gfx::Font font(font_family.get(), size, gfx::FontStyleRegular, gfx::UnitPixel);
        return static_cast<std::int32_t>(font.GetHeight(overlay_graphics.get())) + 5;
    };
    auto widest_at = [&](float size) {
        std::int32_t widest = 0;
        for (const OPTION_RECORD& option : offered) {
            gfx::Rect bounds{0, 0, 0, 0};
            working.AddString(option.text.c_str(), -1, font_family.get(), gfx::FontStyleBold, size, gfx::PointF(0.0f, 0.0f),
                              &text_format);
            // Text is laid at x 0, so the right edge, not the width alone, is compared; the
            // outline pen is passed so that its stroke counts too.
            working.GetBounds(&bounds, nullptr, fext_outline.get());
            working.Reset();
            widest = std::max(widest, bounds.X + bounds.Width);
        }
        return widest;
    };
    // The whole stack, from the lowest option's place up, and the widest option between the
    // film's side margins: each shrinks the size, never below the 100 % size, so every option
    // that shows at 100 % shows at any size.
    const float height_room = static_cast<float>(next_y);
    const float width_room = static_cast<float>(film_width - 2 * options_x);
    // Measured again each round, because the step is a truncated font height plus a fixed 5 and
    // does not shrink in proportion to the size.
    for (int round = 0; round < 6 && em_size > option_em_size; ++round) {
        const float stack = static_cast<float>(step_at(em_size)) * static_cast<float>(offered.size());
        const float widest = static_cast<float>(widest_at(em_size));
        if (stack <= height_room && widest <= width_room) {
            break;
        }
        const float scale = std::min(stack > height_room ? height_room / stack : 1.0f, widest > width_room ? width_room / widest : 1.0f);
        // Sizes are rounded down to quarter pixels, and each round takes off at least a quarter
        // until the floor. Ten options with a step of 53 need 530; with 455 of room and size 36
        // the scale is about 0.858, giving 30.9, rounded down to 30.75.
        em_size = std::max(option_em_size, std::min(em_size - 0.25f, std::floor(em_size * scale * 4.0f) / 4.0f));
    }
    line_step = step_at(em_size);
    return em_size;
}

bool DIALOGUE::DrawOptions()
{
    if (!overlay_built || !text_tools_built) {
        return false;
    }
    check_status("Graphic.Clear()", overlay_graphics->Clear(colours::black), false);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const gfx::GraphicsPath* path = options[i].path.get();
        if (path == nullptr) {
            continue;
        }
        // Positions are 1-based: highlighted 2 lights options[1], and 0 matches none.
        const bool lit = static_cast<std::int32_t>(i + 1) == highlighted;
        // The outline goes first so that the fill covers the part of the stroke lying inside the
        // glyphs.
        check_status("Graphic.DrawPath()", overlay_graphics->DrawPath(fext_outline.get(), path), false);
        check_status("Graphic.FillPath()", overlay_graphics->FillPath(lit ? fext_filler.get() : dark_filler.get(), path),
                     false);
    }
    return PushOverlay();
}

std::int32_t DIALOGUE::OptionAt(const gfx::PointF& point) const
{
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].path != nullptr && options[i].path->IsVisible(point)) {
            return static_cast<std::int32_t>(i + 1);
        }
    }
    return 0;
}

std::vector<ChoiceSpot> DIALOGUE::ChoiceSpots()
{
    // Glyph outlines are thin and have holes: a grid over each answer's bounds finds a whole
    // window pixel that the click's own hit test gives to that answer and no other.
    std::vector<ChoiceSpot> spots;
    // An option without bounds, or whose grid finds no point, gets no spot, so the result can be
    // shorter than options.
    for (std::size_t i = 0; i < options.size(); ++i) {
        gfx::Rect box{0, 0, 0, 0};
        if (options[i].path == nullptr || options[i].path->GetBounds(&box) != Ok) {
            continue;
        }
        const auto target = static_cast<std::int32_t>(i + 1);
        constexpr int steps = 48;
        bool found = false;
        // Rows from the middle outward: the middle of a line of text is where a player aims.
        for (int n = 0; n <= steps && !found; ++n) {
            // n = 0, 1, 2, 3 gives rows 24, 25, 23, 26, and n = 47 and 48 give rows 48 and 0, so
            // each of the 49 rows is tried once.
            const int row = steps / 2 + ((n + 1) / 2) * (n % 2 != 0 ? 1 : -1);
            for (int column = 0; column <= steps && !found; ++column) {
                // The path is in overlay coordinates; adding the film's corner gives the window
                // coordinates a click arrives in.
                const int x = box.X + box.Width * column / steps + film_rect.left;
                const int y = box.Y + box.Height * row / steps + film_rect.top;
                if (OptionAt(OverlayPoint(x, y)) == target) {
                    spots.push_back(ChoiceSpot{options[i].text, x, y});
                    found = true;
                }
            }
        }
    }
    return spots;
}

std::int32_t DIALOGUE::MouseMove(int x, int y)
{
    std::int32_t under = OptionAt(OverlayPoint(x, y));
    // Redrawn only when the highlight changes, so moving within an option or over bare film
    // costs one hit test.
    Highlight(under);
    return 0;
}

void DIALOGUE::Highlight(std::int32_t option)
{
    if (option == highlighted) {
        return;
    }
    // Set before drawing, since DrawOptions picks each brush by it.
    highlighted = option;
    DrawOptions();
    // spoken is kept when the highlight drops to 0. Going 1, 0, 1 reads the first answer once,
    // while 1, 2, 1 reads it again on the return.
    if (option != 0 && option != spoken) {
        spoken = option;
        Speak(options[static_cast<std::size_t>(option - 1)].text);
    }
}

std::int32_t DIALOGUE::LeftButtonDown(int x, int y)
{
    ChooseOption(OptionAt(OverlayPoint(x, y)));
    return 0;
}

void DIALOGUE::ChooseOption(std::int32_t chosen)
{
    // The scene has ended already: a second choice before the window has taken the first
    // SCENE_FINISHED must not apply the changes again.
    if (HasFinished() || chosen == 0) {
        return;
    }
    const OPTION& option = options[static_cast<std::size_t>(chosen - 1)];
    if (!option.changes.empty()) {
        // Applied before the end is posted, because the next scene is chosen by testing these
        // states.
        game_states->ApplyChanges(option.changes);
    }
    PostFinished();
}

std::int32_t DIALOGUE::KeyDown(FocusKey key)
{
    const int count = static_cast<int>(options.size());
    // The first answer stands lowest: up is onward in the list, down back.
    int step = 0;
    switch (key) {
    case FocusKey::up:
    case FocusKey::next:
        step = 1;
        break;
    case FocusKey::down:
    case FocusKey::previous:
        step = -1;
        break;
    case FocusKey::choose:
        // With nothing highlighted this passes 0, which ChooseOption ignores.
        ChooseOption(highlighted);
        return 0;
    default:
        return 0;
    }
    // Steps from the shared highlight, so keys carry on from the answer the pointer last lit.
    Highlight(step_focus(highlighted, count, step));
    return 0;
}

std::int32_t DIALOGUE::RightButtonDown(int, int) { return 0; }

std::int32_t DIALOGUE::Poll() { return RewindAtEnd(); }
