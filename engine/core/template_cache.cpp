// Template files: loaded once, validated by a throw-away build, cached by path.
#include <map>
#include <mutex>

#include "engine/core/scene_builder.h"

namespace engine {
namespace {

// The mutex guards byPath alone and is held only around a lookup or an edit, not while a file is
// read or validated. A loadTemplate call made during a validation can therefore lock it again,
// which std::mutex forbids to a thread already holding it.
struct TemplateCache {
    std::mutex mutex;
    // std::less<> lets find() take a string_view without building a string first.
    std::map<std::string, std::shared_ptr<Template::Data>, std::less<>> byPath;
};

TemplateCache& templateCache() {
    static TemplateCache c;
    return c;
}

}  // namespace

const std::string& Template::path() const {
    static const std::string none;
    return data_ ? data_->path : none;
}

std::shared_ptr<Template::Data> templateFromJson(const Json& doc, std::string name,
                                                 std::string& error) {
    // A missing format reads as a null Json, which differs from 1 and is refused like a wrong
    // number.
    if (!doc.is_object() || doc.value("format", Json()) != Json(1)) {
        error = pathFault(name, {}, "expected \"format\": 1");
        return nullptr;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "format" && it.key() != "object") {
            error = pathFault(name, it.key(), "unknown key of a template file");
            return nullptr;
        }
    auto o = doc.find("object");
    if (o == doc.end() || !o->is_object()) {
        error = pathFault(name, {}, "expected \"object\": {...}");
        return nullptr;
    }
    auto data = std::make_shared<Template::Data>();
    data->path = std::move(name);
    data->object = *o;
    return data;
}

// Builds the objects in the current world, counts them and discards them whether or not the build
// succeeded. With no world it passes the data unchecked and leaves objectCount as it was.
bool validateTemplate(Template::Data& data, std::string& error) {
    if (!hasWorld()) return true;
    BindContext ctx(data.path);
    SceneBuilder b(world(), ctx, data.path);
    try {
        ctx.pushKey("object");
        b.build(data.object, nullptr);
        ctx.pop();
        if (ctx.ok()) b.resolve();
    } catch (const std::exception& e) {
        // Turned into an ordinary failure so that control still reaches discard() and a half-done
        // build is dropped.
        ctx.fail(jsonFaultText(e));
    }
    data.objectCount = b.created();
    b.discard();
    if (!ctx.ok()) error = ctx.error();
    return ctx.ok();
}

Template loadTemplate(std::string_view path, std::string* error) {
    auto& cache = templateCache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.byPath.find(path); it != cache.byPath.end())
            return Template(it->second);
    }
    Json doc;
    std::string err;
    std::shared_ptr<Template::Data> data;
    if (loadJsonFile(path, doc, err, true)) data = templateFromJson(doc, std::string(path), err);
    if (!data) {
        if (error) *error = err;
        return {};
    }
    {
        // Cached before validation: a template whose fields name itself is fine.
        std::lock_guard lock(cache.mutex);
        cache.byPath[std::string(path)] = data;
    }
    if (!validateTemplate(*data, err)) {
        std::lock_guard lock(cache.mutex);
        // Taken out so that the next load reads the file again instead of being handed the refused
        // data.
        cache.byPath.erase(std::string(path));
        if (error) *error = err;
        return {};
    }
    return Template(data);
}

// Nothing is cached here: each call parses and validates anew, and name serves only as the path
// and in messages.
Template templateFromText(std::string_view text, std::string_view name, std::string* error) {
    Json doc;
    std::string err;
    std::shared_ptr<Template::Data> data;
    if (parseJson(text, name, doc, err)) data = templateFromJson(doc, std::string(name), err);
    if (data && !validateTemplate(*data, err)) data.reset();
    if (!data) {
        if (error) *error = err;
        return {};
    }
    return Template(data);
}

}  // namespace engine
