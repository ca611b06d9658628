// The background music: built with GameControl, heard at the volume setting's scale, and
// restarted at its end by the story's ticks and, with no tick to do it, by its own message.
#include "platform/media/audio_output.h"
#include "platform/shell/messages.h"
#include "platform/shell/system.h"
#include "play/game_control.h"
#include "scenes/scene.h"
#include "support/engine_fixture.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

using namespace testing_support;

namespace {

const char* const script = "<GAME><CHAPTER no=\"1\"><SCENE name=\"a\"><TYPE>video</TYPE></SCENE></CHAPTER></GAME>";
const char* const save = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                         "<STATE><NAME>s</NAME><VALUE>0</VALUE></STATE></SAVE>";

// A story folder with "..\Audio\background.mp3" beside it; the test works in the story folder.
class MusicStory : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell::clear_message_queue();
        root.write("Story/script.xml", script);
        root.write("Story/newgame.xml", save);
        root.write("Story/savegame.xml", save);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(root.path() / "Story");
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    void Music(double seconds)
    {
        std::filesystem::create_directories(root.path() / "Audio");
        std::filesystem::copy_file(make_media("music-" + std::to_string(static_cast<int>(seconds * 1000)) + ".mp3",
                                              "-f lavfi -i sine=frequency=330:sample_rate=44100:duration=" + std::to_string(seconds) +
                                                  " -c:a libmp3lame"),
                                   root.path() / "Audio" / "background.mp3");
    }

    ScratchFolder root{false};
    std::filesystem::path previous;
};

bool wait_until(const std::function<bool()>& done, int milliseconds = 10000)
{
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (done()) {
            return true;
        }
        shell::Sleep(10);
    }
    return done();
}

// The loudest sample mixed over a short while, counting only buffers mixed from now on.
int peak_over(int milliseconds)
{
    const std::uint64_t from = media::last_mix_level().buffers + 1;
    int peak = 0;
    for (int waited = 0; waited < milliseconds; waited += 5) {
        media::MixLevel level = media::last_mix_level();
        if (level.buffers > from) {
            peak = std::max(peak, level.peak);
        }
        shell::Sleep(5);
    }
    return peak;
}

TEST_F(MusicStory, PlaysAtTheSettingsScaleOfThirtyFiveHundredthsOfADecibel)
{
    Music(4.0);
    GameControl control(StoryScreen{});
    ASSERT_TRUE(wait_until([] { return media::last_mix_level().peak > 0; }));
    const int at_90 = peak_over(300);
    control.SetMusicVolume(100);
    const int at_100 = peak_over(300);
    control.SetMusicVolume(0);
    const int at_0 = peak_over(300);
    ASSERT_GT(at_100, 1000);
    // 90 is -3.5 dB, 0 is -35 dB: quiet, not silent.
    EXPECT_NEAR(static_cast<double>(at_90) / at_100, std::pow(10.0, -350 / 2000.0), 0.05);
    EXPECT_NEAR(static_cast<double>(at_0) / at_100, std::pow(10.0, -3500 / 2000.0), 0.01);
    EXPECT_GT(at_0, 0);
}

TEST_F(MusicStory, FallsSilentAtItsEndAndRestartsAtTheNextTick)
{
    Music(0.4);
    GameControl control(StoryScreen{});
    ASSERT_TRUE(wait_until([] { return media::last_mix_level().peak > 1000; }));
    // Without ticks and with nobody taking its message, the music stops at its end.
    ASSERT_TRUE(wait_until([] { return peak_over(100) == 0; }));
    EXPECT_EQ(peak_over(300), 0);
    // With the menu shown and the music stopped, nothing plays: the sound output pauses.
    EXPECT_TRUE(wait_until([] { return media::audio_output_paused(); }));
    // The first tick of the story starts it again from its beginning.
    control.Update(10);
    EXPECT_TRUE(wait_until([] { return media::last_mix_level().peak > 1000; }, 3000));
}

TEST_F(MusicStory, LoopsWithoutASilentBufferWhileTheStoryTicks)
{
    Music(0.4);
    GameControl control(StoryScreen{});
    ASSERT_TRUE(wait_until([] { return media::last_mix_level().peak > 1000; }));
    // Five loops of ticks, as the event loop gives them: not one buffer of the mix is silent
    // (a restart from the tick left 40 to 60 ms of silence, more than a buffer, at each loop).
    std::uint64_t seen = media::last_mix_level().buffers;
    int silent = 0;
    int buffers = 0;
    for (int tick = 0; tick < 200; ++tick) {
        control.Update(10);
        for (int look = 0; look < 5; ++look) {
            media::MixLevel level = media::last_mix_level();
            if (level.buffers != seen) {
                silent += level.peak == 0 ? 1 : 0;
                buffers += static_cast<int>(level.buffers - seen);
                seen = level.buffers;
            }
            shell::Sleep(2);
        }
    }
    EXPECT_GT(buffers, 40);
    EXPECT_EQ(silent, 0);
}

// The menu shown or the window inactive: no tick comes, but the music's end posts its message,
// and the window's answer starts it again, round after round.
TEST_F(MusicStory, StartsAgainAtItsEndFromItsMessageWithoutTicks)
{
    Music(0.4);
    ensure_engine_window();
    drain_messages();
    GameControl control(StoryScreen{scene_window(), nullptr});
    ASSERT_TRUE(wait_until([] { return media::last_mix_level().peak > 1000; }));
    int notes = 0;
    int rounds = 0;
    bool silent = false;
    for (int waited = 0; waited < 4000 && rounds < 3; waited += 5) {
        shell::Message message;
        while (shell::PeekMessage(message, nullptr, 0, 0, shell::PM_REMOVE)) {
            if (message.message == MUSIC_NOTIFY) {
                ++notes;
                control.HandleMusicEvent();
            }
        }
        const int peak = media::last_mix_level().peak;
        if (peak == 0) {
            silent = true;
        } else if (silent && peak > 1000) {
            silent = false;
            ++rounds;
        }
        shell::Sleep(5);
    }
    EXPECT_GE(notes, 3);
    EXPECT_GE(rounds, 3) << "the music came back after each end";
}

// Without a music file there is no end to tell: no message, and the log has only the
// render failure it always had.
TEST_F(MusicStory, WithoutMusicNoMessageComesAndTheLogStaysAsItWas)
{
    ensure_engine_window();
    drain_messages();
    LogCapture log;
    GameControl control(StoryScreen{scene_window(), nullptr});
    const std::string built = log.text();
    shell::Sleep(600);
    control.HandleMusicEvent();
    shell::Message message;
    int notes = 0;
    while (shell::PeekMessage(message, nullptr, 0, 0, shell::PM_REMOVE)) {
        notes += message.message == MUSIC_NOTIFY ? 1 : 0;
    }
    EXPECT_EQ(notes, 0);
    EXPECT_NE(built.find("IGraphBuilder.RenderFile() - additional audio"), std::string::npos);
    EXPECT_EQ(log.text(), built);
}

} // namespace
