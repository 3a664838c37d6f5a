/*
 * Searches the transform tree by path, tag or ancestry, and blends one transform towards another.
 * The functions keep no state between calls, and a search without a match returns null. Both tag
 * searches share one helper and differ only in whose children they scan.
 */
#include "kit/objects/transform_extensions.h"

namespace kit::objects {

engine::Transform* TransformExtensions::FindByPath(engine::Transform* t, std::string_view path) {
    if (path.starts_with('/')) {
        // An absolute path never touches t, so t may be null here.
        engine::SceneObject* found = engine::world().find(path.substr(1));
        return found ? &found->transform() : nullptr;
    }
    engine::Transform* at = t;
    // For "../Gun" the first pass climbs to the parent and the second looks for its child "Gun". A
    // missing child or parent makes `at` null, which ends the walk and becomes the result.
    while (at) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part == "..") {
            at = at->parent();
        } else if (!part.empty()) {
            engine::Transform* next = nullptr;
            for (engine::Transform* child : at->children())
                if (child->object().name() == part) {
                    next = child;
                    break;
                }
            at = next;
        }
        // Must come before the prefix is removed: npos + 1 wraps to 0, so the last part would be
        // looked up again.
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return at;
}

namespace {
engine::Transform* firstWithTag(const engine::Transform& parent,
                                std::span<const std::string> tags) {
    // Child order outranks tag order: an earlier child with the last tag beats a later child with
    // the first.
    for (engine::Transform* child : parent.children())
        for (const std::string& tag : tags)
            if (child->object().hasTag(tag)) return child;
    return nullptr;
}
}  // namespace

engine::Transform* TransformExtensions::FindBrotherWithTag(engine::Transform* transform,
                                                           std::span<const std::string> tags) {
    if (!transform || !transform->parent()) return nullptr;
    return firstWithTag(*transform->parent(), tags);
}

engine::Transform* TransformExtensions::FindChildWithTag(engine::Transform* transform,
                                                         std::span<const std::string> tags) {
    return transform ? firstWithTag(*transform, tags) : nullptr;
}

int TransformExtensions::GetDepth(const engine::Transform* transform) {
    int depth = 0;
    // A root and a null transform both give 0.
    for (const engine::Transform* p = transform ? transform->parent() : nullptr; p; p = p->parent())
        ++depth;
    return depth;
}

engine::Transform* TransformExtensions::FindRootParent(engine::Transform* transform) {
    if (!transform || !transform->parent()) return nullptr;
    engine::Transform* top = transform->parent();
    while (top->parent()) top = top->parent();
    return top;
}

void TransformExtensions::FollowToTarget(engine::Transform* t, const engine::Transform* Target,
                                         float Force, bool WorldSpace) {
    if (!t || !Target) return;
    // The fraction applies to the remaining gap: with a still target, 0.25 leaves 0.75 of the
    // distance after one call and 0.5625 after two.
    const float f = engine::clamp01(Force);
    if (WorldSpace) {
        t->setPositionAndRotation(engine::Vector3::lerp(t->position(), Target->position(), f),
                                  engine::Quaternion::slerp(t->rotation(), Target->rotation(), f));
    } else {
        // Each local pose is relative to its own parent, so the two meet in the world only if
        // their parents' frames coincide.
        t->setLocalPosition(engine::Vector3::lerp(t->localPosition(), Target->localPosition(), f));
        t->setLocalRotation(
            engine::Quaternion::slerp(t->localRotation(), Target->localRotation(), f));
    }
}

}  // namespace kit::objects
