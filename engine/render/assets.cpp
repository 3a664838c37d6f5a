// Textures, meshes, primitives, materials and property blocks: the CPU side of assets.
#include <stb/stb_image.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/json_reader.h"
#include "engine/render/render_internal.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/render.h"
#include "platform/scenes.h"

namespace engine {

// ---- Textures ----------------------------------------------------------------------

Texture::~Texture() = default;

// Sizes below 1 become 1, so pixels_ is never empty here and pixel(0, 0) is valid. A 2 x 3 texture
// takes 24 bytes, four per pixel in r, g, b, a order.
std::shared_ptr<Texture> Texture::create(int width, int height, Color fill) {
    auto t = std::make_shared<Texture>();
    t->width_ = width > 0 ? width : 1;
    t->height_ = height > 0 ? height : 1;
    t->pixels_.resize(std::size_t(t->width_) * t->height_ * 4);
    for (std::size_t i = 0; i < t->pixels_.size(); i += 4) {
        t->pixels_[i] = toByte(fill.r);
        t->pixels_[i + 1] = toByte(fill.g);
        t->pixels_[i + 2] = toByte(fill.b);
        t->pixels_[i + 3] = toByte(fill.a);
    }
    return t;
}

// The cache holds weak pointers: a texture is shared while somebody uses it and read from disk
// again once the last user has dropped it. The key is the path exactly as given, so two spellings
// of one file give two textures.
std::shared_ptr<Texture> Texture::load(std::string_view contentPath, std::string* error) {
    static std::map<std::string, std::weak_ptr<Texture>, std::less<>> cache;
    if (auto it = cache.find(contentPath); it != cache.end())
        if (auto t = it->second.lock()) return t;
    std::string file = resolveContentPath(contentPath);
    if (file.empty()) {
        if (error)
            *error = std::string(contentPath) + ": texture not found under the content roots";
        return nullptr;
    }
    int w = 0, h = 0, n = 0;
    // The final 4 makes stb deliver four channels whatever the file holds; n only receives the
    // file's own channel count. The copy of w * h * 4 bytes below depends on this.
    stbi_uc* data = stbi_load(file.c_str(), &w, &h, &n, 4);
    if (!data) {
        if (error) *error = file + ": cannot read the image: " + stbi_failure_reason();
        return nullptr;
    }
    auto t = std::make_shared<Texture>();
    t->width_ = w;
    t->height_ = h;
    t->path_ = std::string(contentPath);
    t->pixels_.assign(data, data + std::size_t(w) * h * 4);
    stbi_image_free(data);
    // Assignment rather than insertion, because an expired entry may still sit under this path.
    cache[std::string(contentPath)] = t;
    return t;
}

// An image still in its encoded form, kept with a name for error messages until decodeImageFile
// turns it into pixels.
struct Texture::ImageFile {
    std::vector<std::uint8_t> bytes;
    std::string name;
};

// Reads only the image header, so the size is known at once while the costly decoding is left to
// decodeImageFile. Until then pixels_ is empty, and pixel() answers clear for every position.
std::shared_ptr<Texture> Texture::fromImageFile(std::vector<std::uint8_t> bytes, std::string name,
                                                std::string* error) {
    int w = 0, h = 0, n = 0;
    if (bytes.empty() || bytes.size() > std::size_t(1) << 31 ||
        !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n) ||
        w <= 0 || h <= 0) {
        if (error) *error = name + ": cannot read the image: " + stbi_failure_reason();
        return nullptr;
    }
    auto t = std::make_shared<Texture>();
    t->width_ = w;
    t->height_ = h;
    t->imageFile_ = std::make_shared<ImageFile>(ImageFile{std::move(bytes), std::move(name)});
    return t;
}

// Precondition: imageFile_ is set, because it is dereferenced without a check. The call uses it
// up, so it can run only once per texture.
void Texture::decodeImageFile() const {
    // Moving the pointer into a local releases this texture's hold on the encoded bytes on return,
    // whether or not decoding works.
    std::shared_ptr<ImageFile> file = std::move(imageFile_);
    imageFile_.reset();
    int w = 0, h = 0, n = 0;
    stbi_uc* data = stbi_load_from_memory(file->bytes.data(), static_cast<int>(file->bytes.size()),
                                          &w, &h, &n, 4);
    const std::size_t size = std::size_t(width_) * height_ * 4;
    // The size must equal the one read from the header, since pixel() and setPixel() compute
    // offsets from width_ and height_. In every other case the buffer is still filled to that full
    // size.
    if (data && w == width_ && h == height_) {
        pixels_.assign(data, data + size);
    } else {
        // Its header read well at load: what is left of it shows plain white.
        logError(file->name + ": cannot decode the image: " + stbi_failure_reason());
        pixels_.assign(size, 255);
    }
    // data may be null here after a failed decode; stb passes it to free, which accepts null.
    stbi_image_free(data);
}

Color Texture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || pixels_.empty()) return Color::clear();
    // Rows are stored one after another: in a texture 4 wide, pixel (2, 1) starts at byte (1 * 4 +
    // 2) * 4 = 24. The size_t cast keeps large textures from overflowing int.
    const std::uint8_t* p = &pixels_[(std::size_t(y) * width_ + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Texture::setPixel(int x, int y, Color c) {
    // Writes outside the image, or before there are any pixels, are silently dropped.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || pixels_.empty()) return;
    std::uint8_t* p = &pixels_[(std::size_t(y) * width_ + x) * 4];
    p[0] = toByte(c.r), p[1] = toByte(c.g), p[2] = toByte(c.b), p[3] = toByte(c.a);
}

// Applies the same minimum size of 1 as Texture::create, but allocates no CPU pixels.
std::shared_ptr<RenderTexture> RenderTexture::create(int width, int height, int depthBits) {
    auto t = std::make_shared<RenderTexture>();
    t->width_ = width > 0 ? width : 1;
    t->height_ = height > 0 ? height : 1;
    t->depthBits_ = depthBits;
    t->repeat = false;
    t->smooth = true;
    return t;
}

// ---- Meshes ------------------------------------------------------------------------

int Mesh::triangleCount() const {
    std::size_t n = 0;
    for (auto& s : subMeshes) n += s.size();
    return static_cast<int>(n / 3);
}

// Call this after editing positions. It refreshes the bounds and raises version_, so code that
// remembered the earlier number can tell that the mesh changed.
void Mesh::markChanged() {
    computeBounds();
    ++version_;
}

void Mesh::computeBounds() {
    // An empty mesh gets default bounds; positions[0] below needs at least one vertex.
    if (positions.empty()) {
        bounds_ = {};
        return;
    }
    Vector3 lo = positions[0], hi = positions[0];
    for (const Vector3& p : positions) lo = Vector3::min(lo, p), hi = Vector3::max(hi, p);
    bounds_.center = (lo + hi) * 0.5f;
    bounds_.extents = (hi - lo) * 0.5f;
}

// Replaces all existing normals. Each cross product is as long as twice its triangle's area, so
// larger triangles weigh more in the sum at a shared vertex. Vertices shared between faces come
// out smooth; a hard edge needs separate vertices for each face.
void Mesh::computeNormals() {
    normals.assign(positions.size(), Vector3{});
    for (auto& tris : subMeshes)
        for (std::size_t i = 0; i + 2 < tris.size(); i += 3) {
            std::uint32_t a = tris[i], b = tris[i + 1], c = tris[i + 2];
            // A triangle with an index past the vertices is skipped, and the loop condition drops
            // an incomplete triple at the end of a list.
            if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
            // Left-handed, clockwise front faces: (b - a) x (c - a) points outwards.
            Vector3 n = Vector3::cross(positions[b] - positions[a], positions[c] - positions[a]);
            normals[a] += n, normals[b] += n, normals[c] += n;
        }
    for (Vector3& n : normals) n = n.normalized();
}

// Copies the geometry and its bounds but not version_, so the copy counts its changes from its own
// start.
std::shared_ptr<Mesh> Mesh::copy() const {
    auto m = std::make_shared<Mesh>();
    m->name = name;
    m->positions = positions;
    m->normals = normals;
    m->uvs = uvs;
    m->colors = colors;
    m->boneWeights = boneWeights;
    m->bindPoses = bindPoses;
    m->subMeshes = subMeshes;
    m->bounds_ = bounds_;
    return m;
}

namespace {

// Appends vertices and triangles to one new sub-mesh, which the constructor adds. Use one builder
// per mesh at a time: adding another sub-mesh may move the index lists and leave tris dangling.
struct MeshBuilder {
    Mesh& m;
    std::vector<std::uint32_t>& tris;
    explicit MeshBuilder(Mesh& mesh) : m(mesh), tris(mesh.subMeshes.emplace_back()) {}
    // Pushes to all three arrays together so that they stay parallel, and returns the index that
    // tri and quad expect.
    std::uint32_t vertex(Vector3 p, Vector3 n, Vector2 uv) {
        m.positions.push_back(p);
        m.normals.push_back(n);
        m.uvs.push_back(uv);
        return static_cast<std::uint32_t>(m.positions.size() - 1);
    }
    // Clockwise seen from the front (left-handed convention).
    void tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        tris.push_back(a), tris.push_back(b), tris.push_back(c);
    }
    // A quad with corners in clockwise order seen from its front.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        // Splits along the diagonal a-c: corners 0, 1, 2, 3 give triangles 0, 1, 2 and 0, 2, 3,
        // both with the winding of the quad.
        tri(a, b, c), tri(a, c, d);
    }
};

// A surface of revolution around y: rings of (radius, y, normal) profile points.
void lathe(MeshBuilder& b, const std::vector<std::pair<Vector2, Vector2>>& profile, int segments) {
    // Indices start after the vertices already present, so a lathe can be added to a mesh that has
    // other parts.
    std::uint32_t base = static_cast<std::uint32_t>(b.m.positions.size());
    // The profile needs at least two points, since the texture coordinate divides by rings - 1.
    int rings = static_cast<int>(profile.size());
    for (int r = 0; r < rings; ++r) {
        auto [p, n] = profile[r];
        // The loop includes s == segments, which repeats the first position with u = 1 instead of
        // 0. Without this seam vertex the last quad would squeeze the whole texture backwards into
        // one segment.
        for (int s = 0; s <= segments; ++s) {
            float a = 2 * kPi * s / segments;
            float c = std::cos(a), sn = std::sin(a);
            b.vertex({p.x * c, p.y, p.x * sn}, Vector3{n.x * c, n.y, n.x * sn}.normalized(),
                     {float(s) / segments, 1.0f - float(r) / (rings - 1)});
        }
    }
    int stride = segments + 1;
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // i0 and i1 lie on the lower ring, j0 and j1 directly above them. With base 0 and 24
            // segments the stride is 25, so r = 1 and s = 2 give i0 = 27, i1 = 28, j0 = 52 and j1
            // = 53.
            std::uint32_t i0 = base + r * stride + s, i1 = i0 + 1, j0 = i0 + stride, j1 = j0 + 1;
            // Rings go upwards; angle turns from +x towards +z (clockwise seen from above
            // in a left-handed frame), so this order faces outwards.
            b.quad(i0, j0, j1, i1);
        }
}

// Builds a flat disc as a fan around a centre vertex. It makes its own rim vertices with a
// vertical normal instead of reusing those of the side, which keeps the edge hard.
void cap(MeshBuilder& b, float y, float radius, bool up, int segments) {
    Vector3 n = up ? Vector3::up() : Vector3::down();
    std::uint32_t centre = b.vertex({0, y, 0}, n, {0.5f, 0.5f});
    std::uint32_t first = static_cast<std::uint32_t>(b.m.positions.size());
    for (int s = 0; s <= segments; ++s) {
        float a = 2 * kPi * s / segments;
        b.vertex({radius * std::cos(a), y, radius * std::sin(a)}, n,
                 {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
    }
    for (int s = 0; s < segments; ++s) {
        // The rim runs from +x towards +z, so the top and bottom discs need opposite orders for
        // both to face outwards.
        if (up)
            b.tri(centre, first + s + 1, first + s);
        else
            b.tri(centre, first + s, first + s + 1);
    }
}

}  // namespace

// Builds a new mesh on every call, which the caller may edit freely, unlike the shared one from
// primitiveMesh. detail is the number of segments around the round shapes, at least 6; cube, plane
// and quad ignore it.
std::shared_ptr<Mesh> makePrimitiveMesh(Primitive kind, int detail) {
    auto mesh = std::make_shared<Mesh>();
    MeshBuilder b(*mesh);
    int seg = std::max(6, detail);
    switch (kind) {
        case Primitive::Cube: {
            mesh->name = "Cube";
            const Vector3 axes[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                     {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
            // Each face gets its own four vertices, 24 in all, because a corner shared by three
            // faces could hold only one normal.
            for (Vector3 n : axes) {
                // u has to be perpendicular to n, so the top and bottom faces take x and the
                // others y. For n = (1, 0, 0), u is (0, 1, 0) and v is (0, 0, 1), and the corners
                // start at (0.5, -0.5, -0.5).
                Vector3 u = std::fabs(n.y) > 0.5f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
                Vector3 v = Vector3::cross(n, u);  // corners below run clockwise seen from n
                Vector3 c = n * 0.5f;
                std::uint32_t a = b.vertex(c - u * 0.5f - v * 0.5f, n, {0, 1});
                std::uint32_t bb = b.vertex(c + u * 0.5f - v * 0.5f, n, {0, 0});
                std::uint32_t cc = b.vertex(c + u * 0.5f + v * 0.5f, n, {1, 0});
                std::uint32_t d = b.vertex(c - u * 0.5f + v * 0.5f, n, {1, 1});
                b.quad(a, bb, cc, d);
            }
            break;
        }
        case Primitive::Sphere: {
            mesh->name = "Sphere";
            std::vector<std::pair<Vector2, Vector2>> prof;
            // The profile climbs from the south pole to the north pole, and the unit direction
            // serves as the normal. With seg = 24 there are 13 bands and 14 points. The pole rings
            // shrink practically to a point, so one triangle of each quad there has almost no
            // area.
            int rings = seg / 2 + 1;
            for (int r = 0; r <= rings; ++r) {
                float phi = -kPi / 2 + kPi * r / rings;
                Vector2 n{std::cos(phi), std::sin(phi)};
                prof.push_back({n * 0.5f, n});
            }
            lathe(b, prof, seg);
            break;
        }
        case Primitive::Capsule: {
            mesh->name = "Capsule";
            std::vector<std::pair<Vector2, Vector2>> prof;
            // Each hemisphere has half + 1 points: seg = 24 gives half = 6 and 14 points in total.
            int half = std::max(3, seg / 4);
            for (int r = 0; r <= half; ++r) {
                float phi = -kPi / 2 + (kPi / 2) * r / half;
                Vector2 n{std::cos(phi), std::sin(phi)};
                prof.push_back({Vector2{n.x * 0.5f, n.y * 0.5f - 0.5f}, n});
            }
            // This starts at the equator again, 1 higher than where the lower half ended. The band
            // between those two rings, from y = -0.5 to 0.5, is the straight side, and the whole
            // capsule spans -1 to 1.
            for (int r = 0; r <= half; ++r) {
                float phi = (kPi / 2) * r / half;
                Vector2 n{std::cos(phi), std::sin(phi)};
                prof.push_back({Vector2{n.x * 0.5f, n.y * 0.5f + 0.5f}, n});
            }
            lathe(b, prof, seg);
            break;
        }
        case Primitive::Cylinder: {
            mesh->name = "Cylinder";
            // Two rings with horizontal normals are enough for the straight side; the caps then
            // close it at y = 1 and y = -1.
            lathe(b, {{{0.5f, -1}, {1, 0}}, {{0.5f, 1}, {1, 0}}}, seg);
            cap(b, 1, 0.5f, true, seg);
            cap(b, -1, 0.5f, false, seg);
            break;
        }
        case Primitive::Plane: {
            mesh->name = "Plane";
            // Ten cells a side make 11 x 11 = 121 vertices covering -5 to 5 in x and z.
            int n = 10;
            for (int z = 0; z <= n; ++z)
                for (int x = 0; x <= n; ++x)
                    b.vertex({-5.0f + x, 0, -5.0f + z}, Vector3::up(),
                             {float(x) / n, 1.0f - float(z) / n});
            for (int z = 0; z < n; ++z)
                for (int x = 0; x < n; ++x) {
                    // A row holds n + 1 = 11 vertices, so the cell x = 3, z = 2 starts at index 25
                    // and has the corners 25, 36, 37 and 26.
                    std::uint32_t i = z * (n + 1) + x;
                    b.quad(i, i + n + 1, i + n + 2, i + 1);
                }
            break;
        }
        case Primitive::Quad: {
            mesh->name = "Quad";
            // The quad faces -z, towards a viewer who looks along +z.
            Vector3 n{0, 0, -1};
            std::uint32_t a = b.vertex({-0.5f, -0.5f, 0}, n, {0, 1});
            std::uint32_t bb = b.vertex({-0.5f, 0.5f, 0}, n, {0, 0});
            std::uint32_t c = b.vertex({0.5f, 0.5f, 0}, n, {1, 0});
            std::uint32_t d = b.vertex({0.5f, -0.5f, 0}, n, {1, 1});
            b.quad(a, bb, c, d);
            break;
        }
    }
    // This must come after the last vertex, because the bounds are computed from the finished
    // positions.
    mesh->markChanged();
    return mesh;
}

// Everyone who asks for a kind gets the same mesh, so an edit shows up for all of them; edit a
// copy() instead. The enum value indexes the array directly, so adding a kind means enlarging the
// cache.
std::shared_ptr<Mesh> primitiveMesh(Primitive kind) {
    static std::shared_ptr<Mesh> cache[6];
    auto& m = cache[static_cast<int>(kind)];
    if (!m) m = makePrimitiveMesh(kind, 24);
    return m;
}

// Builds a square grid centred on the origin: size 100 with 50 cells gives a step of 2 and 51 x 51
// = 2601 vertices. A null height function gives flat ground.
std::shared_ptr<Mesh> makeTerrainMesh(float size, int cells, float (*height)(float, float)) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "Terrain";
    MeshBuilder b(*mesh);
    cells = std::max(1, cells);
    float step = size / cells, half = size * 0.5f;
    auto h = [&](float x, float z) { return height ? height(x, z) : 0.0f; };
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            float wx = -half + x * step, wz = -half + z * step;
            // The normal comes from the heights one step to either side. On a slope rising 1 per
            // unit in x it is (-2 * step, 2 * step, 0) before normalizing, which leans downhill.
            // At the border this samples one step outside the terrain, so height must accept such
            // coordinates.
            Vector3 n = Vector3{h(wx - step, wz) - h(wx + step, wz), 2 * step,
                                h(wx, wz - step) - h(wx, wz + step)}
                            .normalized();
            // The texture coordinates advance by 1 every 4 world units whatever the terrain size,
            // so they run beyond 0 to 1.
            b.vertex({wx, h(wx, wz), wz}, n, {wx / 4.0f, wz / 4.0f});
        }
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            std::uint32_t i = z * (cells + 1) + x;
            b.quad(i, i + cells + 1, i + cells + 2, i + 1);
        }
    mesh->markChanged();
    return mesh;
}

// ---- Materials ---------------------------------------------------------------------

namespace {

// The material properties that have a field of their own. None stands for any other name, whose
// value goes into the material's free list.
enum class Prop {
    None,
    Color,
    MainTex,
    Emission,
    Cutoff,
    UseCustomTime,
    TimeInFrames,
    LightIntensity,
    FramesPerSecond,
    Smoothness
};

// Maps several names to one property, so "_Color" and "_BaseColor" reach the same field. The match
// is exact: a name that differs by one letter is None and becomes a separate free entry.
Prop knownProperty(std::string_view n) {
    if (n == "_Color" || n == "_TintColor" || n == "_BaseColor") return Prop::Color;
    if (n == "_MainTex" || n == "_BaseMap") return Prop::MainTex;
    if (n == "_EmissionColor") return Prop::Emission;
    if (n == "_Cutoff") return Prop::Cutoff;
    if (n == "_UseCustomTime") return Prop::UseCustomTime;
    if (n == "_TimeInFrames") return Prop::TimeInFrames;
    if (n == "_LightIntencity") return Prop::LightIntensity;
    if (n == "_FramesPerSecond") return Prop::FramesPerSecond;
    if (n == "_Glossiness" || n == "_Smoothness") return Prop::Smoothness;
    return Prop::None;
}

// Gives the getters and setters one shared table of the plain float fields. The pointer refers
// into m, and null means the property is not a single float.
float* floatField(Material& m, Prop p) {
    switch (p) {
        case Prop::Cutoff:
            return &m.alphaCutoff;
        case Prop::UseCustomTime:
            return &m.useCustomTime;
        case Prop::TimeInFrames:
            return &m.timeInFrames;
        case Prop::LightIntensity:
            return &m.lightIntensity;
        case Prop::FramesPerSecond:
            return &m.framesPerSecond;
        case Prop::Smoothness:
            return &m.smoothness;
        default:
            return nullptr;
    }
}

}  // namespace

std::shared_ptr<Material> Material::create(Color color, ShaderKind shader) {
    auto m = std::make_shared<Material>();
    m->color = color;
    m->shader = shader;
    return m;
}

// Textures are shared with the original, since only the pointers are copied; colours, numbers and
// free entries become independent.
std::shared_ptr<Material> Material::copy() const {
    return std::make_shared<Material>(*this);
}

// The pointer refers into free_, so do not keep it across a setter that may append an entry.
Material::Free* Material::findFree(std::string_view n) {
    for (auto& f : free_)
        if (f.name == n) return &f;
    return nullptr;
}
const Material::Free* Material::findFree(std::string_view n) const {
    for (auto& f : free_)
        if (f.name == n) return &f;
    return nullptr;
}

// Known names count as present on every material, even when nobody has set them.
bool Material::hasProperty(std::string_view p) const {
    return knownProperty(p) != Prop::None || findFree(p) != nullptr;
}

void Material::setColor(std::string_view p, Color c) {
    switch (knownProperty(p)) {
        case Prop::Color:
            color = c;
            return;
        case Prop::Emission:
            emission = c;
            return;
        default:
            // This also serves known float properties: setColor("_Cutoff", c) ends up storing c.r
            // in alphaCutoff.
            setVector(p, {c.r, c.g, c.b, c.a});
    }
}

Color Material::getColor(std::string_view p) const {
    switch (knownProperty(p)) {
        case Prop::Color:
            return color;
        case Prop::Emission:
            return emission;
        default: {
            Vector4 v = getVector(p);
            // The lookup tells a stored value from a missing one: without it, a name that was
            // never set would return the default vector as a colour instead of black.
            return findFree(p) ? Color{v.x, v.y, v.z, v.w} : Color::black();
        }
    }
}

void Material::setFloat(std::string_view p, float v) {
    if (float* f = floatField(*this, knownProperty(p))) {
        *f = v;
        return;
    }
    // Filling all four components lets getFloat and getVector both read the value back. For a
    // colour name it sets every channel, so setFloat("_Color", 0.5f) also halves the alpha.
    setVector(p, {v, v, v, v});
}

float Material::getFloat(std::string_view p) const {
    // The const_cast only allows floatField to be reused; nothing is written through the pointer.
    if (float* f = floatField(const_cast<Material&>(*this), knownProperty(p))) return *f;
    if (const Free* f = findFree(p)) return f->value.x;
    return 0;
}

// Tries the known fields first, then an existing free entry, and appends only when both fail, so a
// free name has a single entry. Updating an entry leaves its texture alone.
void Material::setVector(std::string_view p, Vector4 v) {
    Prop k = knownProperty(p);
    if (k == Prop::Color) return void(color = {v.x, v.y, v.z, v.w});
    if (k == Prop::Emission) return void(emission = {v.x, v.y, v.z, v.w});
    if (float* f = floatField(*this, k)) return void(*f = v.x);
    if (Free* f = findFree(p)) return void(f->value = v);
    free_.push_back({std::string(p), v, nullptr});
}

Vector4 Material::getVector(std::string_view p) const {
    Prop k = knownProperty(p);
    if (k == Prop::Color) return {color.r, color.g, color.b, color.a};
    if (k == Prop::Emission) return {emission.r, emission.g, emission.b, emission.a};
    // The main texture name reads as its tiling, scale first: scale (2, 2) with offset (0, 0.5)
    // gives (2, 2, 0, 0.5).
    if (k == Prop::MainTex)
        return {textureScale.x, textureScale.y, textureOffset.x, textureOffset.y};
    if (float* f = floatField(const_cast<Material&>(*this), k)) return {*f, *f, *f, *f};
    if (const Free* f = findFree(p)) return f->value;
    return {};
}

// A free entry can hold a vector and a texture under the same name. Setting a null texture keeps
// the entry, so hasProperty stays true.
void Material::setTexture(std::string_view p, std::shared_ptr<Texture> t) {
    if (knownProperty(p) == Prop::MainTex) return void(texture = std::move(t));
    if (Free* f = findFree(p)) return void(f->texture = std::move(t));
    free_.push_back({std::string(p), {}, std::move(t)});
}

std::shared_ptr<Texture> Material::getTexture(std::string_view p) const {
    if (knownProperty(p) == Prop::MainTex) return texture;
    if (const Free* f = findFree(p)) return f->texture;
    return nullptr;
}

void Material::setTextureOffset(std::string_view p, Vector2 o) {
    // Only the main texture has an offset and a scale; other names are ignored without an error.
    if (knownProperty(p) == Prop::MainTex) textureOffset = o;
}
void Material::setTextureScale(std::string_view p, Vector2 s) {
    if (knownProperty(p) == Prop::MainTex) textureScale = s;
}

// ---- Property blocks ---------------------------------------------------------------

PropertyBlock::Entry& PropertyBlock::entry(std::string_view n) {
    // Finds the entry or creates it, so each name appears once. Use the returned reference at
    // once, since adding another entry may move the list.
    for (auto& e : entries_)
        if (e.name == n) return e;
    return entries_.emplace_back(Entry{std::string(n), {}, nullptr, false});
}
void PropertyBlock::setColor(std::string_view p, Color c) {
    entry(p).value = {c.r, c.g, c.b, c.a};
}
void PropertyBlock::setFloat(std::string_view p, float v) {
    entry(p).value = {v, v, v, v};
}
void PropertyBlock::setVector(std::string_view p, Vector4 v) {
    entry(p).value = v;
}
void PropertyBlock::setTexture(std::string_view p, std::shared_ptr<Texture> t) {
    Entry& e = entry(p);
    e.texture = std::move(t);
    // The flag makes applyTo call setTexture for this entry, and getColor and getFloat skip it.
    e.isTexture = true;
}
bool PropertyBlock::getColor(std::string_view p, Color& out) const {
    for (auto& e : entries_)
        if (e.name == p && !e.isTexture)
            return out = {e.value.x, e.value.y, e.value.z, e.value.w}, true;
    // out is left untouched when nothing is found, so a caller can preset a default.
    return false;
}
float PropertyBlock::getFloat(std::string_view p) const {
    for (auto& e : entries_)
        if (e.name == p && !e.isTexture) return e.value.x;
    return 0;
}
bool PropertyBlock::hasProperty(std::string_view p) const {
    for (auto& e : entries_)
        if (e.name == p) return true;
    return false;
}
void PropertyBlock::applyTo(Material& m) const {
    // Goes through the material's setters, so aliases reach the same fields as direct calls: with
    // both "_Color" and "_BaseColor" in the block, the one added later wins. m is changed for
    // good; pass a copy if the original must stay as it is.
    for (auto& e : entries_) {
        if (e.isTexture)
            m.setTexture(e.name, e.texture);
        else
            m.setVector(e.name, e.value);
    }
}

// ---- Material data -----------------------------------------------------------------

void readMaterialData(Material& m, const DataNode& n, BindContext& ctx) {
    // Only fields present in the data are written; the rest keep what m already held. After a
    // failure the fields read earlier stay changed, so the caller has to discard m, as
    // Material::load does.
    if (!n.isObject()) return ctx.fail("expected a material path or object");
    n.forEachMember([&](std::string_view key, const DataNode& v) {
        // Once one member has failed the others are skipped, so they cannot add failures of their
        // own.
        if (!ctx.ok()) return;
        // Paired with the pop at the end. A branch must not return early in between, or the key
        // would stay on the context's path for later members.
        ctx.pushKey(key);
        // Presetting 1 makes alpha optional: a colour given as [1, 0.5, 0] becomes (1, 0.5, 0, 1).
        float f[4] = {1, 1, 1, 1};
        if (key == "color" || key == "emission") {
            f[3] = 1;
            if (readFloats(v, f, 3, 4, ctx)) {
                Color c{f[0], f[1], f[2], f[3]};
                (key == "color" ? m.color : m.emission) = c;
            }
        } else if (key == "texture") {
            if (!v.isString()) {
                ctx.fail("expected a texture path");
            } else {
                std::string err;
                m.texture = Texture::load(v.string(), &err);
                // A texture that cannot be loaded fails the whole material.
                if (!m.texture) ctx.fail(err);
            }
        } else if (key == "offset") {
            if (readFloats(v, f, 2, 2, ctx)) m.textureOffset = {f[0], f[1]};
        } else if (key == "scale") {
            if (readFloats(v, f, 2, 2, ctx)) m.textureScale = {f[0], f[1]};
        } else if (key == "flipbook") {
            // Counts are cut to whole numbers and raised to at least 1, so [4.9, 0] gives 4
            // columns and 1 row.
            if (readFloats(v, f, 2, 2, ctx))
                m.flipbookColumns = std::max(1, int(f[0])), m.flipbookRows = std::max(1, int(f[1]));
        } else if (key == "doubleSided") {
            if (!v.isBool())
                ctx.fail("expected true or false");
            else
                m.doubleSided = v.boolean();
        } else if (key == "cutoff" || key == "smoothness" || key == "framesPerSecond" ||
                   key == "renderQueue" || key == "lightIntensity") {
            if (!v.isNumber()) {
                ctx.fail("expected a number");
            } else {
                float x = static_cast<float>(v.number());
                if (key == "cutoff")
                    m.alphaCutoff = x;
                else if (key == "smoothness")
                    m.smoothness = x;
                else if (key == "framesPerSecond")
                    m.framesPerSecond = x;
                else if (key == "lightIntensity")
                    m.lightIntensity = x;
                else
                    m.renderQueue = static_cast<int>(x);
            }
        } else if (key == "blend") {
            std::string_view s = v.isString() ? v.string() : "";
            if (s == "opaque")
                m.blend = BlendMode::Opaque;
            else if (s == "cutout")
                m.blend = BlendMode::Cutout;
            else if (s == "transparent")
                m.blend = BlendMode::Transparent;
            else if (s == "additive")
                m.blend = BlendMode::Additive;
            else
                ctx.fail("expected \"opaque\", \"cutout\", \"transparent\" or \"additive\"");
        } else if (key == "shader") {
            std::string_view s = v.isString() ? v.string() : "";
            if (s == "lit")
                m.shader = ShaderKind::Lit;
            else if (s == "unlit")
                m.shader = ShaderKind::Unlit;
            else if (s == "blood")
                m.shader = ShaderKind::Blood;
            else if (s == "particle")
                m.shader = ShaderKind::Particle;
            else
                ctx.fail("expected \"lit\", \"unlit\", \"blood\" or \"particle\"");
        } else if (key == "name") {
            // Replaces the content path that Material::load has already put in as the name.
            if (v.isString()) m.name = std::string(v.string());
        } else if (key != "format") {
            // "format" is accepted without being read here; any other unknown key is an error, so
            // a misspelt field is noticed.
            ctx.fail("unknown material field \"" + std::string(key) + "\"");
        }
        ctx.pop();
    });
}

std::shared_ptr<Material> Material::load(std::string_view contentPath, std::string* error) {
    // Unlike the texture cache, this one holds strong pointers, so a loaded material lives until
    // the program ends. Every caller gets the same object; use copy() before changing it for one
    // user.
    static std::map<std::string, std::shared_ptr<Material>, std::less<>> cache;
    if (auto it = cache.find(contentPath); it != cache.end()) return it->second;
    std::string file = resolveContentPath(contentPath);
    if (file.empty()) {
        if (error)
            *error = std::string(contentPath) + ": material not found under the content roots";
        return nullptr;
    }
    nlohmann::json j;
    std::string parseError;
    if (!readJsonFile(file, contentPath, j, parseError)) {
        if (error) *error = parseError;
        return nullptr;
    }
    auto m = std::make_shared<Material>();
    m->name = std::string(contentPath);
    BindContext ctx{std::string(contentPath)};
    readMaterialData(*m, DataNode(&j), ctx);
    if (!ctx.ok()) {
        if (error) *error = ctx.error();
        return nullptr;
    }
    // Stored only after a complete read, so a failed load leaves nothing behind and the next call
    // tries the file again.
    cache[std::string(contentPath)] = m;
    return m;
}

}  // namespace engine
