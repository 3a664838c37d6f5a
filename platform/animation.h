// Animation: curves, skeletal clips from glTF sampled onto bone transforms, animation
// controllers (state machines driven by named parameters) and a simple clip player.
//
// Bones are scene objects: the transforms of a model's node hierarchy, found by name
// under the object that carries the controller or player. Sampling writes their local
// pose; root motion is not extracted (the root bone moves in place).
//
// The animation server advances every controller and player once a frame, after the
// late frame steps and before skinning and rendering, by the frame's game time (so a
// time scale of 0 freezes them).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/scene.h"
#include "platform/value.h"

namespace engine {

// ---- Curves ------------------------------------------------------------------------
// Keys with tangents (value change per unit of time), evaluated as cubic Hermite
// segments. An infinite tangent on either side of a segment makes it a step.
struct CurveKey {
    float time = 0;
    float value = 0;
    float inTangent = 0;   // slope arriving at the key
    float outTangent = 0;  // slope leaving the key
};

enum class CurveWrap { Clamp, Loop, PingPong };  // outside the keys' time range

class AnimationCurve {
public:
    std::vector<CurveKey> keys;  // sorted by time
    CurveWrap before = CurveWrap::Clamp;
    CurveWrap after = CurveWrap::Clamp;

    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<CurveKey> k);  // sorts them
    static AnimationCurve linear(float t0, float v0, float t1, float v1);
    static AnimationCurve constant(float t0, float t1, float value);
    static AnimationCurve easeInOut(float t0, float v0, float t1, float v1);  // flat ends

    int addKey(CurveKey key);          // keeps the order; returns its index
    float evaluate(float time) const;  // 0 without keys
    float startTime() const { return keys.empty() ? 0.0f : keys.front().time; }
    float endTime() const { return keys.empty() ? 0.0f : keys.back().time; }
};

// ---- Skeletons and skeletal clips ----------------------------------------------------
struct BonePose {
    Vector3 position;
    Quaternion rotation;
    Vector3 scale{1, 1, 1};
};

// The node hierarchy of a model: every node is a bone that clips may move.
struct Skeleton {
    std::vector<std::string> names;             // node names, unique within a model
    std::vector<int> parents;                   // -1 for a root node
    std::vector<BonePose> restPose;             // local pose of each node in the file
    std::vector<int> skinJoints;                // the skin's joints in skin order (node indices)
    std::vector<Matrix4x4> inverseBind;         // one per skin joint
    int findBone(std::string_view name) const;  // -1 when absent
};

// Keys of one bone; parts without keys keep the rest pose.
struct BoneTrack {
    int bone = -1;
    bool step = false;  // no interpolation between keys
    std::vector<float> positionTimes, rotationTimes, scaleTimes;
    std::vector<Vector3> positions, scales;
    std::vector<Quaternion> rotations;
    // Between each rotation key and the next: the arc a spherical blend sweeps, found once
    // so that sampling needs no inverse cosine. Loading fills it; empty, it is found as
    // sampled. Either way the result is Quaternion::slerpUnclamped's to the bit.
    struct Arc {
        float angle = 0, sine = 0;
        bool flip = false;    // the second key negated: the short way round
        bool nearly = false;  // so close that a plain blend is used
    };
    std::vector<Arc> rotationArcs;
    void findArcs();  // after the rotations change
};

struct SkeletalClip {
    std::string name;
    float length = 0;  // seconds
    std::vector<BoneTrack> tracks;
    // Writes the pose at `time` (clamped to the clip) into `pose`, one entry a bone;
    // bones without a track are left as they are.
    void sample(float time, std::span<BonePose> pose) const;
    // The same, with `keys` (three a track, zeros at first, kept by the caller from one
    // call to the next) remembering where each track's keys were found last: played
    // forward, the next time finds them without a search. The pose is the same.
    void sample(float time, std::span<BonePose> pose, std::span<std::uint32_t> keys) const;
};

// A glTF file's skeleton and clips. Loaded once per path and shared. glTF is right-
// handed: positions and rotations are read with z mirrored, as the model loader of
// platform/render.h reads them, so bones found by name get poses in the same space.
struct SkeletalModel {
    std::string path;
    Skeleton skeleton;
    std::vector<SkeletalClip> clips;
    const SkeletalClip* clip(std::string_view name) const;  // null when absent
};

// By content path or file path; null with `error` "file: fault" when it cannot load.
std::shared_ptr<const SkeletalModel> loadSkeletalModel(std::string_view path,
                                                       std::string* error = nullptr);

// A clip of a model, named in scene data as "models/soldier.gltf#walk".
class AnimationClip {
public:
    AnimationClip() = default;
    AnimationClip(std::shared_ptr<const SkeletalModel> model, const SkeletalClip* clip)
        : model_(std::move(model)), clip_(clip) {}
    bool valid() const { return clip_ != nullptr; }
    explicit operator bool() const { return valid(); }
    bool operator==(const AnimationClip& o) const { return clip_ == o.clip_; }
    const std::string& name() const;  // the clip's name within its model
    std::string reference() const;    // "path#name"
    float length() const { return clip_ ? clip_->length : 0.0f; }
    const SkeletalClip* clip() const { return clip_; }
    const std::shared_ptr<const SkeletalModel>& model() const { return model_; }

private:
    std::shared_ptr<const SkeletalModel> model_;
    const SkeletalClip* clip_ = nullptr;
};
AnimationClip loadAnimationClip(std::string_view reference, std::string* error = nullptr);

// Builds the skeleton's nodes as child objects of `root` (in their rest pose) and
// returns one transform per bone.
std::vector<Ref<Transform>> createBoneObjects(SceneObject& root, const Skeleton& skeleton);
// Finds the skeleton's bones by name in `root` and its descendants (missing: empty).
std::vector<Ref<Transform>> findBones(SceneObject& root, const Skeleton& skeleton);
// Writes a pose onto bones (one entry each; missing bones are skipped).
void applyPose(std::span<const Ref<Transform>> bones, std::span<const BonePose> pose);
// The same onto bones looked up this frame (null ones are skipped).
void applyPose(std::span<Transform* const> bones, std::span<const BonePose> pose);
// Skinning matrices: for each skin joint, mesh space <- joint <- bind pose. `meshWorldToLocal`
// inverts the skinned renderer's world transform. The vertex work is left to the GPU.
void computeSkinPalette(std::span<const Ref<Transform>> bones, const Skeleton& skeleton,
                        const Matrix4x4& meshWorldToLocal, std::span<Matrix4x4> out);

// ---- Controllers -------------------------------------------------------------------
// A controller file (content/animation/*.json):
//   {"format": 1,
//    "parameters": [{"name": "AnimState", "type": "int", "default": 0},
//                   {"name": "Attack", "type": "trigger"}],
//    "defaultState": "idle",
//    "states": [{"name": "idle", "clip": "models/soldier.gltf#idle", "loop": true},
//               {"name": "switch", "length": 0.9, "speed": 1}],
//    "transitions": [{"from": "idle", "to": "walk", "duration": 0.2,
//                     "conditions": [{"parameter": "AnimState", "op": "equals", "value": 1}]},
//                    {"from": "any", "to": "shoot", "conditions": [{"parameter": "Attack"}]},
//                    {"from": "shoot", "to": "idle", "exitTime": 1.0}]}
// Condition ops: "equals", "notEquals", "greater", "less" (numbers), "true", "false"
// (bools; "true" is the default and is what a trigger uses). "exitTime" (normalised)
// lets a transition fire only once the state got that far. Transitions from "any" are
// checked first, in file order, then those of the current state. "from" may also be a
// list of states. "duration" is the cross-fade in seconds.
enum class ParameterKind { Float, Int, Bool, Trigger };

class ControllerAsset {
public:
    ControllerAsset() = default;
    bool valid() const { return data_ != nullptr; }
    explicit operator bool() const { return valid(); }
    const std::string& path() const;
    struct Data;
    const Data* data() const { return data_.get(); }
    explicit ControllerAsset(std::shared_ptr<const Data> d) : data_(std::move(d)) {}
    bool operator==(const ControllerAsset& o) const { return data_ == o.data_; }

private:
    std::shared_ptr<const Data> data_;
};

// By content path or file path (cached); or from JSON text, `name` standing for the file.
ControllerAsset loadControllerAsset(std::string_view path, std::string* error = nullptr);
ControllerAsset controllerFromText(std::string_view json, std::string_view name,
                                   std::string* error = nullptr);

// The state of a controller as callbacks and readers see it. Normalised time is state
// time over state length; it keeps counting past 1 (1.5: half way through the second
// loop, or half a length past the end of a state that does not loop).
struct StateInfo {
    std::string_view name;
    float normalizedTime = 0;
    float length = 0;  // seconds
    bool loop = false;
    bool valid() const { return !name.empty(); }
    bool is(std::string_view n) const { return name == n; }
};

// Callbacks a component attaches to one state. On a transition with a cross-fade the
// next state is entered when the fade starts and the previous one left when it ends;
// without a fade the previous state is left first. Every frame, `update` gets the
// state's normalised time, the current state before the one faded in.
struct StateCallbacks {
    std::function<void(const StateInfo&)> enter;
    std::function<void(const StateInfo&)> update;
    std::function<void(const StateInfo&)> exit;
};

class AnimationController : public Component {
public:
    ControllerAsset controller;  // "controller": "animation/soldier.json"
    float speed = 1.0f;          // playback rate of every state
    std::string startState;      // state to start in; empty: the file's default state
    // Far from the main camera the bones are posed less often: every second frame beyond
    // this distance, every fourth beyond twice it; 0 poses every frame. States, their
    // times and callbacks go on every frame all the same.
    float reducedPoseDistance = 20;

    // Parameters. Unknown names and wrong kinds are ignored (getters give 0 / false).
    void setFloat(std::string_view name, float value);
    // Moves towards `value` as a critically damped spring with `dampTime` seconds.
    void setFloat(std::string_view name, float value, float dampTime, float deltaTime);
    float getFloat(std::string_view name) const;
    void setInt(std::string_view name, int value);
    int getInt(std::string_view name) const;
    void setBool(std::string_view name, bool value);
    bool getBool(std::string_view name) const;
    void setTrigger(std::string_view name);  // stays set until a transition uses it
    void resetTrigger(std::string_view name);
    bool getTrigger(std::string_view name) const;
    std::optional<ParameterKind> parameterKind(std::string_view name) const;

    // States.
    StateInfo currentState() const;
    StateInfo nextState() const;  // the state fading in; invalid when not in a fade
    bool inTransition() const;
    void play(std::string_view state, float normalizedTime = 0);  // at once
    void crossFade(std::string_view state, float seconds);

    // Callbacks by state; `owner` (optional) silences them once it is destroyed.
    int addStateCallbacks(std::string_view state, StateCallbacks callbacks,
                          const Component* owner = nullptr);  // -1: no such state
    void removeStateCallbacks(int id);

    // Advances by `deltaTime` seconds and poses the bones: the server calls it once a
    // frame (and poses them only as often as the distance allows).
    void advance(float deltaTime);
    // How many times the bones have been posed: a follower of the bones has nothing new
    // to copy while it stays the same.
    std::uint32_t poseCount() const;

    AnimationController();
    ~AnimationController() override;
    struct Runtime;

protected:
    void onActivate() override;
    void onDeactivate() override;
    void onDestroy() override;

private:
    friend class AnimationServer;
    std::unique_ptr<Runtime> rt_;
    Runtime& runtime() const;
    void step(float deltaTime, bool posing);
};

// ---- Simple clip player ----------------------------------------------------------------
// Plays one clip at a time by name, from its list, onto the bones below its object.
class ClipPlayer : public Component {
public:
    std::vector<AnimationClip> clips;  // ["models/fp_arms.gltf#fire", ...]
    AnimationClip clip;                // played on activation when playOnActivate
    bool playOnActivate = false;
    bool loop = false;
    float speed = 1.0f;

    bool play(std::string_view name);  // false when no clip has that name
    bool play(const AnimationClip& c);
    void stop();
    bool isPlaying() const;
    bool isPlaying(std::string_view name) const;
    float time() const { return time_; }  // seconds into the clip
    void advance(float deltaTime);

protected:
    void onActivate() override;
    void onDeactivate() override;
    void onDestroy() override;

private:
    AnimationClip playing_;
    float time_ = 0;
    bool active_ = false;
    std::vector<Ref<Transform>> bones_;
    std::vector<BonePose> pose_;
    const SkeletalModel* boundModel_ = nullptr;
};

// ---- Scene data ----------------------------------------------------------------------
// Curves: [[t, v], [t, v, inTangent, outTangent], ...] or {"keys": [...], "before":
// "clamp", "after": "loop"}. Clips: "path#name". Controllers: a content path.
template <class T, class>
struct FieldTraits;
template <>
struct FieldTraits<AnimationCurve, void> {
    static constexpr const char* name() { return "animation curve"; }
    static void read(AnimationCurve& out, const DataNode& n, BindContext& ctx);
    static Value toValue(const AnimationCurve& c);
    static bool fromValue(AnimationCurve& out, const Value& v);
    static void copy(AnimationCurve& dst, const AnimationCurve& src, CloneContext&) { dst = src; }
};
template <>
struct FieldTraits<AnimationClip, void> {
    static constexpr const char* name() { return "animation clip"; }
    static void read(AnimationClip& out, const DataNode& n, BindContext& ctx);
    static Value toValue(const AnimationClip& c);
    static bool fromValue(AnimationClip& out, const Value& v);
    static void copy(AnimationClip& dst, const AnimationClip& src, CloneContext&) { dst = src; }
};
template <>
struct FieldTraits<ControllerAsset, void> {
    static constexpr const char* name() { return "animation controller"; }
    static void read(ControllerAsset& out, const DataNode& n, BindContext& ctx);
    static Value toValue(const ControllerAsset& c);
    static bool fromValue(ControllerAsset& out, const Value& v);
    static void copy(ControllerAsset& dst, const ControllerAsset& src, CloneContext&) { dst = src; }
};

}  // namespace engine
