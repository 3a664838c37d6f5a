// glTF 2.0 models: meshes (static and skinned), their materials and node hierarchy.
#include <tiny_gltf.h>

#include <cstring>
#include <map>

#include "engine/render/render_internal.h"
#include "platform/log.h"
#include "platform/scenes.h"

namespace engine {

std::shared_ptr<Mesh> Model::findMesh(std::string_view n) const {
    for (auto& m : meshes)
        if (m && m->name == n) return m;
    return nullptr;
}

namespace {

// Reads accessor `index` as `comps` floats per element (normalised integers scaled).
bool readAccessor(const tinygltf::Model& g, int index, int comps, std::vector<float>& out,
                  std::size_t& count) {
    if (index < 0 || index >= int(g.accessors.size())) return false;
    const auto& a = g.accessors[index];
    if (a.bufferView < 0 || a.bufferView >= int(g.bufferViews.size())) return false;
    const auto& v = g.bufferViews[a.bufferView];
    const auto& b = g.buffers[v.buffer];
    int n = tinygltf::GetNumComponentsInType(a.type);
    int size = tinygltf::GetComponentSizeInBytes(a.componentType);
    if (n <= 0 || size <= 0) return false;
    std::size_t stride = v.byteStride ? v.byteStride : std::size_t(n) * size;
    count = a.count;
    std::size_t start = v.byteOffset + a.byteOffset;
    if (count && start + stride * (count - 1) + std::size_t(n) * size > b.data.size()) return false;
    out.assign(count * comps, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = b.data.data() + start + stride * i;
        for (int c = 0; c < std::min(n, comps); ++c) {
            const unsigned char* q = p + c * size;
            float f = 0;
            switch (a.componentType) {
                case TINYGLTF_COMPONENT_TYPE_FLOAT:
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
                default:
                    return false;
            }
            out[i * comps + c] = f;
        }
    }
    return true;
}

// glTF is right-handed; the engine is left-handed: mirror z.
Vector3 flip(const float* p) {
    return {p[0], p[1], -p[2]};
}

Matrix4x4 flipMatrix(const Matrix4x4& m) {
    // S * M * S with S = diag(1, 1, -1).
    Matrix4x4 r = m;
    for (int c = 0; c < 4; ++c)
        for (int rr = 0; rr < 4; ++rr)
            if ((c == 2) != (rr == 2)) r.m[c][rr] = -r.m[c][rr];
    return r;
}

}  // namespace

std::shared_ptr<const Model> loadModel(std::string_view contentPath, std::string* error) {
    static std::map<std::string, std::shared_ptr<const Model>, std::less<>> cache;
    if (auto it = cache.find(contentPath); it != cache.end()) return it->second;
    std::string file = resolveContentPath(contentPath);
    if (file.empty()) {
        if (error) *error = std::string(contentPath) + ": model not found under the content roots";
        return nullptr;
    }
    tinygltf::TinyGLTF loader;
    tinygltf::Model g;
    std::string err, warn;
    bool ok = file.ends_with(".glb") ? loader.LoadBinaryFromFile(&g, &err, &warn, file)
                                     : loader.LoadASCIIFromFile(&g, &err, &warn, file);
    if (!ok) {
        if (error) *error = file + ": " + (err.empty() ? "cannot read the glTF file" : err);
        return nullptr;
    }
    auto model = std::make_shared<Model>();
    model->path = std::string(contentPath);
    std::vector<std::shared_ptr<Material>> materials;
    for (const auto& gm : g.materials) {
        auto m = Material::create();
        m->name = gm.name;
        auto& f = gm.pbrMetallicRoughness.baseColorFactor;
        if (f.size() == 4) m->color = {float(f[0]), float(f[1]), float(f[2]), float(f[3])};
        if (gm.emissiveFactor.size() == 3)
            m->emission = {float(gm.emissiveFactor[0]), float(gm.emissiveFactor[1]),
                           float(gm.emissiveFactor[2]), 1};
        m->smoothness = float(1.0 - gm.pbrMetallicRoughness.roughnessFactor) * 0.6f;
        if (gm.alphaMode == "BLEND")
            m->blend = BlendMode::Transparent;
        else if (gm.alphaMode == "MASK")
            m->blend = BlendMode::Cutout, m->alphaCutoff = float(gm.alphaCutoff);
        m->doubleSided = gm.doubleSided;
        int ti = gm.pbrMetallicRoughness.baseColorTexture.index;
        if (ti >= 0 && ti < int(g.textures.size())) {
            int src = g.textures[ti].source;
            if (src >= 0 && src < int(g.images.size()) && !g.images[src].image.empty()) {
                const auto& img = g.images[src];
                auto t = Texture::create(img.width, img.height);
                if (img.component == 4 && img.bits == 8) t->pixels() = img.image;
                t->markChanged();
                m->texture = t;
            }
        }
        materials.push_back(m);
    }
    // Skins: bind poses per mesh come from the skin of the first node using the mesh.
    std::vector<int> skinOfMesh(g.meshes.size(), -1);
    for (const auto& n : g.nodes)
        if (n.mesh >= 0 && n.skin >= 0 && n.mesh < int(g.meshes.size()))
            skinOfMesh[n.mesh] = n.skin;
    for (std::size_t mi = 0; mi < g.meshes.size(); ++mi) {
        const auto& gm = g.meshes[mi];
        auto mesh = std::make_shared<Mesh>();
        mesh->name = gm.name.empty() ? "Mesh" + std::to_string(mi) : gm.name;
        std::vector<std::shared_ptr<Material>> mats;
        for (const auto& prim : gm.primitives) {
            if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
            auto attr = [&](const char* name) {
                auto it = prim.attributes.find(name);
                return it == prim.attributes.end() ? -1 : it->second;
            };
            std::vector<float> pos, nrm, uv, joints, weights, col, idx;
            std::size_t n = 0, c2 = 0;
            if (!readAccessor(g, attr("POSITION"), 3, pos, n)) continue;
            std::uint32_t base = std::uint32_t(mesh->positions.size());
            bool hasN = readAccessor(g, attr("NORMAL"), 3, nrm, c2) && c2 == n;
            bool hasUv = readAccessor(g, attr("TEXCOORD_0"), 2, uv, c2) && c2 == n;
            bool hasCol = readAccessor(g, attr("COLOR_0"), 4, col, c2) && c2 == n;
            bool hasJ = readAccessor(g, attr("JOINTS_0"), 4, joints, c2) && c2 == n;
            bool hasW = readAccessor(g, attr("WEIGHTS_0"), 4, weights, c2) && c2 == n;
            for (std::size_t i = 0; i < n; ++i) {
                mesh->positions.push_back(flip(&pos[i * 3]));
                mesh->normals.push_back(hasN ? flip(&nrm[i * 3]) : Vector3::up());
                mesh->uvs.push_back(hasUv ? Vector2{uv[i * 2], uv[i * 2 + 1]} : Vector2{});
                if (hasCol)
                    mesh->colors.push_back(
                        {col[i * 4], col[i * 4 + 1], col[i * 4 + 2], col[i * 4 + 3]});
                if (hasJ && hasW) {
                    BoneWeight bw;
                    float sum = 0;
                    for (int k = 0; k < 4; ++k) {
                        bw.bones[k] = int(joints[i * 4 + k]);
                        bw.weights[k] = weights[i * 4 + k];
                        sum += bw.weights[k];
                    }
                    if (sum > 0)
                        for (float& w : bw.weights) w /= sum;
                    mesh->boneWeights.push_back(bw);
                }
            }
            auto& tris = mesh->subMeshes.emplace_back();
            if (prim.indices >= 0 && readAccessor(g, prim.indices, 1, idx, c2)) {
                for (std::size_t i = 0; i + 2 < c2; i += 3)  // mirrored: swap the winding
                    tris.insert(tris.end(),
                                {base + std::uint32_t(idx[i]), base + std::uint32_t(idx[i + 2]),
                                 base + std::uint32_t(idx[i + 1])});
            } else {
                for (std::uint32_t i = 0; i + 2 < n; i += 3)
                    tris.insert(tris.end(), {base + i, base + i + 2, base + i + 1});
            }
            mats.push_back(prim.material >= 0 && prim.material < int(materials.size())
                               ? materials[prim.material]
                               : Material::create());
        }
        if (!mesh->boneWeights.empty() && mesh->boneWeights.size() != mesh->positions.size())
            mesh->boneWeights.clear();
        int skin = skinOfMesh[mi];
        if (skin >= 0) {
            const auto& s = g.skins[skin];
            std::vector<float> ibm;
            std::size_t cnt = 0;
            if (s.inverseBindMatrices >= 0 &&
                readAccessor(g, s.inverseBindMatrices, 16, ibm, cnt)) {
                for (std::size_t j = 0; j < cnt; ++j) {
                    Matrix4x4 m;
                    std::memcpy(&m.m[0][0], &ibm[j * 16], 64);
                    mesh->bindPoses.push_back(flipMatrix(m));
                }
            } else {
                mesh->bindPoses.assign(s.joints.size(), Matrix4x4{});
            }
        }
        mesh->markChanged();
        model->meshes.push_back(mesh);
        model->materials.push_back(mats);
    }
    std::vector<int> parent(g.nodes.size(), -1);
    for (std::size_t i = 0; i < g.nodes.size(); ++i)
        for (int c : g.nodes[i].children)
            if (c >= 0 && c < int(g.nodes.size())) parent[c] = int(i);
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        const auto& n = g.nodes[i];
        ModelNode node;
        node.name = n.name.empty() ? "Node" + std::to_string(i) : n.name;
        node.parent = parent[i];
        if (n.translation.size() == 3)
            node.position = {float(n.translation[0]), float(n.translation[1]),
                             -float(n.translation[2])};
        if (n.rotation.size() == 4)
            node.rotation = {-float(n.rotation[0]), -float(n.rotation[1]), float(n.rotation[2]),
                             float(n.rotation[3])};
        if (n.scale.size() == 3)
            node.scale = {float(n.scale[0]), float(n.scale[1]), float(n.scale[2])};
        node.mesh = n.mesh;
        node.skin = n.skin;
        model->nodes.push_back(node);
    }
    for (const auto& s : g.skins) model->skins.push_back({s.joints});
    cache[std::string(contentPath)] = model;
    return model;
}

SceneObject& instantiateModel(World& world, const Model& model, Transform* parent, bool isStatic) {
    SceneObject& root = world.createObject("Model", parent);
    std::vector<SceneObject*> objs(model.nodes.size(), nullptr);
    // Parents come before children in most files, but not always: create all, then link.
    for (std::size_t i = 0; i < model.nodes.size(); ++i)
        objs[i] = &world.createObject(model.nodes[i].name, &root.transform());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const ModelNode& n = model.nodes[i];
        Transform& t = objs[i]->transform();
        if (n.parent >= 0) t.setParent(&objs[n.parent]->transform(), false);
        t.setLocalPosition(n.position);
        t.setLocalRotation(n.rotation);
        t.setLocalScale(n.scale);
    }
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const ModelNode& n = model.nodes[i];
        if (n.mesh < 0 || n.mesh >= int(model.meshes.size())) continue;
        auto mesh = model.meshes[n.mesh];
        if (n.skin >= 0 && n.skin < int(model.skins.size()) && mesh->isSkinned()) {
            auto& r = objs[i]->add<SkinnedMeshRenderer>();
            r.mesh = mesh;
            r.materials = model.materials[n.mesh];
            for (int j : model.skins[n.skin].joints)
                r.bones.push_back(j >= 0 && j < int(objs.size()) ? &objs[j]->transform() : nullptr);
            if (!r.bones.empty() && r.bones[0]) r.rootBone = r.bones[0];
        } else {
            auto& r = objs[i]->add<MeshRenderer>();
            r.mesh = mesh;
            r.materials = model.materials[n.mesh];
            r.isStatic = isStatic;
        }
    }
    return root;
}

void ModelInstance::onCreate() {
    if (model.empty()) return;
    std::string err;
    auto m = loadModel(model, &err);
    if (!m) {
        logError("ModelInstance: " + err);
        return;
    }
    instantiateModel(object().world(), *m, &transform(), isStatic);
}

}  // namespace engine
