// What the scene loaders share inside the engine: content files, the template cache and
// the scene builder's entry points. Scene data is refused whole with one message.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/json_reader.h"
#include "platform/scenes.h"

namespace engine {

struct Template::Data {
    std::string path;
    Json object;          // the "object" of the file
    int objectCount = 0;  // objects an instance creates, once validated
};

// ---- Content files (content_paths.cpp) -----------------------------------------------
bool isContentPath(std::string_view relative);
// Scene data names content paths only (`contentOnly`); a file given to the loader by the
// program may also be a plain path.
bool loadJsonFile(std::string_view path, Json& out, std::string& error, bool contentOnly = false);
SceneSettings& currentSceneSettings();

// ---- Templates (template_cache.cpp) --------------------------------------------------
std::shared_ptr<Template::Data> templateFromJson(const Json& doc, std::string name,
                                                 std::string& error);
// Builds a template once into a throw-away hierarchy, so that a bad one is refused when
// it is loaded, not when a spawner first instantiates it.
bool validateTemplate(Template::Data& data, std::string& error);

// ---- Scenes (scene_files.cpp) --------------------------------------------------------
// Validates and builds a whole scene detached; commits only when all of it is good.
LoadResult buildScene(World& w, const Json& doc, const std::string& name, int buildIndex,
                      bool additive, bool commitIt = true);
LoadResult loadFailure(std::string error);
LoadResult loadSuccess();

}  // namespace engine
