// The sound device's opener thread: the opening (with its fallback to the silent driver), the
// loss of a device and its reopening, and its second life deciding pauses and closes.
#include "platform/media/audio_device.h"

#include "platform/media/audio_output_registry.h"
#include "platform/media/audio_test_hooks.h"
#include "platform/shell/sdl_subsystems.h"

#include <SDL.h>

#include <string>

namespace media::detail {
namespace {

// 11.6 ms. A stream's clock starts when the device first mixes from it, so a film's first frame
// stays up to one period longer than the rest: this keeps that within a frame interval. Its
// wake-ups cost nothing while nothing plays, as the idle device is closed.
constexpr int device_buffer_frames = 512;
constexpr auto buffer_period = std::chrono::nanoseconds(std::int64_t{device_buffer_frames} * 1'000'000'000 / mix_rate);
// How often the opener asks SDL whether a running device was lost (a sound server that went
// away), and how often it tries the driver again after a loss while sounds play.
constexpr auto lost_check_span = std::chrono::milliseconds(250);
constexpr auto lost_retry_span = std::chrono::seconds(1);

void SDLCALL device_callback(void* user, Uint8* out, int bytes)
{
    static_cast<AudioDevice*>(user)->mix(out, bytes);
}

// Opens the default device of the started driver; false with SDL's error set on failure.
bool open_device(AudioDevice* owner, std::uint32_t& device)
{
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = mix_rate;
    want.format = AUDIO_S16SYS;
    want.channels = mix_channels;
    want.samples = device_buffer_frames;
    want.callback = device_callback;
    want.userdata = owner;
    // No changes allowed: SDL converts to whatever the hardware wants behind the callback.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    return device != 0;
}

// Opens the default device of the driver SDL picks; false with SDL's error set on failure.
bool start_driver_and_open(AudioDevice* owner, std::uint32_t& device)
{
    if (auto subsystems = shell::hold_sdl_subsystems(); SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    if (!open_device(owner, device)) {
        auto subsystems = shell::hold_sdl_subsystems();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void leave_lost_notice()
{
    leave_notice("Sound output lost (the " + output_driver() + " device went away); it is opened again when it comes back.");
}

} // namespace

bool AudioDevice::wait_while_opens_held()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !device_opens_held() || closing_.load(); });
    return !closing_;
}

void AudioDevice::wait_while_pauses_held(std::unique_lock<std::mutex>& lock)
{
    count_waiting_pauser(1);
    changed_.wait(lock, [this] { return !device_pauses_held() || closing_.load(); });
    count_waiting_pauser(-1);
}

bool AudioDevice::open_with_fallback()
{
    std::uint32_t device = 0;
    // Once a driver has started it stays started while the device is closed: reopening goes
    // straight to it, without probing again.
    const bool started = driver_up_;
    bool opened = started ? open_device(this, device) : start_driver_and_open(this, device);
    if (!opened && started) {
        // The driver may have lost its server while the device was closed: started anew, it
        // connects again; if not even that works, the device was lost.
        {
            auto subsystems = shell::hold_sdl_subsystems();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        driver_up_ = false;
        opened = start_driver_and_open(this, device);
        if (!opened) {
            device_ = 0;
            lost_ = true;
            retry_at_ = SteadyClock::now() + lost_retry_span;
            leave_lost_notice();
            return false;
        }
    }
    if (!opened) {
        // No sound card, or a driver that cannot start: play on, silent, on the dummy driver.
        // The override outlasts this device, so later opens go straight to it.
        std::string reason = SDL_GetError();
        {
            auto subsystems = shell::hold_sdl_subsystems();
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        }
        leave_notice("Sound output could not be opened (" + reason + "); the engine plays without sound.");
        opened = start_driver_and_open(this, device);
    }
    note_opened(opened, device);
    return opened;
}

void AudioDevice::note_opened(bool opened, std::uint32_t device)
{
    driver_up_ = opened;
    device_ = device;
    const char* driver = opened ? SDL_GetCurrentAudioDriver() : nullptr;
    paced_.store(opened && !driver_keeps_time(driver));
    set_output_driver(driver);
}

bool AudioDevice::check_lost()
{
    std::lock_guard sdl(sdl_audio_mutex);
    // SDL disables a device whose driver lost it (PulseAudio's server killed): it calls back on
    // at its own pace (some 5 % fast), into nowhere, and never plays again. It is closed and its
    // driver started anew, which connects afresh once the server is back.
    if (device_ == 0 || SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED) {
        return false;
    }
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    {
        auto subsystems = shell::hold_sdl_subsystems();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    driver_up_ = false;
    paced_.store(false);
    lost_ = true;
    leave_lost_notice();
    retry_after_loss();
    return true;
}

void AudioDevice::retry_after_loss()
{
    // Until the driver is back the opener is the device, so clocks run on; no fallback to the
    // silent driver, which would last for the rest of the run.
    std::uint32_t device = 0;
    const bool opened = start_driver_and_open(this, device);
    retry_at_ = SteadyClock::now() + lost_retry_span;
    if (!opened) {
        driverless_ = true;
        return;
    }
    note_opened(true, device);
    lost_ = false;
    driverless_ = false;
    leave_notice("Sound output opened again on " + std::string(SDL_GetCurrentAudioDriver()) + ".");
    start_if_sounding();
}

void AudioDevice::open_on_worker()
{
    // SDL keeps per-thread data (its error text) that it frees by itself only on its own threads.
    struct TlsCleanup {
        ~TlsCleanup() { SDL_TLSCleanup(); }
    } tls_cleanup;
    if (!wait_while_opens_held()) {
        {
            std::lock_guard guard(mutex_);
            state_ = State::failed;
        }
        changed_.notify_all();
        return;
    }
    std::unique_lock sdl(sdl_audio_mutex);
    const bool opened = open_with_fallback();
    driverless_ = !opened;
    start_if_sounding();
    {
        std::lock_guard guard(mutex_);
        state_ = opened ? State::open : State::failed;
    }
    changed_.notify_all();
    sdl.unlock();
    serve();
}

void AudioDevice::reopen()
{
    if (!wait_while_opens_held()) {
        return;
    }
    // The writer that asked has marked the device running and gone on: further writers do not
    // wait here while the driver opens, and the device is started below if anything sounds.
    std::lock_guard sdl(sdl_audio_mutex);
    driverless_ = !open_with_fallback();
    closed_ = false;
    start_if_sounding();
}

// The opener's second life: it pauses the device when the callback found nothing to mix, closes
// it when it stayed paused for the close span, and opens it again when asked. Without any driver
// it is the device itself, consuming the streams at the mix rate so that clocks run on; so it is
// too after its driver lost the device, until the driver is back. It sleeps while the device is
// closed and between a pause and the close; while the device runs it wakes every
// lost_check_span to ask SDL whether the driver lost it. It holds the device's lock only to look
// at its mailbox: all it does is done without.
void AudioDevice::serve()
{
    discard_.resize(device_buffer_frames * mix_channels * sizeof(std::int16_t));
    auto next = SteadyClock::now();
    std::unique_lock lock(mutex_);
    while (!closing_) {
        if (idle_reported_) {
            idle_reported_ = false;
            wait_while_pauses_held(lock);
            lock.unlock();
            pause_if_idle();
            lock.lock();
        } else if (reopen_wanted_) {
            reopen_wanted_ = false;
            lock.unlock();
            reopen();
            lock.lock();
            next = SteadyClock::now();
        } else if (driverless_) {
            serve_without_driver(lock, next);
        } else {
            serve_with_driver(lock, next);
        }
    }
}

void AudioDevice::serve_without_driver(std::unique_lock<std::mutex>& lock, SteadyClock::time_point& next)
{
    if (lost_ && !paused_ && SteadyClock::now() >= retry_at_) {
        lock.unlock();
        {
            std::lock_guard sdl(sdl_audio_mutex);
            retry_after_loss();
        }
        lock.lock();
        next = SteadyClock::now();
        return;
    }
    if (paused_) {
        changed_.wait(lock, [this] { return woken() || !paused_; });
        next = SteadyClock::now();
        return;
    }
    lock.unlock();
    mix(discard_.data(), static_cast<int>(discard_.size()));
    lock.lock();
    next += buffer_period;
    changed_.wait_until(lock, next, [this] { return woken(); });
}

void AudioDevice::serve_with_driver(std::unique_lock<std::mutex>& lock, SteadyClock::time_point& next)
{
    // closed_ and paused_at_ change on this thread only.
    if (paused_ && !closed_) {
        auto close_at = paused_at_ + device_close_span();
        if (SteadyClock::now() >= close_at) {
            lock.unlock();
            close_if_idle();
            lock.lock();
            return;
        }
        changed_.wait_until(lock, close_at, [this] { return woken() || !paused_; });
        return;
    }
    if (closed_) {
        changed_.wait(lock, [this] { return woken(); });
        return;
    }
    // Running: a lost device is found within lost_check_span.
    if (!changed_.wait_for(lock, lost_check_span, [this] { return woken(); })) {
        lock.unlock();
        check_lost();
        lock.lock();
        next = SteadyClock::now();
    }
}

} // namespace media::detail
