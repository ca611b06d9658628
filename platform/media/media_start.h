// The media layer's start and end, on the engine's thread, in the places the engine was written
// to start and end its media services. Starting begins opening FFmpeg in the background, so
// that the music or the first film finds it open while the launch never waits for it.
#pragma once

#include "platform/results.h"

namespace media {

// S_OK; S_FALSE when the layer is already started, which the engine counts as a failure.
HRESULT CoInitialize(void* reserved);
// After every graph is released; waits for an opening still in progress.
void CoUninitialize();

} // namespace media
