// Content roots, content paths and reading the JSON files scene data names.
#include <filesystem>

#include "engine/core/scene_data.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

std::vector<std::string>& roots() {
    static std::vector<std::string> r = {SHOOTER_DEFAULT_CONTENT, SHOOTER_DEFAULT_ASSETS};
    return r;
}

// A file named on the command line may be a plain path; scene data names content paths.
std::string locateFile(std::string_view path) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(path), ec)) return std::string(path);
    return resolveContentPath(path);
}

}  // namespace

SceneSettings& currentSceneSettings() {
    static SceneSettings s;
    return s;
}

void setContentRoots(std::vector<std::string> r) {
    roots() = std::move(r);
}

const std::vector<std::string>& contentRoots() {
    return roots();
}

const SceneSettings& sceneSettings() {
    return currentSceneSettings();
}

bool isContentPath(std::string_view relative) {
    fs::path p(relative);
    if (relative.empty() || p.is_absolute()) return false;
    for (const auto& part : p)
        if (part == "..") return false;  // scene data may not reach outside the content roots
    return true;
}

std::string resolveContentPath(std::string_view relative) {
    if (!isContentPath(relative)) return {};
    fs::path p(relative);
    for (const auto& root : roots()) {
        fs::path full = fs::path(root) / p;
        std::error_code ec;
        if (fs::is_regular_file(full, ec)) return full.string();
    }
    return {};
}

bool loadJsonFile(std::string_view path, Json& out, std::string& error, bool contentOnly) {
    if (contentOnly && !isContentPath(path)) {
        error = pathFault(path, {}, "not a content path (absolute paths and \"..\" are refused)");
        return false;
    }
    std::string file = contentOnly ? resolveContentPath(path) : locateFile(path);
    if (file.empty()) {
        error = pathFault(path, {}, "file not found");
        return false;
    }
    return readJsonFile(file, path, out, error);
}

}  // namespace engine
