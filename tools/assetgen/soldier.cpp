// The low-poly soldier: a humanoid skeleton of 17 bones, a skinned mesh whose parts
// belong to named limbs, the clips idle, walk, run, aim, shoot and crouch, and colour
// variants of its uniform.
#include <cmath>
#include <map>

#include "tools/assetgen/generators.h"
#include "tools/assetgen/gltf.h"

namespace assetgen {

using engine::kPi;
using engine::Matrix4x4;

namespace {

// Builds a skinned, animated box figure and writes it once per colour variant. The bone table's
// order ties everything together: a bone's position in it is also its node index, its joint number
// in the skin and the target of its clip channels. addPart turns the part table into boxes merged
// into three primitives, one per material, while clip samples pose functions such as gait and aim
// through turn into keyframes. soldier assembles these into one document and must add the bone
// nodes before the others, so that the shared index holds.
struct Bone {
    const char* name;
    const char* parent;
    Vector3 joint;  // world position in the bind pose (standing, arms down)
};

// Facing +z; the soldier's left is +x.
const Bone kBones[] = {
    {"Hips", nullptr, {0, 1.0f, 0}},
    {"Spine", "Hips", {0, 1.12f, 0}},
    {"Chest", "Spine", {0, 1.3f, 0}},
    {"Neck", "Chest", {0, 1.5f, 0}},
    {"Head", "Neck", {0, 1.58f, 0}},
    {"LeftUpperArm", "Chest", {0.22f, 1.45f, 0}},
    {"LeftLowerArm", "LeftUpperArm", {0.24f, 1.17f, 0}},
    {"LeftHand", "LeftLowerArm", {0.25f, 0.92f, 0}},
    {"RightUpperArm", "Chest", {-0.22f, 1.45f, 0}},
    {"RightLowerArm", "RightUpperArm", {-0.24f, 1.17f, 0}},
    {"RightHand", "RightLowerArm", {-0.25f, 0.92f, 0}},
    {"LeftUpperLeg", "Hips", {0.1f, 0.95f, 0}},
    {"LeftLowerLeg", "LeftUpperLeg", {0.1f, 0.52f, 0}},
    {"LeftFoot", "LeftLowerLeg", {0.1f, 0.09f, 0}},
    {"RightUpperLeg", "Hips", {-0.1f, 0.95f, 0}},
    {"RightLowerLeg", "RightUpperLeg", {-0.1f, 0.52f, 0}},
    {"RightFoot", "RightLowerLeg", {-0.1f, 0.09f, 0}},
};
// Taken from the table, so the pose arrays, nodes and channels grow with it.
constexpr int kBoneCount = sizeof(kBones) / sizeof(kBones[0]);

// Returns -1 for an unknown name. Most callers use the result as an array index straight away, so
// names in the part table and the pose functions must match the bone table exactly.
int boneIndex(const char* name) {
    for (int i = 0; i < kBoneCount; ++i)
        if (std::string(kBones[i].name) == name) return i;
    return -1;
}

// One box of the body, fixed to a named bone; several parts may share a bone.
struct Part {
    const char* bone;
    Vector3 size;
    Vector3 centre;  // world, bind pose
    int material;    // 0 uniform, 1 skin, 2 gear
};

// Vertices of a limb part near its parent joint lean a quarter on the parent bone, so
// elbows and knees bend without cracks.
void addPart(std::vector<GltfPrimitive>& prims, const Part& p,
             std::map<std::string, std::array<int, 3>>& limbs) {
    Mesh m;
    // The box is built where it stands in the bind pose, the space the inverse bind matrices
    // expect.
    box(m, p.size, {p.centre, {}, {1, 1, 1}});
    int bone = boneIndex(p.bone);
    int parent = kBones[bone].parent ? boneIndex(kBones[bone].parent) : -1;
    // Only bones with "Lower" in their names blend, which means the forearms and shins; other
    // parts follow their own bone rigidly.
    bool blend = parent >= 0 && std::string(p.bone).find("Lower") != std::string::npos;
    // Skins run parallel to the positions, so there must be exactly one per vertex.
    m.skins.resize(m.positions.size());
    Vector3 joint = kBones[bone].joint;
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        Skin s;
        s.joints = {std::uint8_t(bone), 0, 0, 0};
        s.weights = {1, 0, 0, 0};
        // The left forearm's box has its top at 1.045 + 0.125 = 1.17, exactly the elbow's height,
        // so those vertices blend 0.75 to 0.25. Its bottom at 0.92 is 0.25 away and stays wholly
        // on the forearm.
        if (blend && std::fabs(m.positions[i].y - joint.y) < 0.06f) {
            s.joints[1] = std::uint8_t(parent);
            // The weights must add up to 1, or the vertex would be pulled towards the origin.
            s.weights = {0.75f, 0.25f, 0, 0};
        }
        m.skins[i] = s;
    }
    GltfPrimitive& prim = prims[static_cast<std::size_t>(p.material)];
    // Read before the append, while the count still equals the position of this part's first
    // index.
    int first = static_cast<int>(prim.mesh.indices.size());
    prim.mesh.append(m);
    auto& range = limbs[p.bone];
    if (range[2] == 0) range = {p.material, first, 0};
    range[2] += static_cast<int>(m.indices.size());
}

const Part kParts[] = {
    {"Hips", {0.34f, 0.16f, 0.2f}, {0, 0.98f, 0}, 0},
    {"Spine", {0.34f, 0.2f, 0.2f}, {0, 1.18f, 0}, 0},
    {"Chest", {0.4f, 0.24f, 0.24f}, {0, 1.38f, 0}, 0},
    {"Chest", {0.36f, 0.2f, 0.05f}, {0, 1.36f, 0.13f}, 2},  // vest plate
    {"Neck", {0.1f, 0.08f, 0.1f}, {0, 1.54f, 0}, 1},
    {"Head", {0.2f, 0.22f, 0.22f}, {0, 1.69f, 0.01f}, 1},
    {"Head", {0.24f, 0.08f, 0.26f}, {0, 1.8f, 0}, 2},  // helmet
    {"LeftUpperArm", {0.1f, 0.28f, 0.11f}, {0.23f, 1.31f, 0}, 0},
    {"LeftLowerArm", {0.09f, 0.25f, 0.1f}, {0.245f, 1.045f, 0}, 0},
    {"LeftHand", {0.08f, 0.12f, 0.06f}, {0.25f, 0.86f, 0}, 1},
    {"RightUpperArm", {0.1f, 0.28f, 0.11f}, {-0.23f, 1.31f, 0}, 0},
    {"RightLowerArm", {0.09f, 0.25f, 0.1f}, {-0.245f, 1.045f, 0}, 0},
    {"RightHand", {0.08f, 0.12f, 0.06f}, {-0.25f, 0.86f, 0}, 1},
    {"LeftUpperLeg", {0.14f, 0.43f, 0.15f}, {0.1f, 0.735f, 0}, 0},
    {"LeftLowerLeg", {0.12f, 0.42f, 0.13f}, {0.1f, 0.31f, 0}, 0},
    {"LeftFoot", {0.12f, 0.09f, 0.24f}, {0.1f, 0.045f, 0.04f}, 2},
    {"RightUpperLeg", {0.14f, 0.43f, 0.15f}, {-0.1f, 0.735f, 0}, 0},
    {"RightLowerLeg", {0.12f, 0.42f, 0.13f}, {-0.1f, 0.31f, 0}, 0},
    {"RightFoot", {0.12f, 0.09f, 0.24f}, {-0.1f, 0.045f, 0.04f}, 2},
};

// ---- Clips ---------------------------------------------------------------------------

// A pose: per bone, a rotation about x (forward swing, degrees; positive swings a
// hanging limb backwards), about z (sideways) and the hips' height offset.
struct Pose {
    float swing[kBoneCount] = {};
    float side[kBoneCount] = {};
    // Degrees about y, the vertical axis in the bind pose.
    float twist[kBoneCount] = {};
    // Added to the hips' rest height in metres, so a negative value lowers the body: crouch uses
    // -0.42, which takes the hips from 1.0 to 0.58.
    float hipsDrop = 0;
};

// Applies the sideways turn first, then the swing, then the twist. Bones have no rotation of their
// own in the bind pose, so the result is the node's complete local rotation.
Quaternion turn(const Pose& p, int b) {
    return Quaternion::fromAxisAngle(p.twist[b], {0, 1, 0}) *
           Quaternion::fromAxisAngle(p.swing[b], {1, 0, 0}) *
           Quaternion::fromAxisAngle(p.side[b], {0, 0, 1});
}

int B(const char* n) {
    return boneIndex(n);
}

// Slow breathing over one sine period, so the clip ends where it began. The side angles have
// opposite signs to hold both arms away from the body, between 3 and 5 degrees.
Pose idle(float s) {
    Pose p;
    float b = std::sin(2 * kPi * s);
    p.swing[B("Chest")] = 1.5f * b;
    p.swing[B("Head")] = -1.0f * b;
    p.side[B("LeftUpperArm")] = 4 + b;
    p.side[B("RightUpperArm")] = -4 - b;
    p.swing[B("LeftLowerArm")] = -8;
    p.swing[B("RightLowerArm")] = -8;
    p.hipsDrop = 0.005f * b;
    return p;
}

// One full step cycle for both walk and run, which differ only in the amplitudes passed in. It is
// periodic in s, so the clip loops.
Pose gait(float s, float stride, float knee, float arm, float lean, float bob) {
    Pose p;
    float ph = 2 * kPi * s;
    // The right side runs half a cycle behind the left.
    float l = std::sin(ph), r = std::sin(ph + kPi);
    // A negative swing brings a hanging leg forward. At s 0.25 in the walk the left leg is 25
    // degrees forward and, through `arm * l` below, the left arm 20 degrees back, so arms and legs
    // move in opposition.
    p.swing[B("LeftUpperLeg")] = -stride * l;
    p.swing[B("RightUpperLeg")] = -stride * r;
    // The clamp at zero lets the knee bend one way only and leaves it straight for half of the
    // cycle.
    p.swing[B("LeftLowerLeg")] = knee * std::max(0.0f, std::sin(ph - kPi * 0.5f));
    p.swing[B("RightLowerLeg")] = knee * std::max(0.0f, std::sin(ph + kPi * 0.5f));
    // The foot turns back by 30 percent of the thigh's swing.
    p.swing[B("LeftFoot")] = -0.3f * p.swing[B("LeftUpperLeg")];
    p.swing[B("RightFoot")] = -0.3f * p.swing[B("RightUpperLeg")];
    p.swing[B("LeftUpperArm")] = arm * l;
    p.swing[B("RightUpperArm")] = arm * r;
    // The elbows hold a fixed bend that grows with the arm swing: 26 degrees in the walk, 42 in
    // the run.
    p.swing[B("LeftLowerArm")] = -arm * 0.8f - 10;
    p.swing[B("RightLowerArm")] = -arm * 0.8f - 10;
    p.side[B("LeftUpperArm")] = 5;
    p.side[B("RightUpperArm")] = -5;
    p.swing[B("Spine")] = -lean;
    // Turns the shoulder on the side of the forward arm to the front, by up to 6 degrees in the
    // walk and 12 in the run.
    p.twist[B("Chest")] = 6 * l * arm / 20;
    p.hipsDrop = bob * (1 - std::fabs(std::cos(ph)));
    return p;
}

// Rifle held at the shoulder: both upper arms forward, elbows bent, head down the sights.
Pose aim(float s, float recoil) {
    Pose p;
    float b = std::sin(2 * kPi * s);
    // At full recoil the upper arm goes from -75 to -81 degrees while the elbow opens from -40 to
    // -30, which kicks the rifle up.
    p.swing[B("RightUpperArm")] = -75 - 6 * recoil;
    p.side[B("RightUpperArm")] = 15;
    p.swing[B("RightLowerArm")] = -40 + 10 * recoil;
    p.swing[B("LeftUpperArm")] = -80 - 4 * recoil;
    p.side[B("LeftUpperArm")] = -30;
    p.swing[B("LeftLowerArm")] = -20;
    p.twist[B("Chest")] = 10;
    p.swing[B("Chest")] = -3 * recoil + 0.5f * b;
    p.swing[B("Head")] = 5 + 2 * recoil;
    p.twist[B("Head")] = -8;
    return p;
}

// A held pose in which only the spine moves, by one degree either way.
Pose crouch(float s) {
    Pose p;
    float b = std::sin(2 * kPi * s);
    p.swing[B("LeftUpperLeg")] = -85;
    p.swing[B("RightUpperLeg")] = -40;
    // Swings add up along the chain: -85 at the thigh and 85 at the knee leave the left shin
    // vertical and the foot level. The right leg adds up to 80, so that shin lies almost flat
    // behind the body.
    p.swing[B("LeftLowerLeg")] = 85;
    p.swing[B("RightLowerLeg")] = 120;
    p.swing[B("LeftFoot")] = 0;
    p.swing[B("RightFoot")] = -45;
    p.swing[B("Spine")] = -15 + b;
    p.swing[B("LeftUpperArm")] = -30;
    p.swing[B("RightUpperArm")] = -30;
    p.swing[B("LeftLowerArm")] = -40;
    p.swing[B("RightLowerArm")] = -40;
    // Tied to the leg angles: the left hip joint drops to 0.53, the thigh takes up about 0.04 and
    // the shin 0.43, which leaves the ankle near 0.06, close to its standing height of 0.09.
    // Change the angles and this must follow.
    p.hipsDrop = -0.42f;
    return p;
}

template <class F>
GltfAnimation clip(const std::string& name, float length, int keys, F poseAt) {
    // Samples poseAt at keys + 1 even steps, both ends included, and gives every bone a rotation
    // channel.
    GltfAnimation a{name, {}};
    std::vector<GltfChannel> rot(kBoneCount);
    // Only the hips, node 0, are translated; other bones keep their offsets, so the limbs never
    // stretch.
    GltfChannel hips{0, "translation", {}, {}};
    for (int b = 0; b < kBoneCount; ++b) rot[b] = {b, "rotation", {}, {}};
    Vector3 hipsRest = kBones[0].joint;
    for (int k = 0; k <= keys; ++k) {
        float s = float(k) / keys, t = length * s;
        Pose p = poseAt(s);
        for (int b = 0; b < kBoneCount; ++b) {
            Quaternion q = turn(p, b);
            rot[b].times.push_back(t);
            rot[b].values.insert(rot[b].values.end(), {q.x, q.y, q.z, q.w});
        }
        hips.times.push_back(t);
        // A translation channel replaces the node's own value, so the rest position is included
        // here. Without it the body would drop to the ground.
        hips.values.insert(hips.values.end(), {hipsRest.x, hipsRest.y + p.hipsDrop, hipsRest.z});
    }
    a.channels = std::move(rot);
    a.channels.push_back(std::move(hips));
    return a;
}

GltfDocument soldier(const float uniform[3], const float gear[3]) {
    GltfDocument d;
    GltfMaterial u, skin, g;
    u.name = "Uniform", skin.name = "Skin", g.name = "Gear";
    for (int i = 0; i < 3; ++i) u.color[i] = uniform[i], g.color[i] = gear[i];
    skin.color[0] = 0.85f, skin.color[1] = 0.66f, skin.color[2] = 0.52f;
    // This order is what Part::material refers to.
    d.materials = {u, skin, g};

    std::vector<GltfPrimitive> prims(3);
    // Primitive i uses material i, so addPart can pick the primitive by material number.
    for (int i = 0; i < 3; ++i)
        prims[static_cast<std::size_t>(i)].material = i,
        prims[static_cast<std::size_t>(i)].mesh.skins.reserve(1);
    std::map<std::string, std::array<int, 3>> limbs;
    for (const Part& p : kParts) addPart(prims, p, limbs);
    // Which triangles belong to which limb: [primitive, first index, index count].
    std::string extras = "{\"limbs\": {";
    bool first = true;
    for (const Bone& b : kBones) {
        auto it = limbs.find(b.name);
        if (it == limbs.end()) continue;
        extras += std::string(first ? "" : ", ") + "\"" + b.name + "\": [" +
                  std::to_string(it->second[0]) + ", " + std::to_string(it->second[1]) + ", " +
                  std::to_string(it->second[2]) + "]";
        first = false;
    }
    extras += "}}";
    d.meshes.push_back({"Body", std::move(prims), extras});

    // Nodes: the bones first (index = bone index, so clip channels address them), then
    // the body mesh node and the model's root.
    for (int b = 0; b < kBoneCount; ++b) {
        int parent = kBones[b].parent ? boneIndex(kBones[b].parent) : -1;
        // Subtracting the parent's joint is enough because the bind pose has no rotations: the
        // left forearm gets (0.24 - 0.22, 1.17 - 1.45, 0) = (0.02, -0.28, 0).
        Vector3 local = kBones[b].joint - (parent >= 0 ? kBones[parent].joint : Vector3{});
        d.addNode({kBones[b].name, parent, local, {}, {1, 1, 1}, -1, -1});
    }
    int body = d.addNode({"Body", -1, {}, {}, {1, 1, 1}, 0, 0});
    int root = d.addNode({"Soldier", -1, {}, {}, {1, 1, 1}, -1, -1});
    // The root is created last so that the bones keep indices 0 to 16, which is why the hips and
    // the body are attached to it only now.
    d.nodes[0].parent = root;
    d.nodes[static_cast<std::size_t>(body)].parent = root;

    GltfSkin s;
    s.skeleton = 0;
    for (int b = 0; b < kBoneCount; ++b) {
        s.joints.push_back(b);
        Vector3 j = kBones[b].joint;
        // Undoes the joint's bind position, so a vertex becomes relative to its bone: one at y
        // 1.69 on the head, whose joint is at 1.58, ends up at 0.11. The order must match the
        // joint numbers stored in the vertices.
        s.inverseBind.push_back(Matrix4x4::compose(-j, {}, {1, 1, 1}));
    }
    d.skins.push_back(s);

    d.animations.push_back(clip("idle", 2.0f, 8, idle));
    d.animations.push_back(
        clip("walk", 1.0f, 12, [](float s) { return gait(s, 25, 35, 20, 3, 0.03f); }));
    d.animations.push_back(
        clip("run", 0.6f, 12, [](float s) { return gait(s, 45, 70, 40, 12, 0.06f); }));
    d.animations.push_back(clip("aim", 1.0f, 4, [](float s) { return aim(s, 0); }));
    // Recoil rises and falls as a half sine, with key 3 of 6 on the peak at 0.15 s. It starts and
    // ends in the first pose of "aim", so the two clips join without a jump.
    d.animations.push_back(
        clip("shoot", 0.3f, 6, [](float s) { return aim(0, std::sin(kPi * s)); }));
    d.animations.push_back(clip("crouch", 1.5f, 6, crouch));
    return d;
}

}  // namespace

// Rebuilds the whole document for each variant; only the uniform and gear colours differ, so the
// variants share skeleton layout, limb ranges and clips.
void generateSoldiers(Output& out) {
    struct Variant {
        const char* name;
        float uniform[3], gear[3];
    } variants[] = {
        {"soldier", {0.3f, 0.38f, 0.22f}, {0.2f, 0.22f, 0.16f}},
        {"soldier_desert", {0.72f, 0.62f, 0.42f}, {0.45f, 0.38f, 0.26f}},
        {"soldier_urban", {0.42f, 0.44f, 0.48f}, {0.18f, 0.18f, 0.2f}},
        {"soldier_red", {0.55f, 0.16f, 0.14f}, {0.2f, 0.12f, 0.1f}},
        {"soldier_blue", {0.18f, 0.26f, 0.5f}, {0.12f, 0.14f, 0.22f}},
    };
    std::string dir = out.folder("models");
    for (const Variant& v : variants)
        for (const std::string& f : soldier(v.uniform, v.gear).write(dir, v.name))
            out.record("model", f);
}

}  // namespace assetgen
