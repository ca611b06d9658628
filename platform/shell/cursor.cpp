/*
 * Counts show and hide requests in one atomic counter and tells SDL whether it is 0 or more;
 * requests made before video starts wait for a later apply_cursor.
 */
#include "platform/shell/cursor.h"

#include "platform/shell/shell_internal.h"

#include <SDL.h>

#include <atomic>

namespace shell {
namespace {

std::atomic<int> display_count{0};

} // namespace

int ShowCursor(bool show)
{
    const int count = show ? ++display_count : --display_count;
    detail::apply_cursor();
    return count;
}

namespace detail {

void apply_cursor()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_ShowCursor(display_count.load() >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
}

} // namespace detail
} // namespace shell
