/*
 * Turns the text of the settings file into a Settings value and back again. Loading reads the
 * whole file into memory and parses it line by line over the defaults, so a bad line costs only
 * its own key. Saving formats the value first and compares it with what is on disk, and touches
 * folders and file only when the two differ. Nothing is kept between calls: an empty path from
 * SettingsPath means there is no place for settings, which loading answers with the defaults and
 * saving refuses.
 */
#include "settings/settings.h"

#include "platform/files/written_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace settings {
namespace {

// The result is a view into the caller's text, so that text must outlive it. Stripping \r makes
// files with Windows line ends parse alike.
std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    // For "  a b " first is 2 and last is 4, so three characters remain: "a b".
    return text.substr(first, last - first + 1);
}

std::optional<bool> parse_switch(std::string_view value)
{
    if (value == "on") {
        return true;
    }
    if (value == "off") {
        return false;
    }
    return std::nullopt;
}

// The whole file, not followed through a link; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path, int& error)
{
    // O_NOFOLLOW concerns only the last part of the path: a link there fails with ELOOP, while
    // links among the parent folders are followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal arrived before any byte was read; the read is simply tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Saved before close, which may overwrite errno.
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        // Appended before the size is checked, so the text never outgrows 1 MiB by more than one
        // buffer; exactly 1 MiB is still accepted.
        text.append(buffer, static_cast<std::size_t>(got));
        // A settings file is a few lines: anything this large is not one.
        if (text.size() > 1 << 20) {
            error = EFBIG;
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

// Makes each missing folder of `folder`, private to the player; a folder that is a link is
// refused.
bool make_folder(const std::string& folder, std::string& error)
{
    // Starting at 1 skips the root's slash. "/home/a/.config" gives "/home", "/home/a", then the
    // whole path once find returns npos, where the loop breaks before npos + 1 could wrap to 0.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        // EEXIST says only that the name is taken, perhaps by a plain file. Folders already there
        // keep their permissions.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // lstat looks at the link itself, so a last folder that is a link fails S_ISDIR, as does a
    // plain file that mkdir reported as EEXIST.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    return true;
}

} // namespace

std::optional<int> ParseTextSize(std::string_view value)
{
    // The second trim lets "150 %" through as "150". The comparison is by text, so "0150" or
    // "+150" gives nullopt.
    if (value.ends_with('%')) {
        value = trim(value.substr(0, value.size() - 1));
    }
    for (int size : {100, 150, 200}) {
        if (value == std::to_string(size)) {
            return size;
        }
    }
    return std::nullopt;
}

std::optional<SubtitleBox> ParseSubtitleBox(std::string_view value)
{
    if (value == "none") {
        return SubtitleBox::none;
    }
    if (value == "translucent") {
        return SubtitleBox::translucent;
    }
    if (value == "opaque") {
        return SubtitleBox::opaque;
    }
    return std::nullopt;
}

std::string_view SubtitleBoxName(SubtitleBox box)
{
    // These names must stay the ones ParseSubtitleBox accepts, or a saved file would not read
    // back.
    return box == SubtitleBox::opaque ? "opaque" : box == SubtitleBox::translucent ? "translucent" : "none";
}

std::optional<FullScreenMode> ParseFullScreenMode(std::string_view value)
{
    if (value == "story") {
        return FullScreenMode::story;
    }
    if (value == "desktop") {
        return FullScreenMode::desktop;
    }
    return std::nullopt;
}

Settings ParseSettings(std::string_view text, std::vector<std::string>& warnings)
{
    // A key given twice takes its last good value; a later bad one leaves the earlier in place.
    Settings settings;
    int number = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so warnings carry the line number an editor shows.
        ++number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 and a last line with no newline would be
        // parsed forever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The comment is cut before the line is split: "text_size = 150 # big" becomes "text_size
        // = 150". No value can therefore contain a #.
        const auto hash = line.find('#');
        line = trim(line.substr(0, hash));
        if (line.empty()) {
            continue;
        }
        const std::string where = "line " + std::to_string(number) + ": ";
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            warnings.push_back(where + "\"" + std::string(line) + "\" is not key = value, ignored");
            continue;
        }
        const std::string_view key = trim(line.substr(0, equals));
        // Only the first = splits, so later ones belong to the value. An empty value is no error
        // here; the key's own parser turns it down.
        const std::string_view value = trim(line.substr(equals + 1));
        auto bad_value = [&](const char* takes) {
            warnings.push_back(where + std::string(key) + " takes " + takes + ", not \"" + std::string(value) + "\"; ignored");
        };
        if (key == "text_size") {
            if (const auto size = ParseTextSize(value)) {
                settings.text_size = *size;
            } else {
                bad_value("100, 150 or 200");
            }
        } else if (key == "subtitle_box") {
            if (const auto box = ParseSubtitleBox(value)) {
                settings.subtitle_box = *box;
            } else {
                bad_value("none, translucent or opaque");
            }
        } else if (key == "full_screen_mode") {
            if (const auto mode = ParseFullScreenMode(value)) {
                settings.full_screen_mode = *mode;
            } else {
                bad_value("story or desktop");
            }
        } else if (key == "self_voicing") {
            if (const auto on = parse_switch(value)) {
                settings.self_voicing = *on;
            } else {
                bad_value("on or off");
            }
        } else {
            warnings.push_back(where + "unknown setting \"" + std::string(key) + "\", ignored");
        }
    }
    return settings;
}

// SaveSettings compares this text byte for byte with the file, so changing even a comment here
// makes the next save rewrite it.
std::string FormatSettings(const Settings& settings)
{
    std::string text = "# Quillmarden's settings, one \"key = value\" a line; # starts a comment.\n";
    text += "# The size of subtitles, answers, labels and captions, in per cent: 100, 150 or 200.\n";
    text += "text_size = " + std::to_string(settings.text_size) + "\n";
    text += "# A box behind subtitles, labels and captions: none, translucent or opaque.\n";
    text += "subtitle_box = " + std::string(SubtitleBoxName(settings.subtitle_box)) + "\n";
    text += "# Full screen: story (the display switched to 1280 x 720) or desktop (the picture\n";
    text += "# scaled to the desktop at its own resolution, no mode change).\n";
    text += std::string("full_screen_mode = ") + (settings.full_screen_mode == FullScreenMode::desktop ? "desktop" : "story") + "\n";
    text += "# Read aloud through the desktop's speech service: on or off.\n";
    text += std::string("self_voicing = ") + (settings.self_voicing ? "on" : "off") + "\n";
    return text;
}

std::string SettingsPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            return {};
        }
        folder = std::string(home) + "/.config";
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder + "/quillmarden/settings.conf";
}

Settings LoadSettings(const std::string& path)
{
    if (path.empty()) {
        return Settings{};
    }
    int error = 0;
    const std::optional<std::string> text = read_file(path, error);
    if (!text) {
        // No file or no folder yet is the normal state before a first save and stays silent; other
        // errors, such as a link or an oversized file, are told.
        if (error != ENOENT && error != ENOTDIR) {
            std::cerr << "quillmarden: " << path << ": cannot be read (" << std::strerror(error) << "); default settings\n";
        }
        return Settings{};
    }
    std::vector<std::string> warnings;
    const Settings settings = ParseSettings(*text, warnings);
    for (const std::string& warning : warnings) {
        std::cerr << "quillmarden: " << path << ": " << warning << "\n";
    }
    return settings;
}

Settings ReadSettings(const std::string& path)
{
    int error = 0;
    const std::optional<std::string> text = read_file(path, error);
    std::vector<std::string> warnings;
    return text ? ParseSettings(*text, warnings) : Settings{};
}

bool SaveSettings(const std::string& path, const Settings& settings, std::string& error)
{
    const auto slash = path.rfind('/');
    // A slash at 0 would leave make_folder an empty folder name.
    if (path.empty() || slash == std::string::npos || slash == 0) {
        error = "no folder for the settings";
        return false;
    }
    const std::string text = FormatSettings(settings);
    int ignored = 0;
    // A file that could not be read gives nullopt, which equals no text, so the save goes on.
    if (read_file(path, ignored) == text) {
        return true;
    }
    if (!make_folder(path.substr(0, slash), error)) {
        return false;
    }
    const files::WriteOutcome outcome = files::replace_file(path, text);
    if (!outcome.ok()) {
        error = path + " " + files::refusal_text(outcome);
        return false;
    }
    return true;
}

} // namespace settings
