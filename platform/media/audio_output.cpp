#include "platform/media/audio_output.h"

#include "platform/media/audio_device.h"
#include "platform/media/audio_output_registry.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace media {
namespace detail {
namespace {

// The output's registry lock: the shared output, its driver name and the opener's notices.
// Taken alone, or under sdl_audio_mutex by the opener and by a device's release; nothing is
// locked while it is held.
std::mutex device_mutex;
std::weak_ptr<AudioDevice> current_device;
std::string current_driver;
// The run log has one writer, the window thread: the opener leaves its notices (the fallback,
// a lost device, its return) here and the window thread passes them to the sink on its next
// call into the media layer.
std::vector<std::string> waiting_notices;
std::atomic<bool> notice_waiting{false};
std::atomic<NoticeSink> notice_sink{nullptr};

} // namespace

std::shared_ptr<AudioDevice> share_output(std::shared_ptr<AudioDevice> (*make)())
{
    std::lock_guard guard(device_mutex);
    if (auto device = current_device.lock()) {
        return device;
    }
    auto device = make();
    current_device = device;
    return device;
}

std::shared_ptr<AudioDevice> current_output()
{
    std::lock_guard guard(device_mutex);
    return current_device.lock();
}

void set_output_driver(const char* driver)
{
    std::lock_guard guard(device_mutex);
    current_driver = driver != nullptr ? driver : "";
}

std::string output_driver()
{
    std::lock_guard guard(device_mutex);
    return current_driver;
}

void forget_driver_unless_shared()
{
    std::lock_guard guard(device_mutex);
    if (current_device.expired()) {
        current_driver.clear();
    }
}

void leave_notice(std::string line)
{
    std::lock_guard guard(device_mutex);
    waiting_notices.push_back(std::move(line));
    notice_waiting.store(true);
}

void pass_on_waiting_notice()
{
    if (!notice_waiting.load()) {
        return;
    }
    std::vector<std::string> lines;
    {
        std::lock_guard guard(device_mutex);
        lines.swap(waiting_notices);
        notice_waiting.store(false);
    }
    NoticeSink sink = notice_sink.load();
    for (const std::string& line : lines) {
        if (sink != nullptr) {
            sink(line.c_str());
        }
    }
}

} // namespace detail

bool audio_output_paused()
{
    std::shared_ptr<detail::AudioDevice> device = detail::current_output();
    return device != nullptr && device->paused();
}

std::string audio_driver()
{
    std::shared_ptr<detail::AudioDevice> device = detail::current_output();
    if (device != nullptr) {
        device->wait_open();  // a check asks about the output it has asked for
    }
    detail::pass_on_waiting_notice();
    return detail::output_driver();
}

void set_notice_sink(NoticeSink sink) { detail::notice_sink.store(sink); }

} // namespace media
