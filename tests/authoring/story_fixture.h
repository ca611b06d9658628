// Story folders for the author tools' suites: the three documents as given, the menu pictures,
// and the music beside the story, all made at test time.
#pragma once

#include "../menu/bmp_file.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>

namespace authoring_test {

// A case's name in words as a test name: every character but letters and digits becomes '_'.
inline std::string case_name(std::string words)
{
    for (char& ch : words) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return words;
}

inline const char* const default_newgame = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                                           "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE></SAVE>";

inline std::string music()
{
    return testing_support::make_media("authoring-music-1s.mp3", "-f lavfi -i sine=frequency=330:sample_rate=44100:duration=1 -c:a libmp3lame")
        .string();
}

// A folder holding "story/" (the documents, menu pictures) and "Audio/background.mp3".
class StoryFolder {
public:
    StoryFolder(const std::string& script, const std::string& newgame = default_newgame, bool with_menu = true,
                bool with_music = true)
    {
        root_.write("story/script.xml", script);
        root_.write("story/newgame.xml", newgame);
        root_.write("story/savegame.xml", "<SAVE><GAMESAVED>no</GAMESAVED><CHAPTER>x</CHAPTER><SCENE>x</SCENE></SAVE>");
        if (with_menu) {
            root_.write("story/pictures/menu/background.jpg", testing_support::read_file(background()));
            for (const char* item : {"new", "continue", "exit", "fullscreen"}) {
                for (const char* kind : {"_b", "_h", std::string(item) == "fullscreen" ? "_s" : "_a"}) {
                    root_.write(std::string("story/pictures/menu/") + item + kind + ".bmp", menu_test::solid_bmp(40, 20, 200, 100, 50));
                }
            }
            for (const char* kind : {"_b", "_h"}) {
                root_.write(std::string("story/pictures/menu/volume") + kind + ".bmp", menu_test::solid_bmp(40, 20, 9, 9, 9));
            }
            // The slider's knob.
            root_.write("story/pictures/menu/volume_s.bmp", menu_test::solid_bmp(8, 8, 9, 9, 9));
        }
        if (with_music) {
            root_.write("Audio/background.mp3", testing_support::read_file(music()));
        }
    }

    std::filesystem::path story() const { return root_.path() / "story"; }
    std::filesystem::path root() const { return root_.path(); }
    void Write(const std::string& relative, const std::string& bytes) const { root_.write("story/" + relative, bytes); }

private:
    static std::filesystem::path background()
    {
        return testing_support::make_media("authoring-menu-background.jpg", "-f lavfi -i color=c=0x203040:size=1280x720 -frames:v 1");
    }

    testing_support::ScratchFolder root_;
};

// Works inside a folder for its lifetime, as the program does when it plays a story.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// The 1-based line of the first line of `text` that holds `marker`; 0 when none does.
inline int line_of(const std::string& text, const std::string& marker)
{
    const auto at = text.find(marker);
    if (at == std::string::npos) {
        return 0;
    }
    int line = 1;
    for (std::size_t i = 0; i < at; ++i) {
        line += text[i] == '\n' ? 1 : 0;
    }
    return line;
}

} // namespace authoring_test
