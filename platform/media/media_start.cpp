/*
 * An atomic flag lets one start through until the end has waited for FFmpeg's opening and cleared
 * it again.
 */
#include "platform/media/media_start.h"

#include "platform/media/ffmpeg_library.h"

#include <atomic>

namespace media {
namespace {
std::atomic<bool> started{false};
}

HRESULT CoInitialize(void*)
{
    if (started.exchange(true)) {
        return S_FALSE;
    }
    detail::begin_opening_ffmpeg();
    return S_OK;
}

void CoUninitialize()
{
    detail::finish_opening_ffmpeg();
    started = false;
}

} // namespace media
