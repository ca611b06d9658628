#include "platform/gfx/startup.h"

#include "platform/gfx/cairo_detail.h"

#include <SDL_image.h>

#include <mutex>
#include <set>

namespace gfx {
namespace {

struct Tokens {
    std::mutex mutex;
    std::set<GdiplusToken> live;
    GdiplusToken next = 1;
};

Tokens& tokens()
{
    static Tokens* instance = new Tokens();
    return *instance;
}

Status notification_hook(GdiplusToken* token)
{
    if (token != nullptr) {
        *token = 0;
    }
    return Ok;
}

void notification_unhook(GdiplusToken) {}

} // namespace

Status GdiplusStartup(GdiplusToken* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (token == nullptr || input == nullptr || (input->SuppressBackgroundThread && output == nullptr)) {
        return InvalidParameter;
    }
    if (input->GdiplusVersion < 1 || input->GdiplusVersion > 3) {
        return UnsupportedGdiplusVersion;
    }
    if (!font_configuration_ready()) {
        return GenericError;
    }
    // The picture codecs are loaded now, while nothing else loads libraries: the media layer
    // starts opening FFmpeg right after, and a first picture that loaded its codec then would
    // wait for the dynamic loader until FFmpeg is in.
    IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG);
    if (output != nullptr) {
        output->NotificationHook = notification_hook;
        output->NotificationUnhook = notification_unhook;
    }
    Tokens& t = tokens();
    std::lock_guard guard(t.mutex);
    *token = t.next++;
    t.live.insert(*token);
    return Ok;
}

void GdiplusShutdown(GdiplusToken token)
{
    Tokens& t = tokens();
    std::lock_guard guard(t.mutex);
    if (t.live.erase(token) == 1 && t.live.empty()) {
        drop_font_cache();
    }
}

} // namespace gfx
