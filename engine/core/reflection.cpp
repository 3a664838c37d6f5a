// The type registry and the reading of engine value types from scene data.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace engine {
namespace {

// Registrations arrive as function pointers, so no type is described until a lookup asks for it.
// `built` owns the descriptions and `byName` points into them; nothing here erases an entry, so
// the pointers that lookups hand out stay good.
struct Registry {
    std::map<std::type_index, std::unique_ptr<TypeInfo> (*)()> makers;
    std::multimap<std::type_index, FieldInfo (*)()> properties;
    std::map<std::type_index, std::unique_ptr<TypeInfo>> built;
    std::map<std::string, const TypeInfo*, std::less<>> byName;
    // The types whose makers are running now. build() answers null for a type already listed,
    // which ends a circular description instead of recursing forever.
    std::vector<std::type_index> building;
    // Recursive because a maker runs with the lock held and calls findType, which locks again on
    // the same thread.
    std::recursive_mutex mutex;
};

// Created on first use, so a registrar that runs during static initialization finds it ready
// whatever the order of the source files.
Registry& registry() {
    static Registry r;
    return r;
}

// Returns the finished description, or makes it now; null for a type with no maker or one still
// being made. The caller holds the mutex.
const TypeInfo* build(Registry& r, std::type_index type) {
    if (auto it = r.built.find(type); it != r.built.end()) return it->second.get();
    auto maker = r.makers.find(type);
    if (maker == r.makers.end()) return nullptr;
    if (std::find(r.building.begin(), r.building.end(), type) != r.building.end()) return nullptr;
    r.building.push_back(type);
    auto info = maker->second();  // describes its bases first through findType
    r.building.pop_back();
    // Properties go behind the fields the maker listed, so field(), which searches from the end,
    // meets them first. They are collected just once, so a property has to be registered before
    // its type is first looked up.
    auto [from, to] = r.properties.equal_range(type);
    for (auto it = from; it != to; ++it) info->fields.push_back(it->second());
    // Taken before the move below leaves `info` empty.
    const TypeInfo* raw = info.get();
    // "type" and "enabled" are the keys of every component entry in scene data.
    for (const FieldInfo& f : info->fields)
        if (f.name == "type" || f.name == "enabled")
            logError("component type " + info->name + ": a field named \"" + f.name +
                     "\" cannot be set from scene data; rename it");
    r.byName[info->name] = raw;
    r.built[type] = std::move(info);
    return raw;
}

// `built` gains only types that have a maker, so equal sizes mean that nothing is left to
// describe.
void buildAll(Registry& r) {
    if (r.built.size() == r.makers.size()) return;
    for (auto& [type, maker] : r.makers) build(r, type);
}

}  // namespace

namespace detail {
// Stores the maker without running it; a second registration of the same type replaces the first.
TypeRegistrar::TypeRegistrar(std::type_index type, std::unique_ptr<TypeInfo> (*make)()) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.makers[type] = make;
}
PropertyRegistrar::PropertyRegistrar(std::type_index type, FieldInfo (*make)()) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A multimap, since one type may have many properties; those of one type keep their order of
    // registration.
    r.properties.emplace(type, make);
}
}  // namespace detail

// A type's name is known only once its maker has run, so a lookup by name has to build every
// registered type first.
const TypeInfo* findType(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    buildAll(r);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

// Builds just this type and whatever its maker looks up in turn, which keeps a maker's request for
// its base small.
const TypeInfo* findType(std::type_index type) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return build(r, type);
}

// The list comes in name order, because it is read from the sorted name map. The registry keeps
// ownership of what it points to.
std::vector<const TypeInfo*> allTypes() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    buildAll(r);
    std::vector<const TypeInfo*> out;
    for (auto& [name, t] : r.byName) out.push_back(t);
    return out;
}

const FieldInfo* TypeInfo::field(std::string_view n) const {
    // Later entries are the more derived: a field redeclared in a subclass wins.
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        if (it->name == n) return &*it;
    return nullptr;
}

// Searches from the end like field(), so the later of two methods with one name is found.
const MethodInfo* TypeInfo::method(std::string_view n) const {
    for (auto it = methods.rbegin(); it != methods.rend(); ++it)
        if (it->name == n) return &*it;
    return nullptr;
}

// Starts at the type itself, so a type is its own kind. Comparing addresses is enough because the
// registry keeps one description per type.
bool TypeInfo::isA(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t; t = t->base)
        if (t == &other) return true;
    return false;
}

// False when the component has no description or no such field; `out` is then left as it was.
bool readField(const Component& c, std::string_view name, Value& out) {
    const TypeInfo* t = c.typeInfo();
    const FieldInfo* f = t ? t->field(name) : nullptr;
    if (!f) return false;
    out = f->get(c);
    return true;
}

bool writeField(Component& c, std::string_view name, const Value& v) {
    const TypeInfo* t = c.typeInfo();
    const FieldInfo* f = t ? t->field(name) : nullptr;
    return f && f->set(c, v);
}

// ---- Engine value types from scene data ------------------------------------------------

bool readFloats(const DataNode& n, float* out, int minCount, int maxCount, BindContext& ctx) {
    // The length is checked before anything is written, so `out` needs room for `maxCount` floats
    // and no more. A wrong element further on leaves the earlier ones written, which is why the
    // callers below read into a local array first.
    int size = static_cast<int>(n.size());
    if (!n.isArray() || size < minCount || size > maxCount) {
        ctx.fail(minCount == maxCount
                     ? "expected a list of " + std::to_string(minCount) + " numbers"
                     : "expected a list of " + std::to_string(minCount) + " to " +
                           std::to_string(maxCount) + " numbers");
        return false;
    }
    for (int i = 0; i < size; ++i) {
        DataNode item = n.at(i);
        if (!item.isNumber()) {
            // The index is pushed only for the message, so that it points at the faulty element,
            // and popped again to keep the path balanced.
            ctx.pushIndex(i);
            ctx.fail(std::string("expected a number, found ") + item.kindName());
            ctx.pop();
            return false;
        }
        out[i] = static_cast<float>(item.number());
    }
    return true;
}

void FieldTraits<Quaternion>::read(Quaternion& out, const DataNode& n, BindContext& ctx) {
    float f[4] = {0, 0, 0, 1};
    if (!readFloats(n, f, 3, 4, ctx)) return;
    // Three numbers are Euler angles and four are the components, scaled to unit length: [0, 0, 0,
    // 2] becomes (0, 0, 0, 1).
    out = n.size() == 3 ? Quaternion::fromEuler(f[0], f[1], f[2])
                        : Quaternion{f[0], f[1], f[2], f[3]}.normalized();
}

void FieldTraits<Color>::read(Color& out, const DataNode& n, BindContext& ctx) {
    // Alpha starts at 1, so [1, 0, 0] reads as opaque red.
    float f[4] = {1, 1, 1, 1};
    if (!readFloats(n, f, 3, 4, ctx)) return;
    out = {f[0], f[1], f[2], f[3]};
}

void FieldTraits<LayerMask>::read(LayerMask& out, const DataNode& n, BindContext& ctx) {
    if (n.isInteger()) {
        // A plain integer is the mask itself: 5 selects layers 0 and 2, and -1 selects all 32.
        out.bits = static_cast<std::uint32_t>(n.integer());
        return;
    }
    if (!n.isArray()) return ctx.fail("expected a mask number or a list of layers");
    out.bits = 0;
    for (std::size_t i = 0; i < n.size(); ++i) {
        DataNode item = n.at(i);
        // Clamped before narrowing: 4294967296 would be cut to 0 and pass as layer 0, but as 32 it
        // fails the range check below.
        int layer = item.isInteger()
                        ? static_cast<int>(std::clamp<std::int64_t>(item.integer(), -1, 32))
                    : item.isString() ? layerFromName(item.string())
                                      : -1;
        if (layer < 0 || layer > 31) {
            ctx.pushIndex(i);
            ctx.fail("unknown layer");
            ctx.pop();
            return;
        }
        // Each layer sets its own bit, so [0, 3] gives 1 | 8 = 9, and a repeated layer changes
        // nothing.
        out.bits |= 1u << layer;
    }
}

void FieldTraits<Template>::read(Template& out, const DataNode& n, BindContext& ctx) {
    if (n.isNull()) return void(out = Template{});
    if (!n.isString()) return ctx.fail("expected the path of a template file");
    std::string error;
    out = loadTemplate(n.string(), &error);
    if (!out) ctx.fail(error);
}

}  // namespace engine
