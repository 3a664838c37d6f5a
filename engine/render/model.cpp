// glTF 2.0 models: meshes (static and skinned), their materials and node hierarchy.
#include <map>

#include "engine/gltf/gltf_reader.h"
#include "engine/render/render_internal.h"
#include "platform/log.h"
#include "platform/scenes.h"

namespace engine {

// Turns glTF files into shared read-only models and models into scene objects. loadModel reads a
// file once, merges the primitives of each mesh into one vertex list with a sub-mesh per
// primitive, and caches the result by content path. instantiateModel then builds one object per
// node, links them and attaches renderers that share the model's meshes and materials.
// ModelInstance runs both steps when its component is created.
std::shared_ptr<Mesh> Model::findMesh(std::string_view n) const {
    for (auto& m : meshes)
        if (m && m->name == n) return m;
    return nullptr;
}

std::shared_ptr<const Model> loadModel(std::string_view contentPath, std::string* error) {
    // Filled at the very end of a successful load, so a path that failed is read again on the next
    // call. The function-local map has no lock, so loads must not run at the same time on several
    // threads.
    static std::map<std::string, std::shared_ptr<const Model>, std::less<>> cache;
    if (auto it = cache.find(contentPath); it != cache.end()) return it->second;
    std::string file = resolveContentPath(contentPath);
    if (file.empty()) {
        if (error) *error = std::string(contentPath) + ": model not found under the content roots";
        return nullptr;
    }
    GltfFile g;
    std::string fault;
    // Clips are the animation side's; images are decoded when first drawn.
    if (!readGltf(file, g, fault, {.encodedImages = true, .animations = false})) {
        if (error) *error = file + ": " + fault;
        return nullptr;
    }
    auto model = std::make_shared<Model>();
    model->path = std::string(contentPath);
    // One slot per image. The encoded bytes are moved out of the file data on first use, so a
    // second material naming the same image has to find its texture here instead of decoding
    // again.
    std::vector<std::shared_ptr<Texture>> textures(g.images.size());
    std::vector<std::shared_ptr<Material>> materials;
    for (const GltfMaterial& gm : g.materials) {
        auto m = Material::create();
        m->name = gm.name;
        m->color = gm.color;
        if (gm.hasEmission) m->emission = gm.emission;
        // Roughness 1 gives smoothness 0 and roughness 0 gives the top value of 0.6.
        m->smoothness = (1.0f - gm.roughness) * 0.6f;
        if (gm.alphaMode == "BLEND")
            m->blend = BlendMode::Transparent;
        else if (gm.alphaMode == "MASK")
            m->blend = BlendMode::Cutout, m->alphaCutoff = gm.alphaCutoff;
        m->doubleSided = gm.doubleSided;
        if (gm.image >= 0) {
            auto& t = textures[static_cast<std::size_t>(gm.image)];
            if (!t) {
                GltfImage& img = g.images[static_cast<std::size_t>(gm.image)];
                t = Texture::fromImageFile(
                    std::move(img.encoded),
                    std::string(contentPath) + " image " + std::to_string(gm.image), &fault);
                if (!t) {
                    if (error) *error = file + ": " + fault;
                    return nullptr;
                }
            }
            m->texture = t;
        }
        materials.push_back(m);
    }
    // Skins: bind poses per mesh come from the skin of the first node using the mesh.
    std::vector<int> skinOfMesh(g.meshes.size(), -1);
    for (const GltfNode& n : g.nodes)
        if (n.mesh >= 0 && n.skin >= 0) skinOfMesh[static_cast<std::size_t>(n.mesh)] = n.skin;
    for (std::size_t mi = 0; mi < g.meshes.size(); ++mi) {
        const GltfMesh& gm = g.meshes[mi];
        auto mesh = std::make_shared<Mesh>();
        mesh->name = gm.name;
        std::vector<std::shared_ptr<Material>> mats;
        for (const GltfPrimitive& prim : gm.primitives) {
            // Indices in a primitive count from its own first vertex. If 100 vertices are already
            // in the mesh, base is 100 and index 5 becomes 105.
            std::uint32_t base = std::uint32_t(mesh->positions.size());
            std::size_t n = prim.positions.size();
            mesh->positions.insert(mesh->positions.end(), prim.positions.begin(),
                                   prim.positions.end());
            // Missing normals and uvs are filled with n defaults, because these arrays are matched
            // to the positions by index and a gap would shift the later primitives.
            if (prim.normals.empty())
                mesh->normals.insert(mesh->normals.end(), n, Vector3::up());
            else
                mesh->normals.insert(mesh->normals.end(), prim.normals.begin(), prim.normals.end());
            if (prim.uvs.empty())
                mesh->uvs.insert(mesh->uvs.end(), n, Vector2{});
            else
                mesh->uvs.insert(mesh->uvs.end(), prim.uvs.begin(), prim.uvs.end());
            mesh->colors.insert(mesh->colors.end(), prim.colors.begin(), prim.colors.end());
            for (std::size_t i = 0; i < prim.joints.size(); ++i) {
                BoneWeight bw;
                float sum = 0;
                for (int k = 0; k < 4; ++k) {
                    bw.bones[k] = prim.joints[i][std::size_t(k)];
                    bw.weights[k] = prim.weights[i][std::size_t(k)];
                    sum += bw.weights[k];
                }
                // Scales the four weights to a sum of 1, so 0.5 and 0.3 become 0.625 and 0.375. A
                // vertex without weights is left alone, as the division would be by zero.
                if (sum > 0)
                    for (float& w : bw.weights) w /= sum;
                mesh->boneWeights.push_back(bw);
            }
            auto& tris = mesh->subMeshes.emplace_back();
            for (std::uint32_t i : prim.indices) tris.push_back(base + i);
            mats.push_back(prim.material >= 0 ? materials[static_cast<std::size_t>(prim.material)]
                                              : Material::create());
        }
        // If some primitives have joints and others have none, the weights no longer line up with
        // the vertices by index, so the whole set is dropped.
        if (!mesh->boneWeights.empty() && mesh->boneWeights.size() != mesh->positions.size())
            mesh->boneWeights.clear();
        if (int skin = skinOfMesh[mi]; skin >= 0)
            mesh->bindPoses = g.skins[static_cast<std::size_t>(skin)].inverseBind;
        mesh->markChanged();
        model->meshes.push_back(mesh);
        model->materials.push_back(mats);
    }
    for (const GltfNode& n : g.nodes)
        model->nodes.push_back({n.name, n.parent, n.position, n.rotation, n.scale, n.mesh, n.skin});
    for (const GltfSkin& s : g.skins) model->skins.push_back({s.joints});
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
        // Linked before the pose is set, so that position, rotation and scale are read relative to
        // the final parent. Nodes without a parent stay under the root object.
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
            // A joint outside the node list still takes a place as null, because vertices and bind
            // poses refer to bones by position in this list.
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

// An empty path does nothing, and a failed load is logged and leaves the object without children
// from the model.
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
