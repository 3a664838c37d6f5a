// The static level geometry as triangles, for the navigation mesh builder: every active,
// solid collider marked navigationStatic that has no rigid body above it.
#pragma once

#include <vector>

#include "platform/physics.h"

namespace engine {

struct StaticGeometry {
    std::vector<float> vertices;  // x, y, z per vertex, world space
    std::vector<int> triangles;   // three indices per triangle
    Bounds bounds;
    bool empty() const { return triangles.empty(); }
};

// Spheres and capsules enter as their boxes: the navigation mesh only needs their extent.
void collectStaticGeometry(World& world, StaticGeometry& out);

}  // namespace engine
