// Scene and template files: parsing, validation, building, cloning, the build list and
// background loads.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/world_internals.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace engine {

// The parsed form behind a Template handle. It stays raw JSON instead of built objects, because an
// instance's overrides are merged into a copy of it before anything is built.
struct Template::Data {
    std::string path;
    json object;  // the "object" of the file
};

const std::string& Template::path() const {
    // An empty handle still has to return a reference that outlives the call, hence the static
    // empty string.
    static const std::string none;
    return data_ ? data_->path : none;
}

// ---- Content roots -----------------------------------------------------------------

namespace {
std::vector<std::string>& roots() {
    // A function-local static is set up on first use, so the roots are ready even for code that
    // runs during static initialization. The order matters: resolveContentPath takes the first
    // root that has the file.
    static std::vector<std::string> r = {SHOOTER_DEFAULT_CONTENT, SHOOTER_DEFAULT_ASSETS};
    return r;
}
SceneSettings& currentSettings() {
    // Holds the defaults of SceneSettings until the first non-additive scene is committed;
    // buildScene then replaces the whole struct.
    static SceneSettings s;
    return s;
}
}  // namespace

// Replaces the whole list, defaults included, so the caller must pass each root it still wants
// searched. Templates already in the cache are not looked up again under the new roots.
void setContentRoots(std::vector<std::string> r) {
    roots() = std::move(r);
}
const std::vector<std::string>& contentRoots() {
    return roots();
}
const SceneSettings& sceneSettings() {
    return currentSettings();
}

namespace {
// Purely a check of the path's form; the disk is not touched.
bool isContentPath(std::string_view relative) {
    fs::path p(relative);
    if (relative.empty() || p.is_absolute()) return false;
    // Compares whole path parts, so "maps/..old.json" passes while "maps/../a.json" is refused,
    // even though the latter would stay inside the root.
    for (const auto& part : p)
        if (part == "..") return false;  // scene data may not reach outside the content roots
    return true;
}
}  // namespace

// Tries the roots in order and returns the first regular file, so a file in an earlier root hides
// one of the same relative path in a later root. An empty result means either a refused path or no
// such file.
std::string resolveContentPath(std::string_view relative) {
    if (!isContentPath(relative)) return {};
    fs::path p(relative);
    for (const auto& root : roots()) {
        fs::path full = fs::path(root) / p;
        // The error_code overload reports an unreadable or missing directory as "not a file"
        // instead of throwing, so the search goes on to the next root.
        std::error_code ec;
        if (fs::is_regular_file(full, ec)) return full.string();
    }
    return {};
}

namespace {

// A file named on the command line may be a plain path; scene data names content paths.
std::string locateFile(std::string_view path) {
    std::error_code ec;
    // The path as given wins over the content roots; a relative one is taken from the working
    // directory first.
    if (fs::is_regular_file(fs::path(path), ec)) return std::string(path);
    return resolveContentPath(path);
}

bool readText(const std::string& file, std::string& out) {
    // Binary mode keeps line endings as they are on disk, so the parser's byte offsets match the
    // text that parseJson counts through.
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Parses JSON text; a syntax error names the line and column.
bool parseJson(std::string_view text, std::string_view name, json& out, std::string& error) {
    try {
        out = json::parse(text.begin(), text.end());
        return true;
    } catch (const json::parse_error& e) {
        std::size_t byte = e.byte > 0 ? e.byte - 1 : 0;
        int line = 1, column = 1;
        for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
            if (text[i] == '\n')
                line++, column = 1;
            else
                column++;
        }
        std::string what = e.what();
        // The library's message carries its own position before the first ": " that follows "parse
        // error". Cutting there keeps only the description, since the line and column are already
        // given in this loader's own format.
        auto cut = what.find(": ", what.find("parse error"));
        std::string fault = cut == std::string::npos ? what : what.substr(cut + 2);
        error = std::string(name) + ":" + std::to_string(line) + ":" + std::to_string(column) +
                ": invalid JSON: " + fault;
        return false;
    }
}

// Scene data names content paths only (`contentOnly`); a file given to the loader by
// the program may also be a plain path.
bool loadJsonFile(std::string_view path, json& out, std::string& error,
                  std::string* foundAt = nullptr, bool contentOnly = false) {
    // Checked apart from the lookup so that a refused path gets its own message;
    // resolveContentPath would return an empty string for it, which reads as "file not found".
    if (contentOnly && !isContentPath(path)) {
        error = std::string(path) + ": not a content path (absolute paths and \"..\" are refused)";
        return false;
    }
    std::string file = contentOnly ? resolveContentPath(path) : locateFile(path);
    if (file.empty()) {
        error = std::string(path) + ": file not found";
        return false;
    }
    std::string text;
    if (!readText(file, text)) {
        error = std::string(path) + ": cannot read the file";
        return false;
    }
    if (foundAt) *foundAt = file;
    // Errors carry the path as it was asked for, not the resolved file, so messages match what the
    // scene data or the command line says.
    return parseJson(text, path, out, error);
}

// ---- Template cache ------------------------------------------------------------------

struct TemplateCache {
    // Guards byPath only for single lookups and changes. It must not be held while a template is
    // validated, because validation can call loadTemplate again for nested templates and
    // std::mutex is not recursive.
    std::mutex mutex;
    // Keyed by the path exactly as written, so two spellings of one file are two entries.
    // std::less<> lets a string_view be looked up without making a string.
    std::map<std::string, std::shared_ptr<Template::Data>, std::less<>> byPath;
};
TemplateCache& templateCache() {
    static TemplateCache c;
    return c;
}

// ---- Building objects from data --------------------------------------------------------

const std::vector<std::string> kObjectKeys = {"name",       "id",       "tag",      "layer",
                                              "active",     "position", "rotation", "scale",
                                              "components", "children", "template"};

// Turns JSON objects into detached scene objects in two phases. object() builds the tree and
// records the ids it meets, while references found in component fields are only queued; resolve()
// then connects them, so a reference may point to an object that comes later in the file. Failures
// are collected in the BindContext, which callers must check, since a non-null object can still be
// incomplete.
class Builder {
public:
    // The ids of one file or one template instance. Each instance gets its own scope, so two
    // instances of the same template can both contain the id "door" without a clash.
    struct Scope {
        std::map<std::string, SceneObject*, std::less<>> ids;
        Scope* parent = nullptr;
    };

    // The first scope belongs to the file itself; object() falls back to it when no scope is
    // passed, so it must exist from the start.
    Builder(World& world, BindContext& ctx) : world_(world), ctx_(ctx) { scopes_.emplace_back(); }

    // Builds one object (and its children) detached from the world.
    SceneObject* object(const json& j, Transform* parent, Scope* scope = nullptr);
    // Resolves every "#id" reference; call once after all objects are built.
    void resolve();
    // Paths of the templates being built, outermost first, used to detect cycles. object() pushes
    // only the templates it opens itself, so a caller that builds a template directly must push
    // that template's path first.
    std::vector<std::string> templateStack;

private:
    void merge(json& target, const json& overrides);
    void components(SceneObject& o, const json& list);
    // Searches from the innermost scope outwards. A template's reference finds its own ids first
    // and then those of the file that uses it; the outer file cannot see ids inside an instance,
    // only the instance's own id.
    SceneObject* lookup(Scope* scope, std::string_view id) const {
        for (Scope* s = scope; s; s = s->parent)
            if (auto it = s->ids.find(id); it != s->ids.end()) return it->second;
        return nullptr;
    }
    // Moves the references queued in the context into this builder, tagged with the scope they
    // were written in. It has to run before objects of another scope are built, or their
    // references would be looked up in the wrong place.
    void takePending(Scope* scope) {
        for (auto& p : ctx_.pending()) pending_.push_back({scope, std::move(p)});
        ctx_.pending().clear();
    }

    World& world_;
    BindContext& ctx_;
    // A deque, because push_back leaves the addresses of existing elements valid. Parent links and
    // pending references hold Scope pointers, which a growing vector would break.
    std::deque<Scope> scopes_;
    std::vector<std::pair<Scope*, BindContext::Pending>> pending_;
};

using Scope = Builder::Scope;

}  // namespace

// Kept outside the anonymous namespace's class body for readability.
SceneObject* Builder::object(const json& j, Transform* parent, Scope* scope) {
    if (!scope) scope = &scopes_.front();
    if (!j.is_object()) {
        ctx_.fail("expected an object");
        return nullptr;
    }
    // A template instance: the template's object with this entry's keys laid over it.
    if (auto t = j.find("template"); t != j.end()) {
        if (!t->is_string()) {
            ctx_.failAt("template", "expected the path of a template file");
            return nullptr;
        }
        std::string path = t->get<std::string>();
        // With "a.json" on the stack and its child naming "b.json", which names "a.json" again,
        // the error reads "a.json -> b.json -> a.json". Without this check the recursion would not
        // end.
        if (std::find(templateStack.begin(), templateStack.end(), path) != templateStack.end()) {
            std::string chain;
            for (auto& p : templateStack) chain += p + " -> ";
            ctx_.failAt("template", "template cycle: " + chain + path);
            return nullptr;
        }
        // The instance's id names it in this file; the template keeps its own ids.
        std::string instanceId;
        if (auto id = j.find("id"); id != j.end()) {
            if (!id->is_string() || id->get<std::string>().empty())
                return ctx_.failAt("id", "expected a non-empty string"), nullptr;
            instanceId = id->get<std::string>();
            if (scope->ids.count(instanceId))
                return ctx_.failAt("id", "duplicate id \"" + instanceId + "\""), nullptr;
        }
        std::string error;
        Template tmpl = loadTemplate(path, &error);
        if (!tmpl) {
            ctx_.failAt("template", error);
            return nullptr;
        }
        // A copy, since the template's data is shared through the cache and must not pick up this
        // instance's overrides.
        json merged = tmpl.data()->object;
        merge(merged, j);
        templateStack.push_back(path);
        scopes_.push_back({});
        Scope* inner = &scopes_.back();
        // Linking to the surrounding scope lets overrides written in this entry refer to objects
        // of the outer file.
        inner->parent = scope;
        // If the template's own object is itself an instance, merged still has that "template"
        // key, and this call expands the next level. Overrides of the outermost entry are thus
        // laid on first and carried down through each level.
        SceneObject* o = object(merged, parent, inner);
        templateStack.pop_back();
        // Registered in the outer scope under the instance's id, while any id on the template's
        // root stays in the inner scope. Doing this after the build is early enough, as references
        // wait for resolve().
        if (o && !instanceId.empty()) scope->ids[instanceId] = o;
        return o;
    }

    // Unknown keys are an error, so a misspelt key is reported instead of silently ignored. An
    // instance's keys are checked here too, once merging has expanded it into a plain object.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find(kObjectKeys.begin(), kObjectKeys.end(), it.key()) == kObjectKeys.end()) {
            ctx_.failAt(it.key(), "unknown object key \"" + it.key() + "\"");
            return nullptr;
        }

    std::string name = "Object";
    if (auto n = j.find("name"); n != j.end()) {
        if (!n->is_string()) return ctx_.failAt("name", "expected a string"), nullptr;
        name = n->get<std::string>();
    }
    SceneObject& o = world_.createDetached(name);
    // Attached before the pose is read, because the values in the file are local to the parent.
    if (parent) o.transform().setParent(parent, false);
    SceneObject* result = &o;

    if (auto id = j.find("id"); id != j.end()) {
        if (!id->is_string() || id->get<std::string>().empty())
            return ctx_.failAt("id", "expected a non-empty string"), result;
        std::string key = id->get<std::string>();
        if (scope->ids.count(key)) return ctx_.failAt("id", "duplicate id \"" + key + "\""), result;
        scope->ids[key] = &o;
    }
    if (auto tag = j.find("tag"); tag != j.end()) {
        if (!tag->is_string()) return ctx_.failAt("tag", "expected a string"), result;
        o.setTag(tag->get<std::string>());
    }
    if (auto layer = j.find("layer"); layer != j.end()) {
        // Clamping comes before the narrowing cast: 4294967296 becomes 32 and is refused, where a
        // plain cast to int could turn it into the valid layer 0. A fractional number or any other
        // type gives -1 and is refused as well.
        int l = layer->is_number_integer()
                    ? static_cast<int>(std::clamp<std::int64_t>(layer->get<std::int64_t>(), -1, 32))
                : layer->is_string() ? layerFromName(layer->get<std::string>())
                                     : -1;
        if (l < 0 || l > 31)
            return ctx_.failAt("layer", "expected a layer number 0..31 or a layer name"), result;
        o.setLayer(l);
    }
    if (auto active = j.find("active"); active != j.end()) {
        if (!active->is_boolean()) return ctx_.failAt("active", "expected true or false"), result;
        o.setActive(active->get<bool>());
    }
    // Reads one pose value if its key is present; a missing key returns false and leaves the
    // transform's own value alone. The key is pushed so that an error names the exact place in the
    // file.
    auto readPose = [&](const char* key, auto& value) {
        if (auto it = j.find(key); it != j.end()) {
            ctx_.pushKey(key);
            FieldTraits<std::remove_reference_t<decltype(value)>>::read(value, DataNode(&*it),
                                                                        ctx_);
            ctx_.pop();
            return true;
        }
        return false;
    };
    Vector3 position, scale{1, 1, 1};
    Quaternion rotation;
    if (readPose("position", position)) o.transform().setLocalPosition(position);
    if (readPose("rotation", rotation)) o.transform().setLocalRotation(rotation);
    if (readPose("scale", scale)) o.transform().setLocalScale(scale);
    if (!ctx_.ok()) return result;

    if (auto list = j.find("components"); list != j.end()) {
        ctx_.pushKey("components");
        components(o, *list);
        ctx_.pop();
        // Taken right after this object's components and before its children, which may be
        // instances with scopes of their own.
        takePending(scope);
        if (!ctx_.ok()) return result;
    }
    if (auto children = j.find("children"); children != j.end()) {
        if (!children->is_array())
            return ctx_.failAt("children", "expected a list of objects"), result;
        ctx_.pushKey("children");
        // The results of the child calls can be ignored: children that were created hang under
        // this object and go with it, and a failure shows in the context, which ends the loop.
        for (std::size_t i = 0; i < children->size() && ctx_.ok(); ++i) {
            ctx_.pushIndex(i);
            object((*children)[i], &o.transform(), scope);
            ctx_.pop();
        }
        ctx_.pop();
    }
    return result;
}

// Adds components in list order and fills their fields from JSON. The pushes and pops on the
// context must stay balanced on each way out, otherwise later errors would name a wrong path.
void Builder::components(SceneObject& o, const json& list) {
    if (!list.is_array()) return ctx_.fail("expected a list of components");
    for (std::size_t i = 0; i < list.size() && ctx_.ok(); ++i) {
        ctx_.pushIndex(i);
        const json& c = list[i];
        auto type = c.is_object() ? c.find("type") : c.end();
        if (!c.is_object() || type == c.end() || !type->is_string()) {
            ctx_.fail("a component needs \"type\": \"TypeName\"");
            ctx_.pop();
            return;
        }
        std::string typeName = type->get<std::string>();
        const TypeInfo* info = findType(typeName);
        // A type can be registered without a way to create it; such a type is refused here just
        // like an unknown one.
        if (!info || !info->create) {
            ctx_.failAt("type", "unknown component type \"" + typeName + "\"");
            ctx_.pop();
            return;
        }
        Component* component = o.addByType(typeName);
        // The JSON library keeps object keys sorted, so fields are read in alphabetical order and
        // not as written in the file. A field's reader must not depend on another field having
        // been read first.
        for (auto it = c.begin(); it != c.end() && ctx_.ok(); ++it) {
            const std::string& key = it.key();
            if (key == "type") continue;
            // Handled apart from the reflected fields, since it goes through setEnabled and
            // applies to each component type.
            if (key == "enabled") {
                if (!it->is_boolean())
                    ctx_.failAt(key, "expected true or false");
                else
                    component->setEnabled(it->get<bool>());
                continue;
            }
            // Only fields the type has registered are accepted, so a misspelt field name fails the
            // load instead of leaving a default unnoticed.
            const FieldInfo* field = info->field(key);
            if (!field) {
                ctx_.failAt(key, "unknown field \"" + key + "\" of " + typeName);
                break;
            }
            ctx_.pushKey(key);
            field->read(*component, DataNode(&*it), ctx_);
            ctx_.pop();
        }
        ctx_.pop();
    }
}

// Lays an instance's keys over a copy of the template's object. Components are matched by type,
// children are added to the template's own, and other keys replace the old value whole: a new
// "position" replaces the entire vector.
void Builder::merge(json& target, const json& overrides) {
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        const std::string& key = it.key();
        if (key == "template" || key == "id") continue;  // the instance's id is the file's
        if (key == "components" && it->is_array() && target.contains("components") &&
            target["components"].is_array()) {
            // A component of a type the template has already gets its fields replaced.
            for (const json& c : *it) {
                // If the template has a component with "type": "Lamp", "range": 5 and "on": true,
                // the override "type": "Lamp", "range": 8 changes the range and keeps "on". Only
                // the first component of a type can be reached; a type the template lacks is
                // appended.
                json* same = nullptr;
                if (c.is_object() && c.contains("type"))
                    for (json& t : target["components"])
                        if (t.is_object() && t.value("type", json()) == c["type"]) {
                            same = &t;
                            break;
                        }
                if (same)
                    for (auto f = c.begin(); f != c.end(); ++f) (*same)[f.key()] = f.value();
                else
                    target["components"].push_back(c);
            }
        } else if (key == "children" && it->is_array() && target.contains("children") &&
                   target["children"].is_array()) {
            for (const json& c : *it) target["children"].push_back(c);
        } else {
            target[key] = *it;
        }
    }
}

void Builder::resolve() {
    // Picks up references still queued in the context and assigns them to the file's own scope.
    takePending(&scopes_.front());
    for (auto& [scope, p] : pending_) {
        if (!ctx_.ok()) return;
        // Restores the place where the reference was read, so that an error points to the field
        // and not to the end of the build.
        ctx_.setPath(p.path);
        const std::string& ref = p.reference;
        // The size test comes first: it refuses a lone "#" and keeps ref[0] from being read on an
        // empty string.
        if (ref.size() < 2 || ref[0] != '#') {
            ctx_.fail("expected a reference \"#id\" or \"#id/Type\", found \"" + ref + "\"");
            continue;
        }
        auto slash = ref.find('/');
        // For "#door/Lamp" the slash is at 5, so the id is the 4 characters "door" and the type is
        // "Lamp". Without a slash the rest of the string is the id.
        std::string id = ref.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        SceneObject* o = lookup(scope, id);
        if (!o) {
            ctx_.fail("dangling reference \"" + ref + "\": no object has the id \"" + id + "\"");
            continue;
        }
        Component* c = nullptr;
        if (slash != std::string::npos) {
            std::string type = ref.substr(slash + 1);
            c = o->getByTypeName(type);
            if (!c) {
                ctx_.fail("dangling reference \"" + ref + "\": the object has no " + type);
                continue;
            }
        }
        // c stays null when the reference names only an object; the stored callback receives both
        // and does the assignment.
        p.resolve(o, c);
    }
    ctx_.setPath({});
}

// ---- Templates -----------------------------------------------------------------------

namespace {

std::shared_ptr<Template::Data> templateFromJson(const json& doc, std::string name,
                                                 std::string& error) {
    // The object test must come first, as value() throws on anything that is not an object. A
    // missing "format" becomes null, which differs from 1 and is refused.
    if (!doc.is_object() || doc.value("format", json()) != json(1)) {
        error = name + ": expected \"format\": 1";
        return nullptr;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "format" && it.key() != "object") {
            error = name + ": " + it.key() + ": unknown key of a template file";
            return nullptr;
        }
    auto o = doc.find("object");
    if (o == doc.end() || !o->is_object()) {
        error = name + ": expected \"object\": {...}";
        return nullptr;
    }
    auto data = std::make_shared<Template::Data>();
    data->path = std::move(name);
    data->object = *o;
    return data;
}

// Builds a template once into a throw-away hierarchy so that a bad one is refused when
// it is loaded, not when a spawner first instantiates it.
bool validateTemplate(const Template::Data& data, std::string& error) {
    // Building needs a world to create objects in. Without one the template is accepted as it is,
    // and faults in its contents show up when it is built.
    if (!hasWorld()) return true;
    World& w = world();
    BindContext ctx(data.path);
    Builder b(w, ctx);
    // Makes a template that contains itself as a child fail as a cycle.
    b.templateStack.push_back(data.path);
    SceneObject* root = b.object(data.object, nullptr);
    if (ctx.ok()) b.resolve();
    // The trial hierarchy is discarded on success too; it is never committed, so its objects do
    // not start their lifecycle.
    if (root) w.discardDetached(*root);
    if (!ctx.ok()) error = ctx.error();
    return ctx.ok();
}

}  // namespace

// Returns the cached template, or reads, checks and caches it. On failure the handle is empty and
// error, if given, holds the reason. Only content paths are accepted, as these names come from
// scene data.
Template loadTemplate(std::string_view path, std::string* error) {
    auto& cache = templateCache();
    {
        // The lock ends with this block, before the file is read and validated, because validation
        // may come back into this function.
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.byPath.find(path); it != cache.byPath.end())
            return Template(it->second);
    }
    json doc;
    std::string err;
    if (!loadJsonFile(path, doc, err, nullptr, true)) {
        if (error) *error = err;
        return {};
    }
    auto data = templateFromJson(doc, std::string(path), err);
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
        // Removes the early entry again, so a later request reads the file afresh and can succeed
        // once it has been corrected.
        cache.byPath.erase(std::string(path));
        if (error) *error = err;
        return {};
    }
    return Template(data);
}

// Checks the text as loadTemplate does but leaves the cache alone, so the given name serves for
// messages and cycle detection and cannot be used by scene data to find this template.
Template templateFromText(std::string_view text, std::string_view name, std::string* error) {
    json doc;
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

// Always returns an object: if the build fails, the error is logged, the partial tree is discarded
// and an empty "Missing template" object takes its place under the same parent. The caller has to
// commit the result.
SceneObject& World::buildDetached(const Template& t, Transform* parent) {
    BindContext ctx(t.path());
    Builder b(*this, ctx);
    SceneObject* root = nullptr;
    if (t) {
        b.templateStack.push_back(t.path());
        root = b.object(t.data()->object, parent);
        if (ctx.ok()) b.resolve();
    } else {
        ctx.fail("instantiating an empty template");
    }
    if (!ctx.ok()) {
        logError(ctx.error());
        if (root) discardDetached(*root);
        root = &createDetached("Missing template");
        if (parent) root->transform().setParent(parent, false);
    }
    return *root;
}

SceneObject& World::instantiate(const Template& t, Transform* parent) {
    // Building and committing are separate steps, so the whole tree with its resolved references
    // exists before any of it comes alive.
    SceneObject& root = buildDetached(t, parent);
    SceneObject* const roots[] = {&root};
    commit(roots);
    return root;
}

// The pose is set before the lifecycle starts, so that steps on creation see it.
SceneObject& World::instantiate(const Template& t, Vector3 position, Quaternion rotation,
                                Transform* parent) {
    SceneObject& root = buildDetached(t, parent);
    root.transform().setPositionAndRotation(position, rotation);
    SceneObject* const roots[] = {&root};
    commit(roots);
    return root;
}

// Copies in two passes. The first creates each object and component and records old and new
// handles in the map; the second copies the fields, by which time a reference inside the tree can
// be redirected to its copy, whichever was created first.
SceneObject& World::clone(const SceneObject& original, Transform* parent) {
    CloneContext map;
    std::vector<std::pair<const Component*, Component*>> pairs;
    auto copyTree = [&](auto& self, const SceneObject& src, Transform* under) -> SceneObject& {
        SceneObject& dst = createDetached(src.name());
        if (under) dst.transform().setParent(under, false);
        dst.setTag(src.tag());
        dst.setLayer(src.layer());
        dst.setActive(src.activeFlag());
        dst.transform().setLocalPosition(src.transform().localPosition());
        dst.transform().setLocalRotation(src.transform().localRotation());
        dst.transform().setLocalScale(src.transform().localScale());
        map.map(src.handleId(), dst.handleId());
        for (auto& c : src.components()) {
            const TypeInfo* t = c->typeInfo();
            // A component without a registered type cannot be created by name. It is logged and
            // left out, and the rest of the tree is still cloned.
            if (!t || !t->create) {
                logError("cannot clone a component of unregistered type " + c->typeName());
                continue;
            }
            Component* copy = dst.addByType(t->name);
            copy->setEnabled(c->enabled());
            map.map(c->handleId(), copy->handleId());
            pairs.emplace_back(c.get(), copy);
        }
        for (const Transform* ch : src.transform().children())
            self(self, ch->object(), &dst.transform());
        return dst;
    };
    SceneObject& root = copyTree(copyTree, original, parent);
    // The original may sit under a parent, so its local pose means something else at the top
    // level. With no parent, local and world pose are the same, and the clone takes the original's
    // world position and rotation.
    if (!parent) {
        root.transform().setLocalPosition(original.transform().position());
        root.transform().setLocalRotation(original.transform().rotation());
    }
    for (auto& [src, dst] : pairs)
        for (const FieldInfo& f : src->typeInfo()->fields) f.copy(*dst, *src, map);
    SceneObject* const roots[] = {&root};
    commit(roots);
    return root;
}

// ---- Scenes --------------------------------------------------------------------------

namespace {

std::vector<SceneLoadedHook>& sceneLoadedHooks() {
    static std::vector<SceneLoadedHook> hooks;
    return hooks;
}

// Fills out key by key and stops at the first error, so out may be half changed on failure; the
// caller passes a local copy and uses it only when the context is ok. Keys that are absent keep
// their defaults.
bool readSettings(const json& s, SceneSettings& out, BindContext& ctx) {
    if (!s.is_object()) return ctx.failAt("settings", "expected an object"), false;
    ctx.pushKey("settings");
    for (auto it = s.begin(); it != s.end() && ctx.ok(); ++it) {
        ctx.pushKey(it.key());
        DataNode n(&*it);
        const std::string& k = it.key();
        if (k == "gravity")
            FieldTraits<Vector3>::read(out.gravity, n, ctx);
        else if (k == "navAgentRadius")
            FieldTraits<float>::read(out.navAgentRadius, n, ctx);
        else if (k == "navAgentHeight")
            FieldTraits<float>::read(out.navAgentHeight, n, ctx);
        else if (k == "navAgentClimb")
            FieldTraits<float>::read(out.navAgentClimb, n, ctx);
        else if (k == "navAgentSlope")
            FieldTraits<float>::read(out.navAgentSlope, n, ctx);
        else if (k == "ambient")
            FieldTraits<Color>::read(out.ambient, n, ctx);
        else if (k == "fog")
            FieldTraits<bool>::read(out.fog, n, ctx);
        else if (k == "fogColor")
            FieldTraits<Color>::read(out.fogColor, n, ctx);
        else if (k == "fogStart")
            FieldTraits<float>::read(out.fogStart, n, ctx);
        else if (k == "fogEnd")
            FieldTraits<float>::read(out.fogEnd, n, ctx);
        else
            ctx.fail("unknown scene setting \"" + k + "\"");
        ctx.pop();
    }
    ctx.pop();
    return ctx.ok();
}

// Validates and builds a whole scene detached; commits only when all of it is good.
LoadResult buildScene(World& w, const json& doc, const std::string& name, int buildIndex,
                      bool additive, bool commitIt = true) {
    LoadResult result;
    BindContext ctx(name);
    // Checked before the loop over the keys and before any object is created, so a wrong kind of
    // file is refused without touching the world.
    if (!doc.is_object() || doc.value("format", json()) != json(1)) {
        result.error = name + ": expected \"format\": 1";
        return result;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "format" && it.key() != "objects" && it.key() != "settings") {
            result.error = name + ": " + it.key() + ": unknown key of a scene file";
            return result;
        }
    SceneSettings settings;
    if (auto s = doc.find("settings"); s != doc.end()) readSettings(*s, settings, ctx);
    auto objects = doc.find("objects");
    if (ctx.ok() && (objects == doc.end() || !objects->is_array()))
        ctx.fail("expected \"objects\": [...]");
    // Settings first: servers read them as the objects activate.
    std::vector<SceneObject*> built;
    if (ctx.ok()) {
        Builder b(w, ctx);
        ctx.pushKey("objects");
        for (std::size_t i = 0; i < objects->size() && ctx.ok(); ++i) {
            ctx.pushIndex(i);
            // Objects are kept even if they came back incomplete, so the failure path below can
            // discard them.
            if (SceneObject* o = b.object((*objects)[i], nullptr)) built.push_back(o);
            ctx.pop();
        }
        ctx.pop();
        // One builder serves the whole file and resolves last, so objects may refer to each other
        // across the entire list.
        if (ctx.ok()) b.resolve();
    }
    // Serves both a failed build and a check that only wants the verdict. Nothing has been
    // unloaded yet, so after a failed load the current scene keeps running.
    if (!ctx.ok() || !commitIt) {
        for (SceneObject* o : built) w.discardDetached(*o);
        result.ok = ctx.ok();
        result.error = ctx.error();
        return result;
    }
    // The old scene goes only now that the new one is known to be good. An additive load skips
    // this block: its settings are validated but not applied, and the scene info stays as it was.
    if (!additive) {
        w.unloadScene();
        currentSettings() = settings;
        w.setSceneInfo(buildIndex, name);
    }
    w.commit(built);
    // Runs after the commit, in the order the hooks were added, and only when the scene was
    // replaced.
    if (!additive)
        for (auto& hook : sceneLoadedHooks()) hook(w);
    result.ok = true;
    return result;
}

LoadResult fail(std::string error) {
    LoadResult r;
    r.error = std::move(error);
    return r;
}

LoadResult loadFile(World& w, std::string_view path, int buildIndex, bool additive) {
    json doc;
    std::string error;
    if (!loadJsonFile(path, doc, error)) return fail(error);
    return buildScene(w, doc, std::string(path), buildIndex, additive);
}

// A load asked for in the middle of a frame (or while a scene activates or objects are
// destroyed) runs once the frame is over, so that no object disappears under a running
// step.
LoadResult deferIfInFrame(World& w, std::function<LoadResult()> load) {
    // Outside a frame the load runs at once and the caller gets its real result.
    if (!w.internals().busy()) return load();
    // The closure owns the request until the frame ends. Nobody is left to receive the result by
    // then, so an error is logged.
    w.internals().atFrameEnd.push_back([load = std::move(load)] {
        LoadResult r = load();
        if (!r) logError(r.error);
    });
    LoadResult r;
    // For a deferred load, ok means only that it was queued; it can still fail at the end of the
    // frame.
    r.ok = true;
    return r;
}

}  // namespace

void addSceneLoadedHook(SceneLoadedHook hook) {
    sceneLoadedHooks().push_back(std::move(hook));
}

LoadResult loadScene(World& w, std::string_view path, int buildIndex) {
    // The path is copied because the caller's string_view may be gone when a deferred load runs.
    // The world is held by reference and must outlive the request.
    return deferIfInFrame(
        w, [&w, p = std::string(path), buildIndex] { return loadFile(w, p, buildIndex, false); });
}

LoadResult loadSceneAdditive(World& w, std::string_view path) {
    // Build index -1 stands for a scene loaded without one; an additive load does not pass it on
    // to the world.
    return deferIfInFrame(w, [&w, p = std::string(path)] { return loadFile(w, p, -1, true); });
}

LoadResult loadSceneText(World& w, std::string_view text, std::string_view name) {
    json doc;
    std::string error;
    // Parsed before any deferral, so a syntax error is returned directly even in the middle of a
    // frame. Errors in the scene's contents may come later, through the log.
    if (!parseJson(text, name, doc, error)) return fail(error);
    return deferIfInFrame(w, [&w, doc = std::move(doc), n = std::string(name)] {
        return buildScene(w, doc, n, -1, false);
    });
}

// Validates a scene or template file by really building it and discarding the result. The "object"
// key decides which kind it is; anything else is treated as a scene.
LoadResult checkFile(std::string_view path) {
    json doc;
    std::string error;
    if (!loadJsonFile(path, doc, error)) return fail(error);
    // Held until the function returns, so the temporary world lives as long as the objects built
    // in it.
    std::unique_ptr<World> own;
    if (!hasWorld()) own = std::make_unique<World>();
    World& w = world();
    if (doc.is_object() && doc.contains("object")) {
        auto data = templateFromJson(doc, std::string(path), error);
        if (!data || !validateTemplate(*data, error)) return fail(error);
        LoadResult ok;
        ok.ok = true;
        return ok;
    }
    return buildScene(w, doc, std::string(path), -1, false, false);
}

// ---- Build list ----------------------------------------------------------------------

namespace {
std::vector<std::string>& buildList() {
    static std::vector<std::string> list;
    return list;
}
}  // namespace

LoadResult loadBuildList(std::string_view path) {
    json doc;
    std::string error;
    if (!loadJsonFile(path, doc, error)) return fail(error);
    if (!doc.is_object() || doc.value("format", json()) != json(1))
        return fail(std::string(path) + ": expected \"format\": 1");
    auto scenes = doc.find("scenes");
    if (scenes == doc.end() || !scenes->is_array())
        return fail(std::string(path) + ": expected \"scenes\": [\"scenes/menu.json\", ...]");
    std::vector<std::string> list;
    // Collected in a local list first, so a bad entry leaves the current build list unchanged. An
    // entry's position in the file is its build index.
    for (std::size_t i = 0; i < scenes->size(); ++i) {
        if (!(*scenes)[i].is_string())
            return fail(std::string(path) + ": scenes[" + std::to_string(i) + "]: expected a path");
        list.push_back((*scenes)[i].get<std::string>());
    }
    buildList() = std::move(list);
    LoadResult ok;
    ok.ok = true;
    return ok;
}

int buildListSize() {
    return static_cast<int>(buildList().size());
}

std::string buildListScene(int index) {
    // An index out of range gives an empty string, which the callers turn into an error; an empty
    // entry in the list is therefore reported the same way.
    return index >= 0 && index < buildListSize() ? buildList()[index] : std::string();
}

LoadResult loadScene(World& w, int buildIndex) {
    std::string path = buildListScene(buildIndex);
    if (path.empty()) return fail("no scene with build index " + std::to_string(buildIndex));
    return loadScene(w, path, buildIndex);
}

// ---- Background loads ----------------------------------------------------------------

struct SceneLoad::State {
    std::future<std::pair<json, std::string>> parsing;  // document or error
    json document;
    std::string name;
    int buildIndex = -1;
    bool parsed = false, done = false, allow = true;
    LoadResult result;
};

float SceneLoad::progress() const {
    // Reports stages, not a measured amount: 0 until the document has been taken over, 0.9 while
    // it waits for activation, 1 when done, also after a failure.
    return state_->done ? 1.0f : state_->parsed ? 0.9f : 0.0f;
}
bool SceneLoad::isDone() const {
    return state_->done;
}
bool SceneLoad::allowActivation() const {
    return state_->allow;
}
void SceneLoad::setAllowActivation(bool allow) {
    // Read at each frame-start poll, so allowing activation takes effect at the next poll and not
    // inside this call.
    state_->allow = allow;
}
const LoadResult& SceneLoad::result() const {
    // Meaningful only once isDone() is true; before that it is a default LoadResult.
    return state_->result;
}

namespace {

// True while activation is held back: asked again at the next frame's start.
bool pollBackgroundLoad(World& w, const std::shared_ptr<SceneLoad::State>& s) {
    // A future can be read only once, so the flag keeps later polls, while activation is held
    // back, from calling get() again.
    if (!s->parsed) {
        auto [doc, error] = s->parsing.get();  // joins the worker
        s->parsed = true;
        if (!error.empty()) {
            s->result = fail(error);
            s->done = true;
            logError(error);
            return false;
        }
        s->document = std::move(doc);
    }
    // The parsed document waits in the state, and nothing in the world has changed yet.
    if (!s->allow) return true;
    // Only reading and parsing the scene file happen on the worker. Objects are built here, at a
    // frame's start, and templates not yet in the cache are read here too.
    s->result = buildScene(w, s->document, s->name, s->buildIndex, false);
    if (!s->result) logError(s->result.error);
    // Frees the document, which would otherwise live as long as someone keeps the handle.
    s->document = json();
    s->done = true;
    return false;
}

SceneLoad startBackgroundLoad(World& w, std::string_view path, int buildIndex) {
    auto s = std::make_shared<SceneLoad::State>();
    s->name = std::string(path);
    s->buildIndex = buildIndex;
    // launch::async asks for a thread of its own; the default policy could postpone the work until
    // get(). The name is captured by value because the worker may outlast the caller's string.
    s->parsing = std::async(std::launch::async, [name = s->name] {
        json doc;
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
        // Already finished: no worker is started and no callback registered, so the caller gets a
        // handle it can query like any other and finds the error in result().
        s->parsed = s->done = true;
        s->result = fail("no scene with build index " + std::to_string(buildIndex));
        logError(s->result.error);
        return SceneLoad(s);
    }
    return startBackgroundLoad(w, path, buildIndex);
}

}  // namespace engine
