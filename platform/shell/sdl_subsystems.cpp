#include "platform/shell/sdl_subsystems.h"

namespace shell {

std::unique_lock<std::mutex> hold_sdl_subsystems()
{
    // Never destroyed: SDL is stopped from exit handlers, after static destructors may have run.
    static auto* const lock = new std::mutex;
    return std::unique_lock(*lock);
}

} // namespace shell
