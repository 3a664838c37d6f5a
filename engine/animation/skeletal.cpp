// Skeletal clips: glTF node hierarchies and animations (tinygltf), sampling, bone
// objects and skinning matrices.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <tiny_gltf.h>

#include "platform/animation.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace engine {

// ---- Sampling ----------------------------------------------------------------------

int Skeleton::findBone(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

namespace {

// Index of the key at or before `t` and the blend towards the next one.
inline std::size_t findKey(const std::vector<float>& times, float t, float& blend) {
    blend = 0;
    if (times.size() < 2 || t <= times.front()) return 0;
    if (t >= times.back()) return times.size() - 1;
    auto it = std::upper_bound(times.begin(), times.end(), t);
    std::size_t i = static_cast<std::size_t>(it - times.begin()) - 1;
    float dt = times[i + 1] - times[i];
    blend = dt > 0 ? (t - times[i]) / dt : 0;
    return i;
}

Vector3 sampleVector(const std::vector<float>& times, const std::vector<Vector3>& values, float t,
                     bool step) {
    float b;
    std::size_t i = findKey(times, t, b);
    if (step || b == 0 || i + 1 >= values.size()) return values[i];
    return Vector3::lerpUnclamped(values[i], values[i + 1], b);
}

Quaternion sampleRotation(const std::vector<float>& times, const std::vector<Quaternion>& values,
                          float t, bool step) {
    float b;
    std::size_t i = findKey(times, t, b);
    if (step || b == 0 || i + 1 >= values.size()) return values[i];
    return Quaternion::slerpUnclamped(values[i], values[i + 1], b);
}

}  // namespace

void SkeletalClip::sample(float time, std::span<BonePose> pose) const {
    float t = clamp(time, 0.0f, length);
    for (const BoneTrack& track : tracks) {
        if (track.bone < 0 || static_cast<std::size_t>(track.bone) >= pose.size()) continue;
        BonePose& p = pose[static_cast<std::size_t>(track.bone)];
        if (!track.positions.empty())
            p.position = sampleVector(track.positionTimes, track.positions, t, track.step);
        if (!track.rotations.empty())
            p.rotation = sampleRotation(track.rotationTimes, track.rotations, t, track.step);
        if (!track.scales.empty())
            p.scale = sampleVector(track.scaleTimes, track.scales, t, track.step);
    }
}

const SkeletalClip* SkeletalModel::clip(std::string_view name) const {
    for (const SkeletalClip& c : clips)
        if (c.name == name) return &c;
    return nullptr;
}

// ---- glTF loading ------------------------------------------------------------------

namespace {

// Reads an accessor of floats (`components` per element) into a flat list.
bool readFloatsFrom(const tinygltf::Model& m, int accessorIndex, int components,
                    std::vector<float>& out, std::string& fault) {
    if (accessorIndex < 0 || accessorIndex >= static_cast<int>(m.accessors.size()))
        return fault = "accessor " + std::to_string(accessorIndex) + " does not exist", false;
    const tinygltf::Accessor& a = m.accessors[static_cast<std::size_t>(accessorIndex)];
    if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
        return fault = "accessor " + std::to_string(accessorIndex) + " is not float", false;
    if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)) != components)
        return fault = "accessor " + std::to_string(accessorIndex) + " has the wrong element type",
               false;
    if (a.bufferView < 0 || a.bufferView >= static_cast<int>(m.bufferViews.size()))
        return fault = "accessor " + std::to_string(accessorIndex) + " has no buffer view", false;
    const tinygltf::BufferView& v = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
    if (v.buffer < 0 || v.buffer >= static_cast<int>(m.buffers.size()))
        return fault = "buffer view " + std::to_string(a.bufferView) + " has no buffer", false;
    const auto& data = m.buffers[static_cast<std::size_t>(v.buffer)].data;
    std::size_t stride = v.byteStride ? v.byteStride : sizeof(float) * components;
    std::size_t start = v.byteOffset + a.byteOffset;
    std::size_t need =
        a.count ? start + stride * (a.count - 1) + sizeof(float) * components : start;
    if (need > data.size())
        return fault = "accessor " + std::to_string(accessorIndex) + " runs past its buffer", false;
    out.resize(a.count * static_cast<std::size_t>(components));
    for (std::size_t i = 0; i < a.count; ++i)
        std::memcpy(&out[i * components], data.data() + start + i * stride,
                    sizeof(float) * components);
    return true;
}

// glTF is right-handed; the engine is left-handed. Like the model loader, mirror z.
Vector3 mirror(Vector3 v) {
    return {v.x, v.y, -v.z};
}
Quaternion mirror(Quaternion q) {
    return {-q.x, -q.y, q.z, q.w};
}
Matrix4x4 mirror(const Matrix4x4& m) {
    Matrix4x4 out = m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if ((c == 2) != (r == 2)) out.m[c][r] = -m.m[c][r];
    return out;
}

BonePose restPoseOf(const tinygltf::Node& n) {
    BonePose p;
    if (n.matrix.size() == 16) {
        // Decompose translation, rotation and scale of a column-major matrix.
        const auto& m = n.matrix;
        p.position = {float(m[12]), float(m[13]), float(m[14])};
        Vector3 cx{float(m[0]), float(m[1]), float(m[2])},
            cy{float(m[4]), float(m[5]), float(m[6])}, cz{float(m[8]), float(m[9]), float(m[10])};
        p.scale = {cx.length(), cy.length(), cz.length()};
        if (p.scale.x > 0 && p.scale.y > 0 && p.scale.z > 0)
            p.rotation = Quaternion::fromBasis(cx / p.scale.x, cy / p.scale.y, cz / p.scale.z);
        p.position = mirror(p.position);
        p.rotation = mirror(p.rotation);
        return p;
    }
    if (n.translation.size() == 3)
        p.position = {float(n.translation[0]), float(n.translation[1]), float(n.translation[2])};
    if (n.rotation.size() == 4)
        p.rotation = Quaternion{float(n.rotation[0]), float(n.rotation[1]), float(n.rotation[2]),
                                float(n.rotation[3])}
                         .normalized();
    if (n.scale.size() == 3) p.scale = {float(n.scale[0]), float(n.scale[1]), float(n.scale[2])};
    p.position = mirror(p.position);
    p.rotation = mirror(p.rotation);
    return p;
}

bool buildModel(const tinygltf::Model& m, SkeletalModel& out, std::string& fault) {
    Skeleton& s = out.skeleton;
    std::size_t count = m.nodes.size();
    s.names.resize(count);
    s.parents.assign(count, -1);
    s.restPose.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const tinygltf::Node& n = m.nodes[i];
        s.names[i] = n.name.empty() ? "node" + std::to_string(i) : n.name;
        s.restPose[i] = restPoseOf(n);
        for (int c : n.children) {
            if (c < 0 || static_cast<std::size_t>(c) >= count ||
                s.parents[static_cast<std::size_t>(c)] != -1)
                return fault =
                           "node " + std::to_string(i) + " has a bad child " + std::to_string(c),
                       false;
            s.parents[static_cast<std::size_t>(c)] = static_cast<int>(i);
        }
    }
    if (!m.skins.empty()) {
        const tinygltf::Skin& skin = m.skins.front();
        for (int j : skin.joints) {
            if (j < 0 || static_cast<std::size_t>(j) >= count)
                return fault = "skin joint " + std::to_string(j) + " is not a node", false;
            s.skinJoints.push_back(j);
        }
        s.inverseBind.assign(s.skinJoints.size(), Matrix4x4::identity());
        if (skin.inverseBindMatrices >= 0) {
            std::vector<float> mats;
            if (!readFloatsFrom(m, skin.inverseBindMatrices, 16, mats, fault)) return false;
            if (mats.size() / 16 < s.skinJoints.size())
                return fault = "the skin has fewer inverse bind matrices than joints", false;
            for (std::size_t j = 0; j < s.skinJoints.size(); ++j) {
                std::memcpy(&s.inverseBind[j].m[0][0], &mats[j * 16], sizeof(float) * 16);
                s.inverseBind[j] = mirror(s.inverseBind[j]);
            }
        }
    }
    for (const tinygltf::Animation& a : m.animations) {
        SkeletalClip clip;
        clip.name = a.name.empty() ? "clip" + std::to_string(out.clips.size()) : a.name;
        std::map<int, std::size_t> trackOf;
        for (const tinygltf::AnimationChannel& ch : a.channels) {
            if (ch.target_node < 0 || static_cast<std::size_t>(ch.target_node) >= count) continue;
            if (ch.sampler < 0 || ch.sampler >= static_cast<int>(a.samplers.size()))
                return fault = "animation \"" + clip.name + "\" has a channel without sampler",
                       false;
            const tinygltf::AnimationSampler& sm = a.samplers[static_cast<std::size_t>(ch.sampler)];
            auto [it, added] = trackOf.emplace(ch.target_node, clip.tracks.size());
            if (added) clip.tracks.push_back({});
            BoneTrack& track = clip.tracks[it->second];
            track.bone = ch.target_node;
            track.step = sm.interpolation == "STEP";
            bool cubic = sm.interpolation == "CUBICSPLINE";
            std::vector<float> times, values;
            int comps = ch.target_path == "rotation" ? 4 : 3;
            if (ch.target_path != "translation" && ch.target_path != "rotation" &&
                ch.target_path != "scale")
                continue;  // morph weights are not animated here
            if (!readFloatsFrom(m, sm.input, 1, times, fault) ||
                !readFloatsFrom(m, sm.output, comps, values, fault))
                return fault = "animation \"" + clip.name + "\": " + fault, false;
            std::size_t perKey = cubic ? 3 : 1;
            if (values.size() / comps < times.size() * perKey || times.empty())
                return fault = "animation \"" + clip.name + "\" has fewer values than key times",
                       false;
            for (std::size_t k = 1; k < times.size(); ++k)
                if (times[k] < times[k - 1])
                    return fault = "animation \"" + clip.name + "\" has key times out of order",
                           false;
            clip.length = std::max(clip.length, times.back());
            // Cubic splines keep their values and drop the tangents: close enough for
            // the generator's clips, which use linear keys.
            auto value = [&](std::size_t k, std::size_t c) {
                return values[(k * perKey + (cubic ? 1 : 0)) * comps + c];
            };
            if (ch.target_path == "rotation") {
                track.rotationTimes = times;
                for (std::size_t k = 0; k < times.size(); ++k)
                    track.rotations.push_back(
                        mirror(Quaternion{value(k, 0), value(k, 1), value(k, 2), value(k, 3)}
                                   .normalized()));
            } else {
                auto& dst = ch.target_path == "translation" ? track.positions : track.scales;
                (ch.target_path == "translation" ? track.positionTimes : track.scaleTimes) = times;
                for (std::size_t k = 0; k < times.size(); ++k)
                    dst.push_back(ch.target_path == "translation"
                                      ? mirror(Vector3{value(k, 0), value(k, 1), value(k, 2)})
                                      : Vector3{value(k, 0), value(k, 1), value(k, 2)});
            }
        }
        out.clips.push_back(std::move(clip));
    }
    return true;
}

std::mutex modelMutex;
std::map<std::string, std::shared_ptr<const SkeletalModel>, std::less<>>& modelCache() {
    static std::map<std::string, std::shared_ptr<const SkeletalModel>, std::less<>> c;
    return c;
}

}  // namespace

std::shared_ptr<const SkeletalModel> loadSkeletalModel(std::string_view path, std::string* error) {
    std::string file = resolveContentPath(path);
    if (file.empty()) file = std::string(path);
    {
        std::lock_guard lock(modelMutex);
        auto it = modelCache().find(file);
        if (it != modelCache().end()) return it->second;
    }
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(
        [](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*,
           int, void*) { return true; },  // images are the renderer's business
        nullptr);
    tinygltf::Model model;
    std::string err, warn;
    bool binary = file.size() > 4 && file.compare(file.size() - 4, 4, ".glb") == 0;
    bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, file)
                     : loader.LoadASCIIFromFile(&model, &err, &warn, file);
    if (!ok) {
        if (error)
            *error = std::string(path) + ": " + (err.empty() ? "cannot load the glTF file" : err);
        return nullptr;
    }
    auto out = std::make_shared<SkeletalModel>();
    out->path = std::string(path);
    std::string fault;
    if (!buildModel(model, *out, fault)) {
        if (error) *error = std::string(path) + ": " + fault;
        return nullptr;
    }
    std::lock_guard lock(modelMutex);
    modelCache().emplace(file, out);
    return out;
}

// ---- Clips by reference --------------------------------------------------------------

const std::string& AnimationClip::name() const {
    static const std::string empty;
    return clip_ ? clip_->name : empty;
}

std::string AnimationClip::reference() const {
    return clip_ && model_ ? model_->path + "#" + clip_->name : std::string();
}

AnimationClip loadAnimationClip(std::string_view reference, std::string* error) {
    std::size_t hash = reference.rfind('#');
    if (hash == std::string_view::npos || hash + 1 == reference.size()) {
        if (error) *error = std::string(reference) + ": expected \"model.gltf#clip\"";
        return {};
    }
    std::string_view path = reference.substr(0, hash), name = reference.substr(hash + 1);
    auto model = loadSkeletalModel(path, error);
    if (!model) return {};
    const SkeletalClip* clip = model->clip(name);
    if (!clip) {
        if (error)
            *error = std::string(path) + ": no animation named \"" + std::string(name) + "\"";
        return {};
    }
    return AnimationClip(model, clip);
}

// ---- Bones ---------------------------------------------------------------------------

std::vector<Ref<Transform>> createBoneObjects(SceneObject& root, const Skeleton& s) {
    std::vector<Ref<Transform>> bones(s.names.size());
    std::vector<Transform*> made(s.names.size(), nullptr);
    // Parents come before children only by luck in a file; walk until all are made.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < s.names.size(); ++i) {
            if (made[i]) continue;
            int p = s.parents[i];
            Transform* parent = p < 0 ? &root.transform() : made[static_cast<std::size_t>(p)];
            if (!parent) continue;
            SceneObject& o = root.world().createObject(s.names[i], parent);
            o.transform().setLocalPosition(s.restPose[i].position);
            o.transform().setLocalRotation(s.restPose[i].rotation);
            o.transform().setLocalScale(s.restPose[i].scale);
            made[i] = &o.transform();
            bones[i] = made[i];
            progress = true;
        }
    }
    return bones;
}

std::vector<Ref<Transform>> findBones(SceneObject& root, const Skeleton& s) {
    std::vector<Ref<Transform>> bones(s.names.size());
    for (std::size_t i = 0; i < s.names.size(); ++i) {
        if (root.name() == s.names[i])
            bones[i] = &root.transform();
        else
            bones[i] = root.transform().findDeep(s.names[i]);
    }
    return bones;
}

void applyPose(std::span<const Ref<Transform>> bones, std::span<const BonePose> pose) {
    std::size_t n = std::min(bones.size(), pose.size());
    for (std::size_t i = 0; i < n; ++i) {
        Transform* t = bones[i].get();
        if (!t) continue;
        t->setLocalPosition(pose[i].position);
        t->setLocalRotation(pose[i].rotation);
        t->setLocalScale(pose[i].scale);
    }
}

void computeSkinPalette(std::span<const Ref<Transform>> bones, const Skeleton& s,
                        const Matrix4x4& meshWorldToLocal, std::span<Matrix4x4> out) {
    std::size_t n = std::min(s.skinJoints.size(), out.size());
    for (std::size_t j = 0; j < n; ++j) {
        std::size_t node = static_cast<std::size_t>(s.skinJoints[j]);
        Transform* t = node < bones.size() ? bones[node].get() : nullptr;
        out[j] =
            t ? meshWorldToLocal * t->localToWorld() * s.inverseBind[j] : Matrix4x4::identity();
    }
}

// ---- Scene data ------------------------------------------------------------------------

void FieldTraits<AnimationClip, void>::read(AnimationClip& out, const DataNode& n,
                                            BindContext& ctx) {
    if (n.isNull()) return void(out = {});
    if (!n.isString()) return ctx.fail("expected a clip \"model.gltf#clip\"");
    std::string_view ref = n.string();
    std::size_t hash = ref.rfind('#');
    if (hash == std::string_view::npos || resolveContentPath(ref.substr(0, hash)).empty())
        return ctx.fail("clip \"" + std::string(ref) + "\" not found under the content roots");
    std::string error;
    out = loadAnimationClip(ref, &error);
    if (!out) ctx.fail(error);
}

Value FieldTraits<AnimationClip, void>::toValue(const AnimationClip& c) {
    return c ? Value(c.reference()) : Value();
}

bool FieldTraits<AnimationClip, void>::fromValue(AnimationClip& out, const Value& v) {
    if (v.empty()) return out = {}, true;
    if (auto* p = v.as<OpaquePointer>(); p && p->type == typeid(AnimationClip))
        return out = *static_cast<const AnimationClip*>(p->pointer), true;
    if (auto* s = v.as<std::string>()) {
        std::size_t hash = s->rfind('#');
        if (hash == std::string::npos || resolveContentPath(s->substr(0, hash)).empty())
            return false;
        AnimationClip c = loadAnimationClip(*s);
        if (!c) return false;
        out = c;
        return true;
    }
    return false;
}

}  // namespace engine
