// The engine's window and screen surface for suites that run scenes and the story headless,
// story folders written per test, and films made by recipe. Header only: include it from
// suites that link the engine.
#pragma once

#include "engine/engine.h"
#include "engine/engine_context.h"
#include "platform/gfx/gdiplus.h"
#include "platform/shell/messages.h"
#include "platform/shell/window.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

inline const bool engine_headless = ::setenv("SDL_VIDEODRIVER", "dummy", 0) == 0 && ::setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;

// The engine's window (windowed frame, hidden) and SCR on it, made once for the process.
inline void ensure_engine_window()
{
    static const bool made = [] {
        engine_context().full_screen = false;
        CreateMainWindow();
        engine_context().SCR = new gfx::Graphics(engine_context().main_window);
        return engine_context().main_window != nullptr;
    }();
    ASSERT_TRUE(made);
}

// Where a story or a scene made now shows itself: the engine's window, once made.
inline StoryScreen story_screen() { return engine_context().ScreenForStory(); }
inline SceneWindow scene_window() { return engine_context().ScreenForStory().window; }

// Every queued message, taken off the queue.
inline std::vector<shell::Message> drain_messages()
{
    std::vector<shell::Message> out;
    shell::Message message;
    while (shell::PeekMessage(message, nullptr, 0, 0, shell::PM_REMOVE)) {
        out.push_back(message);
    }
    return out;
}

inline int count_messages(const std::vector<shell::Message>& messages, std::uint32_t id)
{
    int count = 0;
    for (const auto& m : messages) {
        count += m.message == id ? 1 : 0;
    }
    return count;
}

inline std::optional<int> quit_code(const std::vector<shell::Message>& messages)
{
    for (const auto& m : messages) {
        if (m.message == shell::WM_QUIT) {
            return static_cast<int>(m.wparam);
        }
    }
    return std::nullopt;
}

// A film with sound (or without, when `sound` is false), made once and cached.
inline std::string film(int width, int height, double seconds = 0.6, bool sound = true)
{
    std::string name = "film-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                       std::to_string(static_cast<int>(seconds * 1000)) + (sound ? "" : "-silent") + ".mp4";
    std::string video = "-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                        ":rate=25:duration=" + std::to_string(seconds);
    std::string audio = sound ? " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) : "";
    std::string codecs = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p" + std::string(sound ? " -c:a aac -shortest" : " -an");
    return make_media(name, video + audio + codecs).string();
}

} // namespace testing_support
