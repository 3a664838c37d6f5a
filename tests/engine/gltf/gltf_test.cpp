// The model loader and the skeletal loader read one glTF file through one reader: the
// model's nodes and the skeleton's bones agree, and the mirror into the engine's
// left-handed space happens exactly once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "tests/support/temp_dir.h"

using namespace engine;

namespace {

std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= std::uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

template <class T>
void append(std::vector<unsigned char>& buffer, std::initializer_list<T> values) {
    for (T v : values) {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        buffer.insert(buffer.end(), raw, raw + sizeof(T));
    }
}

// A rig in glTF's own right-handed space: an unnamed root given as a matrix (moved by
// (1, 2, 3), turned 90 degrees about y), a "Hip" with an unnormalised rotation, an
// unnamed bone below it, and a skinned one-triangle "Body".
std::string rigFile() {
    std::vector<unsigned char> b;
    append<float>(b, {0, 0, 0, 1, 0, 0, 0, 1, 1});                   // positions, 36 bytes
    append<std::uint16_t>(b, {0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0});  // joints, 24
    append<float>(b, {1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0});    // weights, 48
    append<std::uint16_t>(b, {0, 1, 2, 0});                          // indices + pad, 8
    // Inverse bind matrices (column-major): a shift by (0, -1, -0.5), and identity.
    append<float>(b, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, -0.5f, 1});
    append<float>(b, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    return R"({
  "asset": {"version": "2.0"},
  "scene": 0, "scenes": [{"nodes": [0]}],
  "nodes": [
    {"matrix": [0,0,-1,0, 0,1,0,0, 1,0,0,0, 1,2,3,1], "children": [1, 3]},
    {"name": "Hip", "translation": [0, 1, 0.5], "rotation": [0, 0, 0.2, 0.4],
     "scale": [1, 2, 1], "children": [2]},
    {"translation": [0, 0, 1]},
    {"name": "Body", "mesh": 0, "skin": 0}
  ],
  "skins": [{"joints": [1, 2], "inverseBindMatrices": 4}],
  "meshes": [{"name": "Body", "primitives": [{"attributes":
    {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2}, "indices": 3}]}],
  "accessors": [
    {"bufferView": 0, "byteOffset": 0, "componentType": 5126, "count": 3, "type": "VEC3",
     "min": [0, 0, 0], "max": [1, 1, 1]},
    {"bufferView": 0, "byteOffset": 36, "componentType": 5123, "count": 3, "type": "VEC4"},
    {"bufferView": 0, "byteOffset": 60, "componentType": 5126, "count": 3, "type": "VEC4"},
    {"bufferView": 0, "byteOffset": 108, "componentType": 5123, "count": 3, "type": "SCALAR"},
    {"bufferView": 0, "byteOffset": 116, "componentType": 5126, "count": 2, "type": "MAT4"}
  ],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": )" +
           std::to_string(b.size()) + R"(}],
  "buffers": [{"byteLength": )" +
           std::to_string(b.size()) + R"(, "uri": "data:application/octet-stream;base64,)" +
           base64(b) + R"("}]
})";
}

void expectSameRotation(Quaternion a, Quaternion b, const std::string& what) {
    EXPECT_NEAR(std::fabs(Quaternion::dot(a, b)), 1.0f, 1e-5f) << what;
}
void expectNear(Vector3 a, Vector3 b, const std::string& what) {
    EXPECT_NEAR((a - b).length(), 0.0f, 1e-5f)
        << what << ": " << a.x << " " << a.y << " " << a.z;
}

class GltfTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = contentRoots();
        std::ofstream(dir.path / "rig.gltf") << rigFile();
        setContentRoots({dir.str()});
    }
    void TearDown() override { setContentRoots(saved); }
    TempDir dir{"gltf-test"};
    std::vector<std::string> saved;
};

TEST_F(GltfTest, AModelAndItsSkeletonAgree) {
    std::string error;
    auto model = loadModel("rig.gltf", &error);
    ASSERT_TRUE(model) << error;
    auto rig = loadSkeletalModel("rig.gltf", &error);
    ASSERT_TRUE(rig) << error;
    const Skeleton& s = rig->skeleton;

    ASSERT_EQ(model->nodes.size(), 4u);
    ASSERT_EQ(s.names.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const ModelNode& n = model->nodes[i];
        std::string what = "node " + std::to_string(i);
        EXPECT_EQ(n.name, s.names[i]) << what;
        EXPECT_EQ(n.parent, s.parents[i]) << what;
        expectNear(n.position, s.restPose[i].position, what + " position");
        expectSameRotation(n.rotation, s.restPose[i].rotation, what + " rotation");
        expectNear(n.scale, s.restPose[i].scale, what + " scale");
    }
    ASSERT_EQ(model->skins.size(), 1u);
    EXPECT_EQ(model->skins[0].joints, s.skinJoints);
    auto body = model->findMesh("Body");
    ASSERT_TRUE(body);
    ASSERT_EQ(body->bindPoses.size(), s.inverseBind.size());
    for (std::size_t j = 0; j < s.inverseBind.size(); ++j)
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_FLOAT_EQ(body->bindPoses[j].m[c][r], s.inverseBind[j].m[c][r]);

    // The skeleton's bones, found by name among the model's objects, are in their rest
    // pose there: a controller binds to them without moving anything.
    World world;
    SceneObject& root = instantiateModel(world, *model, nullptr, false);
    std::vector<Ref<Transform>> bones = findBones(root, s);
    for (std::size_t i = 0; i < bones.size(); ++i) {
        ASSERT_TRUE(bones[i]) << s.names[i];
        expectNear(bones[i]->localPosition(), s.restPose[i].position, s.names[i]);
        expectSameRotation(bones[i]->localRotation(), s.restPose[i].rotation, s.names[i]);
    }
}

TEST_F(GltfTest, ZIsMirroredOnce) {
    std::string error;
    auto model = loadModel("rig.gltf", &error);
    ASSERT_TRUE(model) << error;
    const std::vector<ModelNode>& n = model->nodes;
    // The root's matrix: moved by (1, 2, 3) and turned 90 degrees about y in glTF's
    // space is moved by (1, 2, -3) and turned -90 degrees here.
    expectNear(n[0].position, {1, 2, -3}, "root position");
    expectSameRotation(n[0].rotation, Quaternion::fromEuler(0, -90, 0), "root rotation");
    expectNear(n[1].position, {0, 1, -0.5f}, "hip position");
    // About z alone the mirror changes nothing; the file's rotation is normalised.
    expectSameRotation(n[1].rotation, Quaternion{0, 0, 0.4472136f, 0.8944272f}, "hip rotation");
    EXPECT_EQ(n[0].name, "Node0");
    EXPECT_EQ(n[2].name, "Node2");

    auto body = model->findMesh("Body");
    ASSERT_TRUE(body);
    ASSERT_EQ(body->positions.size(), 3u);
    expectNear(body->positions[2], {0, 1, -1}, "vertex");
    ASSERT_EQ(body->subMeshes.size(), 1u);
    EXPECT_EQ(body->subMeshes[0], (std::vector<std::uint32_t>{0, 2, 1})) << "wound the other way";
    EXPECT_FLOAT_EQ(body->bindPoses[0].m[3][2], 0.5f) << "the inverse bind shift, mirrored";
    ASSERT_EQ(body->boneWeights.size(), 3u);
    EXPECT_EQ(body->boneWeights[1].bones[1], 1);
    EXPECT_FLOAT_EQ(body->boneWeights[1].weights[1], 0.5f);
}

}  // namespace
