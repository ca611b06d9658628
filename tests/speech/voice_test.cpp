// The voice against a recording stand-in for speech-dispatcher (scripts/ssip_recorder.py): what
// it asks to be said, the cancel before each new text, the speaking flag from the service's
// events, and the one notice when no service answers.
#include "platform/speech/voice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The condition is tested before the deadline, so one that already holds returns without sleeping,
// and one that turns true during the last 10 ms sleep still counts as met.
template <typename Test>
bool wait_for(Test test)
{
    // Generous: the recorder is a Python process, and the test build runs under the sanitizers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!test()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Owns the child process, its scratch folder and the SPEECHD_ADDRESS setting. The setting belongs
// to the whole test process, so two recorders must not be alive at once. Declare the recorder
// before the voice, so that the voice is destroyed while the service still runs.
class Recorder {
public:
    explicit Recorder(const std::string& speak_seconds, const std::string& cancel_delay = "0")
    {
        // The process id keeps parallel test runs apart and the counter keeps recorders within one
        // run apart. A folder left by an earlier process with the same id is emptied first.
        folder_ = fs::temp_directory_path() / ("qm-ssip-" + std::to_string(::getpid()) + "-" + std::to_string(count_++));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        socket_ = (folder_ / "speechd.sock").string();
        record_ = (folder_ / "record.txt").string();
        // If python3 cannot be started, the child leaves through _exit, so it neither carries on
        // with the parent's tests nor runs its exit handlers. The socket then does not appear and
        // ready() stays false once the wait runs out.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("python3", "python3", QM_SSIP_RECORDER, socket_.c_str(), record_.c_str(), "--speak-seconds",
                     speak_seconds.c_str(), "--cancel-delay", cancel_delay.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so the result is
        // kept for the test to assert.
        ready_ = wait_for([this] { return fs::exists(socket_); });
        ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket_).c_str(), 1);
    }
    ~Recorder()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::unsetenv("SPEECHD_ADDRESS");
        // Removed after waitpid, when the child can no longer write into the folder.
        fs::remove_all(folder_);
    }

    bool ready() const { return ready_; }
    // Reads the file afresh on each call, since the recorder adds to it from another process. A
    // file that does not exist yet gives an empty list.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    bool has(const std::string& line) const
    {
        for (const std::string& seen : lines()) {
            if (seen == line) {
                return true;
            }
        }
        return false;
    }

private:
    static inline int count_ = 0;
    fs::path folder_;
    std::string socket_;
    std::string record_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The count is atomic because service events may be reported on a thread other than the test's.
struct Heard {
    std::atomic<int> changes{0};
    std::vector<std::string> notices;
};

// Both callbacks hold a reference to heard, so it must outlive the voice.
speech::Voice make_voice(Heard& heard)
{
    return speech::Voice([&heard] { heard.changes.fetch_add(1); }, [&heard](const char* line) { heard.notices.emplace_back(line); });
}

} // namespace

TEST(Voice, SaysEachTextInPlaceOfTheLastAndConnectsOnlyToSpeak)
{
    Recorder recorder("0.2");
    ASSERT_TRUE(recorder.ready());
    Heard heard;
    {
        speech::Voice voice([&heard] { heard.changes.fetch_add(1); }, nullptr);
        // Gives a voice that connects too early time to show up in the record.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(recorder.lines().empty()) << "the voice connected before it had anything to say";

        voice.Say(L"New game");
        voice.Say(L"Volume 80");
        voice.Say(L"Ouvrir la porte \u2014 \u00e0 gauche");
        // The texts go out in order, so once the last is recorded the earlier ones are too.
        ASSERT_TRUE(wait_for([&] { return recorder.has("say Ouvrir la porte \u2014 \u00e0 gauche"); }));
        EXPECT_TRUE(voice.available());
        EXPECT_TRUE(voice.notice().empty());
    }
    std::vector<std::string> asked;
    for (const std::string& line : recorder.lines()) {
        if (line.rfind("say ", 0) == 0 || line == "cancel" || line.rfind("connect ", 0) == 0) {
            asked.push_back(line);
        }
    }
    // One connect line, then a cancel and a say for each of the three texts: 1 + 3 * 2 = 7. It is
    // an ASSERT because the lines below index into the list.
    ASSERT_EQ(asked.size(), 7u) << ::testing::PrintToString(recorder.lines());
    // user:client:connection; no voice, rate or volume of our own is set.
    EXPECT_TRUE(asked[0].ends_with(":quillmarden:main")) << asked[0];
    const std::vector<std::string> expected = {"cancel", "say New game", "cancel", "say Volume 80", "cancel",
                                               "say Ouvrir la porte \u2014 \u00e0 gauche"};
    EXPECT_EQ(std::vector<std::string>(asked.begin() + 1, asked.end()), expected);
}

TEST(Voice, SpeaksFromTheServicesBeginToItsEndOrCancel)
{
    // Each cancel is reported 0.3 s late, after the next text has begun.
    Recorder recorder("3", "0.3");
    ASSERT_TRUE(recorder.ready());
    Heard heard;
    speech::Voice voice([&heard] { heard.changes.fetch_add(1); }, nullptr);
    EXPECT_FALSE(voice.Speaking());

    voice.Say(L"Continue");
    ASSERT_TRUE(wait_for([&] { return voice.Speaking(); }));
    // The first text's cancel comes after the second has begun: it must not end the second.
    voice.Say(L"Exit");
    // The callback counts events, not flips of the flag: the late "cancelled 1" raises the count
    // to 3 while Speaking() stays true.
    ASSERT_TRUE(wait_for([&] { return heard.changes.load() >= 3; }));  // begin 1, begin 2, cancelled 1
    const std::vector<std::string> events = {"begin 1", "begin 2", "cancelled 1"};
    std::vector<std::string> seen;
    for (const std::string& line : recorder.lines()) {
        if (line.rfind("begin ", 0) == 0 || line.rfind("cancelled ", 0) == 0 || line.rfind("end ", 0) == 0) {
            seen.push_back(line);
        }
    }
    ASSERT_EQ(seen, events);
    EXPECT_TRUE(voice.Speaking());
    // The focus left: nothing new to say, only the cancel.
    voice.Say(L"");
    ASSERT_TRUE(wait_for([&] { return !voice.Speaking(); }));
    EXPECT_TRUE(recorder.has("cancelled 2"));
    // The empty text adds its cancel and no begin, so the count goes from 3 to 4.
    EXPECT_EQ(heard.changes.load(), 4);

    voice.Say(L"Full screen");
    ASSERT_TRUE(wait_for([&] { return voice.Speaking(); }));
    ASSERT_TRUE(wait_for([&] { return !voice.Speaking(); }));  // its end, after 3 s
    // The number is 3, not 4, because the empty text was not sent as a message of its own.
    EXPECT_TRUE(recorder.has("end 3"));
}

TEST(Voice, WithoutAServiceSaysSoOnceAndGoesOnSilent)
{
    // This folder is not created, so connecting to a socket inside it fails.
    const fs::path nowhere = fs::temp_directory_path() / ("qm-no-speechd-" + std::to_string(::getpid()));
    ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + (nowhere / "speechd.sock").string()).c_str(), 1);
    // A service that will not start, should libspeechd try to start one.
    ::setenv("SPEECHD_CMD", "/bin/false", 1);
    Heard heard;
    speech::Voice voice = make_voice(heard);
    // True before the first text, because no connection has been tried yet.
    EXPECT_TRUE(voice.available());
    voice.Say(L"New game");
    voice.Say(L"Continue");
    voice.Say(L"Exit");
    // Checked without waiting: the failed connection must be known by the time Say returns.
    EXPECT_FALSE(voice.available());
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_NE(heard.notices[0].find("no speech service"), std::string::npos) << heard.notices[0];
    EXPECT_EQ(voice.notice(), heard.notices[0]);
    EXPECT_FALSE(voice.Speaking());
    EXPECT_EQ(heard.changes.load(), 0);
    ::unsetenv("SPEECHD_ADDRESS");
    ::unsetenv("SPEECHD_CMD");
}
