// Each libspeechd function the voice calls, defined under its own name and forwarded to the
// library opened the first time something is said (the program is not linked with it, so a
// launch without self-voicing never loads it). The header declares these names, so a signature
// that differs from libspeechd's does not compile; a call to another function needs its line here.
#include <libspeechd.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The soname libspeechd-dev's link names.
constexpr const char* soname = "libspeechd.so.2";

std::once_flag opening;
void* handle = nullptr;  // never closed
std::string why_not;     // why it could not be opened

void* function(const char* name)
{
    // Voice::Say runs on the window thread, but the voice's tests may say things from theirs.
    std::call_once(opening, [] {
        handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = dlerror();
            why_not = std::string("libspeechd cannot be opened: ") + (error != nullptr ? error : soname);
        }
    });
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

template <typename F>
F resolve(const char* name)
{
    return reinterpret_cast<F>(function(name));
}

} // namespace

// The voice opens a connection before anything else: without the library that fails, with
// the reason where the service's own would be, and nothing else is reached.
extern "C" SPDConnection* spd_open2(const char* client_name, const char* connection_name, const char* user_name,
                                    SPDConnectionMode mode, const SPDConnectionAddress* address, int autospawn,
                                    char** error_result)
{
    static const auto real = resolve<decltype(&spd_open2)>("spd_open2");
    if (real == nullptr) {
        if (error_result != nullptr) {
            *error_result = strdup(why_not.empty() ? "libspeechd has no spd_open2" : why_not.c_str());
        }
        return nullptr;
    }
    return real(client_name, connection_name, user_name, mode, address, autospawn, error_result);
}

#define QM_FORWARD(result, name, params, args)                                                     \
    extern "C" result name params                                                                  \
    {                                                                                              \
        static const auto real = resolve<decltype(&name)>(#name);                                  \
        if (real == nullptr) {                                                                     \
            return result();                                                                       \
        }                                                                                          \
        return real args;                                                                          \
    }

QM_FORWARD(void, spd_close, (SPDConnection * connection), (connection))
QM_FORWARD(int, spd_say, (SPDConnection * connection, SPDPriority priority, const char* text), (connection, priority, text))
QM_FORWARD(int, spd_cancel, (SPDConnection * connection), (connection))
QM_FORWARD(int, spd_set_notification_on, (SPDConnection * connection, SPDNotification notification),
           (connection, notification))
