// Self-voicing: the engine's texts read aloud by the desktop's speech service
// (speech-dispatcher), in the player's own voice and rate, as a screen reader reads them.
// Nothing connects until the first text; a service that cannot be reached is said so once
// and the voice stays silent from then on.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace speech {

class Voice {
public:
    // `speaking_changed` runs on the speech library's own thread whenever an utterance begins
    // or ends (or is cancelled): it must only hand the news over (post a message). `notice`
    // gets the one line that says the service is missing, on the thread that called Say.
    Voice(std::function<void()> speaking_changed, std::function<void(const char*)> notice);
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Stops what is being said and says `text` (UTF-32) instead: the focus moved. Empty text
    // only stops.
    void Say(std::wstring_view text);
    // True while an utterance sounds; any thread.
    bool Speaking() const { return speaking_.load() != 0; }
    // False once the service could not be reached; true before the first attempt.
    bool available() const { return !failed_; }
    // Why it is unavailable, for the log and the settings; empty while it is available.
    const std::string& notice() const { return notice_; }

private:
    bool Connect();

    std::function<void()> speaking_changed_;
    std::function<void(const char*)> notice_sink_;
    void* connection_ = nullptr;  // SPDConnection
    bool failed_ = false;
    std::string notice_;
    std::atomic<long> speaking_{0};  // the message now sounding, 0 for none

    friend struct VoiceEvents;
};

} // namespace speech
