// Start-up and shutdown of the drawing layer. Start-up prepares the font configuration that
// text layout matches family names against; shutdown, when the last token is returned, drops
// the cached font faces. Every drawing object should be released before the last shutdown.
#pragma once

#include "platform/results.h"

#include <cstdint>

namespace gfx {

using GdiplusToken = std::uintptr_t;
using DebugEventProc = void (*)(int level, const char* message);

struct GdiplusStartupInput {
    std::uint32_t GdiplusVersion = 1;  // 1 to 3
    DebugEventProc DebugEventCallback = nullptr;
    bool SuppressBackgroundThread = false;
    bool SuppressExternalCodecs = false;
};

// Filled only when the caller suppresses the background thread; there is no background thread
// here, so the two hooks do nothing.
struct GdiplusStartupOutput {
    Status (*NotificationHook)(GdiplusToken* token) = nullptr;
    void (*NotificationUnhook)(GdiplusToken token) = nullptr;
};

// Ok and a nonzero token; InvalidParameter for a null token or input (or a null output when
// the background thread is suppressed); UnsupportedGdiplusVersion for another version;
// GenericError when the font configuration cannot be loaded.
Status GdiplusStartup(GdiplusToken* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Returns a token; unknown tokens are ignored.
void GdiplusShutdown(GdiplusToken token);

} // namespace gfx
