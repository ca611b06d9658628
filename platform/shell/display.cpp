/*
 * Answers mode queries and mode switches from one list, which comes from SDL's display 0 or from a
 * test. ChangeDisplaySettings never sets the display's mode itself: it stores the matched mode in
 * held, asks refresh_window_frame to bring the window into line, and puts the old value back if
 * that fails. While held is set it answers for the current mode and the screen size, but the
 * registry query still reports the desktop. The shared state has no lock, so calls must not
 * overlap between threads.
 */
#include "platform/shell/display.h"

#include "platform/results.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/system.h"

#include <SDL.h>

#include <vector>

namespace shell {
namespace {

// Keeps SDL's own format beside the Windows-style record because depth_of loses detail: RGB888 and
// ARGB8888 both become 32, and the format cannot be recovered from that number.
struct OfferedMode {
    DisplayMode mode;
    std::uint32_t sdl_format = 0;
    int refresh_rate = 0;
};

std::optional<DisplayModeList> testing_modes;
// Empty means the desktop mode is in force.
std::optional<detail::HeldMode> held;

constexpr std::uint32_t all_fields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;

// Windows counts a pixel by its storage: four bytes are 32 bits even with 24 bits of colour.
std::uint32_t depth_of(std::uint32_t format)
{
    switch (SDL_BYTESPERPIXEL(format)) {
    case 4:
        return 32;
    case 3:
        return 24;
    default:
        break;
    }
    // RGB555 has 15 significant bits but fills two bytes, so it counts as 16; RGB565 gives 16
    // directly.
    const std::uint32_t bits = SDL_BITSPERPIXEL(format);
    return bits == 15 ? 16 : bits;
}

std::uint32_t format_for_depth(std::uint32_t bits)
{
    switch (bits) {
    case 32:
        return SDL_PIXELFORMAT_RGB888;
    case 24:
        return SDL_PIXELFORMAT_RGB24;
    case 16:
        return SDL_PIXELFORMAT_RGB565;
    default:
        return SDL_PIXELFORMAT_UNKNOWN;
    }
}

OfferedMode offered(const SDL_DisplayMode& sdl)
{
    OfferedMode result;
    result.mode.bits_per_pixel = depth_of(sdl.format);
    result.mode.width = static_cast<std::uint32_t>(sdl.w);
    result.mode.height = static_cast<std::uint32_t>(sdl.h);
    result.mode.frequency = static_cast<std::uint32_t>(sdl.refresh_rate);
    result.mode.fields = all_fields | (sdl.refresh_rate > 0 ? DM_DISPLAYFREQUENCY : 0);
    result.sdl_format = sdl.format;
    result.refresh_rate = sdl.refresh_rate;
    return result;
}

OfferedMode offered(const DisplayMode& mode)
{
    OfferedMode result;
    result.mode = mode;
    // The fields given by the test are replaced, so its modes follow the same rule as SDL's: the
    // frequency bit is set only for a rate above 0.
    result.mode.fields = all_fields | (mode.frequency > 0 ? DM_DISPLAYFREQUENCY : 0);
    result.sdl_format = format_for_depth(mode.bits_per_pixel);
    result.refresh_rate = static_cast<int>(mode.frequency);
    return result;
}

bool no_display()
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

bool desktop_mode(OfferedMode& out)
{
    if (testing_modes) {
        out = offered(testing_modes->desktop);
        return true;
    }
    SDL_DisplayMode sdl;
    if (!detail::acquire_video() || SDL_GetDesktopDisplayMode(0, &sdl) != 0) {
        return no_display();
    }
    out = offered(sdl);
    return true;
}

bool current_mode(OfferedMode& out)
{
    if (held) {
        out = OfferedMode{held->mode, held->sdl_format, held->refresh_rate};
        return true;
    }
    // With nothing held, a test display is showing its desktop mode, so SDL is not asked.
    if (testing_modes) {
        return desktop_mode(out);
    }
    SDL_DisplayMode sdl;
    if (!detail::acquire_video() || SDL_GetCurrentDisplayMode(0, &sdl) != 0) {
        return no_display();
    }
    out = offered(sdl);
    return true;
}

bool display_modes(std::vector<OfferedMode>& out)
{
    out.clear();
    if (testing_modes) {
        for (const DisplayMode& mode : testing_modes->modes) {
            out.push_back(offered(mode));
        }
        return true;
    }
    if (!detail::acquire_video()) {
        return false;
    }
    const int count = SDL_GetNumDisplayModes(0);
    if (count < 0) {
        return no_display();
    }
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode sdl;
        // Modes that cannot be read or have no size are dropped, so a position in this list can
        // differ from SDL's own index.
        if (SDL_GetDisplayMode(0, i, &sdl) == 0 && sdl.w > 0 && sdl.h > 0) {
            out.push_back(offered(sdl));
        }
    }
    // A display that lists no real mode (the offscreen one lists 0 x 0) still shows its desktop mode.
    OfferedMode desktop;
    if (out.empty() && desktop_mode(desktop)) {
        out.push_back(desktop);
    }
    return true;
}

} // namespace

bool EnumDisplaySettings(std::uint32_t mode_number, DisplayMode& out)
{
    OfferedMode mode;
    if (mode_number == ENUM_CURRENT_SETTINGS) {
        if (!current_mode(mode)) {
            return false;
        }
    } else if (mode_number == ENUM_REGISTRY_SETTINGS) {
        if (!desktop_mode(mode)) {
            return false;
        }
    } else {
        std::vector<OfferedMode> modes;
        if (!display_modes(modes)) {
            return false;
        }
        // The list is rebuilt on every call and the first number past its end stops a caller's
        // enumeration: with three modes, 0 to 2 succeed and 3 fails.
        if (mode_number >= modes.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        mode = modes[mode_number];
    }
    out = mode.mode;
    return true;
}

std::int32_t ChangeDisplaySettings(const DisplayMode* mode, std::uint32_t flags)
{
    if ((flags & ~(CDS_TEST | CDS_FULLSCREEN)) != 0) {
        return DISP_CHANGE_BADFLAGS;
    }
    if (mode == nullptr) {
        // With nothing held the desktop mode is already in force, and a test must change nothing,
        // so both report success without a refresh.
        if (held && (flags & CDS_TEST) == 0) {
            held.reset();
            detail::refresh_window_frame();
        }
        return DISP_CHANGE_SUCCESSFUL;
    }

    OfferedMode current;
    std::vector<OfferedMode> modes;
    if (!current_mode(current) || !display_modes(modes)) {
        return DISP_CHANGE_FAILED;
    }
    // Starting from the current mode keeps the values the record leaves out: at 1920 x 1080, a
    // record that sets only a width of 1280 asks for 1280 x 1080, which must itself be listed.
    DisplayMode wanted = current.mode;
    if ((mode->fields & DM_PELSWIDTH) != 0) {
        wanted.width = mode->width;
    }
    if ((mode->fields & DM_PELSHEIGHT) != 0) {
        wanted.height = mode->height;
    }
    if ((mode->fields & DM_BITSPERPEL) != 0) {
        wanted.bits_per_pixel = mode->bits_per_pixel;
    }
    // An unset frequency accepts any rate instead of the current one; otherwise a size offered
    // only at 75 Hz could not be reached from a 60 Hz mode.
    const bool wants_frequency = (mode->fields & DM_DISPLAYFREQUENCY) != 0;

    // The display lists its modes best first, so the first match has the highest refresh rate.
    const OfferedMode* match = nullptr;
    for (const OfferedMode& candidate : modes) {
        if (candidate.mode.width == wanted.width && candidate.mode.height == wanted.height &&
            candidate.mode.bits_per_pixel == wanted.bits_per_pixel &&
            (!wants_frequency || candidate.mode.frequency == mode->frequency)) {
            match = &candidate;
            break;
        }
    }
    if (match == nullptr) {
        return DISP_CHANGE_BADMODE;
    }
    if ((flags & CDS_TEST) != 0) {
        return DISP_CHANGE_SUCCESSFUL;
    }

    // The refresh takes no mode argument, so held must change before it runs. The copy may be
    // empty, and restoring it then means the desktop mode again.
    const std::optional<detail::HeldMode> previous = held;
    held = detail::HeldMode{match->mode, match->sdl_format, match->refresh_rate};
    if (!detail::refresh_window_frame()) {
        held = previous;
        // Brings the window back to the previous mode; the result is ignored because the change is
        // reported as failed either way.
        detail::refresh_window_frame();
        return DISP_CHANGE_FAILED;
    }
    return DISP_CHANGE_SUCCESSFUL;
}

int GetSystemMetrics(int index)
{
    // Windows' classic frame: a one-pixel border and a 23-pixel caption.
    constexpr int border = 1;
    constexpr int caption = 23;
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        int width = 0;
        int height = 0;
        if (!detail::screen_size(width, height)) {
            return 0;
        }
        return index == SM_CXSCREEN ? width : height;
    }
    case SM_CXBORDER:
    case SM_CYBORDER:
        return border;
    case SM_CYCAPTION:
        return caption;
    default:
        return 0;
    }
}

void set_display_modes_for_testing(std::optional<DisplayModeList> modes)
{
    // The list is replaced before the refresh so that anything it asks sees the new one. A held
    // mode was matched against the old list, so it is dropped.
    testing_modes = std::move(modes);
    if (held) {
        held.reset();
        detail::refresh_window_frame();
    }
}

namespace detail {

std::optional<HeldMode> held_display_mode() { return held; }

// A held mode answers without SDL video being needed. On false, width and height are left as they
// were.
bool screen_size(int& width, int& height)
{
    if (held) {
        width = static_cast<int>(held->mode.width);
        height = static_cast<int>(held->mode.height);
        return true;
    }
    OfferedMode desktop;
    if (!desktop_mode(desktop)) {
        return false;
    }
    width = static_cast<int>(desktop.mode.width);
    height = static_cast<int>(desktop.mode.height);
    return true;
}

} // namespace detail
} // namespace shell
