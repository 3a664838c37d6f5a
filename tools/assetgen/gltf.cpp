/*
 * Turns a GltfDocument into glTF JSON plus one binary buffer on disk. GltfDocument::write makes a
 * copy rotated half way round about y and hands it to writeAsIs, which does the serialising. There
 * each array of vertices, indices, matrices or keys goes through Buffer::view, which stores the
 * bytes, and then accessor, which describes them; the JSON refers to the result by index. Both
 * lists and the buffer grow as meshes, skins and animations are visited, so they enter the
 * document last.
 */
#include "tools/assetgen/gltf.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace assetgen {

using json = nlohmann::ordered_json;

namespace {

// Gathers the binary data of one document, so the offsets in the views count from the start of a
// single .bin file.
class Buffer {
public:
    // Appends raw bytes aligned to 4 and returns a buffer view index.
    int view(const void* data, std::size_t size, int target, json& views) {
        while (bytes_.size() % 4) bytes_.push_back(0);
        // The offset is taken after the padding: with 10 bytes stored, two zeros are added and the
        // new view starts at 12. Otherwise floats that follow an odd number of 16-bit indices
        // would be misaligned, which glTF forbids.
        json v = {{"buffer", 0}, {"byteOffset", bytes_.size()}, {"byteLength", size}};
        // A target of 0 marks data that is neither vertices nor indices, such as matrices and
        // keys; the property is then left out.
        if (target) v["target"] = target;
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        views.push_back(v);
        return static_cast<int>(views.size() - 1);
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

constexpr int kFloat = 5126, kUnsignedByte = 5121, kUnsignedShort = 5123, kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962, kElementBuffer = 34963;

// Pass min and max together, since testing min alone decides whether both are written. glTF
// demands them for positions and for key times.
int accessor(json& accessors, int view, int componentType, std::size_t count, const char* type,
             const json& min = nullptr, const json& max = nullptr) {
    json a = {
        {"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
    if (!min.is_null()) a["min"] = min, a["max"] = max;
    accessors.push_back(a);
    return static_cast<int>(accessors.size() - 1);
}

// The engine reads glTF with z mirrored (it is left-handed), which would leave a model
// authored facing glTF's +z looking backwards. Turning everything half way round about y
// on the way out makes the models face the engine's forward.
Vector3 turn(Vector3 v) {
    return {-v.x, v.y, -v.z};
}
// Turning a rotation moves its axis but not its angle, so x and z change sign as in a Vector3 and
// w stays.
Quaternion turn(Quaternion q) {
    return {-q.x, q.y, -q.z, q.w};
}
// Computes S * m * S, where S is the half turn diag(-1, 1, -1, 1), its own inverse. An element
// changes sign when exactly one of its two indices is 0 or 2: [3][0] flips, [0][0] and [0][2] do
// not.
engine::Matrix4x4 turn(const engine::Matrix4x4& m) {
    engine::Matrix4x4 out = m;
    const float sign[4] = {-1, 1, -1, 1};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out.m[c][r] = m.m[c][r] * sign[c] * sign[r];
    return out;
}

// The half turn is applied on both sides of every local transform, so it cancels between parent
// and child and the hierarchy still composes correctly. Scales commute with it, and triangles keep
// their winding because this is a rotation and not a mirror, so neither is touched.
GltfDocument turned(const GltfDocument& d) {
    GltfDocument t = d;
    for (GltfMesh& mesh : t.meshes)
        for (GltfPrimitive& p : mesh.primitives) {
            for (Vector3& v : p.mesh.positions) v = turn(v);
            for (Vector3& n : p.mesh.normals) n = turn(n);
        }
    for (GltfNode& n : t.nodes) n.translation = turn(n.translation), n.rotation = turn(n.rotation);
    for (GltfSkin& s : t.skins)
        for (auto& m : s.inverseBind) m = turn(m);
    for (GltfAnimation& a : t.animations)
        for (GltfChannel& c : a.channels) {
            // Keys replace the node's own translation or rotation during playback, so they need
            // the same turn. Scale channels fall through unchanged.
            if (c.path == "translation")
                for (std::size_t i = 0; i + 2 < c.values.size(); i += 3)
                    c.values[i] *= -1, c.values[i + 2] *= -1;
            else if (c.path == "rotation")
                for (std::size_t i = 0; i + 3 < c.values.size(); i += 4)
                    c.values[i] *= -1, c.values[i + 2] *= -1;
        }
    return t;
}

}  // namespace

// The turn is made on a copy, so writing one document twice does not turn it twice.
std::vector<std::string> GltfDocument::write(const std::string& dir,
                                             const std::string& name) const {
    return turned(*this).writeAsIs(dir, name);
}

std::vector<std::string> GltfDocument::writeAsIs(const std::string& dir,
                                                 const std::string& name) const {
    json doc;
    doc["asset"] = {{"version", "2.0"}, {"generator", "shooter assetgen"}};
    json views = json::array(), accessors = json::array();
    Buffer buffer;

    json mats = json::array();
    json images = json::array(), textures = json::array();
    // Order is kept because primitives name their material by position. Each textured material
    // adds one image and one texture, even if two materials share a file.
    for (const GltfMaterial& m : materials) {
        json pbr = {{"baseColorFactor", {m.color[0], m.color[1], m.color[2], m.color[3]}},
                    {"metallicFactor", 0.0},
                    {"roughnessFactor", m.roughness}};
        if (!m.texture.empty()) {
            images.push_back({{"uri", m.texture}});
            textures.push_back({{"source", images.size() - 1}});
            pbr["baseColorTexture"] = {{"index", textures.size() - 1}};
        }
        json mj = {{"name", m.name}, {"pbrMetallicRoughness", pbr}};
        if (m.doubleSided) mj["doubleSided"] = true;
        if (m.color[3] < 1) mj["alphaMode"] = "BLEND";
        mats.push_back(mj);
    }

    json meshesJson = json::array();
    for (const GltfMesh& mesh : meshes) {
        json prims = json::array();
        for (const GltfPrimitive& p : mesh.primitives) {
            const Mesh& m = p.mesh;
            // Without positions there is no first point to start the bounds from. The mesh itself
            // is still pushed below, so the indices in GltfNode::mesh keep matching.
            if (m.positions.empty()) continue;
            Vector3 lo = m.positions[0], hi = m.positions[0];
            for (const Vector3& v : m.positions) lo = Vector3::min(lo, v), hi = Vector3::max(hi, v);
            std::size_t n = m.positions.size();
            json attrs;
            // The normal and uv views below are also sized from n, so those arrays must be as long
            // as positions.
            attrs["POSITION"] =
                accessor(accessors, buffer.view(m.positions.data(), n * 12, kArrayBuffer, views),
                         kFloat, n, "VEC3", {lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z});
            attrs["NORMAL"] =
                accessor(accessors, buffer.view(m.normals.data(), n * 12, kArrayBuffer, views),
                         kFloat, n, "VEC3");
            attrs["TEXCOORD_0"] =
                accessor(accessors, buffer.view(m.uvs.data(), n * 8, kArrayBuffer, views), kFloat,
                         n, "VEC2");
            if (!m.skins.empty()) {
                // glTF wants joints and weights as separate attributes, so the per-vertex Skin
                // records are split into two arrays. The accessors claim n entries, so a skinned
                // mesh needs one Skin for each vertex.
                std::vector<std::uint8_t> joints;
                std::vector<float> weights;
                for (const Skin& s : m.skins) {
                    joints.insert(joints.end(), s.joints.begin(), s.joints.end());
                    weights.insert(weights.end(), s.weights.begin(), s.weights.end());
                }
                attrs["JOINTS_0"] = accessor(
                    accessors, buffer.view(joints.data(), joints.size(), kArrayBuffer, views),
                    kUnsignedByte, n, "VEC4");
                attrs["WEIGHTS_0"] = accessor(
                    accessors, buffer.view(weights.data(), weights.size() * 4, kArrayBuffer, views),
                    kFloat, n, "VEC4");
            }
            int indices;
            // With 65535 vertices the largest index is 65534, which fits 16 bits. One vertex more
            // would need 65535, a value glTF reserves, so 32-bit indices take over.
            if (n < 65536) {
                std::vector<std::uint16_t> small(m.indices.begin(), m.indices.end());
                indices = accessor(
                    accessors, buffer.view(small.data(), small.size() * 2, kElementBuffer, views),
                    kUnsignedShort, small.size(), "SCALAR");
            } else {
                indices = accessor(
                    accessors,
                    buffer.view(m.indices.data(), m.indices.size() * 4, kElementBuffer, views),
                    kUnsignedInt, m.indices.size(), "SCALAR");
            }
            prims.push_back(
                {{"attributes", attrs}, {"indices", indices}, {"material", p.material}});
        }
        json mj = {{"name", mesh.name}, {"primitives", prims}};
        // Malformed extras make parse throw here, before either output file is opened.
        if (!mesh.extrasJson.empty()) mj["extras"] = json::parse(mesh.extrasJson);
        meshesJson.push_back(mj);
    }

    json nodesJson = json::array();
    json roots = json::array();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const GltfNode& n = nodes[i];
        json nj = {{"name", n.name}};
        if (n.translation != Vector3{})
            nj["translation"] = {n.translation.x, n.translation.y, n.translation.z};
        if (!(n.rotation == Quaternion{}))
            nj["rotation"] = {n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w};
        if (n.scale != Vector3{1, 1, 1}) nj["scale"] = {n.scale.x, n.scale.y, n.scale.z};
        if (n.mesh >= 0) nj["mesh"] = n.mesh;
        if (n.skin >= 0) nj["skin"] = n.skin;
        // Nodes store their parent but glTF stores children, so the list is found by scanning all
        // nodes. A parent may therefore come after its child in the array.
        json children = json::array();
        for (std::size_t c = 0; c < nodes.size(); ++c)
            if (nodes[c].parent == static_cast<int>(i)) children.push_back(c);
        if (!children.empty()) nj["children"] = children;
        if (n.parent < 0) roots.push_back(i);
        nodesJson.push_back(nj);
    }

    json skinsJson = json::array();
    for (const GltfSkin& s : skins) {
        std::vector<float> mats16;
        for (const auto& m : s.inverseBind)
            mats16.insert(mats16.end(), &m.m[0][0], &m.m[0][0] + 16);
        int acc = accessor(accessors, buffer.view(mats16.data(), mats16.size() * 4, 0, views),
                           kFloat, s.inverseBind.size(), "MAT4");
        json sj = {{"joints", s.joints}, {"inverseBindMatrices", acc}};
        if (s.skeleton >= 0) sj["skeleton"] = s.skeleton;
        skinsJson.push_back(sj);
    }

    json animsJson = json::array();
    for (const GltfAnimation& a : animations) {
        json samplers = json::array(), channels = json::array();
        for (const GltfChannel& c : a.channels) {
            // A channel needs at least one key, with times in rising order, because the first and
            // last times serve as min and max.
            int in =
                accessor(accessors, buffer.view(c.times.data(), c.times.size() * 4, 0, views),
                         kFloat, c.times.size(), "SCALAR", {c.times.front()}, {c.times.back()});
            bool rot = c.path == "rotation";
            // The number of keys is derived from the values: 16 floats of a rotation make 4 keys.
            // It has to equal the number of times.
            int out =
                accessor(accessors, buffer.view(c.values.data(), c.values.size() * 4, 0, views),
                         kFloat, c.values.size() / (rot ? 4 : 3), rot ? "VEC4" : "VEC3");
            samplers.push_back({{"input", in}, {"output", out}, {"interpolation", "LINEAR"}});
            channels.push_back({{"sampler", samplers.size() - 1},
                                {"target", {{"node", c.node}, {"path", c.path}}}});
        }
        animsJson.push_back({{"name", a.name}, {"samplers", samplers}, {"channels", channels}});
    }

    doc["scene"] = 0;
    doc["scenes"] = json::array({{{"nodes", roots}}});
    doc["nodes"] = nodesJson;
    if (!meshesJson.empty()) doc["meshes"] = meshesJson;
    if (!mats.empty()) doc["materials"] = mats;
    if (!images.empty()) {
        doc["images"] = images;
        doc["textures"] = textures;
        doc["samplers"] = json::array({{{"magFilter", 9729}, {"minFilter", 9987}}});
        for (auto& t : doc["textures"]) t["sampler"] = 0;
    }
    if (!skinsJson.empty()) doc["skins"] = skinsJson;
    if (!animsJson.empty()) doc["animations"] = animsJson;
    // The length is final only now that every view has been added. The uri is a bare file name, so
    // the .bin must stay beside the .gltf.
    doc["buffers"] = json::array({{{"uri", name + ".bin"}, {"byteLength", buffer.bytes().size()}}});
    doc["bufferViews"] = views;
    doc["accessors"] = accessors;

    std::string gltfPath = dir + "/" + name + ".gltf", binPath = dir + "/" + name + ".bin";
    std::ofstream g(gltfPath, std::ios::binary);
    g << doc.dump(1) << "\n";
    std::ofstream b(binPath, std::ios::binary);
    b.write(reinterpret_cast<const char*>(buffer.bytes().data()),
            std::streamsize(buffer.bytes().size()));
    // Opening a stream does not create folders, so dir must exist. A failed open or write leaves
    // the stream in a failed state, which this one test picks up for both files.
    if (!g || !b) throw std::runtime_error("cannot write " + gltfPath);
    return {gltfPath, binPath};
}

// Primitives refer to materials by index, so the order of the materials passed in matters. The
// node has no parent and no skin, and uses mesh 0.
GltfDocument staticModel(const std::string& name, std::vector<GltfMaterial> materials,
                         std::vector<GltfPrimitive> primitives) {
    GltfDocument d;
    d.materials = std::move(materials);
    d.meshes.push_back({name, std::move(primitives), {}});
    d.addNode({name, -1, {}, {}, {1, 1, 1}, 0, -1});
    return d;
}

}  // namespace assetgen
