// Writing a short film through the FFmpeg libraries the program opens: MPEG-4 Part 2 pictures
// and a silent AAC sound track in an .mp4 file, so that a new story's placeholder films need no
// ffmpeg command; or silent music as an .mp3.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace media {

struct FilmRecipe {
    int width = 1280;
    int height = 720;
    int frames_per_second = 25;
    int frame_count = 75;
    // Frame `index`: width * height pixels of 4 bytes each, B, G, R, A in memory order.
    // Empty for a sound alone (an .mp3 of frame_count / frames_per_second seconds of silence).
    std::function<std::vector<std::uint8_t>(int index)> frame;
};

// Encodes the film and replaces `path` (a local name) with it whole. False with `error` set,
// in FFmpeg's words, when an encoder is missing or a step fails; the file is then not written.
bool WriteFilm(const std::string& path, const FilmRecipe& recipe, std::string& error);

} // namespace media
