// The player camera's binding to the avatar it controls, the avatar root's own
// colliders that camera rays pass through, and free movement of a flying camera avatar.
#pragma once

#include <string>
#include <vector>

#include "kit/input/avatar_overall_input.h"
#include "platform/handle.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace kit::camera_view {

class CameraViewController;

// Controls the outermost avatar among its object and its ancestors, and looks again
// whenever its place in the hierarchy changes: the control layout is swapped, the camera
// follows the new avatar root, the camera mode carries over and the avatars' player
// events fire. With no avatar above it, it lets go of the one it had and controls none.
class PlayerCameraController : public engine::Component {
public:
    engine::Ref<kit::input::AvatarOverallInput> ControllableAvatar;  // shown only
    engine::Ref<engine::Transform> AvatarLayoutParent;  // where the layout goes; the rig if empty
    int PlayerIndex = 0;

    void UpdateControllableAvatar();
    engine::SceneObject* avatarLayout() const { return lastAvatarLayout.get(); }

protected:
    void onCreate() override;
    void onParentChanged() override;
    void onDestroy() override;

private:
    void release();  // lets go of the current avatar and its layout

    engine::Ref<engine::SceneObject> lastAvatarLayout;
    engine::Ref<CameraViewController> camController;
};

// Marks an avatar root for the camera and caches the colliders on it and below it.
class CameraCollisionController : public engine::Component {
public:
    const std::vector<engine::Ref<engine::Collider>>& avatarColliders() const {
        return avatarColliders_;
    }
    void UpdateAvatarColliders();

protected:
    void onFirstFrame() override;
    void onChildrenChanged() override;

private:
    std::vector<engine::Ref<engine::Collider>> avatarColliders_;
};

enum class MotionType { Local = 0, Global = 1 };

// Moves its object freely from three named inputs, by a fixed distance per frame.
class CameraMovementController : public engine::Component {
public:
    std::string HorizontalDirection = "CameraHorizontal";
    std::string RiseButton = "CameraRise";
    std::string DescendButton = "CameraDescend";
    MotionType Motion = MotionType::Local;
    float Speed = 0.1f;

    void ToggleMotionType();

protected:
    void onFirstFrame() override;
    void onLateFrame() override;

private:
    engine::Ref<kit::input::AvatarOverallInput> input;
};

}  // namespace kit::camera_view
