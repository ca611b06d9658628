// Device contexts and device-dependent bitmaps: the small hand-over objects through which the
// overlay reaches the video mixer. A bitmap made by Bitmap::GetHBITMAP is selected into a
// memory device context; the mixer copies the pixels of whatever that context holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace shell {
struct Window;
class ScaledDrawing;
}

namespace gfx {

// Opaque pixels in 0x00RRGGBB words (the alpha byte is not used), rows top to bottom.
struct WindowsBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // The vector steps the pixels were drawn with, when the bitmap kept them all; null when not.
    std::shared_ptr<const shell::ScaledDrawing> drawing;
};

struct DeviceContext {
    shell::Window* window = nullptr;  // the window of a window context; null for a memory one
    bool memory = false;
    WindowsBitmap* selected = nullptr;
};

// A context on the window's client area (GetDC) or whole window (GetWindowDC); null and the
// last error set when the window is not live.
DeviceContext* GetDC(shell::Window* window);
DeviceContext* GetWindowDC(shell::Window* window);
int ReleaseDC(shell::Window* window, DeviceContext* dc);
// A memory context holding its own 1 x 1 stock bitmap, so that SelectObject's null always
// means failure.
DeviceContext* CreateCompatibleDC(DeviceContext* dc);
bool DeleteDC(DeviceContext* dc);
// Selects a bitmap into a memory context; returns the one selected before, or null on failure
// (not a memory context, or no bitmap).
WindowsBitmap* SelectObject(DeviceContext* dc, WindowsBitmap* bitmap);
bool DeleteObject(WindowsBitmap* bitmap);

} // namespace gfx
