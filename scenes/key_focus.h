// The keyboard's and the gamepad's way over a screen: which key moves the focus where, over a
// list (the menu's items, a dialogue's answers) or over points of the picture (an interactive
// scene's objects). The focus is the same one the pointer sets by hovering: a key goes on from
// whatever the pointer left highlighted.
#pragma once

#include "platform/shell/input.h"

#include <optional>
#include <vector>

// What a key of WM_KEYDOWN asks, whichever screen takes it.
enum class FocusKey {
    none,
    next,       // Tab
    previous,   // Shift+Tab
    up,
    down,
    left,
    right,
    choose,     // Return (keypad Enter too) or Space: the left click
    alternate,  // C: the right click
    settings,   // Shift+A, or the gamepad's Y
};

FocusKey focus_key(shell::WPARAM key, bool shift);

// The focus `step` places on (+1 or -1) in a list of `count`, 1-based, 0 for none, going round
// at either end. From none, a step forward takes the first and a step back the last.
int step_focus(int current, int count, int step);

// A point a key can put the focus on, in picture coordinates (y grows downward).
struct FocusPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// The point nearest to `from` in the direction of an arrow key (left, right, up, down), among
// `points` (0-based; an absent one cannot take the focus): only points ahead in that direction
// count, and a point off to the side counts twice as far as one straight ahead; with none
// ahead the focus stays. From none (-1), the first present point; -1 when there is none.
int nearest_in_direction(const std::vector<std::optional<FocusPoint>>& points, int from, FocusKey direction);
