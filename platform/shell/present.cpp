// Putting the screen frame buffer in the window.
#include "platform/shell/placement.h"
#include "platform/shell/screen.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/trace.h"

#include <SDL.h>

namespace shell {

void PresentScreen()
{
    Window* window = detail::main_window();
    if (window == nullptr || !window->visible || (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0) {
        return;  // the screen keeps its changed flag until there is somewhere to show it
    }
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(window->renderer, &width, &height) != 0 || width <= 0 || height <= 0) {
        return;
    }
    bool changed = false;
    TraceFrame shown;
    {
        Screen& screen = Screen::instance();
        auto guard = screen.lock();
        if (screen.take_changed()) {
            SDL_UpdateTexture(window->texture, nullptr, screen.pixels(), Screen::stride_bytes());
            changed = true;
        }
        shown = trace().take_frame();
    }
    const bool resized = width != window->presented_width || height != window->presented_height;
    if (!changed && !resized && !window->needs_present) {
        return;
    }
    const ScreenPlacement placement = place_screen(width, height);
    if (placement.width != width || placement.height != height) {
        SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
        SDL_RenderClear(window->renderer);
    }
    const SDL_Rect target{placement.x, placement.y, placement.width, placement.height};
    SDL_RenderCopy(window->renderer, window->texture, nullptr, &target);
    SDL_RenderPresent(window->renderer);
    trace().present(shown);
    window->presented_width = width;
    window->presented_height = height;
    window->needs_present = false;
}

bool read_presented_pixels_for_testing(std::vector<std::uint32_t>& argb, int& width, int& height)
{
    Window* window = detail::main_window();
    if (window == nullptr || SDL_GetRendererOutputSize(window->renderer, &width, &height) != 0) {
        return false;
    }
    argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return SDL_RenderReadPixels(window->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) == 0;
}

} // namespace shell
