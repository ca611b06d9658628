/*
 * Makes a complete starter story on disk from an argument list: texts held as constants, drawn
 * menu pictures and generated films. RunNewStory reads the options first, so a usage error leaves
 * the disk untouched, then works in a fixed order: folders, the three XML files, menu pictures,
 * films, optional music. Each step needs the folders made by the first, and each helper writes its
 * own problem to the error stream and returns false, which ends the run with status 1. The script
 * text, the scene table and the film names are tied together by the scene names alone.
 */
#include "authoring/new_story.h"

#include "platform/files/written_files.h"
#include "platform/gfx/menu_art.h"
#include "platform/media/film_writer.h"

#include <filesystem>
#include <ostream>
#include <system_error>

namespace authoring {
namespace {

namespace fs = std::filesystem;

// The films' length: every subtitle of the script below ends before it.
constexpr int seconds = 4;
// With the length above this gives 4 * 25 = 100 frames for each film.
constexpr int frames_per_second = 25;

// The name becomes both the film's file name and the title drawn in it; the type is only wording
// for the card. Neither is written into the script, so a scene added to the table needs its own
// entry in the script text.
struct Scene {
    const char* name;
    const char* type;
};

// One scene of each kind, in the order a first play meets them.
constexpr Scene scenes[] = {
    {"opening", "video"}, {"choice", "dialogue"}, {"place", "interactive"}, {"bright", "finish"}, {"quiet", "finish"},
};

const char* const script = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- A new story: one scene of each kind. Replace each film in films\ by your own (any length
     and size the decoders read; keep a sound track), then rename and add scenes. Times count
     100 ns units: 10000000 is one second. `quillmarden check` tells what is amiss. -->
<GAME>
  <CHAPTER no="1">
    <SCENE name="opening">
      <TYPE>video</TYPE>
      <SOURCE>films\opening.mp4</SOURCE>
      <SUBTITLES>
        <SUBTITLE start="5000000" end="30000000">A film plays with its subtitles, then the story goes on.</SUBTITLE>
      </SUBTITLES>
      <NEXT>
        <DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>choice</NEXTSCENE></DEFAULT>
      </NEXT>
    </SCENE>
    <SCENE name="choice">
      <TYPE>dialogue</TYPE>
      <SOURCE>films\choice.mp4</SOURCE>
      <OPTIONS>
        <OPTION text="Be bold">
          <STATECHANGE value="1">courage</STATECHANGE>
        </OPTION>
        <OPTION text="Be careful">
          <STATECHANGE value="0" replace="1">courage</STATECHANGE>
        </OPTION>
      </OPTIONS>
      <NEXT>
        <DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>place</NEXTSCENE></DEFAULT>
      </NEXT>
    </SCENE>
    <SCENE name="place">
      <TYPE>interactive</TYPE>
      <SOURCE>films\place.mp4</SOURCE>
      <OBJECTS>
        <OBJECT name="Lamp" caption="Clicking an object shows its caption." sound_source="!sound_path!"
                caption_sound="!caption_sound_path!" v_count="4" finish_scene="0">
          <VERTEX x="160" y="420"/>
          <VERTEX x="400" y="420"/>
          <VERTEX x="400" y="620"/>
          <VERTEX x="160" y="620"/>
          <STATECHANGE value="1">courage</STATECHANGE>
        </OBJECT>
        <OBJECT name="Door" caption="This object ends the scene." sound_source="!sound_path!"
                caption_sound="!caption_sound_path!" v_count="4" finish_scene="1">
          <VERTEX x="880" y="420"/>
          <VERTEX x="1120" y="420"/>
          <VERTEX x="1120" y="620"/>
          <VERTEX x="880" y="620"/>
        </OBJECT>
      </OBJECTS>
      <NEXT>
        <CASE>
          <TEST op="&gt;=" val="1">courage</TEST>
          <NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>bright</NEXTSCENE>
        </CASE>
        <DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>quiet</NEXTSCENE></DEFAULT>
      </NEXT>
    </SCENE>
    <SCENE name="bright">
      <TYPE>finish</TYPE>
      <SOURCE>films\bright.mp4</SOURCE>
      <SUBTITLES>
        <SUBTITLE start="5000000" end="30000000">One ending: courage was 1 or more.</SUBTITLE>
      </SUBTITLES>
    </SCENE>
    <SCENE name="quiet">
      <TYPE>finish</TYPE>
      <SOURCE>films\quiet.mp4</SOURCE>
      <SUBTITLES>
        <SUBTITLE start="5000000" end="30000000">The other ending: courage stayed 0.</SUBTITLE>
      </SUBTITLES>
    </SCENE>
  </CHAPTER>
</GAME>
)";

// CHAPTER and SCENE have to name a scene of the script above, and courage is listed here so that
// it has the value 0 before the first answer changes it. Renaming the state or the opening scene
// means changing both texts.
const char* const newgame = R"(<?xml version="1.0"?>
<SAVE>
<GAMESAVED>yes</GAMESAVED>
<CHAPTER>1</CHAPTER>
<SCENE>opening</SCENE>
<STATE><NAME>courage</NAME><VALUE>0</VALUE></STATE>
</SAVE>
)";

// The save the menu's Continue reads until a game is saved: the story's start.
const char* const savegame = newgame;

// The folder has no default: RunNewStory refuses to go on until an argument has supplied one. The
// title goes only to the menu pictures and the closing message, not into the script.
struct Options {
    std::string folder;
    std::string title = "A New Story";
    bool music = false;
};

// Reports a refused write itself, so the caller only has to stop on false.
bool write_text(const fs::path& path, const char* text, std::ostream& err)
{
    const files::WriteOutcome outcome = files::replace_file(path.string(), text);
    if (!outcome.ok()) {
        err << "quillmarden: " << path.string() << " " << files::refusal_text(outcome) << "\n";
    }
    return outcome.ok();
}

// The folder must be new or empty: a story is never written over another.
bool make_folder(const fs::path& folder, std::ostream& err)
{
    // symlink_status does not follow links, so a symbolic link counts as existing but not as a
    // folder, and is refused even when it points to an empty folder.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            err << "quillmarden: " << folder.string() << " exists and is not a folder\n";
            return false;
        }
        // A folder that cannot be listed yields the end iterator, just as an empty one does; the
        // test of the error code keeps it from passing as empty.
        if (fs::directory_iterator(folder, error) != fs::directory_iterator() || error) {
            err << "quillmarden: " << folder.string() << " is not empty; a new story goes into a new or empty folder\n";
            return false;
        }
    }
    // create_directories makes the missing parents too, so the story folder itself comes into
    // being here. Its return value is false for a folder that already exists, hence the test of
    // the error code instead.
    for (const char* inside : {"films", "pictures/menu"}) {
        if (fs::create_directories(folder / inside, error); error) {
            err << "quillmarden: cannot make " << (folder / inside).string() << " (" << error.message() << ")\n";
            return false;
        }
    }
    return true;
}

// Builds one placeholder film from a frame callback that draws the scene's name and kind.
bool make_film(const fs::path& folder, const Scene& scene, std::ostream& err)
{
    const std::string title = scene.name;
    // Of the kinds in the table only "interactive" starts with a vowel, so the first letter
    // settles the article: "an interactive scene", but "a video scene".
    const std::string subtitle = std::string(scene.type[0] == 'i' ? "an " : "a ") + scene.type + " scene: replace films/" + scene.name + ".mp4";
    media::FilmRecipe recipe;
    recipe.frames_per_second = frames_per_second;
    recipe.frame_count = seconds * frames_per_second;
    // The callback holds references to the locals above, including the recipe it belongs to, so it
    // is valid only until this function returns; WriteFilm is called before that. The last
    // argument is the part of the film gone by: frame 25 of 100 gives 0.25, and it stays below 1.
    recipe.frame = [&](int index) {
        // The colours drift, so a paused or frozen film shows itself.
        return gfx::DrawTitleCard(title, subtitle, recipe.width, recipe.height,
                                  static_cast<double>(index) / recipe.frame_count);
    };
    std::string error;
    const fs::path path = folder / "films" / (title + ".mp4");
    if (!media::WriteFilm(path.string(), recipe, error)) {
        err << "quillmarden: cannot make " << path.string() << ": " << error << "\n";
        return false;
    }
    return true;
}

// Writes the music outside the story folder. The path is made absolute before its parent is taken,
// because a bare relative name such as "story" has an empty parent; from /work/story the result is
// /work/Audio/background.mp3.
bool make_music(const fs::path& folder, std::ostream& err)
{
    // Where the engine looks for it: beside the story folder, shared by the stories there.
    const fs::path audio = fs::absolute(folder).parent_path() / "Audio";
    const fs::path path = audio / "background.mp3";
    std::error_code error;
    // Other stories may share this file, so one that exists is kept and counts as success, and the
    // command goes on. A symbolic link in its place counts as existing too, even a broken one.
    if (fs::exists(fs::symlink_status(path, error))) {
        err << "quillmarden: " << path.string() << " is already there; it is left as it is\n";
        return true;
    }
    if (fs::create_directories(audio, error); error) {
        err << "quillmarden: cannot make " << audio.string() << " (" << error.message() << ")\n";
        return false;
    }
    // One frame a second and 8 frames make 8 seconds. No frame callback is set, unlike in
    // make_film.
    media::FilmRecipe recipe;
    recipe.frames_per_second = 1;
    recipe.frame_count = 8;
    std::string why;
    if (!media::WriteFilm(path.string(), recipe, why)) {
        err << "quillmarden: cannot make " << path.string() << ": " << why << "\n";
        return false;
    }
    return true;
}

} // namespace

// Arguments are taken from left to right, with options allowed before or after the folder.
int RunNewStory(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    Options options;
    bool have_folder = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The argument after --title is taken as it stands, even if it begins with a dash. When
        // --title comes last this test fails and the dash branch below catches it, which is why
        // that branch has a message of its own for it.
        if (argument == "--title" && i + 1 < arguments.size()) {
            options.title = arguments[++i];
        } else if (argument == "--music") {
            options.music = true;
        } else if (!argument.empty() && argument[0] == '-') {
            err << "quillmarden: " << (argument == "--title" ? "--title needs a title" : "unknown option " + argument)
                << "\nUsage: quillmarden new DIR [--title TITLE] [--music]\n";
            return 2;
        } else if (!have_folder) {
            options.folder = argument;
            have_folder = true;
        } else {
            err << "quillmarden: one folder only, not also \"" << argument << "\"\n";
            return 2;
        }
    }
    if (!have_folder) {
        err << "quillmarden: new needs a folder\nUsage: quillmarden new DIR [--title TITLE] [--music]\n";
        return 2;
    }
    const fs::path folder = options.folder;
    // The || chain stops at the first failure, so the folders exist before the files are written.
    // Nothing is rolled back: after a later failure the folder keeps what was made, and a second
    // try there is refused as not empty until it is cleared.
    if (!make_folder(folder, err) || !write_text(folder / "script.xml", script, err) ||
        !write_text(folder / "newgame.xml", newgame, err) || !write_text(folder / "savegame.xml", savegame, err)) {
        return 1;
    }
    std::string error;
    if (!gfx::DrawMenuPictures((folder / "pictures" / "menu").string(), options.title, "a Quillmarden story", error)) {
        err << "quillmarden: cannot make the menu's pictures: " << error << "\n";
        return 1;
    }
    // The first film that fails ends the command, leaving the films before it in place.
    for (const Scene& scene : scenes) {
        if (!make_film(folder, scene, err)) {
            return 1;
        }
    }
    if (options.music && !make_music(folder, err)) {
        return 1;
    }
    // The folder is shown as the user typed it, so the suggested commands work from the same
    // working folder.
    const std::string shown = folder.string();
    out << "Made the story \"" << options.title << "\" in " << shown << ":\n"
        << "  script.xml        5 scenes in chapter 1: opening (video), choice (dialogue), place (interactive),\n"
        << "                    bright and quiet (finish), chosen by the state courage\n"
        << "  newgame.xml       the start and the state; savegame.xml the same, for Continue\n"
        << "  pictures/menu/    the menu's background and buttons\n"
        << "  films/            a placeholder film for each scene, showing its name: replace them\n";
    if (options.music) {
        out << "  ../Audio/background.mp3  silent music: replace it\n";
    }
    out << "Next: quillmarden check " << shown << "   then   quillmarden " << shown << "\n";
    return 0;
}

} // namespace authoring
