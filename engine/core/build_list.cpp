// The build list: build index to scene file.
#include "engine/core/scene_data.h"

namespace engine {
namespace {

// Function-local static, so the list exists from its first use whatever the order of static
// initialisation; it starts empty.
std::vector<std::string>& buildList() {
    static std::vector<std::string> list;
    return list;
}

}  // namespace

LoadResult loadBuildList(std::string_view path) {
    Json doc;
    std::string error;
    if (!loadJsonFile(path, doc, error)) return loadFailure(error);
    // value() throws on anything but an object, so is_object() is tested first. A missing "format"
    // reads as null, which differs from 1 and is refused too.
    if (!doc.is_object() || doc.value("format", Json()) != Json(1))
        return loadFailure(pathFault(path, {}, "expected \"format\": 1"));
    auto scenes = doc.find("scenes");
    if (scenes == doc.end() || !scenes->is_array())
        return loadFailure(pathFault(path, {}, "expected \"scenes\": [\"scenes/menu.json\", ...]"));
    std::vector<std::string> list;
    for (std::size_t i = 0; i < scenes->size(); ++i) {
        if (!(*scenes)[i].is_string())
            return loadFailure(
                pathFault(path, "scenes[" + std::to_string(i) + "]", "expected a path"));
        list.push_back((*scenes)[i].get<std::string>());
    }
    // Replaced only once each entry has passed, so a failed load leaves the previous list in
    // force.
    buildList() = std::move(list);
    return loadSuccess();
}

int buildListSize() {
    return static_cast<int>(buildList().size());
}

// Empty for an index outside the list: with three scenes, 0 to 2 are valid and -1 or 3 gives "".
// Both loaders by build index take an empty path as "no such scene".
std::string buildListScene(int index) {
    return index >= 0 && index < buildListSize() ? buildList()[index] : std::string();
}

LoadResult loadScene(World& w, int buildIndex) {
    std::string path = buildListScene(buildIndex);
    if (path.empty()) return loadFailure("no scene with build index " + std::to_string(buildIndex));
    return loadScene(w, path, buildIndex);
}

}  // namespace engine
