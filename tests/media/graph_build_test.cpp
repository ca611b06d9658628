// Building film and sound graphs: what connects, and what each kind of bad file gives.
#include "media_support.h"
#include "platform/media/media_start.h"

#include <functional>

namespace media_test {
namespace {

using testing_support::make_media;
using testing_support::media_cache;
using testing_support::ScratchFolder;

// A copy of a cached file with some bytes replaced, kept in the cache too.
fs::path patched(const fs::path& original, const std::string& name, const std::string& from, const std::string& to)
{
    // The cache is keyed by name alone: a file already there is returned as it is, so a changed
    // recipe or replacement needs a new name, or the old file removed, before it takes effect.
    fs::path target = media_cache() / name;
    if (!fs::exists(target)) {
        std::string bytes = bytes_of(original);
        std::size_t at = bytes.find(from);
        EXPECT_NE(at, std::string::npos) << from << " not in " << original;
        if (at != std::string::npos) {
            // Only the first match is replaced. The callers pass replacements as long as the
            // original (15 characters for the video codec, 9 for the sound codec), so the element
            // sizes and offsets stored elsewhere in the Matroska file still hold.
            bytes.replace(at, from.size(), to);
        }
        std::ofstream(target, std::ios::binary) << bytes;
    }
    return target;
}

fs::path mkv_film()
{
    return make_media("film-320x240.mkv", lavfi_film(320, 240, 1) + " " + lavfi_sine(1) +
                                              " -c:v mpeg4 -c:a libmp3lame -shortest");
}

// The codec names in the Matroska track headers changed to names no decoder answers to.
fs::path unknown_video_codec() { return patched(mkv_film(), "unknown-video.mkv", "V_MPEG4/ISO/ASP", "V_QMUNKNOWN/ASP"); }
fs::path unknown_audio_codec() { return patched(mkv_film(), "unknown-audio.mkv", "A_MPEG/L3", "A_QMUN/L3"); }
fs::path unknown_codecs()
{
    return patched(unknown_video_codec(), "unknown-both.mkv", "A_MPEG/L3", "A_QMUN/L3");
}

fs::path sound_only_film()
{
    return make_media("sound-only.m4a", lavfi_sine(1) + " -c:a aac");
}

fs::path faststart_film()
{
    // The +faststart flag moves the MP4 index ahead of the media data, so a file cut short keeps
    // its index and can still be opened.
    return make_media("faststart-320x240.mp4", lavfi_film(320, 240, 1) + " " + lavfi_sine(1) +
                                                   " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac"
                                                   " -shortest -movflags +faststart");
}

// The first part of a file.
fs::path cut(const fs::path& original, const std::string& name, double fraction)
{
    fs::path target = media_cache() / name;
    if (!fs::exists(target)) {
        std::string bytes = bytes_of(original);
        // The product is cut down to whole bytes: 1001 bytes at 0.5 keep the first 500. The
        // fraction is not part of the cache key, so each fraction needs its own name.
        std::ofstream(target, std::ios::binary) << bytes.substr(0, static_cast<std::size_t>(bytes.size() * fraction));
    }
    return target;
}

// Bytes in the middle of the media data overwritten with noise: the streams hold garbage.
fs::path garbled(const fs::path& original, const std::string& name)
{
    fs::path target = media_cache() / name;
    if (!fs::exists(target)) {
        std::string bytes = bytes_of(original);
        std::uint32_t noise = 12345;
        // Only the middle half is overwritten: of 1000 bytes, 250 to 749. What lies in the first
        // and last quarters, such as the file's opening header, stays intact.
        for (std::size_t i = bytes.size() / 4; i < bytes.size() * 3 / 4; ++i) {
            noise = noise * 1103515245u + 12345u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods. The seed is fixed, so the same original gives the same noise each time.
            bytes[i] = static_cast<char>(noise >> 24);
        }
        std::ofstream(target, std::ios::binary) << bytes;
    }
    return target;
}

fs::path no_streams_film()
{
    return make_media("no-frames.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 0 -c:v libx264");
}

fs::path one_frame_film()
{
    return make_media("one-frame.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 -c:v libx264 -pix_fmt yuv420p");
}

// Takes the thread count before a test and compares it afterwards, when the test's local graphs
// are destroyed, so a graph that leaves a thread or the sound output behind fails the very test
// that made it.
class GraphBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        drain_messages();
        threads_before_ = thread_count();
    }
    void TearDown() override
    {
        // Every graph of the test is gone: no decode thread and no sound thread may remain.
        EXPECT_EQ(thread_count(), threads_before_);
        EXPECT_EQ(media::audio_driver(), "");
    }
    int threads_before_ = 0;
};

TEST_F(GraphBuild, FilmWithSoundConnectsBothStreamsAndReportsItsSize)
{
    struct Case {
        fs::path film;
        int width;
        int height;
        int aspect_width;
        int aspect_height;
    };
    // The aspect is the size reduced to lowest terms: 1920x800 divided by 160 gives 12:5, 1280x720
    // divided by 80 gives 16:9. The films are made while this table is filled, before the first
    // case runs.
    const Case cases[] = {
        {film_with_sound(1280, 720), 1280, 720, 16, 9},
        {avi_film(), 640, 480, 4, 3},
        {halves_film(1920, 800), 1920, 800, 12, 5},
        {mkv_film(), 320, 240, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.film.string());
        FilmGraph f = build_film(c.film);
        EXPECT_EQ(f.opened, S_OK);
        EXPECT_EQ(f.video, S_OK);
        EXPECT_EQ(f.audio, S_OK);
        std::int32_t w = 0, h = 0, aw = 0, ah = 0;
        EXPECT_EQ(f.renderer->GetNativeVideoSize(&w, &h, &aw, &ah), S_OK);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(aw, c.aspect_width);
        EXPECT_EQ(ah, c.aspect_height);
        // Built and stopped: at the start, the stop position is the film's length.
        EXPECT_EQ(current_of(*f.graph), 0);
        // Times count 100 ns units, so 1e7 is the one second of the recipe. The tolerance of a
        // tenth of a second allows for streams whose last frame does not end exactly there.
        EXPECT_NEAR(static_cast<double>(stop_of(*f.graph)), 1e7, 0.1e7);
    }
}

// Each bad file fails at the step where the scene reports it, with a named result.
TEST_F(GraphBuild, BadFilesFailAtTheirStepWithNamedResults)
{
    // The lambdas below hold references to folder, text and empty, so these must be declared
    // before the table and outlive it.
    ScratchFolder folder;
    fs::path text = folder.write("notes.mp4", "These are not the films you are looking for.\n");
    fs::path empty = folder.write("empty.mp4", "");
    struct Case {
        const char* what;
        std::function<fs::path()> file;
        HRESULT opened;
        HRESULT video;
        HRESULT audio;
    };
    // Rows that fail to open carry 0 for the two stream results, which are not compared. The
    // truncated film loses its index because film_with_sound() is made without faststart and so
    // has it at the end, beyond the first 60 percent kept.
    const Case cases[] = {
        {"missing file", [&] { return folder.path() / "no-such-film.mp4"; }, hresult_from_win32(ERROR_FILE_NOT_FOUND), 0, 0},
        {"missing folder", [&] { return folder.path() / "Nowhere" / "film.mp4"; }, hresult_from_win32(ERROR_FILE_NOT_FOUND), 0, 0},
        {"not a film", [&] { return text; }, VFW_E_INVALID_FILE_FORMAT, 0, 0},
        {"zero-length file", [&] { return empty; }, VFW_E_INVALID_FILE_FORMAT, 0, 0},
        {"film without frames", no_streams_film, VFW_E_INVALID_FILE_FORMAT, 0, 0},
        {"truncated film (index at the end)", [] { return cut(film_with_sound(1280, 720), "cut-end-index.mp4", 0.6); },
         VFW_E_INVALID_FILE_FORMAT, 0, 0},
        {"video codec FFmpeg lacks", unknown_video_codec, S_OK, VFW_E_UNSUPPORTED_STREAM, S_OK},
        {"sound codec FFmpeg lacks", unknown_audio_codec, S_OK, S_OK, VFW_E_UNSUPPORTED_STREAM},
        {"film without video", sound_only_film, S_OK, VFW_E_NOT_FOUND, S_OK},
        {"film without sound", [] { return film_without_sound(854, 480); }, S_OK, S_OK, VFW_E_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // build_film() asks for the sound even after the video has failed, so one bad stream can
        // be told from a bad film: an unknown video codec gives VFW_E_UNSUPPORTED_STREAM for the
        // picture and S_OK for the sound.
        FilmGraph f = build_film(c.file());
        EXPECT_EQ(f.opened, c.opened) << std::hex << f.opened;
        // After a failed opening build_film() returns early with video and audio still at E_FAIL;
        // comparing them with the table's zeros would fail.
        if (c.opened != S_OK) {
            EXPECT_EQ(f.source, nullptr);
            continue;
        }
        EXPECT_EQ(f.video, c.video) << std::hex << f.video;
        EXPECT_EQ(f.audio, c.audio) << std::hex << f.audio;
    }
}

// What can be played of a damaged or partial film plays, and the film still comes to its end.
TEST_F(GraphBuild, DamagedFilmsPlayWhatTheyCanAndComplete)
{
    struct Case {
        const char* what;
        std::function<fs::path()> file;
        bool whole;  // else only the last moments are played
    };
    const Case cases[] = {
        {"truncated film (index first)", [] { return cut(faststart_film(), "cut-faststart.mp4", 0.5); }, true},
        {"garbage in the streams", [] { return garbled(faststart_film(), "garbled.mp4"); }, true},
        {"film of one frame", one_frame_film, true},
        {"film without video", sound_only_film, false},
        {"video codec FFmpeg lacks", unknown_video_codec, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drain_messages();
        FilmGraph f = build_film(c.file());
        ASSERT_EQ(f.opened, S_OK);
        ASSERT_TRUE(f.video == S_OK || f.audio == S_OK);
        // place() asserts a native video size, which a film without connected video cannot give.
        if (f.video == S_OK) {
            place(f, media::RECT{0, 0, 1280, 720});
        }
        if (c.whole) {
            run(*f.graph);
        } else {
            // The last 0.3 seconds are enough where only the end matters: with a stop at
            // 10,000,000 playing starts at 7,000,000.
            run_last(*f.graph);
        }
        EXPECT_EQ(next_event(*f.graph), media::EC_COMPLETE);
        // The two start values differ, so a call that writes neither cannot pass the comparison
        // below.
        media::REFERENCE_TIME current = -1, stop = -2;
        EXPECT_EQ(f.graph->GetPositions(&current, &stop), S_OK);
        EXPECT_EQ(current, stop);
        // The event and the message are separate: next_event() took the event, and the message
        // still waits in the queue until it is counted and removed here.
        EXPECT_EQ(count_messages(graph_notify), 1);
    }
}

TEST_F(GraphBuild, RenderFileConnectsWhatItCan)
{
    ScratchFolder folder;
    fs::path text = folder.write("notes.mp3", "not a sound");
    struct Case {
        const char* what;
        std::function<fs::path()> file;
        bool renderer;
        HRESULT expected;
        bool video_shown;
    };
    const Case cases[] = {
        {"mp3", [] { return sine_mp3("sine-1s.mp3", 1); }, false, S_OK, false},
        {"film into a graph with a renderer", [] { return film_with_sound(640, 480); }, true, S_OK, true},
        {"film into a graph without renderer", [] { return film_with_sound(640, 480); }, false, VFW_S_VIDEO_NOT_RENDERED, false},
        {"film whose sound has no decoder", unknown_audio_codec, true, VFW_S_AUDIO_NOT_RENDERED, true},
        {"nothing decodable", unknown_codecs, true, VFW_E_UNSUPPORTED_STREAM, false},
        {"not a sound", [&] { return text; }, false, VFW_E_INVALID_FILE_FORMAT, false},
        {"missing", [&] { return folder.path() / "gone.mp3"; }, false, hresult_from_win32(ERROR_FILE_NOT_FOUND), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto graph = media::CreateFilterGraph();
        // The renderer is made in each case but joins the graph only where the row asks for it, so
        // its native size can be asked afterwards either way.
        auto renderer = media::CreateVideoMixingRenderer();
        ASSERT_EQ(renderer->SetRenderingMode(media::VMR9Mode_Windowless), S_OK);
        if (c.renderer) {
            ASSERT_EQ(graph->AddFilter(renderer, L"Video Mixing Renderer 9"), S_OK);
        }
        EXPECT_EQ(graph->RenderFile(c.file().wstring()), c.expected);
        std::int32_t w = 0, h = 0;
        EXPECT_EQ(renderer->GetNativeVideoSize(&w, &h, nullptr, nullptr) == S_OK, c.video_shown);
        // Success codes are zero or positive, so the VFW_S_ results, where one stream was left
        // out, also take this branch and must play. The failures are negative and leave a graph
        // without positions.
        if (c.expected >= 0) {
            // Whatever was connected plays to its end.
            run_last(*graph);
            EXPECT_EQ(next_event(*graph), media::EC_COMPLETE);
        } else {
            EXPECT_EQ(graph->GetPositions(nullptr, nullptr), E_NOTIMPL);
        }
    }
}

TEST_F(GraphBuild, MisusedCallsFailWithoutSideEffects)
{
    fs::path film = film_with_sound(640, 480);
    auto builder = media::CreateCaptureGraphBuilder();
    auto renderer = media::CreateVideoMixingRenderer();
    std::shared_ptr<media::BaseFilter> none;
    EXPECT_EQ(builder->RenderStream(nullptr, nullptr, renderer.get(), nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(builder->SetFiltergraph(nullptr), E_POINTER);

    FilmGraph f = build_film(film);
    ASSERT_EQ(f.video, S_OK);
    EXPECT_EQ(f.builder->SetFiltergraph(media::CreateFilterGraph()), E_UNEXPECTED);
    // A filter lives in one graph; a stream connects once; a renderer takes one stream.
    EXPECT_EQ(f.graph->AddFilter(f.renderer, L"again"), E_INVALIDARG);
    EXPECT_EQ(f.graph->AddFilter(nullptr, L"null"), E_POINTER);
    // Both of the film's streams were connected by build_film(), so asking again fails, whether a
    // renderer is named or not.
    EXPECT_EQ(f.builder->RenderStream(nullptr, nullptr, f.source.get(), nullptr, f.renderer.get()), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(f.builder->RenderStream(nullptr, &media::MEDIATYPE_Audio, f.source.get(), nullptr, nullptr),
              VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(f.builder->RenderStream(nullptr, &media::MEDIATYPE_Audio, f.source.get(), nullptr, f.renderer.get()),
              VFW_E_CANNOT_CONNECT);
    // The source offers no pin of the capture category, so the search ends in not found rather
    // than cannot connect.
    media::PinCategory capture = media::PinCategory::Capture;
    EXPECT_EQ(f.builder->RenderStream(&capture, nullptr, f.source.get(), nullptr, nullptr), VFW_E_NOT_FOUND);
    EXPECT_EQ(f.builder->RenderStream(nullptr, nullptr, f.source.get(), f.renderer.get(), nullptr), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(f.builder->RenderStream(nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER);

    // Filters of another graph.
    FilmGraph other = build_film(film);
    EXPECT_EQ(f.builder->RenderStream(nullptr, nullptr, other.source.get(), nullptr, nullptr), VFW_E_NOT_IN_GRAPH);
    auto stray = media::CreateVideoMixingRenderer();
    EXPECT_EQ(f.builder->RenderStream(nullptr, nullptr, f.source.get(), nullptr, stray.get()), VFW_E_NOT_IN_GRAPH);
    EXPECT_EQ(f.graph->RenderFile(film.wstring(), L"list"), E_INVALIDARG);

    // A playing graph is not rebuilt.
    run(*f.graph);
    EXPECT_EQ(f.graph->AddFilter(media::CreateVideoMixingRenderer(), L"late"), VFW_E_NOT_STOPPED);
    EXPECT_EQ(f.graph->AddSourceFilter(film.wstring(), L"late", &none), VFW_E_NOT_STOPPED);
    EXPECT_EQ(f.graph->RenderFile(film.wstring()), VFW_E_NOT_STOPPED);
    // The film still comes to its end after all the refused calls, which shows that they left its
    // connections and its playing intact.
    EXPECT_EQ(next_event(*f.graph), media::EC_COMPLETE);
}

TEST_F(GraphBuild, AnEmptyGraphHasNoPositionsNoSoundAndNoEvents)
{
    auto graph = media::CreateFilterGraph();
    media::REFERENCE_TIME current = 0, stop = 0;
    EXPECT_EQ(graph->GetPositions(&current, &stop), E_NOTIMPL);
    media::REFERENCE_TIME zero = 0;
    EXPECT_EQ(graph->SetPositions(&zero, media::AM_SEEKING_AbsolutePositioning, nullptr, media::AM_SEEKING_NoPositioning),
              E_NOTIMPL);
    EXPECT_EQ(graph->put_Volume(-350), E_NOTIMPL);
    EXPECT_EQ(graph->Run(), S_OK);
    media::FilterState state = media::State_Stopped;
    EXPECT_EQ(graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, media::State_Running);
    std::int32_t code = 0;
    std::intptr_t p1 = 0, p2 = 0;
    EXPECT_EQ(graph->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    // The wait of 30 ms runs out with the same E_ABORT as the immediate poll: a running graph with
    // nothing in it announces no end.
    EXPECT_EQ(graph->GetEvent(&code, &p1, &p2, 30), E_ABORT);
    EXPECT_EQ(graph->GetEvent(nullptr, &p1, &p2, 0), E_POINTER);
    EXPECT_EQ(graph->Stop(), S_OK);
}

// Starting the layer twice is a fault of the caller, which the engine reports; after its end it
// starts again. The start opens FFmpeg in the background, which a graph built meanwhile waits for.
TEST_F(GraphBuild, TheLayerStartsOnceUntilItEnds)
{
    EXPECT_EQ(media::CoInitialize(nullptr), S_OK);
    // The second start returns S_FALSE and is not counted: the single CoUninitialize() below ends
    // the layer, since the next CoInitialize() gives S_OK again.
    EXPECT_EQ(media::CoInitialize(nullptr), S_FALSE);
    auto graph = media::CreateFilterGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->RenderFile(sine_mp3("sine-1s.mp3", 1).wstring()), S_OK);
    media::CoUninitialize();
    EXPECT_EQ(media::CoInitialize(nullptr), S_OK);
    media::CoUninitialize();
}

} // namespace
} // namespace media_test
