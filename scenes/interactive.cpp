// The interactive scene's objects: reading them from the script, their polygons as regions, and
// finding the object under a point.
#include "scenes/interactive.h"

#include "diagnostics/log.h"
#include "scenes/scene_readers.h"

#include <new>
#include <utility>


// Allocation does not throw: on failure the region stays null and is logged, and ReadObjects then
// leaves the object out. The bounds come from the polygon, so they do not depend on the region.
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
    polygon.GetBounds(&bounds);
}

// A null region is copied as null, but failing to clone an existing one is a terminal failure.
INTERACTIVE::OBJECT::OBJECT(const OBJECT& other)
    : name(other.name), caption(other.caption), sound_source(other.sound_source), caption_sound(other.caption_sound),
      changes(other.changes), finish_scene(other.finish_scene), bounds(other.bounds)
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
        // The copy is finished before anything here is replaced, so an exception while copying
        // leaves this object unchanged.
        OBJECT copy(other);
        *this = std::move(copy);
    }
    return *this;
}

INTERACTIVE::INTERACTIVE(const CMarkup& scene_script, STATE_HOLDER* states, const SceneWindow& window)
    : SCENE(scene_script, states, window)
{
    hovered = 0;
    caption_pinned = false;
    LoopWhileWatched();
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
    std::vector<OBJECT_RECORD> accepted;
    if (!ReadObjectList(script, [this](CMarkup&) { return EvaluateTests(); }, accepted)) {
        return false;
    }
    // Alternate fill leaves out areas the outline encloses twice: the middle of a five-pointed
    // star drawn in one stroke does not hit.
    gfx::GraphicsPath working(gfx::FillModeAlternate);
    for (OBJECT_RECORD& record : accepted) {
        std::vector<gfx::Point> points;
        points.reserve(record.vertices.size());
        for (const VERTEX_POINT& vertex : record.vertices) {
            points.emplace_back(vertex.x, vertex.y);
        }
        working.AddPolygon(points.data(), static_cast<int>(points.size()));
        OBJECT object(working, std::move(record.name), std::move(record.caption), std::move(record.sound_source),
                      std::move(record.caption_sound), std::move(record.changes), record.finish_scene);
        // Positions count the kept objects only, so a dropped one moves those after it up by one.
        if (object.region) {
            objects.push_back(std::move(object));
        }
        // Otherwise the next object's region would include this polygon as well.
        working.Reset();
    }
    return true;
}

std::int32_t INTERACTIVE::ObjectAt(const gfx::PointF& point) const
{
    // Where objects overlap, the one earlier in the list wins. Callers must subtract 1 before
    // indexing and treat 0 as bare film.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].region != nullptr && objects[i].region->IsVisible(point)) {
            return static_cast<std::int32_t>(i + 1);
        }
    }
    return 0;
}
