/*
 * Loads a glTF or GLB file through tinygltf and turns it into plain lists of nodes, meshes,
 * materials, images, skins and animation clips, mirrored into the engine's left-handed space.
 * readGltf runs one pass per kind of data, nodes first, because skins and animations check their
 * node numbers against out.nodes. Numeric data passes through readAccessor, which checks ranges
 * and hands back floats. Nodes, meshes, materials, images and skins keep the file's order, so an
 * index stored in one list fits another. Bad nodes, skins or animations refuse the file with a
 * fault text, while the mesh pass skips what it cannot use.
 */
#include "engine/gltf/gltf_reader.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

// The mirror between glTF's right-handed space and the engine's left-handed one.
Vector3 mirror(Vector3 v) {
    return {v.x, v.y, -v.z};
}
// A mirror in z reverses turns about x and y and keeps those about z, hence the signs. A quarter
// turn about y, (0, 0.707, 0, 0.707), takes x to -z in glTF; it becomes (0, -0.707, 0, 0.707),
// which takes x to +z, the mirrored result.
Quaternion mirror(Quaternion q) {
    return {-q.x, -q.y, q.z, q.w};
}
Matrix4x4 mirror(const Matrix4x4& m) {
    // S * M * S with S = diag(1, 1, -1).
    Matrix4x4 out = m;
    // Negates the six entries with exactly one index equal to 2. m[3][2], the z of the
    // translation, flips as it does for a vector; m[2][2] would be negated twice and so stays.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if ((c == 2) != (r == 2)) out.m[c][r] = -m.m[c][r];
    return out;
}

// Reads accessor `index` as `comps` floats per element (normalised integers scaled,
// missing components 0). `elementSize` gets the file's component count per element.
bool readAccessor(const tinygltf::Model& g, int index, int comps, std::vector<float>& out,
                  std::size_t& count, int* elementSize = nullptr) {
    // An absent attribute arrives here as -1, so this check also answers "not there" for optional
    // data.
    if (index < 0 || index >= int(g.accessors.size())) return false;
    const auto& a = g.accessors[std::size_t(index)];
    if (a.bufferView < 0 || a.bufferView >= int(g.bufferViews.size())) return false;
    const auto& v = g.bufferViews[std::size_t(a.bufferView)];
    if (v.buffer < 0 || v.buffer >= int(g.buffers.size())) return false;
    const auto& b = g.buffers[std::size_t(v.buffer)];
    int n = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
    int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
    if (n <= 0 || size <= 0) return false;
    // Set before the data is read, so a caller can tell a padded element from a full one:
    // three-component colours asked for as four report 3.
    if (elementSize) *elementSize = n;
    // A byteStride of 0 means tightly packed elements.
    std::size_t stride = v.byteStride ? v.byteStride : std::size_t(n) * std::size_t(size);
    count = a.count;
    std::size_t start = v.byteOffset + a.byteOffset;
    // The last element needs just its own bytes, not a whole stride. Three float triples with
    // stride 32 from byte 12 end at 12 + 64 + 12 = 88. Testing count first keeps count - 1 from
    // wrapping on an empty accessor, which succeeds with no values.
    if (count && start + stride * (count - 1) + std::size_t(n) * std::size_t(size) > b.data.size())
        return false;
    out.assign(count * std::size_t(comps), 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = b.data.data() + start + stride * i;
        // Components beyond `comps` are dropped, and those the file lacks keep the 0 from assign.
        for (int c = 0; c < std::min(n, comps); ++c) {
            const unsigned char* q = p + c * size;
            float f = 0;
            switch (a.componentType) {
                case TINYGLTF_COMPONENT_TYPE_FLOAT:
                    // Copied rather than cast, since an interleaved element need not be aligned
                    // for its type.
                    std::memcpy(&f, q, 4);
                    break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                    f = *q / (a.normalized ? 255.0f : 1.0f);
                    break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    std::uint16_t s;
                    std::memcpy(&s, q, 2);
                    f = s / (a.normalized ? 65535.0f : 1.0f);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                    std::uint32_t s;
                    std::memcpy(&s, q, 4);
                    f = float(s);
                    break;
                }
                // Other component types, the signed integers among them, fail the whole read.
                default:
                    return false;
            }
            out[i * std::size_t(comps) + std::size_t(c)] = f;
        }
    }
    return true;
}

// Fields the file does not give are left as GltfNode sets them up. Scale needs no mirroring:
// flipping z on both sides of a diagonal matrix gives the same matrix back.
void readPose(const tinygltf::Node& n, GltfNode& out) {
    if (n.matrix.size() == 16) {
        // Translation, rotation and scale of a column-major matrix.
        const auto& m = n.matrix;
        out.position = {float(m[12]), float(m[13]), float(m[14])};
        Vector3 cx{float(m[0]), float(m[1]), float(m[2])},
            cy{float(m[4]), float(m[5]), float(m[6])}, cz{float(m[8]), float(m[9]), float(m[10])};
        out.scale = {cx.length(), cy.length(), cz.length()};
        // With an axis scaled to zero there is no direction to divide out, so the rotation stays
        // at its default.
        if (out.scale.x > 0 && out.scale.y > 0 && out.scale.z > 0)
            out.rotation =
                Quaternion::fromBasis(cx / out.scale.x, cy / out.scale.y, cz / out.scale.z);
    } else {
        if (n.translation.size() == 3)
            out.position = {float(n.translation[0]), float(n.translation[1]),
                            float(n.translation[2])};
        if (n.rotation.size() == 4)
            out.rotation = Quaternion{float(n.rotation[0]), float(n.rotation[1]),
                                      float(n.rotation[2]), float(n.rotation[3])}
                               .normalized();
        if (n.scale.size() == 3)
            out.scale = {float(n.scale[0]), float(n.scale[1]), float(n.scale[2])};
    }
    out.position = mirror(out.position);
    out.rotation = mirror(out.rotation);
}

bool readNodes(const tinygltf::Model& g, GltfFile& out, std::string& fault) {
    std::size_t count = g.nodes.size();
    out.nodes.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const tinygltf::Node& n = g.nodes[i];
        GltfNode& node = out.nodes[i];
        node.name = n.name.empty() ? "Node" + std::to_string(i) : n.name;
        readPose(n, node);
        // An index outside the file's list becomes -1, meaning none. The range is taken from the
        // file, so the index is kept even when the caller leaves meshes out and out.meshes is
        // empty.
        node.mesh = n.mesh >= 0 && n.mesh < int(g.meshes.size()) ? n.mesh : -1;
        node.skin = n.skin >= 0 && n.skin < int(g.skins.size()) ? n.skin : -1;
    }
    for (std::size_t i = 0; i < count; ++i)
        for (int c : g.nodes[i].children) {
            // A child must exist, have no parent yet and not be its own parent, so each node ends
            // with one parent at most. The comma in the return stores the fault text and then
            // yields false.
            if (c < 0 || std::size_t(c) >= count || out.nodes[std::size_t(c)].parent != -1 ||
                std::size_t(c) == i)
                return fault =
                           "node " + std::to_string(i) + " has a bad child " + std::to_string(c),
                       false;
            out.nodes[std::size_t(c)].parent = int(i);
        }
    return true;
}

// Adds one entry per file mesh, even if none of its primitives can be used, because GltfNode::mesh
// indexes this list. The primitives inside may be fewer than in the file.
void readMeshes(const tinygltf::Model& g, GltfFile& out) {
    for (std::size_t mi = 0; mi < g.meshes.size(); ++mi) {
        const auto& gm = g.meshes[mi];
        GltfMesh& mesh = out.meshes.emplace_back();
        mesh.name = gm.name.empty() ? "Mesh" + std::to_string(mi) : gm.name;
        for (const auto& prim : gm.primitives) {
            // Strips, fans, lines and points are skipped; -1 is tinygltf's value for a mode that
            // was not set.
            if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
            auto attr = [&](const char* name) {
                auto it = prim.attributes.find(name);
                return it == prim.attributes.end() ? -1 : it->second;
            };
            std::vector<float> pos, nrm, uv, joints, weights, col, idx;
            std::size_t n = 0, c2 = 0;
            int colourSize = 4;
            // Positions set the vertex count n that the other attributes are held to; without them
            // there is no primitive.
            if (!readAccessor(g, attr("POSITION"), 3, pos, n)) continue;
            // An attribute whose count differs from n is dropped whole, so a primitive's list is
            // either empty or as long as its positions.
            bool hasN = readAccessor(g, attr("NORMAL"), 3, nrm, c2) && c2 == n;
            bool hasUv = readAccessor(g, attr("TEXCOORD_0"), 2, uv, c2) && c2 == n;
            bool hasCol = readAccessor(g, attr("COLOR_0"), 4, col, c2, &colourSize) && c2 == n;
            bool hasJ = readAccessor(g, attr("JOINTS_0"), 4, joints, c2) && c2 == n;
            bool hasW = readAccessor(g, attr("WEIGHTS_0"), 4, weights, c2) && c2 == n;
            GltfPrimitive& p = mesh.primitives.emplace_back();
            p.material =
                prim.material >= 0 && prim.material < int(g.materials.size()) ? prim.material : -1;
            for (std::size_t i = 0; i < n; ++i) {
                p.positions.push_back(mirror(Vector3{pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2]}));
                if (hasN)
                    p.normals.push_back(
                        mirror(Vector3{nrm[i * 3], nrm[i * 3 + 1], nrm[i * 3 + 2]}));
                if (hasUv) p.uvs.push_back({uv[i * 2], uv[i * 2 + 1]});
                if (hasCol)  // a colour without alpha is opaque
                    p.colors.push_back({col[i * 4], col[i * 4 + 1], col[i * 4 + 2],
                                        colourSize == 3 ? 1.0f : col[i * 4 + 3]});
                // Joints and weights are stored only as a pair, as neither means anything alone.
                if (hasJ && hasW) {
                    p.joints.push_back({int(joints[i * 4]), int(joints[i * 4 + 1]),
                                        int(joints[i * 4 + 2]), int(joints[i * 4 + 3])});
                    p.weights.push_back({weights[i * 4], weights[i * 4 + 1], weights[i * 4 + 2],
                                         weights[i * 4 + 3]});
                }
            }
            // Mirrored: every triangle is wound the other way.
            if (prim.indices >= 0 && readAccessor(g, prim.indices, 1, idx, c2)) {
                // Swapping the last two corners keeps the front face in front: 0, 1, 2 becomes 0,
                // 2, 1. Writing i + 2 < c2 instead of subtracting avoids unsigned wrap on an empty
                // list, and one or two leftover indices are dropped.
                for (std::size_t i = 0; i + 2 < c2; i += 3)
                    p.indices.insert(p.indices.end(),
                                     {std::uint32_t(idx[i]), std::uint32_t(idx[i + 2]),
                                      std::uint32_t(idx[i + 1])});
            } else {
                // Here consecutive vertices form the triangles: six of them give 0, 2, 1 and 3, 5,
                // 4.
                for (std::uint32_t i = 0; i + 2 < n; i += 3)
                    p.indices.insert(p.indices.end(), {i, i + 2, i + 1});
            }
        }
    }
}

void readMaterials(const tinygltf::Model& g, GltfFile& out) {
    for (const auto& gm : g.materials) {
        GltfMaterial& m = out.materials.emplace_back();
        m.name = gm.name;
        const auto& f = gm.pbrMetallicRoughness.baseColorFactor;
        if (f.size() == 4) m.color = {float(f[0]), float(f[1]), float(f[2]), float(f[3])};
        if (gm.emissiveFactor.size() == 3) {
            // Set whenever the factor has three numbers, even if they are all zero.
            m.hasEmission = true;
            m.emission = {float(gm.emissiveFactor[0]), float(gm.emissiveFactor[1]),
                          float(gm.emissiveFactor[2]), 1};
        }
        m.roughness = float(gm.pbrMetallicRoughness.roughnessFactor);
        m.alphaMode = gm.alphaMode;
        m.alphaCutoff = float(gm.alphaCutoff);
        m.doubleSided = gm.doubleSided;
        int ti = gm.pbrMetallicRoughness.baseColorTexture.index;
        if (ti >= 0 && ti < int(g.textures.size())) {
            int src = g.textures[std::size_t(ti)].source;
            // An image without bytes is not assigned, so when images were not asked for no
            // material refers to one.
            if (src >= 0 && src < int(g.images.size()) && !g.images[std::size_t(src)].image.empty())
                m.image = src;
        }
    }
    // Each file image gets an entry, empty or not, since GltfMaterial::image is an index into this
    // list.
    for (const auto& img : g.images) {
        // Recognises the zeros that readGltf's encoded-image loader leaves. Such bytes go into the
        // last field, decoded pixels into the one before it.
        if (img.width == 0 && img.component == 0 && !img.image.empty())  // kept encoded
            out.images.push_back({0, 0, 0, 0, {}, img.image});
        else
            out.images.push_back({img.width, img.height, img.component, img.bits, img.image, {}});
    }
}

bool readSkins(const tinygltf::Model& g, GltfFile& out, std::string& fault) {
    for (const tinygltf::Skin& s : g.skins) {
        GltfSkin& skin = out.skins.emplace_back();
        for (int j : s.joints) {
            // Relies on readNodes having filled out.nodes.
            if (j < 0 || std::size_t(j) >= out.nodes.size())
                return fault = "skin joint " + std::to_string(j) + " is not a node", false;
            skin.joints.push_back(j);
        }
        // Identity stands for a skin that gives no matrices, as glTF defines it.
        skin.inverseBind.assign(skin.joints.size(), Matrix4x4::identity());
        if (s.inverseBindMatrices < 0) continue;
        std::vector<float> mats;
        std::size_t count = 0;
        int element = 0;
        // The element size must be exactly 16, or readAccessor would pad smaller matrices with
        // zeros.
        if (!readAccessor(g, s.inverseBindMatrices, 16, mats, count, &element) || element != 16)
            return fault = "the skin's inverse bind matrices cannot be read", false;
        // Matrices pair with joints by position: 20 joints with 18 matrices are refused, while
        // with 22 the last two are ignored.
        if (count < skin.joints.size())
            return fault = "the skin has fewer inverse bind matrices than joints", false;
        for (std::size_t j = 0; j < skin.joints.size(); ++j) {
            std::memcpy(&skin.inverseBind[j].m[0][0], &mats[j * 16], sizeof(float) * 16);
            // Mirrored on both sides like the nodes, so in a product of joint and bind matrix the
            // inner mirrors cancel and the result is the mirrored skinning matrix.
            skin.inverseBind[j] = mirror(skin.inverseBind[j]);
        }
    }
    return true;
}

// Channels that target no known node or an unsupported property are skipped; a broken sampler or
// unusable keys refuse the whole file.
bool readAnimations(const tinygltf::Model& g, GltfFile& out, std::string& fault) {
    for (const tinygltf::Animation& a : g.animations) {
        GltfAnimation& clip = out.animations.emplace_back();
        // The clip is already in the list, hence the - 1: the first unnamed one, if first in the
        // file, is "clip0".
        clip.name = a.name.empty() ? "clip" + std::to_string(out.animations.size() - 1) : a.name;
        auto refuse = [&](const std::string& why) {
            fault = "animation \"" + clip.name + "\" " + why;
            return false;
        };
        for (const tinygltf::AnimationChannel& ch : a.channels) {
            if (ch.target_node < 0 || std::size_t(ch.target_node) >= out.nodes.size()) continue;
            if (ch.sampler < 0 || ch.sampler >= int(a.samplers.size()))
                return refuse("has a channel without sampler");
            GltfChannel::Path path;
            if (ch.target_path == "translation")
                path = GltfChannel::Path::Translation;
            else if (ch.target_path == "rotation")
                path = GltfChannel::Path::Rotation;
            else if (ch.target_path == "scale")
                path = GltfChannel::Path::Scale;
            else
                continue;  // morph weights are not animated here
            const tinygltf::AnimationSampler& sm = a.samplers[std::size_t(ch.sampler)];
            int comps = path == GltfChannel::Path::Rotation ? 4 : 3;
            std::vector<float> times, values;
            std::size_t keyCount = 0, valueCount = 0;
            int timeSize = 0, valueSize = 0;
            if (!readAccessor(g, sm.input, 1, times, keyCount, &timeSize) || timeSize != 1)
                return refuse("has key times that cannot be read");
            // The size must match exactly, so that a rotation is not built from three numbers and
            // a padded zero.
            if (!readAccessor(g, sm.output, comps, values, valueCount, &valueSize) ||
                valueSize != comps)
                return refuse("has key values that cannot be read");
            bool cubic = sm.interpolation == "CUBICSPLINE";
            std::size_t perKey = cubic ? 3 : 1;
            // A cubic spline stores three values per key, so 10 keys need 30. Surplus values are
            // ignored.
            if (times.empty() || valueCount < times.size() * perKey)
                return refuse("has fewer values than key times");
            // Equal neighbouring times pass; only a step backwards is refused.
            for (std::size_t k = 1; k < times.size(); ++k)
                if (times[k] < times[k - 1]) return refuse("has key times out of order");
            GltfChannel& c = clip.channels.emplace_back();
            c.node = ch.target_node;
            c.path = path;
            // False for cubic splines as well as for linear channels.
            c.step = sm.interpolation == "STEP";
            c.times = std::move(times);
            // Cubic splines keep their values and drop the tangents.
            for (std::size_t k = 0; k < c.times.size(); ++k) {
                // A cubic key is in-tangent, value, out-tangent, so the value is the middle one.
                // For key 2 of a rotation it starts at float (2 * 3 + 1) * 4 = 28; without
                // tangents it starts at 2 * 4 = 8.
                const float* v = &values[(k * perKey + (cubic ? 1 : 0)) * std::size_t(comps)];
                if (path == GltfChannel::Path::Rotation) {
                    Quaternion q = mirror(Quaternion{v[0], v[1], v[2], v[3]}.normalized());
                    c.values.push_back({q.x, q.y, q.z, q.w});
                } else {
                    Vector3 p{v[0], v[1], v[2]};
                    // Scale is left unmirrored, as in readPose.
                    if (path == GltfChannel::Path::Translation) p = mirror(p);
                    c.values.push_back({p.x, p.y, p.z, 0});
                }
            }
        }
    }
    return true;
}

}  // namespace

// On false, `fault` holds the reason. If loading itself failed, `out` is untouched; if a later
// pass refused the data, `out` holds what was read up to then and should not be used.
bool readGltf(const std::string& file, GltfFile& out, std::string& fault, GltfReadOptions options) {
    tinygltf::TinyGLTF loader;
    // Three ways to treat images: this loader accepts and discards them, the next keeps the
    // encoded bytes, and with neither set tinygltf's own loader is used. Leaving images out wins
    // over encodedImages.
    if (!options.images)
        loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int,
                                 const unsigned char*, int, void*) { return true; },
                              nullptr);
    else if (options.encodedImages)
        loader.SetImageLoader(
            [](tinygltf::Image* image, const int, std::string*, std::string*, int, int,
               const unsigned char* bytes, int size, void*) {
                image->image.assign(bytes, bytes + size);  // no size and no components yet
                // These zeros are the mark by which readMaterials tells encoded bytes from pixels.
                image->width = image->height = image->component = 0;
                return true;
            },
            nullptr);
    tinygltf::Model g;
    std::string err, warn;
    // The size test comes first because file.size() - 4 would wrap for a shorter name.
    bool binary = file.size() > 4 && file.compare(file.size() - 4, 4, ".glb") == 0;
    bool ok = binary ? loader.LoadBinaryFromFile(&g, &err, &warn, file)
                     : loader.LoadASCIIFromFile(&g, &err, &warn, file);
    if (!ok) return fault = err.empty() ? "cannot read the glTF file" : err, false;
    // Clears what an earlier read left, since the passes append to the lists and readNodes expects
    // nodes without parents.
    out = {};
    // The order matters, and the first pass to fail stops the rest, so its fault text is the one
    // reported.
    if (!readNodes(g, out, fault) || !readSkins(g, out, fault)) return false;
    if (options.animations && !readAnimations(g, out, fault)) return false;
    if (options.meshes) {
        readMeshes(g, out);
        readMaterials(g, out);
    }
    return true;
}

}  // namespace engine
