// The display: its modes and the screen metrics the window frames are computed from.
//
// The display mode is switched the way full-screen programs switch it: ChangeDisplaySettings
// with CDS_FULLSCREEN holds the new mode, and the window shows it while it has the full-screen
// frame (window.h); a null record gives the desktop mode back. SDL's 32-bit-per-pixel formats
// with 24 bits of colour (RGB888, ARGB8888 ...) count as 32 bits, as Windows counts them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace shell {

// The fields of a display-mode record (DEVMODE) that these calls read and write.
struct DisplayMode {
    std::uint32_t fields = 0;  // DM_* bits: which of the values below are set
    std::uint32_t bits_per_pixel = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frequency = 0;  // refresh rate in Hz; 0 when the display does not say
};

constexpr std::uint32_t DM_BITSPERPEL = 0x00040000;
constexpr std::uint32_t DM_PELSWIDTH = 0x00080000;
constexpr std::uint32_t DM_PELSHEIGHT = 0x00100000;
constexpr std::uint32_t DM_DISPLAYFREQUENCY = 0x00400000;

constexpr std::uint32_t ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
constexpr std::uint32_t ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;

// Settings of the primary display: the current mode, the desktop ("registry") mode, or the
// display's n-th mode (0, 1, ... until it returns false). False with the last error set when
// there is no such mode or no display.
bool EnumDisplaySettings(std::uint32_t mode_number, DisplayMode& out);

constexpr std::uint32_t CDS_TEST = 0x00000002;
constexpr std::uint32_t CDS_FULLSCREEN = 0x00000004;

constexpr std::int32_t DISP_CHANGE_SUCCESSFUL = 0;
constexpr std::int32_t DISP_CHANGE_FAILED = -1;
constexpr std::int32_t DISP_CHANGE_BADMODE = -2;
constexpr std::int32_t DISP_CHANGE_BADFLAGS = -4;

// Switches to the mode of the record: the fields it sets, the current values for the others,
// matched exactly against the display's modes (BADMODE when none matches). CDS_TEST only
// checks. Flags 0 and CDS_FULLSCREEN both make a change that lasts until the desktop mode is
// restored; nothing is stored. A null record restores the desktop mode. FAILED when the
// display refused the mode for the full-screen window; the previous mode is then kept.
std::int32_t ChangeDisplaySettings(const DisplayMode* mode, std::uint32_t flags);

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;

// SM_CXSCREEN and SM_CYSCREEN: the size of the primary display in its current mode (the mode
// switched to, else the desktop's). SM_CXBORDER, SM_CYBORDER and SM_CYCAPTION: the frame a
// captioned window's outer rectangle is taken to hold around its client area; the window
// manager draws its own decorations outside the client area. 0 for other indexes and when
// there is no display.
int GetSystemMetrics(int index);

// For tests: the modes the display offers in place of the real display's, which is then not
// touched by ChangeDisplaySettings unless a window shows the mode. nullopt: the real display.
struct DisplayModeList {
    DisplayMode desktop;
    std::vector<DisplayMode> modes;
};
void set_display_modes_for_testing(std::optional<DisplayModeList> modes);

} // namespace shell
