/*
 * Builds triangle meshes from simple solids for the generators. The shapes add points through
 * Mesh::vertex and faces through Mesh::triangle, either directly or by way of quad and box, and a
 * Place moves each shape into position as its vertices are made. Positions, normals and uvs are
 * parallel arrays, joined by skins once a mesh is skinned, and these functions keep them equally
 * long.
 */
#include "tools/assetgen/mesh.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

using engine::kPi;

std::uint32_t Mesh::vertex(Vector3 p, Vector3 n, Vector2 uv) {
    positions.push_back(p);
    normals.push_back(n);
    uvs.push_back(uv);
    // An unskinned mesh keeps skins empty; once it has entries, each new vertex needs one too.
    if (!skins.empty()) skins.push_back({});
    return static_cast<std::uint32_t>(positions.size() - 1);
}

// Callers need not care about corner order: the winding is swapped if it disagrees with facing.
// For (0,0,0), (1,0,0), (0,1,0) the cross product is (0,0,1), so facing (0,0,-1) stores a, c, b.
void Mesh::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, Vector3 facing) {
    Vector3 cr = Vector3::cross(positions[b] - positions[a], positions[c] - positions[a]);
    if (Vector3::dot(cr, facing) < 0) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
}

// Corners must run round the edge, as the split is along a-c. The uvs grow with size, so textures
// keep their density: 4 by 2 at uvScale 0.5 spans (2, 1).
void Mesh::quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n, float uvScale) {
    float w = Vector3::distance(a, b) * uvScale, h = Vector3::distance(b, c) * uvScale;
    std::uint32_t i0 = vertex(a, n, {0, 0}), i1 = vertex(b, n, {w, 0}), i2 = vertex(c, n, {w, h}),
                  i3 = vertex(d, n, {0, h});
    triangle(i0, i1, i2, n);
    triangle(i0, i2, i3, n);
}

void Mesh::append(const Mesh& o) {
    // Taken before the insert, since the other mesh's indices shift by the old vertex count: with
    // 24 vertices present, index 3 becomes 27.
    std::uint32_t base = static_cast<std::uint32_t>(positions.size());
    bool skinned = !skins.empty() || !o.skins.empty();
    // If either mesh is skinned the result is, so vertices without skin data get default entries,
    // here for the existing ones and below for the added ones.
    if (skinned && skins.size() < positions.size()) skins.resize(positions.size());
    positions.insert(positions.end(), o.positions.begin(), o.positions.end());
    normals.insert(normals.end(), o.normals.begin(), o.normals.end());
    uvs.insert(uvs.end(), o.uvs.begin(), o.uvs.end());
    if (skinned) {
        if (o.skins.empty())
            skins.resize(positions.size());
        else
            skins.insert(skins.end(), o.skins.begin(), o.skins.end());
    }
    for (std::uint32_t i : o.indices) indices.push_back(base + i);
}

void box(Mesh& m, Vector3 size, const Place& at, float uvScale) {
    Vector3 h = size * 0.5f;
    struct Face {
        Vector3 n, u, v;
    } faces[] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Face& f : faces) {
        // c reaches the face's centre, u and v its edges. For size {2, 4, 6} the +x face has
        // corners (1, ±2, ±3). Each face has its own four vertices, which keeps the edges hard.
        Vector3 c = Vector3::scale(f.n, h);
        Vector3 u = Vector3::scale(f.u, h), v = Vector3::scale(f.v, h);
        Vector3 n = at.normal(f.n);
        m.quad(at.point(c - u - v), at.point(c + u - v), at.point(c + u + v), at.point(c - u + v),
               n, uvScale);
    }
}

void cylinder(Mesh& m, float radius, float height, int sides, const Place& at, bool caps,
              float topRadius) {
    // A negative topRadius, and not zero, asks for a straight cylinder.
    if (topRadius < 0) topRadius = radius;
    float h = height * 0.5f;
    // Tilts the side normals upwards when the top is narrower: radii 0.34 and 0.16 over 5.2 give
    // about 0.035. The height must not be zero.
    float slope = (radius - topRadius) / height;
    for (int i = 0; i < sides; ++i) {
        float a0 = 2 * kPi * i / sides, a1 = 2 * kPi * (i + 1) / sides;
        Vector3 d0{std::cos(a0), 0, std::sin(a0)}, d1{std::cos(a1), 0, std::sin(a1)};
        Vector3 n0 = at.normal(Vector3{d0.x, slope, d0.z}.normalized());
        Vector3 n1 = at.normal(Vector3{d1.x, slope, d1.z}.normalized());
        float u0 = float(i) / sides, u1 = float(i + 1) / sides;
        std::uint32_t b0 = m.vertex(at.point(d0 * radius + Vector3{0, -h, 0}), n0, {u0, 0});
        std::uint32_t b1 = m.vertex(at.point(d1 * radius + Vector3{0, -h, 0}), n1, {u1, 0});
        std::uint32_t t1 = m.vertex(at.point(d1 * topRadius + Vector3{0, h, 0}), n1, {u1, 1});
        std::uint32_t t0 = m.vertex(at.point(d0 * topRadius + Vector3{0, h, 0}), n0, {u0, 1});
        Vector3 out = at.normal((d0 + d1).normalized());
        m.triangle(b0, b1, t1, out);
        m.triangle(b0, t1, t0, out);
        // Caps are fans with vertices of their own, because their normals point along the axis and
        // not outwards.
        if (caps) {
            Vector3 up = at.normal({0, 1, 0}), down = at.normal({0, -1, 0});
            std::uint32_t ct = m.vertex(at.point({0, h, 0}), up, {0.5f, 0.5f});
            std::uint32_t a = m.vertex(at.point(d0 * topRadius + Vector3{0, h, 0}), up, {0, 0});
            std::uint32_t b = m.vertex(at.point(d1 * topRadius + Vector3{0, h, 0}), up, {1, 0});
            m.triangle(ct, a, b, up);
            std::uint32_t cb = m.vertex(at.point({0, -h, 0}), down, {0.5f, 0.5f});
            std::uint32_t c = m.vertex(at.point(d0 * radius + Vector3{0, -h, 0}), down, {0, 0});
            std::uint32_t d = m.vertex(at.point(d1 * radius + Vector3{0, -h, 0}), down, {1, 0});
            m.triangle(cb, c, d, down);
        }
    }
}

void cone(Mesh& m, float radius, float height, int sides, const Place& at) {
    Place p = at;
    // A cylinder is centred on its place but a cone stands on it, hence the shift by half the
    // height. The tiny top radius stops the sides from collapsing at the tip.
    p.position = at.point({0, height * 0.5f, 0});
    cylinder(m, radius, height, sides, p, true, 0.001f);
}

void sphere(Mesh& m, float radius, int rings, int sides, const Place& at) {
    Rng none(1);
    lumpySphere(m, radius, rings, sides, 0, none, at);
}

void lumpySphere(Mesh& m, float radius, int rings, int sides, float roughness, Rng& rng,
                 const Place& at) {
    // One factor per grid point. The first and last rows stay at 1, so all points of a pole
    // coincide.
    std::vector<float> bump(static_cast<std::size_t>((rings + 1) * (sides + 1)), 1.0f);
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < sides; ++s)
            bump[static_cast<std::size_t>(r * (sides + 1) + s)] =
                1 + rng.range(-roughness, roughness);
    // The last column repeats the first, or the lumps would leave a gap where the sphere closes.
    for (int r = 0; r <= rings; ++r)
        bump[static_cast<std::size_t>(r * (sides + 1) + sides)] =
            bump[static_cast<std::size_t>(r * (sides + 1))];
    auto point = [&](int r, int s) {
        float th = kPi * r / rings, ph = 2 * kPi * s / sides;
        Vector3 d{std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
        return d * (radius * bump[static_cast<std::size_t>(r * (sides + 1) + s)]);
    };
    // Flat-shaded facets: the low-poly look, and lumps read well.
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sides; ++s) {
            Vector3 a = point(r, s), b = point(r, s + 1), c = point(r + 1, s + 1),
                    d = point(r + 1, s);
            Vector3 centre = (a + b + c + d) * 0.25f;
            Vector3 n = Vector3::cross(c - a, b - a);
            // In the top ring a and b are the same point, so the first cross product vanishes and
            // d is used instead.
            if (n.lengthSquared() < 1e-12f) n = Vector3::cross(d - a, c - a);
            if (Vector3::dot(n, centre) < 0) n = -n;
            n = at.normal(n.normalized());
            Vector2 uv{float(s) / sides, float(r) / rings};
            std::uint32_t ia = m.vertex(at.point(a), n, uv), ib = m.vertex(at.point(b), n, uv),
                          ic = m.vertex(at.point(c), n, uv), id = m.vertex(at.point(d), n, uv);
            // At the poles one of the two triangles has no area and is skipped. With 8 rings and
            // 12 sides, 168 remain.
            if (r > 0) m.triangle(ia, ib, ic, n);
            if (r < rings - 1) m.triangle(ia, ic, id, n);
        }
}

// Binds every present vertex fully to one joint, replacing earlier skin data. The index is stored
// in 8 bits, so it must lie in 0 to 255.
void skinAll(Mesh& m, int joint) {
    m.skins.assign(m.positions.size(), Skin{{std::uint8_t(joint), 0, 0, 0}, {1, 0, 0, 0}});
}

// Each opening is {left, right, bottom, top}, measured from the wall's lower corner at x = 0, y =
// 0. A 6 by 3 wall with {2, 3, 1, 2} becomes four boxes: x 0 to 2, below, above, and x 3 to 6.
void wallWithOpenings(Mesh& m, float length, float height, float thickness,
                      const std::vector<std::array<float, 4>>& openings, const Place& at) {
    auto piece = [&](float x0, float x1, float y0, float y1) {
        // Drops empty pieces, such as the one below a door that starts at the floor.
        if (x1 - x0 < 1e-3f || y1 - y0 < 1e-3f) return;
        Place p = at;
        p.position = at.point({(x0 + x1) * 0.5f, (y0 + y1) * 0.5f, 0});
        box(m, {x1 - x0, y1 - y0, thickness}, p, 0.5f);
    };
    std::vector<std::array<float, 4>> sorted = openings;
    // The sweep runs left to right, so openings may come in any order but must not overlap in x.
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a[0] < b[0]; });
    float x = 0;
    for (auto& o : sorted) {
        piece(x, o[0], 0, height);
        piece(o[0], o[1], 0, o[2]);       // below the opening
        piece(o[0], o[1], o[3], height);  // above it
        x = o[1];
    }
    piece(x, length, 0, height);
}

}  // namespace assetgen
