// Making objects at run time: instances of templates and clones of objects.
#include "engine/core/scene_builder.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace engine {

// Builds the tree without committing it, so that callers can still adjust it first. It always
// returns a usable object: on a fault the error is logged and an empty placeholder stands in.
SceneObject& World::buildDetached(const Template& t, Transform* parent) {
    BindContext ctx(t.path());
    SceneBuilder b(*this, ctx, t.path());
    SceneObject* root = nullptr;
    if (t) {
        try {
            ctx.pushKey("object");
            root = b.build(t.data()->object, parent);
            ctx.pop();
            // References are bound only after a build without faults, when the objects they name
            // exist.
            if (ctx.ok()) b.resolve();
        } catch (const std::exception& e) {
            // A JSON exception becomes an ordinary fault, so it takes the same clean-up path
            // below.
            ctx.fail(jsonFaultText(e));
        }
    } else {
        ctx.fail("instantiating an empty template");
    }
    if (!ctx.ok()) {
        logError(ctx.error());
        // Drops what was built before the fault, so no half-made tree remains beside the
        // placeholder.
        b.discard();
        root = &createDetached("Missing template");
        if (parent) root->transform().setParent(parent, false);
    }
    return *root;
}

SceneObject& World::instantiate(const Template& t, Transform* parent) {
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

// Works in two passes: copyTree() makes the objects and components and records old and new
// handles, then the fields are copied. A field may refer to a component further on in the tree, so
// the map has to be complete before the first field is copied.
SceneObject& World::clone(const SceneObject& original, Transform* parent) {
    CloneContext map;
    std::vector<std::pair<const Component*, Component*>> pairs;
    // A lambda cannot name itself, so it is handed itself as `self` in order to recurse into
    // children.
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
            // Skipped with a log line while the rest of the object is still cloned. It never
            // enters `pairs`, which is why the field loop can use typeInfo() unchecked.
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
    // Without a parent the clone's local pose is its world pose, so it takes the original's world
    // position and rotation. An original at local x = 1 under an unrotated, unscaled parent at x =
    // 10 is cloned to x = 11; given a parent, the clone keeps local x = 1. Scale stays the local
    // one in both cases.
    if (!parent) {
        root.transform().setLocalPosition(original.transform().position());
        root.transform().setLocalRotation(original.transform().rotation());
    }
    for (auto& [src, dst] : pairs)
        for (const FieldInfo& f : src->typeInfo()->fields) f.copy(*dst, *src, map);
    // Committed last, so the lifecycle starts on a clone whose fields and references are already
    // in place.
    SceneObject* const roots[] = {&root};
    commit(roots);
    return root;
}

}  // namespace engine
