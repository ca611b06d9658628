// The sound device's life seen from the streams and the callback: attaching, resuming, pausing,
// closing, the mix and its pacing. Its opener thread is in audio_device_opener.cpp.
#include "platform/media/audio_device.h"

#include "platform/media/audio_output_registry.h"
#include "platform/shell/sdl_subsystems.h"

#include <SDL.h>

namespace media::detail {

// The audio subsystem lock: every call into SDL's audio subsystem (init, open, pause, close,
// quit, driver name), AudioDevice::device_, driver_up_, closed_ and the changes of
// AudioDevice::paused_. Taken first: a device's lock, a stream's, the registry's and SDL's
// subsystem lock may be taken under it; never taken under any of them, nor by the callback, as
// closing and pausing wait for a running callback, which takes the device's and the streams'.
std::mutex sdl_audio_mutex;

std::shared_ptr<AudioDevice> AudioDevice::acquire()
{
    return share_output([] {
        std::shared_ptr<AudioDevice> device(new AudioDevice());
        device->opener_ = std::thread([raw = device.get()] { raw->open_on_worker(); });
        return device;
    });
}

AudioDevice::~AudioDevice()
{
    closing_.store(true);
    { std::lock_guard guard(mutex_); }
    changed_.notify_all();
    opener_.join();
    std::lock_guard sdl(sdl_audio_mutex);
    if (device_ != 0) {
        // Closing waits for a running callback to return.
        SDL_CloseAudioDevice(device_);
    }
    if (driver_up_) {
        auto subsystems = shell::hold_sdl_subsystems();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    forget_driver_unless_shared();
}

void AudioDevice::attach(const std::shared_ptr<MixerStream>& stream)
{
    {
        std::lock_guard guard(mutex_);
        mixer_.attach(stream, weak_from_this());
    }
    if (stream->sounding()) {
        resume();
    }
}

void AudioDevice::detach(const MixerStream* stream)
{
    std::lock_guard guard(mutex_);
    mixer_.detach(stream);
}

void AudioDevice::wait_open()
{
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [this] { return state_ != State::opening; });
}

bool AudioDevice::open() const
{
    std::lock_guard guard(mutex_);
    return state_ == State::open;
}

bool AudioDevice::paused() const
{
    std::lock_guard sdl(sdl_audio_mutex);
    return paused_;
}

bool AudioDevice::closed() const
{
    std::lock_guard sdl(sdl_audio_mutex);
    return closed_;
}

void AudioDevice::holds_changed()
{
    { std::lock_guard guard(mutex_); }
    changed_.notify_all();
}

bool AudioDevice::anything_sounds()
{
    std::lock_guard guard(mutex_);
    return mixer_.anything_sounds();
}

void AudioDevice::resume()
{
    if (!paused_) {
        return;
    }
    bool reopen = false;
    {
        std::lock_guard sdl(sdl_audio_mutex);
        if (!paused_) {
            return;
        }
        if (closed_) {
            // Closed after a long pause: the opener opens it again, as at the start, so this
            // thread never waits for the driver; the stream's clock holds until it is mixed.
            reopen = true;
        } else if (device_ != 0) {
            // The stream's clock holds until the callback hands its first frames over, so the
            // time paused is not counted as played.
            SDL_PauseAudioDevice(device_, 0);
        }
        paused_.store(false);
    }
    {
        // The opener may be waiting for it (to reopen, or without a driver to mix).
        std::lock_guard guard(mutex_);
        reopen_wanted_ = reopen_wanted_ || reopen;
    }
    changed_.notify_all();
}

void AudioDevice::pause_if_idle()
{
    // The buffer that reported idle was silence, so whatever sounded before it has been handed
    // to the driver whole: pausing from here cuts no tail.
    std::lock_guard sdl(sdl_audio_mutex);
    if (paused_) {
        return;
    }
    paused_.store(true);  // before looking: a writer from now on resumes
    if (anything_sounds()) {
        paused_.store(false);
        return;
    }
    if (device_ != 0) {
        SDL_PauseAudioDevice(device_, 1);
    }
    paused_at_ = SteadyClock::now();
}

void AudioDevice::close_if_idle()
{
    std::lock_guard sdl(sdl_audio_mutex);
    // Still paused: nothing was started since the pause. A writer waiting for this lock to resume
    // finds the device closed and has it reopened.
    if (!paused_ || closed_ || device_ == 0) {
        return;
    }
    SDL_CloseAudioDevice(device_);  // paused: no callback runs to wait for
    device_ = 0;
    closed_ = true;
}

void AudioDevice::start_if_sounding()
{
    // SDL opens its devices paused: they stay so unless something was started meanwhile.
    paused_.store(true);
    paused_at_ = SteadyClock::now();
    if (anything_sounds()) {
        if (device_ != 0) {
            SDL_PauseAudioDevice(device_, 0);
        }
        paused_.store(false);
    }
}

void AudioDevice::keep_time(std::size_t frames)
{
    // A driver that does not keep time (SDL's dummy and disk drivers sleep whole milliseconds a
    // buffer, and run some 4 % fast) is held to the system clock here: each buffer is taken no
    // sooner than the frames before it take to play, give or take `lead`. The wait holds SDL's device lock, which
    // pausing and closing take: for at most one buffer.
    // A callback a little late (a busy machine) is caught up with by the next ones; one much
    // later comes after a pause, and time starts again from it.
    // A driver only a little ahead runs on: each sleep is a wakeup beside the driver's own, so
    // rather than one a buffer it sleeps a few buffers' lead away at once.
    constexpr auto late = std::chrono::milliseconds(50);
    constexpr auto lead = std::chrono::milliseconds(2);
    const auto now = SteadyClock::now();
    if (now > pace_next_ + late) {
        pace_next_ = now;
    } else if (now + lead < pace_next_) {
        std::this_thread::sleep_until(pace_next_);
    }
    pace_next_ += std::chrono::nanoseconds(static_cast<std::int64_t>(frames) * 1'000'000'000 / mix_rate);
}

// The callback (or the opener without a driver). It waits for the pacing before taking any
// lock, then takes the device's lock, and under it each stream's, for the sum and the idle
// report alone: their holders walk a list, copy samples or set fields, and none of them opens a
// device, decodes or logs meanwhile. It never calls into SDL: someone else pauses.
bool AudioDevice::mix(std::uint8_t* out, int bytes)
{
    std::size_t frames = static_cast<std::size_t>(bytes) / (sizeof(std::int16_t) * mix_channels);
    if (paced_.load()) {
        keep_time(frames);
    }
    bool sounded = false;
    bool report = false;
    {
        std::lock_guard guard(mutex_);
        sounded = mixer_.sum(frames, SteadyClock::now());
        if (!sounded && !idle_reported_ && !paused_) {
            idle_reported_ = true;
            report = true;
        }
    }
    mixer_.write_out(out, frames);
    if (report) {
        changed_.notify_all();
    }
    return sounded;
}

bool driver_keeps_time(const char* driver)
{
    if (driver == nullptr) {
        return false;
    }
    const std::string_view name(driver);
    return name != "dummy" && name != "disk";
}

} // namespace media::detail
