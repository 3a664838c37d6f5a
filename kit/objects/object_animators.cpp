/*
 * Three independent components, the first two writing to the animation controller on their own
 * object and the third to its renderer's material. Movement is measured on physics steps and
 * handed to the controller on frames, with the stored velocity linking the two. States are indexed
 * by name once at creation, then looked up and written every frame. The texture strip runs as a
 * sequence that lives from activation to deactivation.
 */
#include "kit/objects/object_animators.h"

#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::objects {

// ---- Movement --------------------------------------------------------------------------

engine::Transform& ObjectMovementAnimator::root() {
    engine::Transform* r = RootTransform.get();
    return r ? *r : transform();
}

void ObjectMovementAnimator::onFirstFrame() {
    animator = get<engine::AnimationController>();
    lastPosition = root().localPosition();
}

void ObjectMovementAnimator::onPhysicsStep() {
    engine::Transform& r = root();
    const engine::Vector3 p = r.position();
    // Through the parent's placement now: being carried by the parent is not movement.
    engine::Transform* parent = lastParent.get();
    // A parent going from x = 10 to 12 with the child resting at local 1 gives p = 13 and q = 13,
    // so no velocity. Had the child also moved to local 1.5, the difference would be 0.5, or 25
    // units per second at a 0.02 s step.
    const engine::Vector3 q = parent ? parent->toWorldPoint(lastPosition) : lastPosition;
    velocity = (p - q) / engine::time().physicsStep();
    // Parent and local position are stored as a pair, because the position means something only
    // under the parent it was read from.
    lastParent = r.parent();
    lastPosition = r.localPosition();
}

void ObjectMovementAnimator::onFrame() {
    engine::AnimationController* a = animator.get();
    if (!a) return;
    // Turned into the root's own axes, so the same stride gives the same values whichever way the
    // root faces.
    const engine::Vector3 v = root().toLocalDirection(velocity);
    // The damping time is read anew each frame, so it can change while running.
    const float damp = a->getFloat(DampTimeName);
    const float dt = engine::time().deltaTime();
    a->setFloat(VelocityXName, v.x, damp, dt);
    a->setFloat(VelocityYName, v.y, damp, dt);
    a->setFloat(VelocityZName, v.z, damp, dt);
}

// ---- States ----------------------------------------------------------------------------

void ObjectStateAnimator::FloatParameter::Evaluate(engine::AnimationController& a) const {
    // Each evaluation closes a share of the remaining gap: from 0 towards 10 with Lerp 0.5 gives
    // 5, then 7.5. A Lerp of 0 never moves the parameter.
    const float c = a.getFloat(name);
    a.setFloat(name, c + (Value - c) * engine::clamp01(Lerp));
}

void ObjectStateAnimator::BoolParameter::Evaluate(engine::AnimationController& a) const {
    a.setBool(name, Value);
}

void ObjectStateAnimator::IntParameter::Evaluate(engine::AnimationController& a) const {
    a.setInt(name, Value);
}

void ObjectStateAnimator::State::Evaluate(engine::AnimationController& a) const {
    for (const auto& p : Floats) p.Evaluate(a);
    for (const auto& p : Booleans) p.Evaluate(a);
    for (const auto& p : Integers) p.Evaluate(a);
}

// The name is not checked here; it is looked up on each frame, which is when a change takes
// effect.
void ObjectStateAnimator::SetActiveState(std::string name) {
    activeState = std::move(name);
}

void ObjectStateAnimator::onCreate() {
    animator = get<engine::AnimationController>();
    for (int i = 0; i < static_cast<int>(States.size()); ++i) {
        if (stateMap.contains(States[i].name)) {
            // Registration stops here: the states before stay, the later ones are ignored.
            engine::logError("ObjectStateAnimator on \"" + object().name() + "\": state \"" +
                             States[i].name + "\" is listed twice");
            return;
        }
        // The map holds indices and is built only here, so States must not be reordered or
        // shortened afterwards.
        stateMap.emplace(States[i].name, i);
    }
}

void ObjectStateAnimator::onFrame() {
    engine::AnimationController* a = animator.get();
    if (!a) return;
    if (!activeState.empty()) {
        if (auto it = stateMap.find(activeState); it != stateMap.end())
            return States[it->second].Evaluate(*a);
    }
    // Reached with an empty or unknown name. With the default switched off nothing is written, and
    // the parameters are left as they are.
    if (UseDefaultState) Default.Evaluate(*a);
}

// ---- Texture strip ---------------------------------------------------------------------

void MaterialOffsetAnimator::onActivate() {
    renderer = get<engine::Renderer>();
    startSequence(Strip(), "Strip");
}

void MaterialOffsetAnimator::onDeactivate() {
    // A loop left waiting here could go on beside the one the next activation starts.
    stopAllSequences();
}

engine::Sequence MaterialOffsetAnimator::Strip() {
    while (enabled()) {
        engine::Renderer* r = renderer.get();
        // Without a material only the drawing is skipped; the frames go on counting.
        if (engine::Material* m = r ? r->material() : nullptr) {
            // Frame 3 of 5 gives an offset of 0.6 of the texture.
            const float f = static_cast<float>(currentFrame) / static_cast<float>(Frames);
            const engine::Vector2 axis =
                Axis == OffsetAxis::X ? engine::Vector2{1, 0} : engine::Vector2{0, 1};
            m->setTextureOffset("_MainTex", axis * f);
        }
        co_await engine::waitRealSeconds(Framerate);  // the time scale does not apply
        currentFrame = Frames > 0 ? (currentFrame + 1) % Frames : 0;
    }
}

ENGINE_COMPONENT(ObjectMovementAnimator, (engine::Component),
                 (RootTransform, VelocityXName, VelocityYName, VelocityZName, DampTimeName))
ENGINE_RECORD(ObjectStateAnimator::FloatParameter, (name, Value, Lerp))
ENGINE_RECORD(ObjectStateAnimator::BoolParameter, (name, Value))
ENGINE_RECORD(ObjectStateAnimator::IntParameter, (name, Value))
ENGINE_RECORD(ObjectStateAnimator::State, (name, Floats, Booleans, Integers))
ENGINE_COMPONENT(ObjectStateAnimator, (engine::Component),
                 (States, Default, UseDefaultState, SetActiveState))
ENGINE_PROPERTY(ObjectStateAnimator, ActiveState, ActiveState, SetActiveState)
ENGINE_ENUM(MaterialOffsetAnimator::OffsetAxis, X, Y)
ENGINE_COMPONENT(MaterialOffsetAnimator, (engine::Component), (Frames, Framerate, Axis))

}  // namespace kit::objects
