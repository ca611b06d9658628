// The engine as the story's followers see it, and the follower the author tools plug in.
#pragma once

namespace gfx {
class Graphics;
}
namespace shell {
struct Window;
}
class GameControl;

// What the engine that holds the story shows of it; asked at each call, since a new game
// replaces the story and shutdown releases it all.
class StoryHost {
public:
    virtual ~StoryHost() = default;
    virtual GameControl* Story() = 0;  // null before start-up and after shutdown
    virtual bool MenuShown() const = 0;
    virtual shell::Window* Window() const = 0;
    virtual gfx::Graphics* Screen() const = 0;  // drawing on the window's client area; may be null
};

// Follows the story as it plays, on the window thread: told when a scene has started, when
// STORY_CHANGED arrives and, after a key or click, that the story shows (the menu may just have
// closed). For the author tools; none by default.
class StoryObserver {
public:
    virtual ~StoryObserver() = default;
    virtual void SceneStarted(StoryHost& host) = 0;
    virtual void StoryChanged(StoryHost& host) = 0;
    virtual void StoryShown(StoryHost& host) = 0;
};
