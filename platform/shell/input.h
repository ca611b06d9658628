// Virtual-key codes of WM_KEYDOWN and the key-state flags in the wParam of pointer messages,
// with the values Windows gives them. Letters and digits are their upper-case ASCII codes.
// VK_RETURN, VK_ESCAPE and VK_SPACE are in messages.h.
#pragma once

#include "platform/shell/messages.h"

#include <cstdint>

namespace shell {

constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;  // Alt
constexpr WPARAM VK_PAUSE = 0x13;
constexpr WPARAM VK_CAPITAL = 0x14;
constexpr WPARAM VK_PRIOR = 0x21;  // Page Up
constexpr WPARAM VK_NEXT = 0x22;   // Page Down
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_NUMPAD0 = 0x60;  // VK_NUMPAD0 + n for the keypad digit n
constexpr WPARAM VK_MULTIPLY = 0x6A;
constexpr WPARAM VK_ADD = 0x6B;
constexpr WPARAM VK_SUBTRACT = 0x6D;
constexpr WPARAM VK_DECIMAL = 0x6E;
constexpr WPARAM VK_DIVIDE = 0x6F;
constexpr WPARAM VK_F1 = 0x70;  // VK_F1 + n - 1 for Fn, n up to 12
constexpr WPARAM VK_GAMEPAD_Y = 0xC6;  // sent for a gamepad's Y, which has no key of its own

// wParam of WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_RBUTTONDOWN: buttons held and modifier keys.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// lParam of WM_KEYDOWN: repeat count 1 in the low word; bit 30 set when the key was already down.
constexpr LPARAM key_repeat_flag = LPARAM{1} << 30;

// Whether a modifier (VK_SHIFT, VK_CONTROL, VK_MENU) is held: negative when it is, as Windows
// answers; 0 for it released and for any other key. Window thread only.
std::int16_t GetKeyState(WPARAM virtual_key);

// wParam of WM_ACTIVATE: WA_ACTIVE or WA_INACTIVE in the low word, this flag when minimised.
constexpr WPARAM activate_minimized_flag = WPARAM{1} << 16;

} // namespace shell
