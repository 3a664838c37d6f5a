// Background loads: the file is read and parsed on a worker and joins the frame loop at
// the start of a frame, once activation is allowed.
#include <future>

#include "engine/core/scene_data.h"
#include "engine/core/world_internals.h"
#include "platform/log.h"

namespace engine {

struct SceneLoad::State {
    std::future<std::pair<Json, std::string>> parsing;  // document or error
    Json document;
    std::string name;
    int buildIndex = -1;
    bool parsed = false, done = false, allow = true;
    LoadResult result;
};

float SceneLoad::progress() const {
    return state_->done ? 1.0f : state_->parsed ? 0.9f : 0.0f;
}
bool SceneLoad::isDone() const {
    return state_->done;
}
bool SceneLoad::allowActivation() const {
    return state_->allow;
}
void SceneLoad::setAllowActivation(bool allow) {
    state_->allow = allow;
}
const LoadResult& SceneLoad::result() const {
    return state_->result;
}

namespace {

void finish(SceneLoad::State& s, LoadResult result) {
    s.result = std::move(result);
    if (!s.result) logError(s.result.error);
    s.document = Json();
    s.parsed = s.done = true;
}

// Joins the worker; false when the load ended with an error.
bool join(SceneLoad::State& s) {
    std::pair<Json, std::string> parsed;
    try {
        parsed = s.parsing.get();
    } catch (const std::exception& e) {  // the worker ran out of memory or threads
        finish(s, loadFailure(pathFault(s.name, {}, e.what())));
        return false;
    }
    s.parsed = true;
    if (!parsed.second.empty()) {
        finish(s, loadFailure(std::move(parsed.second)));
        return false;
    }
    s.document = std::move(parsed.first);
    return true;
}

// True while activation is held back: asked again at the next frame's start.
bool pollBackgroundLoad(World& w, const std::shared_ptr<SceneLoad::State>& s) {
    if (!s->parsed && !join(*s)) return false;
    if (!s->allow) return true;
    finish(*s, buildScene(w, s->document, s->name, s->buildIndex, false));
    return false;
}

SceneLoad startBackgroundLoad(World& w, std::string_view path, int buildIndex) {
    auto s = std::make_shared<SceneLoad::State>();
    s->name = std::string(path);
    s->buildIndex = buildIndex;
    s->parsing = std::async(std::launch::async, [name = s->name] {
        Json doc;
        std::string error;
        loadJsonFile(name, doc, error);
        return std::make_pair(std::move(doc), std::move(error));
    });
    w.internals().atFrameStart.push_back([&w, s] { return pollBackgroundLoad(w, s); });
    return SceneLoad(s);
}

}  // namespace

SceneLoad loadSceneInBackground(World& w, std::string_view path) {
    return startBackgroundLoad(w, path, -1);
}

SceneLoad loadSceneInBackground(World& w, int buildIndex) {
    std::string path = buildListScene(buildIndex);
    if (path.empty()) {
        auto s = std::make_shared<SceneLoad::State>();
        finish(*s, loadFailure("no scene with build index " + std::to_string(buildIndex)));
        return SceneLoad(s);
    }
    return startBackgroundLoad(w, path, buildIndex);
}

}  // namespace engine
