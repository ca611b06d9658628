#include "platform/media/ffmpeg_library.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/log.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include <dlfcn.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace media::detail {
namespace {

#define QM_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

// The major versions the headers were written for: a library of another major has another ABI.
// Dependencies come first, although each library would also open its own.
constexpr std::array<const char*, 5> sonames = {
    QM_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),         QM_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    QM_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),       QM_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    QM_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
};

class Loader {
public:
    ~Loader() { finish(); }

    void begin()
    {
        std::lock_guard lock(mutex_);
        if (phase_ == Phase::not_started) {
            phase_ = Phase::opening;
            thread_ = std::thread([this] { open_and_publish(); });
        }
    }

    void* function(FfmpegLibrary library, const char* name)
    {
        if (!wait_open()) {
            return nullptr;
        }
        return dlsym(handles_[static_cast<std::size_t>(library)], name);
    }

    void finish()
    {
        std::thread thread;
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [this] { return phase_ != Phase::opening; });
            thread.swap(thread_);
        }
        if (thread.joinable()) {
            thread.join();
        }
    }

private:
    enum class Phase { not_started, opening, open, failed };

    // True when the libraries are open; opens them here when nobody has begun to.
    bool wait_open()
    {
        std::unique_lock lock(mutex_);
        if (phase_ == Phase::not_started) {
            phase_ = Phase::opening;
            lock.unlock();
            open_and_publish();
            lock.lock();
        }
        done_.wait(lock, [this] { return phase_ != Phase::opening; });
        return phase_ == Phase::open;
    }

    // handles_ is written here, before the phase leaves `opening` under the mutex, and only read
    // after it has: the mutex orders the two.
    void open_and_publish()
    {
        bool opened = true;
        for (std::size_t i = 0; i < sonames.size() && opened; ++i) {
            // Lazy binding: most of what these libraries could call is never called.
            handles_[i] = dlopen(sonames[i], RTLD_LAZY | RTLD_LOCAL);
            if (handles_[i] == nullptr) {
                const char* why = dlerror();
                std::fprintf(stderr, "quillmarden: FFmpeg cannot be opened, so films and sounds will not play: %s\n",
                             why != nullptr ? why : sonames[i]);
                opened = false;
            }
        }
        if (opened) {
            // FFmpeg's own messages would only clutter the terminal: every failure reaches the
            // run log as the result of the call that met it.
            auto set_level = reinterpret_cast<decltype(&av_log_set_level)>(
                dlsym(handles_[static_cast<std::size_t>(FfmpegLibrary::avutil)], "av_log_set_level"));
            if (set_level != nullptr) {
                set_level(AV_LOG_QUIET);
            }
        }
        {
            std::lock_guard lock(mutex_);
            phase_ = opened ? Phase::open : Phase::failed;
        }
        done_.notify_all();
    }

    std::mutex mutex_;  // guards phase_ and thread_
    std::condition_variable done_;
    Phase phase_ = Phase::not_started;
    std::thread thread_;
    std::array<void*, sonames.size()> handles_{};  // never closed: FFmpeg stays for the process
};

Loader& loader()
{
    static Loader instance;
    return instance;
}

} // namespace

const char* ffmpeg_soname(FfmpegLibrary library) { return sonames[static_cast<std::size_t>(library)]; }

void begin_opening_ffmpeg() { loader().begin(); }

void* ffmpeg_function(FfmpegLibrary library, const char* name) { return loader().function(library, name); }

void finish_opening_ffmpeg() { loader().finish(); }

} // namespace media::detail
