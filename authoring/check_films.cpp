// Each film against what its scene puts on it, once the probe knows the film: whether it plays,
// the subtitles against its length and each other, its size against the size it is shown at,
// and the clickable objects' outlines against its frame.
#include "authoring/checker.h"

#include "diagnostics/shown_text.h"
#include "scenes/film_steps.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>

namespace authoring::checking {
namespace {

std::string milliseconds_text(std::int64_t time)
{
    std::ostringstream out;
    out << static_cast<double>(time) / (media_second / 1000);
    return out.str();
}

// The film's size on the overlay, as the scene places it in the 1280 x 720 window.
void overlay_size(int width, int height, int& overlay_width, int& overlay_height)
{
    const double ratio = static_cast<double>(height) / width;
    if (ratio < 0.5625) {
        overlay_width = 1280;
        overlay_height = static_cast<int>(height * (1280.0 / width));
    } else {
        overlay_height = 720;
        overlay_width = static_cast<int>(width * (720.0 / height));
    }
}

// The first two edges of a polygon that cross each other (corners numbered from 1, edge k from
// corner k to the next), or none. Under the even-odd rule the parts such a crossing encloses
// twice do not answer the pointer.
std::optional<std::pair<std::size_t, std::size_t>> first_crossing(const std::vector<VERTEX_POINT>& corners)
{
    const std::size_t n = corners.size();
    // Beyond this many corners the pairs cost more than the check is worth.
    constexpr std::size_t most_corners = 2000;
    if (n < 4 || n > most_corners) {
        return std::nullopt;
    }
    const auto turn = [](const VERTEX_POINT& a, const VERTEX_POINT& b, const VERTEX_POINT& c) {
        const long double cross = static_cast<long double>(b.x - static_cast<long double>(a.x)) * (c.y - static_cast<long double>(a.y)) -
                                  static_cast<long double>(b.y - static_cast<long double>(a.y)) * (c.x - static_cast<long double>(a.x));
        return cross > 0 ? 1 : cross < 0 ? -1 : 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const VERTEX_POINT& a = corners[i];
        const VERTEX_POINT& b = corners[(i + 1) % n];
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) {
                continue; // the edges meet at the first corner
            }
            const VERTEX_POINT& c = corners[j];
            const VERTEX_POINT& d = corners[(j + 1) % n];
            const int t1 = turn(a, b, c), t2 = turn(a, b, d), t3 = turn(c, d, a), t4 = turn(c, d, b);
            if (t1 * t2 < 0 && t3 * t4 < 0) {
                return std::make_pair(i + 1, j + 1);
            }
        }
    }
    return std::nullopt;
}

} // namespace

void Checker::CheckFilm(const MediaUse& use, const media::ProbeReport& probe)
{
    if (!CheckFilmPlays(use, probe)) {
        return;
    }
    CheckSubtitleUnits(use.scene, probe);
    CheckSubtitleTimes(use.scene, probe);
    // Objects against the film's frame.
    if (probe.width > 0 && probe.height > 0) {
        int width = 0;
        int height = 0;
        overlay_size(probe.width, probe.height, width, height);
        CheckTextFits(use.scene, width, height);
        CheckFilmSize(use, probe, width, height);
        CheckObjectsInFrame(use.scene, width, height);
    }
}

// False when nothing more can be told of the film.
bool Checker::CheckFilmPlays(const MediaUse& use, const media::ProbeReport& probe)
{
    const long scene = static_cast<long>(use.scene);
    if (!probe.opened) {
        // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "…" + string&&.
        std::string engine_words = "\"";
        engine_words += film_steps::LoadingWords(shown_utf8(use.path));
        engine_words += "\" failed";
        Report(use.file, use.place, Severity::error,
               "cannot open the film \"" + use.path + "\" (" + probe.problem + ")" + FileMeant(use.path), scene, engine_words);
        return false;
    }
    if (!probe.has_video) {
        Report(use.file, use.place, Severity::error, "the film \"" + use.path + "\" has no picture", scene);
        return false;
    }
    if (!probe.has_audio) {
        Report(use.file, use.place, Severity::error,
               "the film \"" + use.path + "\" has no sound track, and the engine plays only films with one", scene);
    }
    if (!probe.video_decodes || (probe.has_audio && !probe.audio_decodes)) {
        Report(use.file, use.place, Severity::error, "the film \"" + use.path + "\" cannot be decoded: " + probe.problem, scene);
    }
    return true;
}

// Subtitles against the film's length.
void Checker::CheckSubtitleUnits(std::size_t scene, const media::ProbeReport& probe)
{
    const auto& subtitles = subtitles_[scene];
    if (probe.duration > 0 && !subtitles.empty()) {
        // Times written in milliseconds or seconds all fall in the film's first moments.
        std::int64_t latest = 0;
        for (const SUBTITLE_RECORD& subtitle : subtitles) {
            latest = std::max(latest, subtitle.end);
        }
        const std::int64_t milliseconds = probe.duration / (media_second / 1000);
        if (latest > 0 && latest <= milliseconds) {
            const bool seconds = latest <= probe.duration / media_second + 1;
            const std::string unit = seconds ? " s" : " ms";
            const std::int64_t example = seconds ? latest * media_second : latest * (media_second / 1000);
            Report(script_file, Place{subtitles.front().line, subtitles.front().column}, Severity::warning,
                   "every subtitle of this " + std::to_string(milliseconds) + " ms film ends within its first " +
                       milliseconds_text(latest) + " ms (" + std::to_string(latest) +
                       "), as if written in" + (seconds ? " seconds" : " milliseconds") +
                       "; positions are in 100 ns units: " + std::to_string(latest) + unit + " is " +
                       std::to_string(example));
        }
    }
}

void Checker::CheckSubtitleTimes(std::size_t at_scene, const media::ProbeReport& probe)
{
    const long scene = static_cast<long>(at_scene);
    const auto& subtitles = subtitles_[at_scene];
    // Written in order of their starts, as they nearly always are, an earlier subtitle overlaps
    // when its end reaches this one's start: the first such is found among the running
    // greatest ends by bisection. Otherwise every earlier one is compared.
    bool in_order = true;
    bool any = false;
    std::int64_t last_start = 0;
    for (const SUBTITLE_RECORD& subtitle : subtitles) {
        if (subtitle.start <= subtitle.end) {
            in_order = in_order && (!any || subtitle.start >= last_start);
            last_start = subtitle.start;
            any = true;
        }
    }
    std::vector<std::int64_t> greatest_end; // over the subtitles that show, so far
    std::vector<std::size_t> shown;         // their indices
    for (std::size_t i = 0; i < subtitles.size(); ++i) {
        const SUBTITLE_RECORD& subtitle = subtitles[i];
        const Place place{subtitle.line, subtitle.column};
        if (subtitle.end < subtitle.start) {
            Report(script_file, place, Severity::error, "subtitle ends before it starts, so it never shows", scene);
        } else if (probe.duration > 0 && subtitle.start > probe.duration) {
            Report(script_file, place, Severity::error,
                   "subtitle starts after the film's end (" + std::to_string(probe.duration / (media_second / 1000)) +
                       " ms), so it never shows",
                   scene);
        } else if (probe.duration > 0 && subtitle.end > probe.duration) {
            Report(script_file, place, Severity::warning, "subtitle ends after the film's end", scene);
        }
        const bool shows = subtitle.start <= subtitle.end;
        if (in_order && shows) {
            const auto first = std::lower_bound(greatest_end.begin(), greatest_end.end(), subtitle.start);
            if (first != greatest_end.end()) {
                const SUBTITLE_RECORD& earlier = subtitles[shown[static_cast<std::size_t>(first - greatest_end.begin())]];
                Report(script_file, place, Severity::warning,
                       "subtitle overlaps the one at line " + std::to_string(earlier.line) + "; only the later shows");
            }
            greatest_end.push_back(greatest_end.empty() ? subtitle.end : std::max(greatest_end.back(), subtitle.end));
            shown.push_back(i);
            continue;
        }
        for (std::size_t j = 0; j < i && shows && !in_order; ++j) {
            const SUBTITLE_RECORD& earlier = subtitles[j];
            if (earlier.start <= earlier.end && subtitle.start <= earlier.end && earlier.start <= subtitle.end) {
                Report(script_file, place, Severity::warning,
                       "subtitle overlaps the one at line " + std::to_string(earlier.line) + "; only the later shows");
                break;
            }
        }
    }
}

void Checker::CheckFilmSize(const MediaUse& use, const media::ProbeReport& probe, int width, int height)
{
    const long scene = static_cast<long>(use.scene);
    if (probe.width > width || probe.height > height) {
        // Every frame is decoded whole and scaled down: the pixels beyond the shown size cost
        // time on every frame and show nothing.
        std::string path = use.path;
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const auto dot = path.rfind('.');
        const std::string copy = dot == std::string::npos || dot < path.rfind('/') + 1 ? path + "-" + size
                                                                                      : path.substr(0, dot) + "-" + size + path.substr(dot);
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.3g", static_cast<double>(probe.width) * probe.height / (static_cast<double>(width) * height));
        Report(use.file, use.place, Severity::warning,
               "the film \"" + use.path + "\" is " + std::to_string(probe.width) + " x " + std::to_string(probe.height) +
                   " but is shown at " + std::to_string(width) + " x " + std::to_string(height) + ": each frame has " + ratio +
                   " times the pixels shown, which costs decoding time for nothing seen; a copy of the shown size: "
                   "ffmpeg -i '" + path + "' -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                   " -c:v libx264 -crf 18 -preset slow -pix_fmt yuv420p -c:a copy '" + copy + "'",
               scene);
    }
}

void Checker::CheckObjectsInFrame(std::size_t scene, int width, int height)
{
    for (const OBJECT_RECORD& object : objects_[scene]) {
        if (object.vertices.empty()) {
            continue;
        }
        const auto [left, right] = std::minmax_element(object.vertices.begin(), object.vertices.end(),
                                                       [](const VERTEX_POINT& a, const VERTEX_POINT& b) { return a.x < b.x; });
        const auto [top, bottom] = std::minmax_element(object.vertices.begin(), object.vertices.end(),
                                                       [](const VERTEX_POINT& a, const VERTEX_POINT& b) { return a.y < b.y; });
        if (right->x <= 0 || bottom->y <= 0 || left->x >= width || top->y >= height) {
            Report(script_file, Place{object.line, object.column}, Severity::warning,
                   "object \"" + narrow(object.name) + "\" lies wholly outside the film's frame of " + std::to_string(width) +
                       " x " + std::to_string(height) + " (its corners span x " + std::to_string(left->x) + " to " +
                       std::to_string(right->x) + ", y " + std::to_string(top->y) + " to " + std::to_string(bottom->y) +
                       "), so it can never be clicked");
            continue;
        }
        for (const VERTEX_POINT& vertex : object.vertices) {
            if (vertex.x < 0 || vertex.y < 0 || vertex.x > width || vertex.y > height) {
                Report(script_file, Place{object.line, object.column}, Severity::warning,
                       "object \"" + narrow(object.name) + "\" has a vertex (" + std::to_string(vertex.x) + ", " +
                           std::to_string(vertex.y) + ") outside the film's frame of " + std::to_string(width) + " x " +
                           std::to_string(height));
                break;
            }
        }
    }
}

// Under the even-odd rule the parts of an outline that crosses itself do not all answer.
void Checker::CheckOutline(const OBJECT_RECORD& object, std::size_t scene)
{
    if (const auto crossing = first_crossing(object.vertices)) {
        const auto corner = [&object](std::size_t first) {
            return std::to_string(first) + " and " + std::to_string(first % object.vertices.size() + 1);
        };
        Report(script_file, Place{object.line, object.column}, Severity::warning,
               "the outline of object \"" + narrow(object.name) + "\" crosses itself (the edge between corners " +
                   corner(crossing->first) + " crosses the one between corners " + corner(crossing->second) +
                   "), so only parts of the shape answer the pointer; write the corners in order around it",
               static_cast<long>(scene));
    }
}

} // namespace authoring::checking
