// The base of every scene of a story: its own copy of the script positioned inside its SCENE
// element, the film graph with its renderer and overlay mixer, a second graph for short sounds,
// the overlay bitmap on which text is drawn, and the font, pen and brushes for that text.
// Set-up runs in six stages; a flag per stage says what exists, and destruction releases
// exactly that.
#pragma once

#include "platform/gfx/gdiplus.h"
#include "platform/media/capture_graph_builder.h"
#include "platform/media/filter_graph.h"
#include "platform/media/video_mixing_renderer.h"
#include "platform/results.h"
#include "platform/xml/markup.h"
#include "scenes/key_focus.h"
#include "scenes/scene_window.h"
#include "settings/settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class STATE_HOLDER;

// The engine's window messages; wParam and lParam are 0.
constexpr std::uint32_t GRAPH_NOTIFY = 0x8000 + 1;
constexpr std::uint32_t SCENE_FINISHED = 0x8000 + 2;
constexpr std::uint32_t SCENE_CREATED = 0x8000 + 3;
// Files of the story changed on disk; posted by a watcher thread.
constexpr std::uint32_t STORY_CHANGED = 0x8000 + 4;
// The background music's graph has events waiting (its end); posted by the music graph.
constexpr std::uint32_t MUSIC_NOTIFY = 0x8000 + 5;
// The game's voice began or stopped speaking; posted by the speech library's thread.
constexpr std::uint32_t VOICE_CHANGED = 0x8000 + 6;

// The colours every drawing uses.
namespace colours {
inline constexpr gfx::Color black{255, 0, 0, 0};
inline constexpr gfx::Color dark_grey{255, 32, 32, 32};
inline constexpr gfx::Color white{255, 255, 255, 255};
inline constexpr gfx::Color light_grey{255, 159, 159, 159};
// The box behind subtitles and captions: as black as the overlay can show, whose own black is
// see-through; not grey, so no edge of a text over the overlay's black comes out as it.
inline constexpr gfx::Color box_black{255, 0, 0, 1};
// The translucent box: the video mixer dims the film where the overlay has this colour.
inline constexpr gfx::Color box_shade{255, 0, 0, 2};
// How much of the film's light shows through the translucent box.
inline constexpr float box_shade_kept = 0.45f;
} // namespace colours

// Where a player may press to choose an answer or an object now offered: the answer's text or
// the object's name, and a window point that the scene's own hit test gives to it.
struct ChoiceSpot {
    std::wstring label;
    int x = 0;
    int y = 0;
};

class SCENE {
public:
    // A placeholder scene: no film, no media; every operation returns last_result.
    SCENE();
    // A scene of the script's SCENE element, played in `window`; the document's cursor stands on its TYPE.
    SCENE(const CMarkup& scene_script, STATE_HOLDER* states, const SceneWindow& window);
    virtual ~SCENE();

    // Scenes are never copied.
    SCENE(const SCENE&) = delete;
    SCENE& operator=(const SCENE&) = delete;

    virtual std::int32_t Play();
    virtual std::int32_t Pause();
    virtual std::int32_t Display();
    virtual std::int32_t HandleGraphEvent();
    virtual std::int32_t LeftButtonDown(int x, int y);
    virtual std::int32_t RightButtonDown(int x, int y);
    virtual std::int32_t MouseMove(int x, int y);
    virtual std::int32_t Poll();
    // A key of the keyboard or the gamepad; the scene kinds that answer the pointer answer it
    // through the same steps as the pointer's. Nothing by default.
    virtual std::int32_t KeyDown(FocusKey key);
    // Every answer or object that a press can choose now, in the script's order; none for a film.
    virtual std::vector<ChoiceSpot> ChoiceSpots();

    // Scene volume from a setting 0..100: (setting - 100) x 20 hundredths of a decibel.
    bool SetVolume(int setting);
    // Hands the overlay's current content to the video mixer; with `changed`, only that part
    // of it differs from the last hand-over.
    bool PushOverlay(const gfx::Rect* changed = nullptr);
    // Rewinds and runs the film again once it has reached its end; the looping scenes' tick.
    HRESULT RewindAtEnd();

    bool IsReady() const { return ready; }
    const media::RECT& FilmRect() const { return film_rect; }

protected:
    void PostFinished();
    void PostCreated();
    // A looping scene's film, before it first runs: while RewindAtEnd watches it, the film goes
    // on from its start by itself, with no stall for a rewind.
    void LoopWhileWatched();
    bool HasFinished() const { return finish_posted; }
    // Decides the TEST group of the element this scene's script has just entered.
    bool EvaluateTests();
    // A pointer position in window client pixels as a point of the overlay.
    gfx::PointF OverlayPoint(int x, int y) const;
    // Where text laid out for the overlay gets glyph outlines, in overlay coordinates: the
    // overlay and a border of its own size around it.
    gfx::RectF OverlayArea() const;
    // Plays a sound file on the sound graph from its start at the scene's volume; the sound
    // graph keeps every file played. Skipped when the scene has no sound graph.
    void PlaySound(const std::string& file_name);
    // Reads `text` aloud in place of what was being read, when self-voicing is on.
    void Speak(const std::wstring& text);

    // Lays out a text in text_path at (x, y): the text-as-path pattern's first step.
    void LayOutText(const std::wstring& text, int style, float x, float y);
    // Measures the laid-out text into text_bounds, widened by the outline pen.
    void MeasureText();
    // Outlines and fills the laid-out text on the overlay, then empties the path.
    void DrawText(const gfx::Brush* filler);
    // The em size the player's text size asks for: base_em_size at 100 %.
    float ChosenEmSize() const;
    // Lays out and measures a text at (0, 0) at the chosen size, made smaller (never below the
    // 100 % size) until its bold outline fits `room` wide; text_em holds the size. Measured in
    // the regular style at 100 %, in bold (as drawn) at a larger size.
    void LayOutFitting(const std::wstring& text, float room);
    // With a box chosen, fills a padded box behind the laid-out text and returns it, clipped to
    // the overlay; else an empty rectangle.
    gfx::Rect DrawTextBox();

    static constexpr float base_em_size = 24.0f;

    // The engine's settings as they are now (the defaults when it gave none): a change made in
    // the settings panel reaches the next text drawn without a new scene.
    const settings::Settings& player_settings() const;

    SceneWindow scene_window;
    // The em size LayOutText lays out at.
    float text_em = base_em_size;
    STATE_HOLDER* game_states = nullptr;
    CMarkup script;
    std::wstring source;
    HRESULT last_result = E_FAIL;
    Status last_status = Ok;
    std::string failure_text;

    bool graph_built = false;
    bool sound_graph_built = false;
    bool film_rendered = false;
    bool film_placed = false;
    bool overlay_built = false;
    bool text_tools_built = false;
    bool ready = false;

    media::RECT film_rect;
    std::int32_t film_width = 0;
    std::int32_t film_height = 0;
    std::int32_t volume = 0;
    media::REFERENCE_TIME position = 0;
    media::REFERENCE_TIME stop_position = 0;

    // The film graph: one reference per object, whichever of its roles a call uses.
    std::shared_ptr<media::FilterGraph> graph;
    std::shared_ptr<media::VideoMixingRenderer> renderer;
    std::shared_ptr<media::CaptureGraphBuilder> capture_builder;
    // The sound graph.
    std::shared_ptr<media::FilterGraph> sound_graph;

    std::unique_ptr<gfx::Graphics> overlay_graphics;
    std::unique_ptr<gfx::Bitmap> overlay_bitmap;
    gfx::DeviceContext* overlay_dc = nullptr;
    gfx::WindowsBitmap* overlay_converted = nullptr;  // selected in overlay_dc
    gfx::WindowsBitmap* overlay_stock = nullptr;      // overlay_dc's own, put back on release
    media::VMR9AlphaBitmap overlay_params;

    std::unique_ptr<gfx::FontFamily> font_family;
    std::unique_ptr<gfx::Pen> fext_outline;
    std::unique_ptr<gfx::SolidBrush> fext_filler;
    std::unique_ptr<gfx::SolidBrush> dark_filler;
    gfx::StringFormat text_format{0, gfx::LANG_NEUTRAL};
    gfx::GraphicsPath text_path{gfx::FillModeAlternate};
    gfx::Rect text_bounds{0, 0, 0, 0};

private:
    bool finish_posted = false;

    // The set-up stages, in the order the constructor runs them.
    bool BuildGraph();
    bool AddRenderer();
    bool BuildSoundGraph();
    bool RenderSource();
    bool PlaceFilm();
    bool BuildOverlay();
    bool BuildTextTools();

    void ReleaseTextTools();
    void ReleaseOverlay();
    void ReleaseSoundGraph();
    void ReleaseGraph();
    // Releases the film graph's references, the renderer's before the graph's.
    void DropGraphReferences();
};
