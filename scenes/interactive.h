// A scene the player explores with the pointer: the film loops, and polygonal areas of it are
// objects. Resting on an object shows its name at the pointer; a right click pins its caption
// and may play a spoken caption; a left click plays its sound, applies its state changes and,
// for an object marked so, ends the scene.
#pragma once

#include "scenes/scene.h"
#include "story/state_holder.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class INTERACTIVE : public SCENE {
public:
    // One accepted object.
    struct OBJECT {
        // The region is made from the polygon's path; it is null (and logged) when it cannot
        // be allocated.
        OBJECT(const gfx::GraphicsPath& polygon, std::wstring object_name, std::wstring object_caption,
               std::string object_sound, std::string object_caption_sound, std::vector<STATE_CHANGE> object_changes,
               bool finishes);
        // A copy holds a clone of the region.
        OBJECT(const OBJECT& other);
        OBJECT& operator=(const OBJECT& other);
        OBJECT(OBJECT&&) noexcept = default;
        OBJECT& operator=(OBJECT&&) noexcept = default;
        ~OBJECT() = default;

        std::unique_ptr<gfx::Region> region;  // the polygon's area under the even-odd rule
        std::wstring name;                    // label while the pointer rests on it
        std::wstring caption;                 // text of a right click
        std::string sound_source;             // played by a left click
        std::string caption_sound;            // played by a right click
        std::vector<STATE_CHANGE> changes;    // applied on every left click
        bool finish_scene = false;            // a left click ends the scene
        gfx::Rect bounds{0, 0, 0, 0};         // the polygon's bounding box, for the keys' focus
    };

    // The file names that mean "no sound".
    static constexpr const char* no_sound = "!sound_path!";
    static constexpr const char* no_caption_sound = "!caption_sound_path!";

    INTERACTIVE(const CMarkup& scene_script, STATE_HOLDER* states, const SceneWindow& window);
    ~INTERACTIVE() override;

    std::int32_t LeftButtonDown(int x, int y) override;
    std::int32_t RightButtonDown(int x, int y) override;
    std::int32_t MouseMove(int x, int y) override;
    std::int32_t Poll() override;
    // Tab walks the objects in the script's order, the arrows go to the nearest one in their
    // direction; the focused object shows what hovering shows, at a point inside it. Return or
    // Space is the left click there, C the right click.
    std::int32_t KeyDown(FocusKey key) override;

protected:
    // Reads OBJECTS and turns each accepted object's polygon into its region.
    bool ReadObjects();
    // The 1-based position of the first object whose region holds the overlay point, or 0.
    std::int32_t ObjectAt(const gfx::PointF& point) const;
    // Draws a text centred a little below an overlay point and kept inside the film's edges;
    // neither clears the overlay nor hands it over.
    void DrawCaption(const gfx::PointF& point, const std::wstring& text);

    // Where a key puts the pointer's part for each object: a point that hits it (and no
    // object before it), none for an object nothing of which can be hit. Found at the first key.
    const std::vector<std::optional<FocusPoint>>& FocusPoints();

    std::vector<OBJECT> objects;
    std::vector<std::optional<FocusPoint>> focus_points;
    bool focus_points_found = false;
    std::int32_t hovered = 0;     // 1-based position of the object whose text is shown; 0 for none
    bool caption_pinned = false;  // a right-clicked caption stays when the pointer leaves
};
