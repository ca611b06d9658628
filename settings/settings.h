// What the player chooses for the whole program, kept between runs in
// $XDG_CONFIG_HOME/quillmarden/settings.conf: a small text file of `key = value` lines.
// The engine owns the one Settings of a run and hands it down to what draws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

enum class SubtitleBox { none, translucent, opaque };
// Full screen as the story expects it (the display switched to the engine's 1280 x 720), or
// filling the desktop at its own resolution with the picture scaled and no mode change.
enum class FullScreenMode { story, desktop };

struct Settings {
    int text_size = 100; // per cent: 100, 150 or 200
    SubtitleBox subtitle_box = SubtitleBox::none;
    // The menu, answers, labels and captions read aloud through the desktop's speech service.
    bool self_voicing = false;
    FullScreenMode full_screen_mode = FullScreenMode::story;

    bool operator==(const Settings&) const = default;
};

// The values each setting takes, as written in the file and on the command line.
std::optional<int> ParseTextSize(std::string_view value);
std::optional<SubtitleBox> ParseSubtitleBox(std::string_view value);
std::string_view SubtitleBoxName(SubtitleBox box);
std::optional<FullScreenMode> ParseFullScreenMode(std::string_view value);

// Settings from the file's text: each good line sets its key, each unknown key or bad value is
// left out and gives one line in `warnings` ("line 3: ..."); nothing is fatal.
Settings ParseSettings(std::string_view text, std::vector<std::string>& warnings);
// The file's text for `settings`, with comments that say what each key takes.
std::string FormatSettings(const Settings& settings);

// $XDG_CONFIG_HOME/quillmarden/settings.conf ($HOME/.config when XDG_CONFIG_HOME is unset,
// empty or relative); empty when neither is known.
std::string SettingsPath();

// The file's settings; a missing file gives the defaults. Problems are printed on stderr, one
// line each, prefixed with the file's name.
Settings LoadSettings(const std::string& path);
// The same without a word: for a file whose problems were told when it was loaded.
Settings ReadSettings(const std::string& path);
// Writes `settings` to `path` through a new temporary in the same folder (made with O_EXCL)
// renamed over it (files::replace_file), so a reader sees the old file or the new one; a link
// at `path` is refused, never followed. Makes the missing folders, private to the player.
// Writes nothing when the file already holds these settings. False with `error` when it could
// not.
bool SaveSettings(const std::string& path, const Settings& settings, std::string& error);

} // namespace settings
