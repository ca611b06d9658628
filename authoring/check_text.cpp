// The texts the overlay draws over the films: each character against the installed fonts, and
// each subtitle, answer and object's label laid out as the scenes lay them out against the film
// as shown.
#include "authoring/checker.h"

#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

#include <algorithm>
#include <cstdio>

namespace authoring::checking {
namespace {

constexpr float overlay_em = 24.0f; // the scenes' text size at 100 %

// The first words of a long text, enough to find it.
std::string text_start(const std::wstring& text)
{
    constexpr std::size_t shown = 40;
    return text.size() <= shown ? files::to_utf8(text) : files::to_utf8(text.substr(0, shown)) + "...";
}

// A text's bounds as the overlay lays it out at (0, 0): 24-pixel Times New Roman, widened by
// the 3-pixel outline.
gfx::Rect laid_out(const gfx::FontFamily& family, const std::wstring& text, int style)
{
    gfx::GraphicsPath path(gfx::FillModeAlternate);
    const gfx::StringFormat format;
    const gfx::Pen outline(gfx::Color(255, 32, 32, 32), 3.0f);
    gfx::Rect bounds{0, 0, 0, 0};
    path.AddString(text.c_str(), -1, &family, style, overlay_em, gfx::PointF(0.0f, 0.0f), &format);
    path.GetBounds(&bounds, nullptr, &outline);
    return bounds;
}

} // namespace

// Warns about the characters of a text the overlay draws that no installed font can show:
// they would be drawn as boxes.
void Checker::CheckShown(Place place, const std::wstring& text, int style, long scene)
{
    const std::vector<std::size_t> missing = text_family_.MissingCharacters(text, style);
    if (missing.empty()) {
        return;
    }
    std::vector<wchar_t> distinct;
    for (std::size_t at : missing) {
        if (std::find(distinct.begin(), distinct.end(), text[at]) == distinct.end()) {
            distinct.push_back(text[at]);
        }
    }
    std::string names;
    for (std::size_t i = 0; i < distinct.size() && i < 4; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(distinct[i]));
        names += (i == 0 ? "" : ", ") + std::string(code);
    }
    names += distinct.size() > 4 ? " and " + std::to_string(distinct.size() - 4) + " more" : "";
    Report(script_file, place, Severity::warning,
           "no installed font shows " + names + " in \"" + narrow(text) + "\"; it is drawn as a box", scene);
}

// Texts placed as the scenes place them at the 100 % text size, against the film as shown:
// what runs past an edge cannot be read, and an answer above the picture cannot be chosen.
void Checker::CheckTextFits(std::size_t scene, int width, int height)
{
    if (!text_family_.IsAvailable()) {
        return;
    }
    const std::string film = std::to_string(width) + " x " + std::to_string(height);
    CheckSubtitlesFit(scene, width, film);
    CheckAnswersFit(scene, width, height, film);
    CheckObjectTextsFit(scene, width, film);
}

void Checker::CheckSubtitlesFit(std::size_t scene, int width, const std::string& film)
{
    const long at_scene = static_cast<long>(scene);
    for (const SUBTITLE_RECORD& subtitle : subtitles_[scene]) {
        // Placed by its regular width, centred; drawn in bold.
        const gfx::Rect placed = laid_out(text_family_, subtitle.text, gfx::FontStyleRegular);
        const gfx::Rect drawn = laid_out(text_family_, subtitle.text, gfx::FontStyleBold);
        const int left = (width - placed.Width) / 2 + drawn.X;
        if (left < 0 || left + drawn.Width > width) {
            Report(script_file, Place{subtitle.line, subtitle.column}, Severity::warning,
                   "subtitle \"" + text_start(subtitle.text) + "\" is " + std::to_string(drawn.Width) +
                       " pixels wide, wider than the film as shown (" + film + "); it runs off " +
                       (left < 0 ? "both edges" : "the right edge"),
                   at_scene);
        }
    }
}

void Checker::CheckAnswersFit(std::size_t scene, int width, int height, const std::string& film)
{
    const long at_scene = static_cast<long>(scene);
    const auto& options = answers_[scene];
    if (!options.empty()) {
        constexpr int options_x = 22;
        gfx::Font font(&text_family_, overlay_em, gfx::FontStyleRegular, gfx::UnitPixel);
        const int step = static_cast<int>(font.GetHeight(96.0f)) + 5;
        int y = height - 25;
        bool above_told = false;
        for (std::size_t k = 0; k < options.size(); ++k) {
            const OPTION_RECORD& option = options[k];
            y -= step;
            if (option.text.empty()) {
                continue;
            }
            const gfx::Rect drawn = laid_out(text_family_, option.text, gfx::FontStyleBold);
            const Place place{option.line, option.column};
            if (!above_told && y + drawn.Y + drawn.Height <= 0) {
                above_told = true;
                Report(script_file, place, Severity::warning,
                       "with all " + std::to_string(options.size()) + " answers offered, this one (\"" + text_start(option.text) +
                           "\") and the " + std::to_string(options.size() - k - 1) +
                           " after it stand above the picture: they cannot be seen or chosen (" + std::to_string(step) +
                           " pixels an answer, " + std::to_string((height - 25) / step) + " fit in the film's " +
                           std::to_string(height) + ")",
                       at_scene);
            }
            if (options_x + drawn.X + drawn.Width > width) {
                Report(script_file, place, Severity::warning,
                       "answer \"" + text_start(option.text) + "\" is " + std::to_string(drawn.Width) +
                           " pixels wide and starts 22 pixels in: it runs off the right edge of the film as shown (" + film + ")",
                       at_scene);
            }
        }
    }
}

void Checker::CheckObjectTextsFit(std::size_t scene, int width, const std::string& film)
{
    const long at_scene = static_cast<long>(scene);
    for (const OBJECT_RECORD& object : objects_[scene]) {
        const std::pair<const char*, const std::wstring*> texts[] = {{"label", &object.name}, {"caption", &object.caption}};
        for (const auto& [what, text] : texts) {
            if (text->empty()) {
                continue;
            }
            // Kept inside the film by a twentieth of its width: one that cannot be is cut.
            const gfx::Rect placed = laid_out(text_family_, *text, gfx::FontStyleRegular);
            if (placed.Width * 1.05 > width) {
                Report(script_file, Place{object.line, object.column}, Severity::warning,
                       std::string("the object's ") + what + " \"" + text_start(*text) + "\" is " +
                           std::to_string(placed.Width) + " pixels wide, wider than the film as shown (" + film +
                           "); it runs off its edges",
                       at_scene);
            }
        }
    }
}

} // namespace authoring::checking
