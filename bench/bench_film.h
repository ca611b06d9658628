// The film the benchmarks play: $QM_BENCH_FILM, or a 10 s 1280 x 720 25 fps H.264 film with
// sound made once in the working folder by the ffmpeg command.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::filesystem::path& bench_film()
{
    static const std::filesystem::path path = [] {
        if (const char* given = std::getenv("QM_BENCH_FILM")) {
            return std::filesystem::path(given);
        }
        std::filesystem::path made = std::filesystem::absolute("bench-film-1280x720-10s.mp4");
        if (!std::filesystem::exists(made)) {
            std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10"
                                  " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -c:v libx264"
                                  " -preset veryfast -pix_fmt yuv420p -c:a aac -shortest '" +
                                  made.string() + "'";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "could not make %s\n", made.c_str());
                std::exit(1);
            }
        }
        return made;
    }();
    return path;
}
