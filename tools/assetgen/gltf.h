// A small glTF 2.0 writer: a .gltf JSON file and its .bin buffer, nodes, meshes with one
// primitive per material, a skin, and animations with linear keys.
#pragma once

#include <string>
#include <vector>

#include "platform/math.h"
#include "tools/assetgen/mesh.h"

namespace assetgen {

struct GltfMaterial {
    std::string name;
    float color[4] = {1, 1, 1, 1};
    std::string texture;  // relative to the .gltf file, e.g. "../textures/ground.png"
    float roughness = 0.9f;
    bool doubleSided = false;
};

struct GltfPrimitive {
    Mesh mesh;
    int material = 0;
};

struct GltfMesh {
    std::string name;
    std::vector<GltfPrimitive> primitives;
    std::string extrasJson;  // raw JSON object for "extras", or empty
};

struct GltfNode {
    std::string name;
    int parent = -1;
    Vector3 translation;
    Quaternion rotation;
    Vector3 scale{1, 1, 1};
    int mesh = -1;
    int skin = -1;
};

struct GltfSkin {
    std::vector<int> joints;
    std::vector<engine::Matrix4x4> inverseBind;
    int skeleton = -1;
};

struct GltfChannel {
    int node = 0;
    std::string path;  // "translation", "rotation" or "scale"
    std::vector<float> times;
    std::vector<float> values;  // 3 or 4 per key
};

struct GltfAnimation {
    std::string name;
    std::vector<GltfChannel> channels;
};

struct GltfDocument {
    std::vector<GltfMaterial> materials;
    std::vector<GltfMesh> meshes;
    std::vector<GltfNode> nodes;
    std::vector<GltfSkin> skins;
    std::vector<GltfAnimation> animations;

    int addNode(GltfNode n) {
        nodes.push_back(std::move(n));
        return static_cast<int>(nodes.size() - 1);
    }
    int addMaterial(GltfMaterial m) {
        materials.push_back(std::move(m));
        return static_cast<int>(materials.size() - 1);
    }
    // Writes <dir>/<name>.gltf and <dir>/<name>.bin, turned half way round about y so
    // that a model built facing +z faces forward in the engine; returns the paths.
    std::vector<std::string> write(const std::string& dir, const std::string& name) const;
    std::vector<std::string> writeAsIs(const std::string& dir, const std::string& name) const;
};

// A static model: one node with one mesh made of the given primitives.
GltfDocument staticModel(const std::string& name, std::vector<GltfMaterial> materials,
                         std::vector<GltfPrimitive> primitives);

}  // namespace assetgen
