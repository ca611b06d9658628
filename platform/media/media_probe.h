// A quick look into a film or sound file without playing it: its headers are read and the
// first frame of each stream is decoded, so a file that would fail when played is found early.
#pragma once

#include <cstdint>
#include <string>

namespace media {

struct ProbeReport {
    bool opened = false;       // the file exists and its container is understood
    bool has_video = false;
    bool has_audio = false;
    bool video_decodes = false; // a decoder exists and gave the first frame
    bool audio_decodes = false;
    std::int64_t duration = 0;  // 100 ns units; 0 when unknown
    int width = 0;              // of the video stream
    int height = 0;
    std::string problem;        // why it could not be opened or decoded, in FFmpeg's words
};

// `path` is a Windows-style name, resolved as the players resolve it. Safe to call from
// several threads at once.
ProbeReport ProbeMediaFile(const std::string& path);

} // namespace media
