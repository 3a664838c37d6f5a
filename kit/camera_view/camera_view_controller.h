// The camera rig of a player: turns the avatar's view input into a view rotation about
// a pivot, keeps the camera behind the pivot without passing through walls, aims a look
// point into the world, eases the field of view, and writes LookRotation, LookPosition
// and CameraPosition onto the avatar it controls.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "kit/input/avatar_overall_input.h"
#include "kit/input/component_base_configuration.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace kit::camera_view {

class CameraCollisionController;
class PlayerCameraController;

enum class UpAxisSource {
    GlobalUp = 0,
    NegativeConstantForce = 1,
    AvatarUp = 2,
    NegativePhysicsGravity = 3,
    OriginUp = 4,
};

enum class ForwardAxisSource {
    GlobalForward = 0,
    TrackParentDelta = 1,
    AvatarForward = 2,
    AvatarParentForward = 3,
    OriginForward = 4,
};

enum class AutofollowMode { None = 0, AvatarVelocity = 1, ZeroRotation = 2 };

// One camera mode.
struct CameraConfiguration {
    bool IsInSelectionCycle = false;        // SelectInCycle may reach it
    engine::Ref<engine::Transform> Origin;  // pivot of the view, start of every camera ray
    UpAxisSource OriginUpSource = UpAxisSource::GlobalUp;
    ForwardAxisSource OriginForwardSource = ForwardAxisSource::GlobalForward;
    float OriginSlerp = 1;  // per frame, towards the target origin rotation
    float Distance = 0;     // behind the origin; 0 puts the camera on it
    float FocusDistance = 50;
    float DistanceLerp = 0;  // per frame, easing back out after an obstruction
    AutofollowMode Autofollow = AutofollowMode::None;
    float AutofollowLerp = 0;
    float AutofollowTimeout = 3;        // idle seconds before the autofollow
    engine::Vector2 XLimit{-180, 180};  // yaw (min, max), degrees
    engine::Vector2 YLimit{-70, 70};    // pitch (min, max), degrees
    float FOV = 0;                      // target vertical field of view, degrees
    float FOVLerp = 0;                  // per frame
};

class CameraViewController : public engine::Component {
public:
    std::string ViewDeltaDirection = "ViewDelta";
    CameraConfiguration Mode;                          // set by CameraViewConfiguration
    engine::Ref<CameraCollisionController> Collision;  // set by the player camera
    engine::Ref<engine::ConstantForce> constantForce;  // the avatar root's, if any
    static constexpr float camRadius = 0.1f;
    static constexpr float sqrDeadzone = 0.01f;
    // Transient kicks for other components; they decay by OffsetLerp every late frame.
    engine::Vector3 PositionOffset;  // view space
    engine::Quaternion RotationOffset;
    float FOVOffset = 0;
    static constexpr float OffsetLerp = 0.3f;

    // Derived values.
    engine::Vector2 viewDeltaDirection() const;
    engine::Transform* avatarRoot() const;
    bool hasAxisUp() const;
    engine::Quaternion parentRotation() const;
    engine::Vector3 originUp() const;
    engine::Vector3 originForward() const;

    static void UpdateOriginRotation(engine::Quaternion& rotation, engine::Vector3 forward,
                                     engine::Vector3 up, float slerp);
    static void UpdateViewAngles(engine::Quaternion& viewAngles, engine::Vector2 input,
                                 bool isLimited, engine::Vector2 XLimit, engine::Vector2 YLimit);
    static float GetRaycastDistance(engine::Vector3 origin, engine::Vector3 direction,
                                    float maxDistance, float radius,
                                    std::span<const engine::Ref<engine::Collider>> ignoreColliders);
    static engine::Vector3 GetRaycastPoint(
        engine::Vector3 origin, engine::Vector3 direction, float maxDistance, float radius,
        std::span<const engine::Ref<engine::Collider>> ignoreColliders);
    static void UpdateFOV(std::span<const engine::Ref<engine::Camera>> cameras, float fov,
                          float lerp);

    // For tests and tools: the state behind the view.
    float currentDistance() const { return camDistance; }
    engine::Quaternion currentOriginRotation() const { return originRotation; }
    engine::Quaternion currentViewAngles() const { return viewAngles; }
    float autofollowTimer() const { return viewResetTimer; }

protected:
    void onFirstFrame() override;
    void onFrame() override;
    void onLateFrame() override;

private:
    kit::input::AvatarOverallInput* avatar() const;
    engine::Vector3 originPosition() const;
    std::span<const engine::Ref<engine::Collider>> ignored() const;

    float viewResetTimer = 0;
    float camDistance = 0;
    engine::Quaternion originRotation;
    engine::Ref<engine::Transform> lastParent;
    engine::Quaternion viewAngles;
    engine::Quaternion oldParentRotation;
    engine::Vector3 lastAvatarLocalPosition;
    engine::Vector3 avatarVelocity;
    engine::Ref<PlayerCameraController> playerCamera;
    std::vector<engine::Ref<engine::Camera>> cameras;
};

// The avatar's camera modes; selects the active one and hands it to the rig below.
struct CameraViewConfigurationEntry : kit::input::ConfigurationBase<CameraConfiguration> {};

class CameraViewConfiguration : public kit::input::ComponentBaseConfiguration {
public:
    using CameraConfiguration = kit::camera_view::CameraConfiguration;
    using Entry = CameraViewConfigurationEntry;

    std::vector<Entry> Configurations;

    // Keeps the mode in ActiveMode. A name no entry has keeps the current mode, or else
    // takes the first entry's; without a rig below, nothing changes.
    std::string activeMode() const override { return ActiveMode; }
    void activeMode(const std::string& mode) override;
    void SetActiveMode(const std::string& mode) { activeMode(mode); }  // by name

    CameraConfiguration* operator[](const std::string& key);  // first entry of that key, or null
    void SelectInCycle(bool scrollForward);
    void ReturnToCycle();

    int cycleIndex() const { return cycleActiveMode; }

private:
    engine::Ref<CameraViewController> camController;
    int cycleActiveMode = 0;
};

}  // namespace kit::camera_view
