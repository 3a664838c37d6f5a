// Animators that drive visuals from simple data: ObjectMovementAnimator feeds a
// transform's velocity relative to its parent into three float parameters,
// ObjectStateAnimator pushes the active named state's parameter values every frame, and
// MaterialOffsetAnimator steps a texture strip (a flip-book) at a real-time rate.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/render.h"

namespace kit::objects {

class ObjectMovementAnimator : public engine::Component {
public:
    engine::Ref<engine::Transform> RootTransform;  // measured; its own transform when empty
    // Parameter names.
    std::string VelocityXName = "DX";
    std::string VelocityYName = "DY";
    std::string VelocityZName = "DZ";
    std::string DampTimeName = "MovementDamp";  // float parameter holding the damping time

    engine::Vector3 Velocity() const { return velocity; }  // world axes, units per second

protected:
    void onFirstFrame() override;
    void onPhysicsStep() override;
    void onFrame() override;

private:
    engine::Transform& root();

    engine::Ref<engine::AnimationController> animator;
    engine::Vector3 lastPosition;
    engine::Ref<engine::Transform> lastParent;
    engine::Vector3 velocity;
};

class ObjectStateAnimator : public engine::Component {
public:
    struct FloatParameter {
        std::string name;
        float Value = 0;
        float Lerp = 0;  // fraction of the remaining distance moved per evaluation, 0..1
        void Evaluate(engine::AnimationController& animator) const;
    };
    struct BoolParameter {
        std::string name;
        bool Value = false;
        void Evaluate(engine::AnimationController& animator) const;
    };
    struct IntParameter {
        std::string name;
        int Value = 0;
        void Evaluate(engine::AnimationController& animator) const;
    };
    struct State {
        std::string name;
        std::vector<FloatParameter> Floats;   // Float parameters
        std::vector<BoolParameter> Booleans;  // Boolean parameters
        std::vector<IntParameter> Integers;   // Integer parameters
        void Evaluate(engine::AnimationController& animator) const;
    };

    std::vector<State> States;
    State Default;  // applied when no named state applies
    bool UseDefaultState = true;

    const std::string& ActiveState() const { return activeState; }
    void SetActiveState(std::string name);  // empty or unknown: no named state

protected:
    void onCreate() override;
    void onFrame() override;

private:
    std::string activeState;
    std::map<std::string, int, std::less<>> stateMap;  // name -> index in States
    engine::Ref<engine::AnimationController> animator;
};

class MaterialOffsetAnimator : public engine::Component {
public:
    enum class OffsetAxis { X = 0, Y = 1 };

    int Frames = 5;          // frames in the strip, at least 1
    float Framerate = 0.1f;  // seconds of real time per frame
    OffsetAxis Axis = OffsetAxis::Y;

    int CurrentFrame() const { return currentFrame; }

protected:
    void onActivate() override;
    void onDeactivate() override;

private:
    engine::Sequence Strip();

    engine::Ref<engine::Renderer> renderer;
    int currentFrame = 0;  // survives deactivation
};

}  // namespace kit::objects
