/*
 * Binds a camera rig to an avatar above it, collects an avatar's colliders for the camera and
 * flies an object from named inputs. The binding is recomputed on creation and on each parent
 * change; when the avatar differs, the layout, camera mode, rig references and player flags move
 * over together. With no avatar left, or when the rig is destroyed, release undoes the binding.
 * The movement controller does not use that binding: it looks up its own avatar once, on its first
 * frame.
 */
#include "kit/camera_view/player_camera_controller.h"

#include "kit/camera_view/camera_view_controller.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::camera_view {

using kit::input::AvatarOverallInput;

// ---- PlayerCameraController -------------------------------------------------------------

void PlayerCameraController::onCreate() {
    // Fetched first, because the update below writes the collision and force references into the
    // rig.
    camController = get<CameraViewController>();
    UpdateControllableAvatar();
}

void PlayerCameraController::onParentChanged() {
    UpdateControllableAvatar();
}

void PlayerCameraController::onDestroy() {
    // A rig destroyed with its carrier (an occupant destroyed in a seat, say) must not
    // leave the avatar it controlled believing it still has a player.
    release();
}

void PlayerCameraController::release() {
    if (engine::SceneObject* layout = lastAvatarLayout.get()) {
        // Switched off before the destroy call, so it is inactive even if the removal takes effect
        // later.
        layout->setActive(false);
        object().world().destroy(*layout);
    }
    lastAvatarLayout = nullptr;
    if (CameraViewController* rig = camController.get()) {
        rig->Collision = nullptr;
        rig->constantForce = nullptr;
    }
    if (AvatarOverallInput* current = ControllableAvatar.get()) current->HasPlayer(false);
    ControllableAvatar = nullptr;
}

void PlayerCameraController::UpdateControllableAvatar() {
    std::vector<AvatarOverallInput*> avatars = getAllInParents<AvatarOverallInput>();
    AvatarOverallInput* a = avatars.empty() ? nullptr : avatars.back();
    AvatarOverallInput* current = ControllableAvatar.get();
    // Moving the rig about under the same avatar ends here, so the layout is not rebuilt and no
    // player event fires.
    if (a == current) return;
    if (!a) {
        engine::logInfo("PlayerCameraController on \"" + object().name() +
                        "\": no avatar above the rig; it controls nothing");
        release();
        return;
    }

    if (engine::SceneObject* layout = lastAvatarLayout.get()) {
        layout->setActive(false);
        object().world().destroy(*layout);
    }
    lastAvatarLayout = nullptr;
    if (a->AvatarLayoutTemplate) {
        engine::Transform* parent = AvatarLayoutParent.get();
        lastAvatarLayout =
            &object().world().instantiate(a->AvatarLayoutTemplate, parent ? parent : &transform());
    }

    // The old avatar's mode name is offered to the new table; without an old table the name is
    // empty and the new table falls back to its own choice.
    if (CameraViewConfiguration* config = a->get<CameraViewConfiguration>()) {
        CameraViewConfiguration* old = current ? current->get<CameraViewConfiguration>() : nullptr;
        config->activeMode(old ? old->activeMode() : std::string());
    }

    if (CameraViewController* rig = camController.get()) {
        CameraCollisionController* collision = a->getInParents<CameraCollisionController>();
        rig->Collision = collision;
        rig->constantForce = collision ? collision->get<engine::ConstantForce>() : nullptr;
    }

    // The old avatar hears of its exit before the new one hears of its entry, and
    // ControllableAvatar still holds its previous value while both events run.
    if (current) current->HasPlayer(false);
    a->HasPlayer(true);
    ControllableAvatar = a;
}

// ---- CameraCollisionController ----------------------------------------------------------

void CameraCollisionController::onFirstFrame() {
    UpdateAvatarColliders();
}

void CameraCollisionController::onChildrenChanged() {
    UpdateAvatarColliders();
}

void CameraCollisionController::UpdateAvatarColliders() {
    // Refilled in place: a reference to the vector sees the new list, but iterators and spans
    // taken earlier are no longer valid.
    avatarColliders_.clear();
    for (engine::Collider* c : getAllInChildren<engine::Collider>(true))
        avatarColliders_.emplace_back(c);
}

// ---- CameraMovementController -----------------------------------------------------------

void CameraMovementController::ToggleMotionType() {
    Motion = Motion == MotionType::Local ? MotionType::Global : MotionType::Local;
}

void CameraMovementController::onFirstFrame() {
    input = getInParents<AvatarOverallInput>();
}

void CameraMovementController::onLateFrame() {
    AvatarOverallInput* a = input.get();
    if (!a) return;
    const kit::input::InputMap& inputs = a->inputs();
    const kit::input::VirtualInputComponent* h = inputs.find(HorizontalDirection);
    const kit::input::VirtualInputComponent* rise = inputs.find(RiseButton);
    const kit::input::VirtualInputComponent* descend = inputs.find(DescendButton);
    const engine::Vector2 horizontal = h ? h->Direction : engine::Vector2{};

    engine::Transform& t = transform();
    // Global keeps just the heading: forward is flattened onto the horizontal plane, so looking
    // down does not turn forward movement into a descent.
    const engine::Quaternion frame =
        Motion == MotionType::Global
            ? engine::Quaternion::facing(
                  engine::Vector3::projectOnPlane(t.forward(), engine::Vector3::up()),
                  engine::Vector3::up())
            : t.rotation();
    // Rise wins when both buttons are held.
    const float vertical =
        rise && rise->isPressed() ? 1.0f : (descend && descend->isPressed() ? -1.0f : 0.0f);
    engine::Vector3 v{horizontal.x, vertical, horizontal.y};
    // Full right plus rise gives (1, 1, 0), length 1.41, cut to about (0.71, 0.71, 0), so
    // diagonals are no faster; shorter input keeps its partial strength.
    if (v.lengthSquared() > 1) v = v / v.length();
    t.setPosition(t.position() + frame * v * Speed);
}

ENGINE_COMPONENT(PlayerCameraController, (engine::Component),
                 (ControllableAvatar, AvatarLayoutParent, PlayerIndex, UpdateControllableAvatar))
ENGINE_COMPONENT(CameraCollisionController, (engine::Component), (UpdateAvatarColliders))
ENGINE_ENUM(MotionType, Local, Global)
ENGINE_COMPONENT(CameraMovementController, (engine::Component),
                 (HorizontalDirection, RiseButton, DescendButton, Motion, Speed, ToggleMotionType))

}  // namespace kit::camera_view
