#include "platform/gfx/pango_library.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <mutex>

namespace gfx::detail {
namespace {

// The sonames the -dev packages' links name: the ABI the headers were written for.
// Dependencies come first, although each library would also open its own.
constexpr std::array<const char*, 4> sonames = {
    "libgobject-2.0.so.0",
    "libpango-1.0.so.0",
    "libpangoft2-1.0.so.0",
    "libpangocairo-1.0.so.0",
};

std::once_flag opening;
bool opened = false;                                // written once, inside call_once
std::array<void*, sonames.size()> handles{};        // never closed: Pango stays for the process

void open_all()
{
    for (std::size_t i = 0; i < sonames.size(); ++i) {
        handles[i] = dlopen(sonames[i], RTLD_LAZY | RTLD_LOCAL);
        if (handles[i] == nullptr) {
            const char* why = dlerror();
            std::fprintf(stderr, "quillmarden: Pango cannot be opened, so text that needs shaping shows as boxes: %s\n",
                         why != nullptr ? why : sonames[i]);
            return;
        }
    }
    opened = true;
}

} // namespace

bool open_pango()
{
    // Check's thread and the tests' threads shape too, not only the window thread.
    std::call_once(opening, open_all);
    return opened;
}

void* pango_function(PangoLibrary library, const char* name)
{
    if (!open_pango()) {
        return nullptr;
    }
    return dlsym(handles[static_cast<std::size_t>(library)], name);
}

} // namespace gfx::detail
