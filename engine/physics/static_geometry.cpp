// Triangulates the static colliders marked for navigation.
#include "engine/physics/static_geometry.h"

#include <algorithm>

namespace engine {

namespace {

// Appends one world-space point as three floats and grows the bounds. The first point replaces the
// bounds instead of extending them, so the default box left by the reset never counts as geometry.
void addPoint(StaticGeometry& g, Vector3 p) {
    if (g.vertices.empty())
        g.bounds = Bounds{p, {}};
    else
        g.bounds.encapsulate(p);
    g.vertices.push_back(p.x);
    g.vertices.push_back(p.y);
    g.vertices.push_back(p.z);
}

// A box of half size `h` around `c` in the object's space.
void addBox(StaticGeometry& g, const Matrix4x4& m, Vector3 c, Vector3 h) {
    // Index of the first corner about to be added, counted in vertices rather than floats; it must
    // be read before the loop appends.
    int base = static_cast<int>(g.vertices.size() / 3);
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick the sign of x, y and z, so corner 5 is (+h.x, -h.y, +h.z). The
        // face table relies on this numbering.
        Vector3 corner{i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z};
        addPoint(g, m.mapPointAffine(c + corner));
    }
    // Each face wound so that its normal (Recast's cross product) points outwards.
    static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                    {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    Vector3 mid = m.mapPointAffine(c);
    auto at = [&](int i) {
        const float* v = &g.vertices[static_cast<std::size_t>(i) * 3];
        return Vector3{v[0], v[1], v[2]};
    };
    for (const auto& f : faces) {
        int q[4] = {base + f[0], base + f[1], base + f[2], base + f[3]};
        Vector3 n = Vector3::cross(at(q[1]) - at(q[0]), at(q[2]) - at(q[0]));
        Vector3 out = (at(q[0]) + at(q[2])) * 0.5f - mid;
        // Swapping the second and fourth corners reverses the winding while keeping the same quad.
        // Testing the transformed points makes this hold under mirroring scales too.
        if (Vector3::dot(n, out) < 0) std::swap(q[1], q[3]);
        g.triangles.insert(g.triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    }
}

}  // namespace

// Rebuilds the output from scratch, appending each accepted collider in world space with its
// indices offset by the vertices already present.
void collectStaticGeometry(World& world, StaticGeometry& out) {
    out.vertices.clear();
    out.triangles.clear();
    out.bounds = Bounds{};
    for (Collider* c : world.findComponents<Collider>()) {
        if (!c->navigationStatic || c->isTrigger || !c->isRunning()) continue;
        if (c->getInParents<Rigidbody>()) continue;
        const Matrix4x4& m = c->transform().localToWorld();
        switch (c->shape()) {
            case Collider::Shape::Box:
                addBox(out, m, c->center, static_cast<BoxCollider*>(c)->size * 0.5f);
                break;
            case Collider::Shape::Sphere: {
                float r = static_cast<SphereCollider*>(c)->radius;
                // Spheres are approximated by their enclosing box, which reaches past the surface
                // at the corners.
                addBox(out, m, c->center, {r, r, r});
                break;
            }
            case Collider::Shape::Capsule: {
                auto* cc = static_cast<CapsuleCollider*>(c);
                Vector3 h{cc->radius, cc->radius, cc->radius};
                // Only the long axis gets the half height: radius 0.5, height 2 and direction 1
                // give {0.5, 1, 0.5}. The max stops a short capsule from becoming thinner than its
                // radius.
                h[std::clamp(cc->direction, 0, 2)] = std::max(cc->radius, cc->height * 0.5f);
                addBox(out, m, c->center, h);
                break;
            }
            case Collider::Shape::Mesh: {
                auto* mc = static_cast<MeshCollider*>(c);
                int base = static_cast<int>(out.vertices.size() / 3);
                int n = static_cast<int>(mc->vertices.size());
                for (const Vector3& v : mc->vertices)
                    addPoint(out, m.mapPointAffine(v + c->center));
                for (std::size_t i = 0; i + 2 < mc->triangles.size(); i += 3) {
                    int a = mc->triangles[i], b = mc->triangles[i + 1], d = mc->triangles[i + 2];
                    // Without this check a bad index, once offset by base, could refer to another
                    // collider's vertices.
                    if (a < 0 || b < 0 || d < 0 || a >= n || b >= n || d >= n) continue;
                    out.triangles.insert(out.triangles.end(), {base + a, base + b, base + d});
                    // The same triangle with reverse winding, so one copy faces up whichever way
                    // the mesh is wound.
                    out.triangles.insert(out.triangles.end(), {base + a, base + d, base + b});
                }
                break;
            }
            case Collider::Shape::HeightField: {
                auto* h = static_cast<HeightFieldCollider*>(c);
                int n = h->resolution;
                // Fewer than two samples per side would divide by zero below, and a short array
                // would be read past its end.
                if (n < 2 || h->heights.size() < static_cast<std::size_t>(n) * n) break;
                int base = static_cast<int>(out.vertices.size() / 3);
                for (int z = 0; z < n; ++z)
                    for (int x = 0; x < n; ++x) {
                        Vector3 p{h->size.x * x / (n - 1), h->heights[z * n + x] * h->size.y,
                                  h->size.z * z / (n - 1)};
                        addPoint(out, m.mapPointAffine(p + c->center));
                    }
                for (int z = 0; z + 1 < n; ++z)
                    for (int x = 0; x + 1 < n; ++x) {
                        int i0 = base + z * n + x, i1 = i0 + 1, i2 = i0 + n, i3 = i2 + 1;
                        // For n = 3 and base 0 the first cell gives {0, 3, 1} and {1, 3, 4}.
                        out.triangles.insert(out.triangles.end(), {i0, i2, i1, i1, i2, i3});
                    }
                break;
            }
        }
    }
}

}  // namespace engine
