// The interactive scene's objects: reading them from the script, their polygons as regions, and
// finding the object under a point.
#include "scenes/interactive.h"

#include "diagnostics/log.h"

#include <new>
#include <utility>

namespace {

// More corners than any polygon of a script can mean: a larger v_count is not matched against
// the VERTEX elements one by one (which would log one line per missing corner) but rejected at
// once with a single line.
constexpr std::int32_t max_vertices = 100000;

const char* const missing_vertex = "There is not responding count of verticles in one object in script.";

} // namespace

INTERACTIVE::OBJECT::OBJECT(const gfx::GraphicsPath& polygon, std::wstring object_name, std::wstring object_caption,
                            std::string object_sound, std::string object_caption_sound,
                            std::vector<STATE_CHANGE> object_changes, bool finishes)
    : region(new (std::nothrow) gfx::Region(&polygon)), name(std::move(object_name)), caption(std::move(object_caption)),
      sound_source(std::move(object_sound)), caption_sound(std::move(object_caption_sound)),
      changes(std::move(object_changes)), finish_scene(finishes)
{
    if (!region) {
        log_event("Unable to create region for object");
    }
}

INTERACTIVE::OBJECT::OBJECT(const OBJECT& other)
    : name(other.name), caption(other.caption), sound_source(other.sound_source), caption_sound(other.caption_sound),
      changes(other.changes), finish_scene(other.finish_scene)
{
    if (other.region) {
        region.reset(other.region->Clone());
        if (!region) {
            terminal_failure("Unable to create region for object");
        }
    }
}

INTERACTIVE::OBJECT& INTERACTIVE::OBJECT::operator=(const OBJECT& other)
{
    if (this != &other) {
        OBJECT copy(other);
        *this = std::move(copy);
    }
    return *this;
}

INTERACTIVE::INTERACTIVE(const CMarkup& scene_script, STATE_HOLDER* states) : SCENE(scene_script, states)
{
    hovered = 0;
    caption_pinned = false;
    // Nothing is drawn yet: the overlay stays empty until the pointer rests on an object.
    if (ready && ReadObjects() && Play() == 0) {
        PostCreated();
    }
}

INTERACTIVE::~INTERACTIVE()
{
    objects.clear();
}

bool INTERACTIVE::ReadObjects()
{
    gfx::GraphicsPath working(gfx::FillModeAlternate);
    std::vector<STATE_CHANGE> changes;

    if (!script.FindElem(L"OBJECTS")) {
        terminal_failure("OBJECTS tag not found in the script.xml, file is probably damaged.");
        return false;
    }
    script.EnterElem();
    if (!script.FindElem(L"OBJECT")) {
        script.LeaveElem();
        terminal_failure("No OBJECT tag found in the OBJECTS list in the script.xml, file is probably damaged.");
        return false;
    }
    do {
        std::wstring name = script.ElemAttrib(L"name");
        std::wstring caption = script.ElemAttrib(L"caption");
        std::string sound_source = to_narrow(script.ElemAttrib(L"sound_source"));
        std::string caption_sound = to_narrow(script.ElemAttrib(L"caption_sound"));
        std::int32_t v_count = number_from_text(script.ElemAttrib(L"v_count"));
        bool finish_scene = number_from_text(script.ElemAttrib(L"finish_scene")) != 0;

        // Each object is judged on its own: a rejected one does not keep later ones out.
        bool rejected = false;
        if (v_count < 3) {
            log_event("Verticle count in one of the objects is too low");
            rejected = true;
        }
        script.EnterElem();
        if (!EvaluateTests()) {
            script.LeaveElem();
            continue;
        }
        std::vector<gfx::Point> points = ReadVertices(v_count, rejected);
        if (rejected) {
            script.LeaveElem();
            continue;
        }
        working.AddPolygon(points.data(), static_cast<int>(points.size()));
        points.clear();
        // Searches run onward from the last vertex: changes written before it are not seen.
        while (script.FindElem(L"STATECHANGE")) {
            changes.push_back(ReadStateChange(script));
        }
        script.LeaveElem();
        OBJECT object(working, std::move(name), std::move(caption), std::move(sound_source), std::move(caption_sound),
                      std::move(changes), finish_scene);
        if (object.region) {
            objects.push_back(std::move(object));
        }
        changes.clear();
        working.Reset();
    } while (script.FindElem(L"OBJECT"));
    script.LeaveElem();
    return true;
}

std::vector<gfx::Point> INTERACTIVE::ReadVertices(std::int32_t count, bool& rejected)
{
    std::vector<gfx::Point> points;
    if (count > max_vertices) {
        log_event(missing_vertex);
        rejected = true;
        return points;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        // Once one is missing the others are too: the search stays where it failed.
        if (!script.FindElem(L"VERTEX")) {
            log_event(missing_vertex);
            rejected = true;
            continue;
        }
        points.emplace_back(number_from_text(script.ElemAttrib(L"x")), number_from_text(script.ElemAttrib(L"y")));
    }
    return points;
}

std::int32_t INTERACTIVE::ObjectAt(const gfx::PointF& point) const
{
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].region != nullptr && objects[i].region->IsVisible(point)) {
            return static_cast<std::int32_t>(i + 1);
        }
    }
    return 0;
}
