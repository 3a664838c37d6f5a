// Skeletal clips: glTF node hierarchies and animations, sampling, bone
// objects and skinning matrices.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/gltf/gltf_reader.h"
#include "platform/animation.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace engine {

// ---- Sampling ----------------------------------------------------------------------

int Skeleton::findBone(std::string_view name) const {
    // The index returned is also the bone's place in parents and restPose. With duplicate names
    // the first one wins.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

namespace {

// Index of the key at or before `t` and the blend towards the next one. `hint` is where
// the last search ended: a clip played forward finds its key there or at the next one,
// without a search. Only the search is saved: the index is the same.
inline std::size_t findKey(const std::vector<float>& times, float t, float& blend,
                           std::uint32_t& hint) {
    blend = 0;
    // Times outside the keys stick to the first or last one with blend 0. Past these two tests t
    // lies strictly between the ends, so i + 1 is a valid index below.
    if (times.size() < 2 || t <= times.front()) return 0;
    if (t >= times.back()) return times.size() - 1;
    std::size_t i = hint;
    // The hint is used only if its segment really contains t, so a stale one, after a jump back in
    // time for example, costs just a search. With times 0, 1, 2, 4, t = 3 and hint 0, both quick
    // tests fail, the search gives i = 2 and the blend is 0.5.
    if (!(i + 1 < times.size() && times[i] <= t && t < times[i + 1])) {
        if (i + 2 < times.size() && times[i + 1] <= t && t < times[i + 2]) {
            ++i;
        } else {
            auto it = std::upper_bound(times.begin(), times.end(), t);
            i = static_cast<std::size_t>(it - times.begin()) - 1;
        }
        hint = static_cast<std::uint32_t>(i);
    }
    float dt = times[i + 1] - times[i];
    blend = dt > 0 ? (t - times[i]) / dt : 0;
    return i;
}

Vector3 sampleVector(const std::vector<float>& times, const std::vector<Vector3>& values, float t,
                     bool step, std::uint32_t& hint) {
    float b;
    std::size_t i = findKey(times, t, b, hint);
    if (step || b == 0 || i + 1 >= values.size()) return values[i];
    return Vector3::lerpUnclamped(values[i], values[i + 1], b);
}

// Quaternion::slerpUnclamped with the arc between the keys already known: the same steps
// on the same numbers.
Quaternion sampleRotation(const BoneTrack& track, float t, std::uint32_t& hint) {
    const std::vector<Quaternion>& values = track.rotations;
    float b;
    std::size_t i = findKey(track.rotationTimes, t, b, hint);
    if (track.step || b == 0 || i + 1 >= values.size()) return values[i];
    // There is one arc per pair of neighbouring rotations. If the counts differ, the full slerp is
    // used. Only the count is compared, so findArcs must run again after rotations are changed in
    // place.
    if (track.rotationArcs.size() + 1 != values.size())
        return Quaternion::slerpUnclamped(values[i], values[i + 1], b);
    const BoneTrack::Arc& arc = track.rotationArcs[i];
    const Quaternion q = values[i];
    Quaternion r = values[i + 1];
    // A quaternion and its negative are the same rotation; negating the second key makes the blend
    // take the shorter way round.
    if (arc.flip) r = {-r.x, -r.y, -r.z, -r.w};
    // For almost equal keys the sine is close to zero and dividing by it would lose precision, so
    // a plain lerp is used.
    if (arc.nearly) return Quaternion::lerpUnclamped(q, r, b);
    // Slerp weights: with an arc angle of 90 degrees and b = 0.5, both are sin(45°) / 1, about
    // 0.707.
    float wa = std::sin((1.0f - b) * arc.angle) / arc.sine, wb = std::sin(b * arc.angle) / arc.sine;
    return Quaternion{q.x * wa + r.x * wb, q.y * wa + r.y * wb, q.z * wa + r.z * wb,
                      q.w * wa + r.w * wb}
        .normalized();
}

// `keys`: three a track, or empty to search every time.
void samplePose(const SkeletalClip& clip, float time, std::span<BonePose> pose,
                std::span<std::uint32_t> keys) {
    // Time is held to the clip's range, not looped; a caller that wants looping must wrap the time
    // first.
    float t = clamp(time, 0.0f, clip.length);
    // Track k owns hints 3k to 3k + 2, for position, rotation and scale. A span too short for all
    // tracks is ignored as a whole.
    const bool kept = keys.size() >= 3 * clip.tracks.size();
    for (std::size_t k = 0; k < clip.tracks.size(); ++k) {
        const BoneTrack& track = clip.tracks[k];
        if (track.bone < 0 || static_cast<std::size_t>(track.bone) >= pose.size()) continue;
        std::uint32_t scratch[3] = {0, 0, 0};
        std::uint32_t* hint = kept ? &keys[3 * k] : scratch;
        BonePose& p = pose[static_cast<std::size_t>(track.bone)];
        // A channel without keys leaves its part of the pose as it was, and so does a bone with no
        // track. The caller must therefore fill the pose beforehand, for example with the rest
        // pose.
        if (!track.positions.empty())
            p.position = sampleVector(track.positionTimes, track.positions, t, track.step, hint[0]);
        if (!track.rotations.empty()) p.rotation = sampleRotation(track, t, hint[1]);
        if (!track.scales.empty())
            p.scale = sampleVector(track.scaleTimes, track.scales, t, track.step, hint[2]);
    }
}

}  // namespace

void SkeletalClip::sample(float time, std::span<BonePose> pose) const {
    samplePose(*this, time, pose, {});
}

// The hints belong to the caller and are updated here, while the clip stays const and can be
// shared. Give each playback its own array; zeros are a fine start.
void SkeletalClip::sample(float time, std::span<BonePose> pose,
                          std::span<std::uint32_t> keys) const {
    samplePose(*this, time, pose, keys);
}

// Works out once per key pair what sampleRotation would otherwise compute on each call. Entry i
// covers rotations i to i + 1. A dot product of -0.5 sets flip and becomes 0.5, giving an angle of
// about 1.047 and a sine of about 0.866.
void BoneTrack::findArcs() {
    rotationArcs.clear();
    for (std::size_t i = 0; i + 1 < rotations.size(); ++i) {
        Arc& arc = rotationArcs.emplace_back();
        float d = Quaternion::dot(rotations[i], rotations[i + 1]);
        if (d < 0.0f) arc.flip = true, d = -d;
        arc.nearly = d > 0.9995f;
        // Rounding can push the dot product of unit quaternions just above 1, where acos returns
        // NaN.
        arc.angle = std::acos(engine::clamp(d, -1.0f, 1.0f));
        arc.sine = std::sin(arc.angle);
    }
}

// The pointer leads into the model's own clips, so it is good only while the model lives and clips
// is not changed.
const SkeletalClip* SkeletalModel::clip(std::string_view name) const {
    for (const SkeletalClip& c : clips)
        if (c.name == name) return &c;
    return nullptr;
}

// ---- glTF loading ------------------------------------------------------------------

namespace {

void buildModel(const GltfFile& g, SkeletalModel& out) {
    Skeleton& s = out.skeleton;
    // Every glTF node becomes a bone at the same index. That is why parents, skin joints and
    // channel targets can be used below without translation.
    for (const GltfNode& n : g.nodes) {
        s.names.push_back(n.name);
        s.parents.push_back(n.parent);
        s.restPose.push_back({n.position, n.rotation, n.scale});
    }
    // Only the first skin is taken; a file without skins leaves both lists empty.
    if (!g.skins.empty()) {
        s.skinJoints = g.skins.front().joints;
        s.inverseBind = g.skins.front().inverseBind;
    }
    for (const GltfAnimation& a : g.animations) {
        SkeletalClip& clip = out.clips.emplace_back();
        clip.name = a.name;
        std::map<int, std::size_t> trackOf;
        for (const GltfChannel& ch : a.channels) {
            // Gathers a node's channels into one track. The size read here is the index the new
            // track will get: channels for nodes 4, 4 and 7 go to tracks 0, 0 and 1.
            auto [it, added] = trackOf.emplace(ch.node, clip.tracks.size());
            if (added) clip.tracks.push_back({});
            BoneTrack& track = clip.tracks[it->second];
            track.bone = ch.node;
            track.step = ch.step;
            // The clip lasts until the latest key of any channel. Calling back() requires that a
            // channel has at least one time.
            clip.length = std::max(clip.length, ch.times.back());
            switch (ch.path) {
                case GltfChannel::Path::Rotation:
                    track.rotationTimes = ch.times;
                    for (const Vector4& v : ch.values)
                        track.rotations.push_back({v.x, v.y, v.z, v.w});
                    track.findArcs();
                    break;
                case GltfChannel::Path::Translation:
                    track.positionTimes = ch.times;
                    for (const Vector4& v : ch.values) track.positions.push_back({v.x, v.y, v.z});
                    break;
                case GltfChannel::Path::Scale:
                    track.scaleTimes = ch.times;
                    for (const Vector4& v : ch.values) track.scales.push_back({v.x, v.y, v.z});
                    break;
            }
        }
    }
}

// Guards modelCache; hold it for every lookup and insertion.
std::mutex modelMutex;
std::map<std::string, std::shared_ptr<const SkeletalModel>, std::less<>>& modelCache() {
    static std::map<std::string, std::shared_ptr<const SkeletalModel>, std::less<>> c;
    return c;
}

}  // namespace

std::shared_ptr<const SkeletalModel> loadSkeletalModel(std::string_view path, std::string* error) {
    // The resolved file is the cache key, so different spellings that resolve to one file share a
    // model, whose path is the spelling that loaded it first. A path that does not resolve is
    // tried as given.
    std::string file = resolveContentPath(path);
    if (file.empty()) file = std::string(path);
    {
        // The lock covers only the lookup, so parsing one file does not hold up other threads. Two
        // threads may then both parse the same file; emplace keeps the first entry.
        std::lock_guard lock(modelMutex);
        auto it = modelCache().find(file);
        if (it != modelCache().end()) return it->second;
    }
    GltfFile g;
    std::string fault;
    // Images are the renderer's business.
    if (!readGltf(file, g, fault, {.meshes = false, .images = false})) {
        // Failures are not cached, so a later call reads the file again.
        if (error) *error = std::string(path) + ": " + fault;
        return nullptr;
    }
    auto out = std::make_shared<SkeletalModel>();
    out->path = std::string(path);
    buildModel(g, *out);
    std::lock_guard lock(modelMutex);
    modelCache().emplace(file, out);
    return out;
}

// ---- Clips by reference --------------------------------------------------------------

const std::string& AnimationClip::name() const {
    // The name is returned by reference, so an empty clip needs a string that outlives the call.
    static const std::string empty;
    return clip_ ? clip_->name : empty;
}

// Builds the "path#name" form that loadAnimationClip takes apart again.
std::string AnimationClip::reference() const {
    return clip_ && model_ ? model_->path + "#" + clip_->name : std::string();
}

AnimationClip loadAnimationClip(std::string_view reference, std::string* error) {
    // Splits at the last '#', so a path may contain one but a clip name may not: "a#b.gltf#run"
    // gives "a#b.gltf" and "run". An empty name is refused.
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
    // The clip points into the model's storage, so the two are handed over together.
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
            // A negative parent marks a top bone, which goes directly under root.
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
        // root is compared first and wins over a descendant of the same name. The result runs
        // parallel to the skeleton's names, as with createBoneObjects, so either can be given to
        // applyPose.
        if (root.name() == s.names[i])
            bones[i] = &root.transform();
        else
            bones[i] = root.transform().findDeep(s.names[i]);
    }
    return bones;
}

// A bone that already has its pose is left alone by the setters: a held key or a still
// bone costs no dirty mark below it, and the rest take one mark each.
namespace {
inline void poseBone(Transform* t, const BonePose& p) {
    // Unset bones are skipped, so a pose can drive a hierarchy that lacks some of them.
    if (!t) return;
    t->setLocalPositionAndRotation(p.position, p.rotation);
    t->setLocalScale(p.scale);
}
}  // namespace

void applyPose(std::span<const Ref<Transform>> bones, std::span<const BonePose> pose) {
    // Bones and poses pair up by index; extra entries on either side are ignored.
    std::size_t n = std::min(bones.size(), pose.size());
    for (std::size_t i = 0; i < n; ++i) poseBone(bones[i].get(), pose[i]);
}

void applyPose(std::span<Transform* const> bones, std::span<const BonePose> pose) {
    std::size_t n = std::min(bones.size(), pose.size());
    for (std::size_t i = 0; i < n; ++i) poseBone(bones[i], pose[i]);
}

void computeSkinPalette(std::span<const Ref<Transform>> bones, const Skeleton& s,
                        const Matrix4x4& meshWorldToLocal, std::span<Matrix4x4> out) {
    std::size_t n = std::min(s.skinJoints.size(), out.size());
    for (std::size_t j = 0; j < n; ++j) {
        // A negative joint turns into a huge unsigned number, fails the range test and gets the
        // identity matrix, like a joint whose bone is gone.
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
    // Checked before loading because loadSkeletalModel falls back to the path as written, whereas
    // scene data may only name files that resolve under the content roots.
    if (hash == std::string_view::npos || resolveContentPath(ref.substr(0, hash)).empty())
        return ctx.fail("clip \"" + std::string(ref) + "\" not found under the content roots");
    std::string error;
    out = loadAnimationClip(ref, &error);
    if (!out) ctx.fail(error);
}

Value FieldTraits<AnimationClip, void>::toValue(const AnimationClip& c) {
    // Stored as reference text, which fromValue can load again; an empty clip becomes an empty
    // value.
    return c ? Value(c.reference()) : Value();
}

bool FieldTraits<AnimationClip, void>::fromValue(AnimationClip& out, const Value& v) {
    // An empty value clears the clip and counts as success, the counterpart of toValue.
    if (v.empty()) return out = {}, true;
    if (auto* p = v.as<OpaquePointer>(); p && p->type == typeid(AnimationClip))
        return out = *static_cast<const AnimationClip*>(p->pointer), true;
    if (auto* s = v.as<std::string>()) {
        std::size_t hash = s->rfind('#');
        // The same content root rule as in read, reported here by returning false.
        if (hash == std::string::npos || resolveContentPath(s->substr(0, hash)).empty())
            return false;
        // Loaded into a local first, so a failed load leaves out unchanged.
        AnimationClip c = loadAnimationClip(*s);
        if (!c) return false;
        out = c;
        return true;
    }
    return false;
}

}  // namespace engine
