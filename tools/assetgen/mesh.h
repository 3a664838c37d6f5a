// Mesh building for the asset generator: triangles with normals, UVs and skin weights,
// and the low-poly primitives the models are made of. Coordinates are glTF's: right-
// handed, y up, a model's front towards +z, counter-clockwise front faces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/math.h"

namespace assetgen {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

// A deterministic generator (xorshift), so every run writes the same bytes.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : s_(seed ? seed : 1) {}
    std::uint32_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    float value() { return float(next() >> 8) / float(1u << 24); }  // [0, 1)
    float range(float a, float b) { return a + (b - a) * value(); }

private:
    std::uint32_t s_;
};

struct Skin {
    std::array<std::uint8_t, 4> joints{0, 0, 0, 0};
    std::array<float, 4> weights{1, 0, 0, 0};
};

// One primitive: an indexed triangle list with one material.
struct Mesh {
    std::vector<Vector3> positions, normals;
    std::vector<Vector2> uvs;
    std::vector<Skin> skins;  // empty for static meshes
    std::vector<std::uint32_t> indices;

    std::uint32_t vertex(Vector3 p, Vector3 n, Vector2 uv);
    // Adds a triangle, turned so that it faces along `facing`.
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, Vector3 facing);
    void quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 normal, float uvScale = 1);
    void append(const Mesh& other);
    int triangleCount() const { return static_cast<int>(indices.size() / 3); }
};

// A transform applied to primitives as they are added.
struct Place {
    Vector3 position;
    Quaternion rotation;
    Vector3 scale{1, 1, 1};
    Vector3 point(Vector3 p) const { return position + rotation * Vector3::scale(p, scale); }
    Vector3 normal(Vector3 n) const {
        return (rotation * Vector3{n.x / scale.x, n.y / scale.y, n.z / scale.z}).normalized();
    }
};

// Primitives, added to `m`. Sizes are full extents; centres at the placement.
void box(Mesh& m, Vector3 size, const Place& at = {}, float uvScale = 1);
void cylinder(Mesh& m, float radius, float height, int sides, const Place& at = {},
              bool caps = true, float topRadius = -1);  // along y, centred
void cone(Mesh& m, float radius, float height, int sides, const Place& at = {});  // base at y 0
void sphere(Mesh& m, float radius, int rings, int sides, const Place& at = {});
// A sphere with its vertices pushed in and out by up to `roughness` of the radius.
void lumpySphere(Mesh& m, float radius, int rings, int sides, float roughness, Rng& rng,
                 const Place& at = {});
// A grid of `cells` x `cells` quads over size x size in x/z, heights from `height`.
template <class F>
void heightGrid(Mesh& m, float size, int cells, float uvRepeat, F height);

// Every vertex of `m` weighted fully to `joint`, or blended with `other`.
void skinAll(Mesh& m, int joint);

// A wall from `start` along +x (rotated by `at`), with rectangular openings given as
// {x0, x1, y0, y1} in the wall's own metres.
void wallWithOpenings(Mesh& m, float length, float height, float thickness,
                      const std::vector<std::array<float, 4>>& openings, const Place& at);

template <class F>
void heightGrid(Mesh& m, float size, int cells, float uvRepeat, F height) {
    float step = size / cells, half = size * 0.5f;
    std::uint32_t base = static_cast<std::uint32_t>(m.positions.size());
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            float px = -half + x * step, pz = -half + z * step;
            float e = step * 0.5f;
            Vector3 n = Vector3{height(px - e, pz) - height(px + e, pz), 2 * e,
                                height(px, pz - e) - height(px, pz + e)}
                            .normalized();
            m.vertex({px, height(px, pz), pz}, n,
                     {float(x) / cells * uvRepeat, float(z) / cells * uvRepeat});
        }
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            std::uint32_t i = base + static_cast<std::uint32_t>(z * (cells + 1) + x);
            std::uint32_t r = static_cast<std::uint32_t>(cells + 1);
            m.triangle(i, i + r, i + 1, Vector3::up());
            m.triangle(i + 1, i + r, i + r + 1, Vector3::up());
        }
}

}  // namespace assetgen
