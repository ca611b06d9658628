#include "platform/gfx/device_context.h"

#include "platform/gfx/cairo_detail.h"
#include "platform/results.h"
#include "platform/shell/messages.h"
#include "platform/shell/pixel_memory.h"
#include "platform/shell/system.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace gfx {
namespace {

// Every context and bitmap handed out is known here, so that a stale or foreign pointer is
// refused instead of freed twice.
struct Registry {
    std::mutex mutex;
    std::set<DeviceContext*> contexts;
    std::set<WindowsBitmap*> bitmaps;
    WindowsBitmap stock{1, 1, std::vector<std::uint32_t>(1, 0), nullptr};  // what a new memory context holds
    // The pixels of the last bitmap deleted, for the next one of the same size: the overlay
    // hands over a new bitmap of the same size on every change.
    std::vector<std::uint32_t> spare;
};

// A spare larger than this is not worth keeping around.
constexpr std::size_t max_spare_pixels = std::size_t{4096} * 4096;

Registry& registry()
{
    static Registry* instance = new Registry();
    return *instance;
}

DeviceContext* window_context(shell::Window* window)
{
    if (!shell::is_window(window)) {
        shell::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    Registry& r = registry();
    auto* dc = new DeviceContext{window, false, nullptr};
    std::lock_guard guard(r.mutex);
    r.contexts.insert(dc);
    return dc;
}

} // namespace

WindowsBitmap* new_windows_bitmap(int width, int height, bool cleared)
{
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto* bitmap = new WindowsBitmap{width, height, {}, nullptr};
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    if (r.spare.size() == count) {
        bitmap->pixels.swap(r.spare);
        if (cleared) {
            std::fill(bitmap->pixels.begin(), bitmap->pixels.end(), 0u);
        }
    } else {
        shell::resize_pixels(bitmap->pixels, count);
    }
    r.bitmaps.insert(bitmap);
    return bitmap;
}

DeviceContext* GetDC(shell::Window* window) { return window_context(window); }

DeviceContext* GetWindowDC(shell::Window* window) { return window_context(window); }

int ReleaseDC(shell::Window* window, DeviceContext* dc)
{
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    auto it = r.contexts.find(dc);
    if (it == r.contexts.end() || dc->memory || dc->window != window) {
        return 0;
    }
    r.contexts.erase(it);
    delete dc;
    return 1;
}

DeviceContext* CreateCompatibleDC(DeviceContext* dc)
{
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    // Null asks for a context compatible with the screen; anything else must be a live one.
    if (dc != nullptr && r.contexts.count(dc) == 0) {
        shell::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* memory = new DeviceContext{nullptr, true, &r.stock};
    r.contexts.insert(memory);
    return memory;
}

bool DeleteDC(DeviceContext* dc)
{
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    auto it = r.contexts.find(dc);
    if (it == r.contexts.end() || !dc->memory) {
        shell::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    r.contexts.erase(it);
    delete dc;  // the bitmap it holds stays with its owner
    return true;
}

WindowsBitmap* SelectObject(DeviceContext* dc, WindowsBitmap* bitmap)
{
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    if (r.contexts.count(dc) == 0 || !dc->memory || bitmap == nullptr ||
        (bitmap != &r.stock && r.bitmaps.count(bitmap) == 0)) {
        return nullptr;
    }
    // A bitmap can be selected into one memory context at a time.
    for (DeviceContext* other : r.contexts) {
        if (other != dc && other->selected == bitmap && bitmap != &r.stock) {
            return nullptr;
        }
    }
    WindowsBitmap* previous = dc->selected;
    dc->selected = bitmap;
    return previous;
}

bool DeleteObject(WindowsBitmap* bitmap)
{
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    auto it = r.bitmaps.find(bitmap);
    if (it == r.bitmaps.end()) {
        return false;
    }
    // A bitmap still selected into a context cannot be deleted.
    for (DeviceContext* dc : r.contexts) {
        if (dc->selected == bitmap) {
            return false;
        }
    }
    r.bitmaps.erase(it);
    if (bitmap->pixels.size() <= max_spare_pixels) {
        r.spare.swap(bitmap->pixels);
    }
    delete bitmap;
    return true;
}

} // namespace gfx
