// Helpers of the media tests: films and sounds made by recipes, a stand-in window, a film graph
// built the way a scene builds it, and waits with generous deadlines.
#pragma once

#include "platform/media/audio_output.h"
#include "platform/media/capture_graph_builder.h"
#include "platform/media/filter_graph.h"
#include "platform/media/video_mixing_renderer.h"
#include "platform/shell/messages.h"
#include "platform/shell/screen.h"
#include "platform/shell/window.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace media_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t graph_notify = shell::WM_APP + 1;

// The window the renderer draws for. Only its identity matters: the screen stands for its
// client area, and messages are posted to it.
inline shell::Window* test_window()
{
    static char identity;
    auto* window = reinterpret_cast<shell::Window*>(&identity);
    shell::set_window_procedure(window, [](shell::Window*, std::uint32_t, shell::WPARAM, shell::LPARAM) -> shell::LRESULT {
        return 0;
    });
    return window;
}

// --- recipes (each made once, kept in the build folder) ---

inline std::string lavfi_film(int width, int height, double seconds, int rate = 25)
{
    return "-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
           ":rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds);
}

inline std::string lavfi_sine(double seconds, int frequency = 440)
{
    return "-f lavfi -i sine=frequency=" + std::to_string(frequency) + ":sample_rate=44100:duration=" +
           std::to_string(seconds);
}

inline fs::path film_with_sound(int width, int height)
{
    std::string name = "film-" + std::to_string(width) + "x" + std::to_string(height) + ".mp4";
    return testing_support::make_media(name, lavfi_film(width, height, 1) + " " + lavfi_sine(1) +
                                                 " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest");
}

inline fs::path film_without_sound(int width, int height)
{
    std::string name = "silent-" + std::to_string(width) + "x" + std::to_string(height) + ".mp4";
    return testing_support::make_media(name, lavfi_film(width, height, 1) +
                                                 " -c:v libx264 -preset veryfast -pix_fmt yuv420p -an");
}

// MPEG-4 Part 2 video and MP3 sound in AVI, the other kind of film the stories use.
inline fs::path avi_film()
{
    return testing_support::make_media("film-640x480.avi", lavfi_film(640, 480, 1) + " " + lavfi_sine(1) +
                                                               " -c:v mpeg4 -q:v 5 -c:a libmp3lame -shortest");
}

// Left half green, right half blue: shows where the picture lands.
inline fs::path halves_film(int width, int height)
{
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string half = std::to_string(width / 2);
    return testing_support::make_media(
        "halves-" + size + ".mp4", "-f lavfi -i color=c=0x0000FF:size=" + size +
                                       ":rate=25:duration=1,drawbox=x=0:y=0:w=" + half + ":h=" + std::to_string(height) +
                                       ":color=0x00FF00:t=fill " + lavfi_sine(1) +
                                       " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest");
}

// Two frames a second: a test can look at the first frame without racing the second.
inline fs::path slow_film()
{
    return testing_support::make_media("slow-640x480.mp4", lavfi_film(640, 480, 1, 2) +
                                                                " -c:v libx264 -preset veryfast -pix_fmt yuv420p -an");
}

inline fs::path sine_mp3(const std::string& name, double seconds, int frequency = 440)
{
    return testing_support::make_media(name, lavfi_sine(seconds, frequency) + " -c:a libmp3lame -b:a 128k");
}

inline fs::path silence_mp3()
{
    return testing_support::make_media("silence.mp3", "-f lavfi -i anullsrc=r=44100:cl=stereo -t 1 -c:a libmp3lame");
}

inline std::string bytes_of(const fs::path& path) { return testing_support::read_file(path); }

// --- waiting ---

// What the window thread does at the end of each event pump: frames that fell due are drawn
// into the screen (and shown when there is a window). The test's thread is the window thread.
inline void present() { shell::PresentScreen(); }

// Waits with the window thread's pump running, so that due frames reach the screen.
template <class Done>
bool wait_for(Done done, std::chrono::milliseconds deadline = 15s)
{
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        present();
        if (done()) {
            break;
        }
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

inline media::REFERENCE_TIME current_of(media::FilterGraph& graph)
{
    media::REFERENCE_TIME current = -1;
    media::REFERENCE_TIME stop = -1;
    EXPECT_EQ(graph.GetPositions(&current, &stop), S_OK);
    return current;
}

inline media::REFERENCE_TIME stop_of(media::FilterGraph& graph)
{
    media::REFERENCE_TIME current = -1;
    media::REFERENCE_TIME stop = -1;
    EXPECT_EQ(graph.GetPositions(&current, &stop), S_OK);
    return stop;
}

// Waits for the next event (up to the deadline) and returns its code, 0 when none came.
inline std::int32_t next_event(media::FilterGraph& graph, std::uint32_t timeout_ms = 15000)
{
    std::int32_t code = 0;
    std::intptr_t p1 = 0;
    std::intptr_t p2 = 0;
    if (graph.GetEvent(&code, &p1, &p2, timeout_ms) != S_OK) {
        return 0;
    }
    EXPECT_EQ(graph.FreeEventParams(code, p1, p2), S_OK);
    return code;
}

inline int thread_count()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// --- a film graph, built as a scene builds one ---

struct FilmGraph {
    std::shared_ptr<media::FilterGraph> graph;
    std::shared_ptr<media::CaptureGraphBuilder> builder;
    std::shared_ptr<media::VideoMixingRenderer> renderer;
    std::shared_ptr<media::BaseFilter> source;
    HRESULT opened = E_FAIL;
    HRESULT video = E_FAIL;
    HRESULT audio = E_FAIL;
};

// On the steady clock unless given a graph built on another.
inline FilmGraph build_film(const fs::path& film, bool with_audio = true,
                            std::shared_ptr<media::FilterGraph> graph = nullptr)
{
    FilmGraph f;
    f.graph = graph != nullptr ? std::move(graph) : media::CreateFilterGraph();
    f.builder = media::CreateCaptureGraphBuilder();
    f.renderer = media::CreateVideoMixingRenderer();
    EXPECT_EQ(f.builder->SetFiltergraph(f.graph), S_OK);
    EXPECT_EQ(f.graph->SetNotifyWindow(test_window(), graph_notify, 0), S_OK);
    EXPECT_EQ(f.graph->AddFilter(f.renderer, L"Video Mixing Renderer 9"), S_OK);
    EXPECT_EQ(f.renderer->SetRenderingMode(media::VMR9Mode_Windowless), S_OK);
    EXPECT_EQ(f.renderer->SetVideoClippingWindow(test_window()), S_OK);
    f.opened = f.graph->AddSourceFilter(film.wstring(), L"Source1", &f.source);
    if (f.opened != S_OK) {
        return f;
    }
    f.video = f.builder->RenderStream(nullptr, nullptr, f.source.get(), nullptr, f.renderer.get());
    if (with_audio) {
        f.audio = f.builder->RenderStream(nullptr, &media::MEDIATYPE_Audio, f.source.get(), nullptr, nullptr);
    }
    return f;
}

inline void place(FilmGraph& f, const media::RECT& destination)
{
    std::int32_t w = 0;
    std::int32_t h = 0;
    ASSERT_EQ(f.renderer->GetNativeVideoSize(&w, &h, nullptr, nullptr), S_OK);
    media::RECT source{0, 0, w, h};
    ASSERT_EQ(f.renderer->SetVideoPosition(&source, &destination), S_OK);
}

// Runs (waiting for the first frame when Run says it is not ready yet) as the scenes do.
inline void run(media::FilterGraph& graph)
{
    HRESULT hr = graph.Run();
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    media::FilterState state = media::State_Stopped;
    ASSERT_EQ(graph.GetState(media::INFINITE, &state), S_OK);
    ASSERT_EQ(state, media::State_Running);
    present();
}

// Runs the last `span` of the graph's streams only: what is checked happens at the end.
inline void run_last(media::FilterGraph& graph, media::REFERENCE_TIME span = 3'000'000)
{
    media::REFERENCE_TIME current = 0, stop = 0;
    ASSERT_EQ(graph.GetPositions(&current, &stop), S_OK);
    media::REFERENCE_TIME from = stop > span ? stop - span : 0;
    ASSERT_EQ(graph.SetPositions(&from, media::AM_SEEKING_AbsolutePositioning, nullptr, media::AM_SEEKING_NoPositioning),
              S_OK);
    run(graph);
}

inline void pause(media::FilterGraph& graph)
{
    HRESULT hr = graph.Pause();
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    media::FilterState state = media::State_Stopped;
    ASSERT_EQ(graph.GetState(media::INFINITE, &state), S_OK);
    ASSERT_EQ(state, media::State_Paused);
    present();
}

inline void rewind(media::FilterGraph& graph)
{
    media::REFERENCE_TIME zero = 0;
    ASSERT_EQ(graph.SetPositions(&zero, media::AM_SEEKING_AbsolutePositioning, nullptr, media::AM_SEEKING_NoPositioning),
              S_OK);
}

inline void drain_messages()
{
    shell::Message m;
    while (shell::PeekMessage(m, nullptr, 0, 0, shell::PM_REMOVE)) {
    }
}

inline int count_messages(std::uint32_t message)
{
    int n = 0;
    shell::Message m;
    while (shell::PeekMessage(m, nullptr, message, message, shell::PM_REMOVE)) {
        ++n;
    }
    return n;
}

// Pixels of the screen in a rectangle, row by row.
inline std::vector<std::uint32_t> screen_area(const media::RECT& r)
{
    std::vector<std::uint32_t> out;
    shell::Screen& screen = shell::Screen::instance();
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            out.push_back(screen.pixels()[y * shell::screen_width + x]);
        }
    }
    return out;
}

inline int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

} // namespace media_test
