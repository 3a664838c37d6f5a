// Transform search and following helpers used across the kit (path lookup for parameter
// links and ragdolls, tag search among siblings and children, exponential following).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/scene.h"

namespace kit::objects {

struct TransformExtensions {
    // "/A/B" from the scene root (active objects); otherwise parts split at "/", ".." the
    // parent and any other part the direct child of that name. An empty part stays put.
    static engine::Transform* FindByPath(engine::Transform* t, std::string_view path);
    // The first child of the parent (possibly `transform` itself) with any of the tags.
    static engine::Transform* FindBrotherWithTag(engine::Transform* transform,
                                                 std::span<const std::string> tags);
    static engine::Transform* FindChildWithTag(engine::Transform* transform,
                                               std::span<const std::string> tags);
    static int GetDepth(const engine::Transform* transform);  // number of ancestors
    // The top-most ancestor; nothing for a transform without a parent.
    static engine::Transform* FindRootParent(engine::Transform* transform);
    // Blends t towards Target by Force (clamped to 0..1), position and rotation.
    static void FollowToTarget(engine::Transform* t, const engine::Transform* Target, float Force,
                               bool WorldSpace);
    // The first T on a direct child; grandchildren are not searched.
    template <class T>
    static T* GetComponentInChildrenNoRecursion(const engine::Transform* t) {
        if (!t) return nullptr;
        for (engine::Transform* child : t->children())
            if (T* c = child->object().get<T>()) return c;
        return nullptr;
    }
};

}  // namespace kit::objects
