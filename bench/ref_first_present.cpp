// The start-up reference of scripts/bench-e2e: the least an SDL program does to show a
// 1280 x 720 frame the way the engine shows its frames (a software renderer and a streaming
// texture). It prints, as one trace line, the monotonic time in microseconds at which its first
// frame was presented, and exits.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int, char**)
{
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    constexpr int width = 1280;
    constexpr int height = 720;
    SDL_Window* window = SDL_CreateWindow("reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                                   SDL_TEXTUREACCESS_STREAMING, width, height)
                                               : nullptr;
    if (texture == nullptr) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        return 1;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFF203040u);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), width * 4);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    const auto presented = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    std::printf("{\"t\":%lld,\"ev\":\"present\"}\n", static_cast<long long>(presented));
    std::fflush(stdout);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
