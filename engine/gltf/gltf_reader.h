// The one reader of glTF 2.0 files, for the model loader and the skeletal loader alike.
// glTF is right-handed and the engine left-handed: everything read here comes out with
// z mirrored already (positions, normals, rotations, matrices, animation keys) and
// triangles wound the other way, so nobody downstream mirrors anything.
// Engine code only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/math.h"

namespace engine {

struct GltfNode {
    std::string name;  // "Node<index>" when the file leaves it out
    int parent = -1;
    Vector3 position;
    Quaternion rotation;
    Vector3 scale{1, 1, 1};
    int mesh = -1;
    int skin = -1;
};

struct GltfPrimitive {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;  // empty when the file has none
    std::vector<Vector2> uvs;
    std::vector<Color> colors;
    std::vector<std::array<int, 4>> joints;     // with weights, or both empty
    std::vector<std::array<float, 4>> weights;  // as in the file
    std::vector<std::uint32_t> indices;         // triangles, in the engine's winding
    int material = -1;
};

struct GltfMesh {
    std::string name;  // "Mesh<index>" when the file leaves it out
    std::vector<GltfPrimitive> primitives;
};

struct GltfImage {
    int width = 0, height = 0, components = 0, bits = 0;
    std::vector<unsigned char> pixels;   // decoded; empty with `encodedImages`
    std::vector<unsigned char> encoded;  // the image file's bytes, with `encodedImages`
};

struct GltfMaterial {
    std::string name;
    Color color = Color::white();
    bool hasEmission = false;
    Color emission;
    float roughness = 1;
    std::string alphaMode;  // "OPAQUE", "BLEND" or "MASK"
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    int image = -1;  // the base colour texture's image
};

struct GltfSkin {
    std::vector<int> joints;             // node indices, in skin order
    std::vector<Matrix4x4> inverseBind;  // one per joint; identity when the file has none
};

struct GltfChannel {
    enum class Path { Translation, Rotation, Scale };
    int node = -1;
    Path path = Path::Translation;
    bool step = false;
    std::vector<float> times;
    std::vector<Vector4> values;  // one per key: xyz, or a rotation's xyzw
};

struct GltfAnimation {
    std::string name;  // "clip<index>" when the file leaves it out
    std::vector<GltfChannel> channels;
};

struct GltfFile {
    std::vector<GltfNode> nodes;
    std::vector<GltfMesh> meshes;
    std::vector<GltfMaterial> materials;
    std::vector<GltfImage> images;
    std::vector<GltfSkin> skins;
    std::vector<GltfAnimation> animations;
};

struct GltfReadOptions {
    bool meshes = true;          // geometry and materials
    bool images = true;          // decode texture images
    bool encodedImages = false;  // with `images`: keep their file bytes, decoded later
    bool animations = true;      // a file is refused for a bad one only when they are read
};

// Reads a .gltf or .glb file (a path on disk). False with `fault` (without the file
// name) when the file cannot be read or contradicts itself.
bool readGltf(const std::string& file, GltfFile& out, std::string& fault,
              GltfReadOptions options = {});

}  // namespace engine
