// Scene files, template files and the build list: loading at once or in the background
// with activation held back until allowed.
//
// A scene file is {"format": 1, "settings": {...}, "objects": [...]}; a template file is
// {"format": 1, "object": {...}}. A file that is not valid is refused whole with one
// message naming the file, the position or JSON path, and the fault.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data.h"
#include "platform/scene.h"

namespace engine {

// ---- Content files -----------------------------------------------------------------
// Asset paths in scene data are relative to the content roots (content/ first, then
// the generated assets of the build tree). Absolute paths and ".." are refused.
void setContentRoots(std::vector<std::string> roots);
const std::vector<std::string>& contentRoots();
std::string resolveContentPath(std::string_view relative);  // "" when not found or unsafe

// ---- Limits ------------------------------------------------------------------------
// Scene data past these is refused with a message that names the limit.
inline constexpr int kMaxObjectDepth = 100;         // objects inside objects, templates included
inline constexpr int kMaxTemplateNesting = 32;      // template instances inside one another
inline constexpr int kMaxObjectsPerLoad = 200'000;  // objects one load creates, templates included

// ---- Results -----------------------------------------------------------------------
struct LoadResult {
    bool ok = false;
    std::string error;  // "file:line:column: fault" or "file: json.path: fault"
    explicit operator bool() const { return ok; }
};

// Scene settings read from "settings", for the servers that need them.
struct SceneSettings {
    Vector3 gravity{0, -9.81f, 0};
    float navAgentRadius = 0.4f, navAgentHeight = 1.8f, navAgentClimb = 0.5f, navAgentSlope = 45.0f;
    Color ambient{0.4f, 0.4f, 0.45f, 1};
    bool fog = false;
    Color fogColor{0.6f, 0.65f, 0.7f, 1};
    float fogStart = 30, fogEnd = 200;
};
const SceneSettings& sceneSettings();  // of the scene loaded last

// ---- Loading -----------------------------------------------------------------------
// Loads a scene file into the world at once: every object not kept across loads is
// destroyed first. `path` is a content path or a file path.
LoadResult loadScene(World& world, std::string_view path, int buildIndex = -1);
// Adds the objects of a scene file without unloading anything.
LoadResult loadSceneAdditive(World& world, std::string_view path);
// Builds objects from JSON text (tests and tools); `name` stands for the file in errors.
LoadResult loadSceneText(World& world, std::string_view json, std::string_view name);
// Checks a scene or template file without building anything into a world.
LoadResult checkFile(std::string_view path);
LoadResult checkText(std::string_view json, std::string_view name);  // the same for text

// Servers that prepare a freshly loaded scene (the navigation mesh) register here; the
// hooks run after the scene's objects are built and active, before its first frame.
using SceneLoadedHook = std::function<void(World&)>;
void addSceneLoadedHook(SceneLoadedHook hook);

// Templates are cached by path.
Template loadTemplate(std::string_view path, std::string* error = nullptr);
Template templateFromText(std::string_view json, std::string_view name, std::string* error);

// ---- Build list --------------------------------------------------------------------
// content/build_list.json: {"format": 1, "scenes": ["scenes/menu.json", ...]}.
LoadResult loadBuildList(std::string_view path = "build_list.json");
int buildListSize();
std::string buildListScene(int index);  // "" when out of range
LoadResult loadScene(World& world, int buildIndex);

// A background load: the file is read and parsed on a worker, and the scene replaces
// the current one only once activation is allowed. The worker's result is joined at
// the start of the next frame, so runs with a fixed frame length stay reproducible.
class SceneLoad {
public:
    float progress() const;  // 0 .. 0.9 while held back, 1 once done
    bool isDone() const;
    bool allowActivation() const;
    void setAllowActivation(bool allow);
    const LoadResult& result() const;  // valid once done
    struct State;
    explicit SceneLoad(std::shared_ptr<State> s) : state_(std::move(s)) {}

private:
    std::shared_ptr<State> state_;
};
SceneLoad loadSceneInBackground(World& world, int buildIndex);
SceneLoad loadSceneInBackground(World& world, std::string_view path);

}  // namespace engine
