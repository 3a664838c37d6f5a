// The patrol helicopter: a cabin with a glazed nose, a tail boom with its fin, skids,
// and the main and tail rotors as nodes of their own that the "spin" clip turns.
#include <cmath>

#include "tools/assetgen/generators.h"
#include "tools/assetgen/gltf.h"

namespace assetgen {

namespace {

GltfMaterial paint(const char* name, float r, float g, float b, float roughness = 0.7f) {
    GltfMaterial m;
    m.name = name;
    m.color[0] = r, m.color[1] = g, m.color[2] = b;
    m.roughness = roughness;
    return m;
}

Place at(Vector3 p, Vector3 axisTurns = {}, Vector3 s = {1, 1, 1}) {
    Quaternion q = Quaternion::fromAxisAngle(axisTurns.y, {0, 1, 0}) *
                   Quaternion::fromAxisAngle(axisTurns.x, {1, 0, 0}) *
                   Quaternion::fromAxisAngle(axisTurns.z, {0, 0, 1});
    return {p, q, s};
}

// Keys of a whole turn about `axis` in thirds (each key less than half a turn from the
// last, so interpolation goes the right way round).
GltfChannel turning(int node, Vector3 axis, float period) {
    GltfChannel c{node, "rotation", {}, {}};
    for (int k = 0; k <= 3; ++k) {
        const Quaternion q = Quaternion::fromAxisAngle(120.0f * k, axis);
        c.times.push_back(period * k / 3);
        c.values.insert(c.values.end(), {q.x, q.y, q.z, q.w});
    }
    return c;
}

}  // namespace

void generateHelicopter(Output& out) {
    GltfDocument d;
    d.materials = {paint("Hull", 0.27f, 0.32f, 0.22f), paint("Glass", 0.12f, 0.17f, 0.22f, 0.15f),
                   paint("Metal", 0.16f, 0.16f, 0.17f, 0.5f), paint("Blade", 0.08f, 0.08f, 0.09f)};
    // Built facing +z, 1 unit = 1 m; the skids stand on y = 0.
    Mesh hull, glass, metal;
    sphere(hull, 1, 10, 14, at({0, 1.45f, 0.2f}, {}, {1.55f, 1.45f, 3.6f}));   // cabin
    sphere(glass, 1, 8, 12, at({0, 1.65f, 1.35f}, {}, {1.25f, 1.05f, 1.5f}));  // nose glazing
    cylinder(hull, 0.34f, 5.2f, 10, at({0, 1.75f, -3.7f}, {90, 0, 0}), true, 0.16f);  // tail boom
    box(hull, {0.12f, 1.3f, 0.75f}, at({0, 2.25f, -6.1f}, {-25, 0, 0}));              // fin
    box(hull, {1.6f, 0.08f, 0.5f}, at({0, 1.8f, -5.6f}));                             // tail plane
    box(hull, {1.1f, 0.45f, 1.6f}, at({0, 2.3f, -0.1f}));                             // engine
    cylinder(metal, 0.09f, 0.55f, 8, at({0, 2.7f, 0}));                               // mast
    for (float s : {-1.0f, 1.0f}) {
        cylinder(metal, 0.06f, 3.6f, 8, at({s * 0.85f, 0.06f, 0.2f}, {90, 0, 0}));  // skid
        for (float z : {-0.7f, 1.0f})
            box(metal, {0.07f, 0.75f, 0.07f}, at({s * 0.72f, 0.42f, z}, {0, 0, s * -18}));
    }
    d.meshes.push_back({"Hull", {{hull, 0}, {glass, 1}, {metal, 2}}, {}});

    Mesh hub;
    cylinder(hub, 0.22f, 0.2f, 10, at({0, 0, 0}));
    // Four blades running out from the hub.
    Mesh blades;
    for (int b = 0; b < 4; ++b) {
        const float yaw = 90.0f * b;
        const Vector3 out = Quaternion::fromAxisAngle(yaw, {0, 1, 0}) * Vector3{0, 0, 2.35f};
        box(blades, {0.26f, 0.04f, 4.5f}, at(out, {0, yaw, 0}));
    }
    d.meshes.push_back({"Rotor", {{blades, 3}, {hub, 2}}, {}});

    Mesh tailBlades, tailHub;
    for (int b = 0; b < 2; ++b)
        box(tailBlades, {0.05f, 1.3f, 0.14f}, at({0, 0, 0}, {90.0f * b, 0, 0}));
    cylinder(tailHub, 0.08f, 0.14f, 8, at({0, 0, 0}, {0, 0, 90}));
    d.meshes.push_back({"TailRotor", {{tailBlades, 3}, {tailHub, 2}}, {}});

    const int root = d.addNode({"Helicopter", -1, {}, {}, {1, 1, 1}, -1, -1});
    d.addNode({"Hull", root, {}, {}, {1, 1, 1}, 0, -1});
    const int main = d.addNode({"Rotor", root, {0, 3.0f, 0}, {}, {1, 1, 1}, 1, -1});
    const int tail = d.addNode({"TailRotor", root, {0.22f, 2.2f, -6.3f}, {}, {1, 1, 1}, 2, -1});
    d.animations.push_back(
        {"spin", {turning(main, {0, 1, 0}, 0.3f), turning(tail, {1, 0, 0}, 0.12f)}});

    for (const std::string& f : d.write(out.folder("models"), "helicopter")) out.record("model", f);
}

}  // namespace assetgen
