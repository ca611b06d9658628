#include "platform/speech/voice.h"

#include "platform/files/paths.h"

#include <libspeechd.h>

#include <cstdlib>

namespace speech {

// libspeechd's callbacks carry no pointer of ours: they find the one open voice here. Set
// before the notifications are asked for and cleared after spd_close has joined the
// library's thread, so no callback sees a voice that is going.
struct VoiceEvents {
    static inline std::atomic<Voice*> open_voice{nullptr};

    static void begin(size_t msg_id, size_t, SPDNotificationType)
    {
        if (Voice* voice = open_voice.load()) {
            voice->speaking_.store(static_cast<long>(msg_id));
            notify(*voice);
        }
    }
    static void end(size_t msg_id, size_t, SPDNotificationType)
    {
        if (Voice* voice = open_voice.load()) {
            // A cancelled utterance ends after the next one may have begun: only its own end
            // clears the flag.
            long expected = static_cast<long>(msg_id);
            voice->speaking_.compare_exchange_strong(expected, 0);
            notify(*voice);
        }
    }
    static void notify(Voice& voice)
    {
        if (voice.speaking_changed_) {
            voice.speaking_changed_();
        }
    }
};

namespace {

SPDConnection* as_connection(void* connection) { return static_cast<SPDConnection*>(connection); }

} // namespace

Voice::Voice(std::function<void()> speaking_changed, std::function<void(const char*)> notice)
    : speaking_changed_(std::move(speaking_changed)), notice_sink_(std::move(notice))
{
}

Voice::~Voice()
{
    if (connection_ != nullptr) {
        spd_close(as_connection(connection_));  // joins the library's thread
        VoiceEvents::open_voice.store(nullptr);
    }
}

bool Voice::Connect()
{
    if (connection_ != nullptr) {
        return true;
    }
    if (failed_) {
        return false;
    }
    char* error = nullptr;
    // The address comes from SPEECHD_ADDRESS or the user's default socket; a service not
    // running is started as every client of it does.
    SPDConnection* connection = spd_open2("quillmarden", "main", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    if (connection == nullptr) {
        failed_ = true;
        notice_ = std::string("Self-voicing: no speech service answers, the game goes on silent (")
                  + (error != nullptr ? error : "speech-dispatcher cannot be reached") + ")";
        std::free(error);
        if (notice_sink_) {
            notice_sink_(notice_.c_str());
        }
        return false;
    }
    std::free(error);
    connection_ = connection;
    VoiceEvents::open_voice.store(this);
    // No voice, rate or volume is set: the service reads with the player's own settings.
    connection->callback_begin = VoiceEvents::begin;
    connection->callback_end = VoiceEvents::end;
    connection->callback_cancel = VoiceEvents::end;
    spd_set_notification_on(connection, SPD_BEGIN);
    spd_set_notification_on(connection, SPD_END);
    spd_set_notification_on(connection, SPD_CANCEL);
    return true;
}

void Voice::Say(std::wstring_view text)
{
    if (!Connect()) {
        return;
    }
    SPDConnection* connection = as_connection(connection_);
    // What was being said is no longer where the player is.
    spd_cancel(connection);
    if (!text.empty()) {
        spd_say(connection, SPD_TEXT, files::to_utf8(text).c_str());
    }
}

} // namespace speech
