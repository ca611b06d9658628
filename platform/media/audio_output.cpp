#include "platform/media/audio_output.h"

#include "platform/media/audio_mixer.h"
#include "platform/shell/sdl_subsystems.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {
namespace detail {
namespace {

constexpr std::size_t initial_ring_frames = mix_rate;  // one second; grows when a writer needs more
// 11.6 ms. A stream's clock starts when the device first mixes from it, so a film's first frame
// stays up to one period longer than the rest: this keeps that within a frame interval. Its
// wake-ups cost nothing while nothing plays, as the idle device is closed.
constexpr int device_buffer_frames = 512;
// How long a paused device stays open before it is closed. SDL 2's device thread wakes once a
// period even while paused; closing stops it, and reopening costs a few milliseconds off the
// caller's thread, so a second spares the reopen between a scene's sounds and lets an idle
// program sleep.
constexpr auto idle_close_span = std::chrono::seconds(1);
// How often the opener asks SDL whether a running device was lost (a sound server that went
// away), and how often it tries the driver again after a loss while sounds play.
constexpr auto lost_check_span = std::chrono::milliseconds(250);
constexpr auto lost_retry_span = std::chrono::seconds(1);
// The audio subsystem lock: every call into SDL's audio subsystem (init, open, pause, close,
// quit, driver name), AudioDevice::device_, driver_up_, closed_ and the changes of
// AudioDevice::paused_. Never taken while holding a device's streams_mutex_ or a MixerStream lock,
// nor by the callback: closing and pausing wait for a running callback, which takes those.
std::mutex sdl_audio_mutex;

// The shared output, its driver name and the opener's notices. Innermost: nothing is locked
// while holding it.
std::mutex device_mutex;
std::weak_ptr<AudioDevice> current_device;
std::string current_driver;
// The run log has one writer, the window thread: the opener leaves its notices (the fallback,
// a lost device, its return) here and the window thread passes them to the sink on its next
// call into the media layer.
std::vector<std::string> waiting_notices;
std::atomic<bool> notice_waiting{false};
std::atomic<NoticeSink> notice_sink{nullptr};

std::atomic<std::uint64_t> mixed_buffers{0};
std::atomic<bool> ducked{false};
float duck_gain = 1.0f;  // the callback's own: where the ramp stands
std::atomic<int> last_peak{0};
std::atomic<double> last_rms{0.0};

std::mutex hold_mutex;
std::condition_variable hold_released;
bool holding_opens = false;
bool holding_pauses = false;
int pauses_held = 0;

std::atomic<SteadyClock::rep> close_span{std::chrono::duration_cast<SteadyClock::duration>(idle_close_span).count()};

void SDLCALL device_callback(void* user, Uint8* out, int bytes)
{
    static_cast<AudioDevice*>(user)->mix(out, bytes);
}

constexpr auto buffer_period = std::chrono::nanoseconds(std::int64_t{device_buffer_frames} * 1'000'000'000 / mix_rate);

void leave_notice(std::string line)
{
    std::lock_guard guard(device_mutex);
    waiting_notices.push_back(std::move(line));
    notice_waiting.store(true);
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

} // namespace

MixerStream::MixerStream() : ring_(initial_ring_frames * mix_channels) {}

void MixerStream::reset(REFERENCE_TIME base)
{
    std::lock_guard guard(mutex_);
    read_ = 0;
    count_ = 0;
    base_ = base;
    origin_ = 0;
    consumed_ = 0;
    loop_starts_.clear();
    declined_ = false;
    loops_played_.store(0);
    chunk_frames_ = 0;
    chunk_valid_ = false;
}

void MixerStream::write(const std::int16_t* samples, std::size_t frames)
{
    std::shared_ptr<AudioDevice> wake;
    {
        std::lock_guard guard(mutex_);
        if (declined_ || frames == 0) {
            return;
        }
        append(samples, frames);
        if (playing_) {
            wake = output_.lock();
        }
    }
    // After the lock: resuming waits for a running callback, which takes it.
    if (wake != nullptr) {
        wake->resume();
    }
}

void MixerStream::append(const std::int16_t* samples, std::size_t frames)
{
    std::size_t capacity = ring_.size() / mix_channels;
    if (count_ + frames > capacity) {
        // Unwrap into a larger ring; rare, as writers keep well below a second ahead.
        std::size_t grown = std::max(capacity * 2, count_ + frames);
        std::vector<std::int16_t> larger(grown * mix_channels);
        for (std::size_t i = 0; i < count_; ++i) {
            std::size_t from = (read_ + i) % capacity;
            std::memcpy(&larger[i * mix_channels], &ring_[from * mix_channels], sizeof(std::int16_t) * mix_channels);
        }
        ring_.swap(larger);
        read_ = 0;
        capacity = grown;
    }
    std::size_t write_at = (read_ + count_) % capacity;
    std::size_t first = std::min(frames, capacity - write_at);
    std::memcpy(&ring_[write_at * mix_channels], samples, first * mix_channels * sizeof(std::int16_t));
    std::memcpy(&ring_[0], samples + first * mix_channels, (frames - first) * mix_channels * sizeof(std::int16_t));
    count_ += frames;
}

void MixerStream::mark_loop_start()
{
    std::lock_guard guard(mutex_);
    if (!declined_) {
        loop_starts_.push_back(consumed_ + static_cast<std::int64_t>(count_));
    }
}

bool MixerStream::loop_pending() const
{
    std::lock_guard guard(mutex_);
    return !loop_starts_.empty();
}

bool MixerStream::loop_declined() const
{
    std::lock_guard guard(mutex_);
    return declined_;
}

void MixerStream::watch_until(SteadyClock::time_point until)
{
    watched_until_.store(until.time_since_epoch().count());
}

std::size_t MixerStream::buffered() const
{
    std::lock_guard guard(mutex_);
    return count_;
}

void MixerStream::set_playing(bool playing)
{
    std::shared_ptr<AudioDevice> wake;
    {
        std::lock_guard guard(mutex_);
        playing_ = playing;
        if (playing_ && count_ != 0) {
            wake = output_.lock();
        }
    }
    if (wake != nullptr) {
        wake->resume();
    }
}

bool MixerStream::sounding() const
{
    std::lock_guard guard(mutex_);
    return playing_ && count_ != 0;
}

REFERENCE_TIME MixerStream::position(SteadyClock::time_point now) const
{
    std::lock_guard guard(mutex_);
    std::int64_t played = consumed_;
    if (chunk_valid_) {
        // A buffer lasts milliseconds: a longer wait cannot take the position further anyway.
        auto elapsed = std::min<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - chunk_wall_).count(), 1'000'000'000);
        std::int64_t into_chunk = std::clamp<std::int64_t>(elapsed * mix_rate / 1'000'000'000, 0, chunk_frames_);
        played = consumed_ - chunk_frames_ + into_chunk;
    }
    return base_ + frames_to_time(played - origin_);
}

bool MixerStream::played_out(SteadyClock::time_point now, REFERENCE_TIME* end, SteadyClock::time_point* end_wall) const
{
    std::lock_guard guard(mutex_);
    if (count_ != 0) {
        return false;
    }
    SteadyClock::time_point finished = now;
    if (chunk_valid_) {
        finished = chunk_wall_ + std::chrono::nanoseconds(chunk_frames_ * 1'000'000'000 / mix_rate);
        if (now < finished) {
            return false;
        }
    }
    *end = base_ + frames_to_time(consumed_ - origin_);
    *end_wall = finished;
    return true;
}

std::size_t MixerStream::mix_into(float* mix, std::size_t frames, SteadyClock::time_point now)
{
    std::lock_guard guard(mutex_);
    if (!playing_ || count_ == 0) {
        return 0;
    }
    std::size_t capacity = ring_.size() / mix_channels;
    if (!loop_starts_.empty() && loop_starts_.front() <= consumed_ + static_cast<std::int64_t>(std::min(frames, count_))) {
        // A loop start falls in this buffer: decided now, so that either way nothing is missed.
        const std::int64_t start = loop_starts_.front();
        if (now.time_since_epoch().count() <= watched_until_.load()) {
            loop_starts_.pop_front();
            base_ = 0;
            origin_ = start;
            loops_played_.fetch_add(1);
        } else {
            count_ = static_cast<std::size_t>(std::max<std::int64_t>(0, start - consumed_));
            loop_starts_.clear();
            declined_ = true;
        }
    }
    std::size_t take = std::min(frames, count_);
    float gain = gain_.load();
    for (std::size_t i = 0; i < take; ++i) {
        const std::int16_t* frame = &ring_[((read_ + i) % capacity) * mix_channels];
        for (int c = 0; c < mix_channels; ++c) {
            mix[i * mix_channels + c] += static_cast<float>(frame[c]) * gain;
        }
    }
    read_ = (read_ + take) % capacity;
    count_ -= take;
    consumed_ += static_cast<std::int64_t>(take);
    chunk_frames_ = static_cast<std::int64_t>(take);
    chunk_wall_ = now;
    chunk_valid_ = true;
    return take;
}

void hold_device_opens(bool hold)
{
    {
        std::lock_guard guard(hold_mutex);
        holding_opens = hold;
    }
    hold_released.notify_all();
}

void hold_device_pauses(bool hold)
{
    {
        std::lock_guard guard(hold_mutex);
        holding_pauses = hold;
    }
    hold_released.notify_all();
}

bool device_pause_held()
{
    std::lock_guard guard(hold_mutex);
    return holding_pauses && pauses_held != 0;
}

SteadyClock::duration set_device_close_span(SteadyClock::duration span)
{
    return SteadyClock::duration(close_span.exchange(span.count()));
}

std::shared_ptr<AudioDevice> AudioDevice::acquire()
{
    std::lock_guard guard(device_mutex);
    if (auto device = current_device.lock()) {
        return device;
    }
    std::shared_ptr<AudioDevice> device(new AudioDevice());
    device->opener_ = std::thread([raw = device.get()] { raw->open_on_worker(); });
    current_device = device;
    return device;
}

bool AudioDevice::wait_while_opens_held()
{
    std::unique_lock hold(hold_mutex);
    hold_released.wait(hold, [this] { return !holding_opens || closing_.load(); });
    return !closing_;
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
            std::string driver;
            {
                std::lock_guard guard(device_mutex);
                driver = current_driver;
            }
            leave_notice("Sound output lost (the " + driver + " device went away); it is opened again when it comes back.");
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
    std::lock_guard guard(device_mutex);
    current_driver = driver != nullptr ? driver : "";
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
    std::string driver;
    {
        std::lock_guard guard(device_mutex);
        driver = current_driver;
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
    leave_notice("Sound output lost (the " + driver + " device went away); it is opened again when it comes back.");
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

void AudioDevice::open_on_worker()
{
    // SDL keeps per-thread data (its error text) that it frees by itself only on its own threads.
    struct TlsCleanup {
        ~TlsCleanup() { SDL_TLSCleanup(); }
    } tls_cleanup;
    if (!wait_while_opens_held()) {
        std::lock_guard guard(state_mutex_);
        state_ = State::failed;
        state_changed_.notify_all();
        return;
    }
    std::unique_lock sdl(sdl_audio_mutex);
    const bool opened = open_with_fallback();
    driverless_ = !opened;
    start_if_sounding();
    {
        std::lock_guard guard(state_mutex_);
        state_ = opened ? State::open : State::failed;
    }
    state_changed_.notify_all();
    sdl.unlock();
    serve();
}

// The opener's second life: it pauses the device when the callback found nothing to mix, closes
// it when it stayed paused for the close span, and opens it again when asked. Without any driver
// it is the device itself, consuming the streams at the mix rate so that clocks run on; so it is
// too after its driver lost the device, until the driver is back. It sleeps while the device is
// closed and between a pause and the close; while the device runs it wakes every
// lost_check_span to ask SDL whether the driver lost it.
void AudioDevice::serve()
{
    std::vector<std::uint8_t> discard(device_buffer_frames * mix_channels * sizeof(std::int16_t));
    auto next = SteadyClock::now();
    std::unique_lock control(control_mutex_);
    auto woken = [this] { return closing_ || idle_reported_ || reopen_wanted_; };
    while (!closing_) {
        if (idle_reported_) {
            idle_reported_ = false;
            control.unlock();
            {
                std::unique_lock hold(hold_mutex);
                ++pauses_held;
                hold_released.notify_all();
                hold_released.wait(hold, [this] { return !holding_pauses || closing_.load(); });
                --pauses_held;
            }
            pause_if_idle();
            control.lock();
            continue;
        }
        if (reopen_wanted_) {
            reopen_wanted_ = false;
            control.unlock();
            reopen();
            control.lock();
            next = SteadyClock::now();
            continue;
        }
        if (driverless_) {
            if (lost_ && !paused_ && SteadyClock::now() >= retry_at_) {
                control.unlock();
                {
                    std::lock_guard sdl(sdl_audio_mutex);
                    retry_after_loss();
                }
                control.lock();
                next = SteadyClock::now();
                continue;
            }
            if (paused_) {
                control_changed_.wait(control, [&] { return woken() || !paused_; });
                next = SteadyClock::now();
                continue;
            }
            control.unlock();
            mix(discard.data(), static_cast<int>(discard.size()));
            control.lock();
            next += buffer_period;
            control_changed_.wait_until(control, next, woken);
            continue;
        }
        // closed_ and paused_at_ change on this thread only.
        if (paused_ && !closed_) {
            auto close_at = paused_at_ + SteadyClock::duration(close_span.load());
            if (SteadyClock::now() >= close_at) {
                control.unlock();
                close_if_idle();
                control.lock();
                continue;
            }
            control_changed_.wait_until(control, close_at, [&] { return woken() || !paused_; });
            continue;
        }
        if (closed_) {
            control_changed_.wait(control, woken);
            continue;
        }
        // Running: a lost device is found within lost_check_span.
        if (!control_changed_.wait_for(control, lost_check_span, woken)) {
            control.unlock();
            check_lost();
            control.lock();
            next = SteadyClock::now();
        }
    }
}

bool AudioDevice::anything_sounds()
{
    std::lock_guard guard(streams_mutex_);
    return std::any_of(streams_.begin(), streams_.end(), [](const auto& stream) { return stream->sounding(); });
}

void AudioDevice::report_idle()
{
    {
        std::lock_guard guard(control_mutex_);
        if (idle_reported_ || paused_) {
            return;
        }
        idle_reported_ = true;
    }
    control_changed_.notify_all();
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
        std::lock_guard guard(control_mutex_);
        reopen_wanted_ = reopen_wanted_ || reopen;
    }
    control_changed_.notify_all();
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

AudioDevice::~AudioDevice()
{
    closing_.store(true);
    { std::lock_guard guard(hold_mutex); }
    hold_released.notify_all();
    { std::lock_guard guard(control_mutex_); }
    control_changed_.notify_all();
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
    std::lock_guard guard(device_mutex);
    if (current_device.expired()) {  // not when a newer output opened meanwhile
        current_driver.clear();
    }
}

void AudioDevice::attach(const std::shared_ptr<MixerStream>& stream)
{
    {
        std::lock_guard guard(streams_mutex_);
        streams_.push_back(stream);
        std::lock_guard stream_guard(stream->mutex_);
        stream->output_ = weak_from_this();
    }
    if (stream->sounding()) {
        resume();
    }
}

void AudioDevice::detach(const MixerStream* stream)
{
    std::lock_guard guard(streams_mutex_);
    auto found = std::find_if(streams_.begin(), streams_.end(), [stream](const auto& s) { return s.get() == stream; });
    if (found == streams_.end()) {
        return;
    }
    {
        std::lock_guard stream_guard((*found)->mutex_);
        (*found)->output_.reset();
    }
    streams_.erase(found);
}

void AudioDevice::wait_open()
{
    std::unique_lock guard(state_mutex_);
    state_changed_.wait(guard, [this] { return state_ != State::opening; });
}

bool AudioDevice::open() const
{
    std::lock_guard guard(state_mutex_);
    return state_ == State::open;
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

// Lowers the summed buffer while the voice speaks, moving the gain a step a frame.
static void apply_duck(float* sum, std::size_t frames)
{
    static const float lowered = static_cast<float>(std::pow(10.0, duck_decibels / 20.0));
    static const float step = (1.0f - lowered) / (static_cast<float>(mix_rate) * duck_ramp_ms / 1000.0f);
    const float target = ducked.load() ? lowered : 1.0f;
    if (duck_gain == 1.0f && target == 1.0f) {
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        duck_gain = duck_gain < target ? std::min(target, duck_gain + step) : std::max(target, duck_gain - step);
        for (int c = 0; c < mix_channels; ++c) {
            sum[i * mix_channels + c] *= duck_gain;
        }
    }
}

bool AudioDevice::mix(std::uint8_t* out, int bytes)
{
    std::size_t frames = static_cast<std::size_t>(bytes) / (sizeof(std::int16_t) * mix_channels);
    if (paced_.load()) {
        keep_time(frames);
    }
    if (sum_.size() < frames * mix_channels) {
        sum_.resize(frames * mix_channels);
    }
    std::fill_n(sum_.begin(), frames * mix_channels, 0.0f);
    auto now = SteadyClock::now();
    bool sounded = false;
    {
        std::lock_guard guard(streams_mutex_);
        for (const auto& stream : streams_) {
            sounded = stream->mix_into(sum_.data(), frames, now) != 0 || sounded;
        }
    }
    apply_duck(sum_.data(), frames);
    auto* samples = reinterpret_cast<std::int16_t*>(out);
    int peak = 0;
    double squares = 0.0;
    for (std::size_t i = 0; i < frames * mix_channels; ++i) {
        float v = std::clamp(sum_[i], -32768.0f, 32767.0f);
        auto s = static_cast<std::int16_t>(std::lrint(v));
        samples[i] = s;
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        squares += static_cast<double>(s) * s;
    }
    last_peak.store(std::min(peak, 32767));
    last_rms.store(frames != 0 ? std::sqrt(squares / static_cast<double>(frames * mix_channels)) : 0.0);
    mixed_buffers.fetch_add(1);
    if (!sounded) {
        report_idle();  // someone else pauses: the callback must not call into SDL
    }
    return sounded;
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

bool driver_keeps_time(const char* driver)
{
    if (driver == nullptr) {
        return false;
    }
    const std::string_view name(driver);
    return name != "dummy" && name != "disk";
}

} // namespace detail

MixLevel last_mix_level()
{
    MixLevel level;
    level.buffers = detail::mixed_buffers.load();
    level.peak = detail::last_peak.load();
    level.rms = detail::last_rms.load();
    return level;
}

bool audio_output_paused()
{
    std::shared_ptr<detail::AudioDevice> device;
    {
        std::lock_guard guard(detail::device_mutex);
        device = detail::current_device.lock();
    }
    return device != nullptr && device->paused();
}

std::string audio_driver()
{
    std::shared_ptr<detail::AudioDevice> device;
    {
        std::lock_guard guard(detail::device_mutex);
        device = detail::current_device.lock();
    }
    if (device != nullptr) {
        device->wait_open();  // a check asks about the output it has asked for
    }
    detail::pass_on_waiting_notice();
    std::lock_guard guard(detail::device_mutex);
    return detail::current_driver;
}

void set_notice_sink(NoticeSink sink) { detail::notice_sink.store(sink); }

void SetDucked(bool ducked) { detail::ducked.store(ducked); }

} // namespace media
