// Scene files: loading at once, additively, from text, and checking without building.
#include <functional>

#include "engine/core/scene_builder.h"
#include "engine/core/world_internals.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace engine {
namespace {

std::vector<SceneLoadedHook>& sceneLoadedHooks() {
    static std::vector<SceneLoadedHook> hooks;
    return hooks;
}

// Settings go through the same FieldTraits readers as other engine values, so they accept the same
// forms and report faults in the same way.
template <class T>
void readSetting(T& out, const Json& j, BindContext& ctx) {
    FieldTraits<T>::read(out, DataNode(&j), ctx);
}

// Stops at the first fault. `out` may then be partly filled, so the caller must not apply it
// unless this returns true.
bool readSettings(const Json& s, SceneSettings& out, BindContext& ctx) {
    if (!s.is_object()) return ctx.failAt("settings", "expected an object"), false;
    ctx.pushKey("settings");
    for (auto it = s.begin(); it != s.end() && ctx.ok(); ++it) {
        ctx.pushKey(it.key());
        const std::string& k = it.key();
        if (k == "gravity")
            readSetting(out.gravity, *it, ctx);
        else if (k == "navAgentRadius")
            readSetting(out.navAgentRadius, *it, ctx);
        else if (k == "navAgentHeight")
            readSetting(out.navAgentHeight, *it, ctx);
        else if (k == "navAgentClimb")
            readSetting(out.navAgentClimb, *it, ctx);
        else if (k == "navAgentSlope")
            readSetting(out.navAgentSlope, *it, ctx);
        else if (k == "ambient")
            readSetting(out.ambient, *it, ctx);
        else if (k == "fog")
            readSetting(out.fog, *it, ctx);
        else if (k == "fogColor")
            readSetting(out.fogColor, *it, ctx);
        else if (k == "fogStart")
            readSetting(out.fogStart, *it, ctx);
        else if (k == "fogEnd")
            readSetting(out.fogEnd, *it, ctx);
        else
            ctx.fail("unknown scene setting \"" + k + "\"");
        ctx.pop();
    }
    ctx.pop();
    return ctx.ok();
}

// The document's own shape: {"format": 1, "settings": {...}, "objects": [...]}.
bool checkSceneDocument(const Json& doc, BindContext& ctx) {
    // value() needs an object, so the kind is tested first. A missing "format" reads as null,
    // which is not equal to 1, and is refused too.
    if (!doc.is_object() || doc.value("format", Json()) != Json(1))
        return ctx.fail("expected \"format\": 1"), false;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "format" && it.key() != "objects" && it.key() != "settings")
            return ctx.failAt(it.key(), "unknown key of a scene file"), false;
    return true;
}

void buildObjects(SceneBuilder& b, const Json& objects, BindContext& ctx) {
    if (!objects.is_array()) return ctx.fail("expected \"objects\": [...]");
    ctx.pushKey("objects");
    // Refuses an oversized list before any object in it is built.
    if (!b.fitsObjectLimit(objects)) return ctx.pop();
    for (std::size_t i = 0; i < objects.size() && ctx.ok(); ++i) {
        ctx.pushIndex(i);
        b.build(objects[i], nullptr);
        ctx.pop();
    }
    ctx.pop();
    // References wait until all the objects stand, since one may point at a later entry. After a
    // fault they are not tried.
    if (ctx.ok()) b.resolve();
}

// Called only after everything has been built without a fault, so a bad file never costs the scene
// that is running. An additive load keeps the current settings and scene info: settings in its
// file are checked but not applied.
void putInPlace(World& w, SceneBuilder& b, const SceneSettings& settings, const std::string& name,
                int buildIndex, bool additive) {
    if (!additive) {
        // The old scene goes first, and the new settings are in place before commit, so that
        // activating objects find them.
        w.unloadScene();
        currentSceneSettings() = settings;
        w.setSceneInfo(buildIndex, name);
    }
    w.commit(b.roots());
    if (!additive)
        for (auto& hook : sceneLoadedHooks()) hook(w);
}

// Reads the file when the load really runs, so a deferred load sees the content as it is at the
// end of the frame.
LoadResult loadFile(World& w, std::string_view path, int buildIndex, bool additive) {
    Json doc;
    std::string error;
    if (!loadJsonFile(path, doc, error)) return loadFailure(error);
    return buildScene(w, doc, std::string(path), buildIndex, additive);
}

// A load asked for in the middle of a frame (or while a scene activates or objects are
// destroyed) runs once the frame is over, so that no object disappears under a running
// step.
LoadResult deferIfInFrame(World& w, std::function<LoadResult()> load) {
    // Outside a frame the load runs at once and the caller gets its real result.
    if (!w.internals().busy()) return load();
    w.internals().atFrameEnd.push_back([load = std::move(load)] {
        LoadResult r = load();
        if (!r) logError(r.error);
    });
    // For a deferred load, success means only that it was queued. A later failure goes to the log,
    // as the caller has moved on.
    return loadSuccess();
}

}  // namespace

LoadResult loadFailure(std::string error) {
    LoadResult r;
    r.error = std::move(error);
    return r;
}

LoadResult loadSuccess() {
    LoadResult r;
    r.ok = true;
    return r;
}

// Objects stay detached until putInPlace. Reported faults and JSON exceptions both end up in the
// context, so one test below decides between commit and discard.
LoadResult buildScene(World& w, const Json& doc, const std::string& name, int buildIndex,
                      bool additive, bool commitIt) {
    BindContext ctx(name);
    SceneSettings settings;
    SceneBuilder b(w, ctx);
    try {
        // Settings first: servers read them as the objects activate.
        if (checkSceneDocument(doc, ctx)) {
            if (auto s = doc.find("settings"); s != doc.end()) readSettings(*s, settings, ctx);
            auto objects = doc.find("objects");
            if (ctx.ok() && objects == doc.end()) ctx.fail("expected \"objects\": [...]");
            if (ctx.ok()) buildObjects(b, *objects, ctx);
        }
    } catch (const std::exception& e) {
        ctx.fail(jsonFaultText(e));
    }
    // A check without commit takes this way out even when the scene is good, so that its objects
    // are freed.
    if (!ctx.ok() || !commitIt) {
        b.discard();
        LoadResult r = loadFailure(ctx.error());
        // Set from the context, because a good scene that was only checked also passes through
        // loadFailure.
        r.ok = ctx.ok();
        return r;
    }
    putInPlace(w, b, settings, name, buildIndex, additive);
    return loadSuccess();
}

void addSceneLoadedHook(SceneLoadedHook hook) {
    sceneLoadedHooks().push_back(std::move(hook));
}

LoadResult loadScene(World& w, std::string_view path, int buildIndex) {
    // The path is copied because the caller's view may be gone by the time a deferred load runs.
    // The world is held by reference and has to outlive the queue.
    return deferIfInFrame(
        w, [&w, p = std::string(path), buildIndex] { return loadFile(w, p, buildIndex, false); });
}

LoadResult loadSceneAdditive(World& w, std::string_view path) {
    // The -1 goes unused: an additive load does not set the scene info.
    return deferIfInFrame(w, [&w, p = std::string(path)] { return loadFile(w, p, -1, true); });
}

LoadResult loadSceneText(World& w, std::string_view text, std::string_view name) {
    Json doc;
    std::string error;
    // Parsed at once, so a syntax error reaches the caller even in the middle of a frame; only the
    // building is deferred.
    if (!parseJson(text, name, doc, error)) return loadFailure(error);
    // Shared: the deferred call must stay copyable.
    auto shared = std::make_shared<Json>(std::move(doc));
    return deferIfInFrame(
        w, [&w, shared, n = std::string(name)] { return buildScene(w, *shared, n, -1, false); });
}

namespace {

// A top-level "object" key marks a template; anything else is judged as a scene.
LoadResult checkDocument(const Json& doc, const std::string& name) {
    std::unique_ptr<World> own;
    // Building needs a world. When there is none, a temporary one serves until this function
    // returns; otherwise the existing one is used and nothing is committed to it.
    if (!hasWorld()) own = std::make_unique<World>();
    if (doc.is_object() && doc.contains("object")) {
        std::string error;
        auto data = templateFromJson(doc, name, error);
        if (!data || !validateTemplate(*data, error)) return loadFailure(error);
        return loadSuccess();
    }
    return buildScene(world(), doc, name, -1, false, false);
}

}  // namespace

// Runs at once even during a frame, since it does not go through deferIfInFrame.
LoadResult checkFile(std::string_view path) {
    Json doc;
    std::string error;
    if (!loadJsonFile(path, doc, error)) return loadFailure(error);
    return checkDocument(doc, std::string(path));
}

LoadResult checkText(std::string_view text, std::string_view name) {
    Json doc;
    std::string error;
    if (!parseJson(text, name, doc, error)) return loadFailure(error);
    return checkDocument(doc, std::string(name));
}

}  // namespace engine
