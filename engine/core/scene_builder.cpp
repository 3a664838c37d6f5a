// The scene builder: objects, template instances, components and references.
#include "engine/core/scene_builder.h"

#include <algorithm>

#include "platform/reflection.h"

namespace engine {
namespace {

// checkKeys refuses an object with a key outside this list, so a new key has to be added here as
// well as read below.
const std::string_view kObjectKeys[] = {"name",       "id",       "tag",      "layer",
                                        "active",     "position", "rotation", "scale",
                                        "components", "children", "template"};

// The templates being expanded on this thread, across the nested loads that validate
// them, so that a cycle is seen wherever it closes and reported where it began.
struct Expansion {
    std::vector<std::string> chain;
    std::string cycle;  // "a.json -> b.json -> a.json" once a cycle is found
};
// One per thread, so that loads on different threads do not take each other's templates for a
// cycle.
thread_local Expansion expansion;

// Keeps a path on the chain for the length of a block. The destructor pops it on every way out,
// exceptions included, so the chain stays balanced.
struct ChainEntry {
    explicit ChainEntry(std::string path) { expansion.chain.push_back(std::move(path)); }
    ~ChainEntry() { expansion.chain.pop_back(); }
};

}  // namespace

SceneBuilder::SceneBuilder(World& world, BindContext& ctx, std::string_view templatePath)
    : world_(world), ctx_(ctx) {
    // The first scope is that of the file itself; build() and resolve() rely on its being at the
    // front.
    scopes_.emplace_back();
    auto& chain = expansion.chain;
    // An empty chain means an outermost load, so any cycle text still held belongs to an earlier
    // one.
    if (chain.empty()) expansion.cycle.clear();
    // An instance being expanded has pushed its template already.
    if (!templatePath.empty() && (chain.empty() || chain.back() != templatePath)) {
        // On the chain while this builder lives, so that a template naming itself is caught. The
        // flag tells the destructor whether there is an entry to pop.
        chain.emplace_back(templatePath);
        pushedTemplate_ = true;
    }
}

SceneBuilder::~SceneBuilder() {
    if (pushedTemplate_) expansion.chain.pop_back();
}

// Depth 1 marks a root: create() lists objects of that depth for commit and discard.
SceneObject* SceneBuilder::build(const Json& j, Transform* parent) {
    return object(j, parent, &scopes_.front(), 1);
}

void SceneBuilder::discard() {
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) world_.discardDetached(**it);
    roots_.clear();
}

// Once the object exists, a fault still returns it, and the error is held in the context. Callers
// therefore have to test ctx_.ok() and not the pointer; the object is freed through its root by
// discard().
SceneObject* SceneBuilder::object(const Json& j, Transform* parent, Scope* scope, int depth) {
    if (depth > kMaxObjectDepth) {
        ctx_.fail("objects nested deeper than " + std::to_string(kMaxObjectDepth) + " levels");
        return nullptr;
    }
    if (!j.is_object()) {
        ctx_.fail("expected an object");
        return nullptr;
    }
    // The keys of an instance are not checked here. They are merged into the template's object,
    // which comes back through this function and is checked then.
    if (j.contains("template")) return instance(j, parent, scope, depth);
    if (!checkKeys(j)) return nullptr;
    SceneObject* o = create(j, parent, depth);
    if (!o) return nullptr;
    if (!readHeader(j, *o, scope) || !readPose(j, *o)) return o;
    if (auto list = j.find("components"); list != j.end()) {
        ctx_.pushKey("components");
        components(*o, *list);
        ctx_.pop();
        // Taken while the scope of this object is known. Left for later, a "#id" written in a
        // template would be looked up among the ids of the file.
        takePending(scope);
        if (!ctx_.ok()) return o;
    }
    if (auto list = j.find("children"); list != j.end()) children(*list, *o, scope, depth);
    return o;
}

// Loads the template an instance names; on a fault, fails at its "template" key.
Template SceneBuilder::instanceTemplate(const Json& j) {
    const Json& t = j["template"];
    if (!t.is_string()) {
        ctx_.failAt("template", "expected the path of a template file");
        return {};
    }
    const std::string& path = t.get_ref<const std::string&>();
    auto& chain = expansion.chain;
    // The report starts at the repeated path: with the chain x, a, b and a named again, it reads
    // "a -> b -> a" and leaves out x.
    if (auto first = std::find(chain.begin(), chain.end(), path); first != chain.end()) {
        std::string cycle;
        for (auto it = first; it != chain.end(); ++it) cycle += *it + " -> ";
        expansion.cycle = cycle + path;
        ctx_.failAt("template", "template cycle: " + expansion.cycle);
        return {};
    }
    if (chain.size() >= static_cast<std::size_t>(kMaxTemplateNesting)) {
        ctx_.failAt("template",
                    "templates nested more than " + std::to_string(kMaxTemplateNesting) + " deep");
        return {};
    }
    // Pushed before the load, because validating the template may expand further templates, and
    // they have to see this one on the chain.
    ChainEntry entry(path);
    // Cleared so that a cycle text found after the load can only have come from it.
    expansion.cycle.clear();
    std::string error;
    Template tmpl = loadTemplate(path, &error);
    // A cycle closed in a nested load is reported here, at its start in this file.
    if (!tmpl)
        ctx_.failAt("template",
                    expansion.cycle.empty() ? error : "template cycle: " + expansion.cycle);
    return tmpl;
}

// A template instance: the template's object with this entry's keys laid over it.
SceneObject* SceneBuilder::instance(const Json& j, Transform* parent, Scope* scope, int depth) {
    Template tmpl = instanceTemplate(j);
    if (!tmpl) return nullptr;
    // The instance's id names it in this file; the template keeps its own ids.
    std::string instanceId;
    if (auto id = j.find("id"); id != j.end()) {
        if (!id->is_string() || id->get_ref<const std::string&>().empty())
            return ctx_.failAt("id", "expected a non-empty string"), nullptr;
        instanceId = id->get<std::string>();
        if (scope->ids.count(instanceId))
            return ctx_.failAt("id", "duplicate id \"" + instanceId + "\""), nullptr;
    }
    // Counts the template's whole hierarchy, so an instance that cannot fit is refused before its
    // data is copied.
    if (!withinObjectLimit(tmpl.data()->objectCount)) return nullptr;
    // The entry made in instanceTemplate ended with that call. The template goes on the chain
    // again while its object is built, so that an instance of it further down is seen as a cycle.
    ChainEntry entry(tmpl.path());
    // A copy, because the loaded data serves other instances too and must not take on the
    // overrides of this one.
    Json merged = tmpl.data()->object;
    merge(merged, j);
    // A deque keeps its elements in place when it grows, so the scope pointers held by callers and
    // by pending references stay good.
    Scope& inner = scopes_.emplace_back();
    inner.parent = scope;
    // Same depth as the entry: the instance stands for the template's object and is not a level
    // above it.
    SceneObject* o = object(merged, parent, &inner, depth);
    // The id goes into the outer scope, so the file can refer to the instance, while the ids
    // inside the template stay in `inner`.
    if (o && !instanceId.empty()) scope->ids[instanceId] = o;
    return o;
}

// A plain entry counts as one and a template as its full object count: two plain entries and a
// template of 20 add 22 to those already created. Children of plain entries are counted when their
// own list is read. The loop stops once the limit is passed, so no further templates are loaded.
bool SceneBuilder::fitsObjectLimit(const Json& list) {
    long long more = 0;
    for (std::size_t i = 0; i < list.size() && created_ + more <= kMaxObjectsPerLoad; ++i) {
        const Json& c = list[i];
        if (!c.is_object() || !c.contains("template")) {
            ++more;
            continue;
        }
        ctx_.pushIndex(i);
        Template t = instanceTemplate(c);  // loaded now, found in the cache when built
        ctx_.pop();
        if (!t) return false;
        more += t.data()->objectCount;
    }
    return withinObjectLimit(more);
}

bool SceneBuilder::withinObjectLimit(long long more) {
    // Reaching the limit exactly is allowed. The sum is done in long long, so large template
    // counts do not overflow an int.
    if (created_ + more <= kMaxObjectsPerLoad) return true;
    ctx_.fail("more than " + std::to_string(kMaxObjectsPerLoad) +
              " objects in one load, templates included");
    return false;
}

bool SceneBuilder::checkKeys(const Json& j) {
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find(std::begin(kObjectKeys), std::end(kObjectKeys), it.key()) ==
            std::end(kObjectKeys)) {
            ctx_.failAt(it.key(), "unknown object key \"" + it.key() + "\"");
            return false;
        }
    return true;
}

SceneObject* SceneBuilder::create(const Json& j, Transform* parent, int depth) {
    std::string name = "Object";
    if (auto n = j.find("name"); n != j.end()) {
        if (!n->is_string()) return ctx_.failAt("name", "expected a string"), nullptr;
        name = n->get<std::string>();
    }
    // Checked before the count goes up and the object is made, so created_ matches the objects
    // that exist.
    if (!withinObjectLimit(1)) return nullptr;
    ++created_;
    SceneObject& o = world_.createDetached(std::move(name));
    if (depth == 1) roots_.push_back(&o);  // listed at once: a fault below discards it
    if (parent) o.transform().setParent(parent, false);
    return &o;
}

bool SceneBuilder::readHeader(const Json& j, SceneObject& o, Scope* scope) {
    if (auto id = j.find("id"); id != j.end()) {
        if (!id->is_string() || id->get_ref<const std::string&>().empty())
            return ctx_.failAt("id", "expected a non-empty string"), false;
        const std::string& key = id->get_ref<const std::string&>();
        // Ids have to be unique within one scope only, so two instances of a template may each
        // contain the same id.
        if (scope->ids.count(key)) return ctx_.failAt("id", "duplicate id \"" + key + "\""), false;
        scope->ids[key] = &o;
    }
    if (auto tag = j.find("tag"); tag != j.end()) {
        if (!tag->is_string()) return ctx_.failAt("tag", "expected a string"), false;
        o.setTag(tag->get<std::string>());
    }
    if (auto layer = j.find("layer"); layer != j.end()) {
        // Clamped before the cast to int, so that a huge number becomes 32 or -1 and is refused
        // instead of wrapping into 0..31.
        int l = layer->is_number_integer()
                    ? static_cast<int>(std::clamp<std::int64_t>(layer->get<std::int64_t>(), -1, 32))
                : layer->is_string() ? layerFromName(layer->get_ref<const std::string&>())
                                     : -1;
        if (l < 0 || l > 31)
            return ctx_.failAt("layer", "expected a layer number 0..31 or a layer name"), false;
        o.setLayer(l);
    }
    if (auto active = j.find("active"); active != j.end()) {
        if (!active->is_boolean()) return ctx_.failAt("active", "expected true or false"), false;
        o.setActive(active->get<bool>());
    }
    return true;
}

bool SceneBuilder::readPose(const Json& j, SceneObject& o) {
    // Returns true only for a key that is present and read without a fault, so a missing key
    // leaves the transform as it was and a bad value is not applied. The type of `value` selects
    // the reader.
    auto read = [&](const char* key, auto& value) {
        auto it = j.find(key);
        if (it == j.end()) return false;
        ctx_.pushKey(key);
        FieldTraits<std::remove_reference_t<decltype(value)>>::read(value, DataNode(&*it), ctx_);
        ctx_.pop();
        return ctx_.ok();
    };
    Vector3 position, scale{1, 1, 1};
    Quaternion rotation;
    if (read("position", position)) o.transform().setLocalPosition(position);
    if (read("rotation", rotation)) o.transform().setLocalRotation(rotation);
    if (read("scale", scale)) o.transform().setLocalScale(scale);
    return ctx_.ok();
}

void SceneBuilder::children(const Json& list, SceneObject& o, Scope* scope, int depth) {
    if (!list.is_array()) return ctx_.failAt("children", "expected a list of objects");
    ctx_.pushKey("children");
    // The whole list is weighed before the first child is built. The pop on this early return
    // keeps the error path balanced.
    if (!fitsObjectLimit(list)) return ctx_.pop();
    for (std::size_t i = 0; i < list.size() && ctx_.ok(); ++i) {
        ctx_.pushIndex(i);
        // Each level adds one to the depth, which object() holds to kMaxObjectDepth.
        object(list[i], &o.transform(), scope, depth + 1);
        ctx_.pop();
    }
    ctx_.pop();
}

void SceneBuilder::components(SceneObject& o, const Json& list) {
    if (!list.is_array()) return ctx_.fail("expected a list of components");
    for (std::size_t i = 0; i < list.size() && ctx_.ok(); ++i) {
        ctx_.pushIndex(i);
        component(o, list[i]);
        ctx_.pop();
    }
}

void SceneBuilder::component(SceneObject& o, const Json& c) {
    // For anything but an object this gives end(), and the test below checks the kind first, so
    // `type` is used only when it was found.
    auto type = c.is_object() ? c.find("type") : c.end();
    if (!c.is_object() || type == c.end() || !type->is_string())
        return ctx_.fail("a component needs \"type\": \"TypeName\"");
    const std::string& typeName = type->get_ref<const std::string&>();
    const TypeInfo* info = findType(typeName);
    // A type may be registered without a way to create it; it is refused like an unknown one.
    if (!info || !info->create)
        return ctx_.failAt("type", "unknown component type \"" + typeName + "\"");
    // Added before its fields are read, because they are written straight into it. A fault below
    // leaves it partly filled on an object that the failed load then discards.
    Component* component = o.addByType(typeName);
    for (auto it = c.begin(); it != c.end() && ctx_.ok(); ++it) {
        const std::string& key = it.key();
        // "type" and "enabled" are taken before the field lookup, so a reflected field with either
        // name is not reached from here.
        if (key == "type") continue;
        if (key == "enabled") {
            if (!it->is_boolean())
                ctx_.failAt(key, "expected true or false");
            else
                component->setEnabled(it->get<bool>());
            continue;
        }
        const FieldInfo* field = info->field(key);
        if (!field) return ctx_.failAt(key, "unknown field \"" + key + "\" of " + typeName);
        ctx_.pushKey(key);
        field->read(*component, DataNode(&*it), ctx_);
        ctx_.pop();
    }
}

// `target` starts as a copy of the template's object. Lists of components and children are
// combined; any other key replaces the template's value whole, so position [0, 0, 5] over [1, 2,
// 3] gives [0, 0, 5].
void SceneBuilder::merge(Json& target, const Json& overrides) const {
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        const std::string& key = it.key();
        // Copying "template" would make object() expand the same template again. The template's
        // own "template" key stays, so a template that is itself an instance of another expands in
        // turn.
        if (key == "template" || key == "id") continue;  // the instance's id is the file's
        auto existing = target.find(key);
        bool lists = it->is_array() && existing != target.end() && existing->is_array();
        if (key == "components" && lists) {
            // A component of a type the template has already gets its fields replaced.
            for (const Json& c : *it) {
                // Matched by type, first one found: {type T, a 1, b 2} overridden by {type T, b 3}
                // becomes {type T, a 1, b 3}. The search runs afresh for each entry because
                // push_back may move the elements.
                Json* same = nullptr;
                if (c.is_object() && c.contains("type"))
                    for (Json& t : *existing)
                        if (t.is_object() && t.value("type", Json()) == c["type"]) {
                            same = &t;
                            break;
                        }
                if (same)
                    for (auto f = c.begin(); f != c.end(); ++f) (*same)[f.key()] = f.value();
                else
                    existing->push_back(c);
            }
        } else if (key == "children" && lists) {
            // Children are not matched with those of the template; they are added after them.
            for (const Json& c : *it) existing->push_back(c);
        } else {
            target[key] = *it;
        }
    }
}

// Searches from the innermost scope outward, so an id in a template hides the same id in the file.
// A file cannot reach ids inside an instance.
SceneObject* SceneBuilder::lookup(Scope* scope, std::string_view id) const {
    for (Scope* s = scope; s; s = s->parent)
        if (auto it = s->ids.find(id); it != s->ids.end()) return it->second;
    return nullptr;
}

void SceneBuilder::takePending(Scope* scope) {
    for (auto& p : ctx_.pending()) pending_.push_back({scope, std::move(p)});
    // Without this, the entries just moved from would be collected again, for the next object and
    // perhaps another scope.
    ctx_.pending().clear();
}

// Runs after the whole hierarchy is built, so a reference may name an object that comes later in
// the data.
void SceneBuilder::resolve() {
    takePending(&scopes_.front());
    for (auto& [scope, p] : pending_) {
        if (!ctx_.ok()) break;
        resolveOne(scope, p);
    }
    // Later messages must not carry the path of the last reference.
    ctx_.setPath({});
}

void SceneBuilder::resolveOne(Scope* scope, BindContext::Pending& p) {
    ctx_.setPath(p.path);
    const std::string& ref = p.reference;
    if (ref.size() < 2 || ref[0] != '#')
        return ctx_.fail("expected a reference \"#id\" or \"#id/Type\", found \"" + ref + "\"");
    auto slash = ref.find('/');
    // For "#door/Hinge" the slash is at 5, so four characters from 1 give the id "door" and the
    // rest after the slash is the type "Hinge".
    std::string id = ref.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    SceneObject* o = lookup(scope, id);
    if (!o)
        return ctx_.fail("dangling reference \"" + ref + "\": no object has the id \"" + id + "\"");
    Component* c = nullptr;
    if (slash != std::string::npos) {
        std::string type = ref.substr(slash + 1);
        c = o->getByTypeName(type);
        if (!c) return ctx_.fail("dangling reference \"" + ref + "\": the object has no " + type);
    }
    // `c` is null when the reference names no type, as in "#door".
    p.resolve(o, c);
}

}  // namespace engine
