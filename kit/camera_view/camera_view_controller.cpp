/*
 * Turns view input into a look rotation and places the camera behind it. The look is the product
 * of originRotation, which follows the up and forward axes chosen by the mode, and viewAngles, the
 * turn relative to it. onFrame updates both and hands the look to the avatar; onLateFrame then
 * pulls the camera back along it as far as a cast allows and eases distance, field of view and
 * offsets. onFirstFrame seeds the remembered parent and position they compare against. The
 * configuration class steers all this by copying a named entry into the controller's Mode.
 */
#include "kit/camera_view/camera_view_controller.h"

#include <cmath>

#include "kit/camera_view/player_camera_controller.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::camera_view {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

namespace {

// Divides by the length above 1e-5, else gives the zero vector.
Vector3 normalizeOrZero(Vector3 v) {
    const float m = v.length();
    return m > 1e-5f ? v / m : Vector3{};
}

// For example 370 gives 10 and -370 gives -10.
float remainder360(float a) {
    return std::fmod(a, 360.0f);  // keeps the sign of the dividend
}

}  // namespace

// ---- Derived values -------------------------------------------------------------------

kit::input::AvatarOverallInput* CameraViewController::avatar() const {
    // The cached reference is empty until onFirstFrame has run, so the component is looked up
    // directly in that case.
    PlayerCameraController* p = playerCamera.get();
    if (!p) p = get<PlayerCameraController>();
    return p ? p->ControllableAvatar.get() : nullptr;
}

// A missing avatar or input reads as zero, which onFrame treats as an idle view, so autofollow can
// still start.
Vector2 CameraViewController::viewDeltaDirection() const {
    kit::input::AvatarOverallInput* a = avatar();
    if (!a) return {};
    const kit::input::VirtualInputComponent* r = a->inputs().find(ViewDeltaDirection);
    return r ? r->Direction : Vector2{};
}

// The collision component's object wins over the avatar's own, because onFirstFrame finds it among
// the avatar's parents and it may be the object higher up.
engine::Transform* CameraViewController::avatarRoot() const {
    if (CameraCollisionController* c = Collision.get()) return &c->transform();
    kit::input::AvatarOverallInput* a = avatar();
    return a ? &a->transform() : nullptr;
}

// False only when the chosen source is a force or gravity that is zero or absent. originUp then
// returns zero, which freezes the origin, and UpdateViewAngles drops its limits, as there is no
// axis to measure them from.
bool CameraViewController::hasAxisUp() const {
    switch (Mode.OriginUpSource) {
        case UpAxisSource::NegativePhysicsGravity:
            return engine::physics().gravity() != Vector3{};
        case UpAxisSource::NegativeConstantForce: {
            const engine::ConstantForce* f = constantForce.get();
            return f && f->force != Vector3{};
        }
        default:
            return true;
    }
}

// A root without a parent gives identity, so TrackParentDelta adds no turn.
Quaternion CameraViewController::parentRotation() const {
    engine::Transform* root = avatarRoot();
    engine::Transform* parent = root ? root->parent() : nullptr;
    return parent ? parent->rotation() : Quaternion::identity();
}

Vector3 CameraViewController::originUp() const {
    switch (Mode.OriginUpSource) {
        case UpAxisSource::GlobalUp:
            return Vector3::up();
        case UpAxisSource::NegativeConstantForce:
            // hasAxisUp also proves that constantForce is set, so it must be tested before the
            // force is read.
            return hasAxisUp() ? normalizeOrZero(-constantForce->force) : Vector3{};
        case UpAxisSource::AvatarUp: {
            engine::Transform* root = avatarRoot();
            return root ? root->up() : Vector3::up();
        }
        case UpAxisSource::NegativePhysicsGravity:
            return hasAxisUp() ? normalizeOrZero(-engine::physics().gravity()) : Vector3{};
        case UpAxisSource::OriginUp: {
            engine::Transform* o = Mode.Origin.get();
            return o ? o->up() : Vector3::up();
        }
    }
    return Vector3::up();
}

Vector3 CameraViewController::originForward() const {
    switch (Mode.OriginForwardSource) {
        case ForwardAxisSource::GlobalForward:
            return Vector3::forward();
        case ForwardAxisSource::TrackParentDelta:
            // Applies just the parent's turn since the last frame to the current forward: a parent
            // going from 10 to 15 degrees of yaw turns the origin by 5.
            return parentRotation() * oldParentRotation.inverse() * originRotation *
                   Vector3::forward();
        case ForwardAxisSource::AvatarForward: {
            engine::Transform* root = avatarRoot();
            return root ? root->forward() : Vector3::forward();
        }
        case ForwardAxisSource::AvatarParentForward: {
            engine::Transform* root = avatarRoot();
            engine::Transform* parent = root ? root->parent() : nullptr;
            return parent ? parent->forward() : Vector3::forward();
        }
        case ForwardAxisSource::OriginForward: {
            engine::Transform* o = Mode.Origin.get();
            return o ? o->forward() : Vector3::forward();
        }
    }
    return Vector3::forward();
}

// Falls back from the mode's Origin to the avatar root, and then to the camera rig itself.
Vector3 CameraViewController::originPosition() const {
    if (engine::Transform* o = Mode.Origin.get()) return o->position();
    engine::Transform* root = avatarRoot();
    return root ? root->position() : transform().position();
}

std::span<const engine::Ref<engine::Collider>> CameraViewController::ignored() const {
    if (CameraCollisionController* c = Collision.get()) return c->avatarColliders();
    return {};
}

// ---- Static steps ---------------------------------------------------------------------

void CameraViewController::UpdateOriginRotation(Quaternion& rotation, Vector3 forward, Vector3 up,
                                                float slerp) {
    const float upSq = up.lengthSquared();
    if (upSq < 1e-10f) return;  // no up axis: the origin holds still
    if ((forward - up).lengthSquared() < 1e-10f || (forward + up).lengthSquared() < 1e-10f) {
        // Any direction perpendicular to up serves, as long as it is the same each frame.
        const Vector3 n = up / std::sqrt(upSq);
        // The helper must not be nearly parallel to n, or the cross product would vanish. With n =
        // (0, 1, 0) it is forward, and the double cross product gives (0, 0, 1).
        const Vector3 helper = std::fabs(n.y) < 0.9f ? Vector3::up() : Vector3::forward();
        forward = Vector3::cross(Vector3::cross(n, helper), n);
    }
    // Takes out the part of forward that lies along up; dividing by the squared length makes this
    // right for an up of any length.
    if (upSq >= engine::kEpsilon) forward = forward - up * (Vector3::dot(forward, up) / upSq);
    const Quaternion target = Quaternion::facing(forward, up);
    rotation = Quaternion::slerp(rotation, target, engine::clamp01(slerp));
}

// input.x is yaw and input.y is pitch, both in degrees. Without limits the input turns the view
// about its own axes, so it can pass over the top. With a limit on either axis, pitch and yaw are
// read back from the view direction, changed, and rebuilt with zero roll.
void CameraViewController::UpdateViewAngles(Quaternion& viewAngles, Vector2 input, bool isLimited,
                                            Vector2 XLimit, Vector2 YLimit) {
    // A range of -180 to 180 or wider counts as no limit on that axis.
    const bool yawLimited = XLimit.x > -180 || XLimit.y < 180;
    const bool pitchLimited = YLimit.x > -180 || YLimit.y < 180;
    if (!isLimited || (!yawLimited && !pitchLimited)) {
        viewAngles = viewAngles * Quaternion::fromEuler(input.y, input.x, 0);
        return;
    }
    const Vector3 f = viewAngles * Vector3::forward();
    const float lengths = f.length() * Vector3::up().length();
    // The angle from up is 90 for a level view, so pitch is 0 there and positive looking down: an
    // angle of 135 gives 45.
    const float pitch = lengths < 1e-15f ? -90.0f : Vector3::angle(f, Vector3::up()) - 90.0f;
    const float yaw = std::atan2(f.x, f.z) * engine::kRadToDeg;
    float newPitch = input.y + pitch;
    // With a YLimit of -80 to 80, a pitch of 75 and an input of 10 stop at 80.
    newPitch = pitchLimited ? engine::clamp(newPitch, YLimit.x, YLimit.y) : remainder360(newPitch);
    float newYaw = input.x + yaw;
    newYaw = yawLimited ? engine::clamp(newYaw, XLimit.x, XLimit.y) : remainder360(newYaw);
    viewAngles = Quaternion::fromEuler(newPitch, newYaw, 0);
}

// Gives how far a ray, or a sphere when radius is above zero, gets before the first collider that
// is not ignored. The radius is taken off a hit but not off a free path: with radius 0.2 a hit at
// 3 gives 2.8, while no hit within 5 gives 5. The hit buffer is shared by all callers, so calls
// must not overlap on different threads.
float CameraViewController::GetRaycastDistance(
    Vector3 origin, Vector3 direction, float maxDistance, float radius,
    std::span<const engine::Ref<engine::Collider>> ignoreColliders) {
    if (maxDistance == 0) return 0;
    // Reused: the cast runs every frame and must not allocate once grown.
    static std::vector<engine::CastHit> hits;
    const engine::Ray ray(origin, direction);
    engine::PhysicsWorld& physics = engine::physics();
    const int count =
        radius > 0 ? physics.castSphereAll(ray, radius, hits, maxDistance,
                                           engine::kDefaultCastLayers, engine::TriggerHits::Ignore)
                   : physics.castRayAll(ray, hits, maxDistance, engine::kDefaultCastLayers,
                                        engine::TriggerHits::Ignore);
    // castAll orders the hits near to far.
    for (int i = 0; i < count; ++i) {
        const engine::CastHit& hit = hits[i];
        bool skip = false;
        for (const engine::Ref<engine::Collider>& c : ignoreColliders)
            if (c.get() == hit.collider) {
                skip = true;
                break;
            }
        // The hits run near to far, so the first one not ignored is the nearest obstruction and
        // the rest need no look.
        if (!skip) return hit.distance - radius;
    }
    return maxDistance;
}

// direction must have unit length, since it is scaled by the distance.
Vector3 CameraViewController::GetRaycastPoint(
    Vector3 origin, Vector3 direction, float maxDistance, float radius,
    std::span<const engine::Ref<engine::Collider>> ignoreColliders) {
    return origin +
           direction * GetRaycastDistance(origin, direction, maxDistance, radius, ignoreColliders);
}

// Closes a fraction of the gap on each call: from 60 towards 80 with a lerp of 0.25 gives 65, then
// 68.75. Cameras that no longer exist are passed over.
void CameraViewController::UpdateFOV(std::span<const engine::Ref<engine::Camera>> cameras,
                                     float fov, float lerp) {
    lerp = engine::clamp01(lerp);
    for (const engine::Ref<engine::Camera>& ref : cameras)
        if (engine::Camera* c = ref.get()) c->fieldOfView += (fov - c->fieldOfView) * lerp;
}

// ---- Lifecycle --------------------------------------------------------------------------

void CameraViewController::onFirstFrame() {
    cameras.clear();
    for (engine::Camera* c : getAllInChildren<engine::Camera>())
        if (c->isRunning()) cameras.emplace_back(c);
    playerCamera = get<PlayerCameraController>();
    // Added after its player camera took the avatar: take the avatar root now.
    if (kit::input::AvatarOverallInput* a = avatar(); a && !Collision) {
        // Null when no parent has one; avatarRoot then uses the avatar's own transform.
        CameraCollisionController* collision = a->getInParents<CameraCollisionController>();
        Collision = collision;
        constantForce = collision ? collision->get<engine::ConstantForce>() : nullptr;
        // Setting the mode to its present value looks redundant, but the setter is what copies the
        // configuration into the rig.
        if (CameraViewConfiguration* config = a->get<CameraViewConfiguration>())
            config->activeMode(config->activeMode());
    }
    // Starting from the root's present state keeps the first onFrame from seeing a change of
    // parent or a jump in position.
    if (engine::Transform* root = avatarRoot()) {
        originRotation = root->rotation();
        lastAvatarLocalPosition = root->localPosition();
        avatarVelocity = root->forward();
        lastParent = root->parent();
    }
    oldParentRotation = parentRotation();
}

void CameraViewController::onFrame() {
    kit::input::AvatarOverallInput* a = avatar();
    engine::Transform* root = avatarRoot();
    if (!a || !root) return;  // controls nothing: writes nothing

    // Under a new parent the old rotation belongs to another object. Taking the new one makes the
    // delta identity, so the origin does not swing by the difference between the two parents.
    if (root->parent() != lastParent.get()) oldParentRotation = parentRotation();
    const Vector3 up = originUp();
    UpdateOriginRotation(originRotation, originForward(), up, Mode.OriginSlerp);

    const Vector2 view = viewDeltaDirection();
    // The timer gates the view input: below zero autofollow owns viewAngles, and input must first
    // rearm the timer in the branch below before it turns the view on the next frame.
    if (viewResetTimer >= 0)
        UpdateViewAngles(viewAngles, view, hasAxisUp(), Mode.XLimit, Mode.YLimit);

    if (Mode.Autofollow == AutofollowMode::None || view.lengthSquared() >= sqrDeadzone) {
        viewResetTimer = Mode.AutofollowTimeout;
    } else if (viewResetTimer >= 0) {
        // Following starts once the timer has dropped below zero. With a timeout of 1 and frames
        // of 0.25 seconds, five idle frames bring it to -0.25 and the sixth follows.
        viewResetTimer -= engine::time().deltaTime();
    } else if (Mode.Autofollow == AutofollowMode::ZeroRotation) {
        // Identity means no turn relative to the origin, so the look settles on originRotation.
        viewAngles = Quaternion::slerp(viewAngles, Quaternion::identity(), Mode.AutofollowLerp);
    } else if (Mode.Autofollow == AutofollowMode::AvatarVelocity) {
        // Measured in the parent's space, so being carried by a moving parent does not count as
        // walking.
        const Vector3 d = root->localPosition() - lastAvatarLocalPosition;
        // While the avatar stands still the last direction is kept.
        if (d.lengthSquared() > sqrDeadzone) avatarVelocity = d;
        const Vector3 v = root->parent() ? root->toWorldDirection(avatarVelocity) : avatarVelocity;
        const Quaternion target =
            Quaternion::facing(Vector3::projectOnPlane(v, up), up) * originRotation.inverse();
        viewAngles = Quaternion::slerp(viewAngles, target, Mode.AutofollowLerp);
    }

    const Quaternion look = originRotation * viewAngles;
    // The focus ray starts at the origin, not at the camera, and ends at the first obstruction or
    // at FocusDistance.
    a->LookPosition = GetRaycastPoint(originPosition(), look * Vector3::forward(),
                                      Mode.FocusDistance, 0, ignored());
    a->LookRotation = look;

    // These must be stored last, as the steps above compare the new state with the previous
    // frame's.
    oldParentRotation = parentRotation();
    lastAvatarLocalPosition = root->localPosition();
    lastParent = root->parent();
}

void CameraViewController::onLateFrame() {
    kit::input::AvatarOverallInput* a = avatar();
    if (!a || !avatarRoot()) return;
    const Quaternion look = originRotation * viewAngles;
    const Vector3 back = look * Vector3::back();
    // Read again rather than kept from onFrame, so movement made in between is included.
    const Vector3 origin = originPosition();
    const float d = GetRaycastDistance(origin, back, Mode.Distance, camRadius, ignored());
    // Moving in is instant and moving out is eased: from 5 an obstruction at 2 gives 2 at once,
    // and when the way to 5 clears, a DistanceLerp of 0.1 gives 2.3 on the next frame.
    if (d < camDistance)
        camDistance = d;  // in front of the obstruction at once
    else
        camDistance += (d - camDistance) * engine::clamp01(Mode.DistanceLerp);
    a->CameraPosition = origin + back * camDistance;
    // The position offset is along the view's axes. Both offsets move the transform alone; the
    // avatar's CameraPosition and LookRotation stay without them.
    transform().setPositionAndRotation(a->CameraPosition + a->LookRotation * PositionOffset,
                                       a->LookRotation * RotationOffset);
    UpdateFOV(cameras, Mode.FOV + FOVOffset, Mode.FOVLerp);
    // The offsets fade after being applied, so a newly set one shows in full for one frame. With
    // an OffsetLerp of 0.1, 1 becomes 0.9 and then 0.81.
    PositionOffset += (Vector3{} - PositionOffset) * OffsetLerp;
    RotationOffset = Quaternion::slerp(RotationOffset, Quaternion::identity(), OffsetLerp);
    FOVOffset += (0 - FOVOffset) * OffsetLerp;
}

// ---- Configuration --------------------------------------------------------------------

CameraConfiguration* CameraViewConfiguration::operator[](const std::string& key) {
    // With duplicate keys the first entry wins. The pointer leads into Configurations, so it must
    // not be held across a change to that list.
    for (Entry& e : Configurations)
        if (e.key == key) return &e.value;
    return nullptr;
}

// An unknown name keeps the current mode if that still exists, else the first entry is taken.
// Without a rig nothing changes, not even ActiveMode. The rig gets a copy, so later edits to an
// entry reach it only when the mode is set again.
void CameraViewConfiguration::activeMode(const std::string& mode) {
    camController = getInChildren<CameraViewController>();
    CameraViewController* rig = camController.get();
    if (!rig) return;
    if ((*this)[mode])
        ActiveMode = mode;
    else if (!(*this)[ActiveMode])
        ActiveMode = Configurations.empty() ? std::string() : Configurations.front().key;
    if (CameraConfiguration* c = (*this)[ActiveMode])
        rig->Mode = *c;
    else
        engine::logError("CameraViewConfiguration on \"" + object().name() +
                         "\": no camera configuration; the camera keeps its mode");
}

// Steps to the next or previous entry that is in the cycle, wrapping at both ends. With three
// entries and the middle one outside the cycle, going forward from 0 gives 2 and then 0.
void CameraViewConfiguration::SelectInCycle(bool scrollForward) {
    const int n = static_cast<int>(Configurations.size());
    if (cycleActiveMode < 0 || cycleActiveMode >= n) return;
    // This test also guarantees that the loop ends, since at worst it comes back round to the
    // starting entry.
    if (!Configurations[cycleActiveMode].value.IsInSelectionCycle) return;
    do {
        cycleActiveMode = scrollForward ? (cycleActiveMode + 1) % n
                                        : (cycleActiveMode == 0 ? n - 1 : cycleActiveMode - 1);
    } while (!Configurations[cycleActiveMode].value.IsInSelectionCycle);
    activeMode(Configurations[cycleActiveMode].key);
}

// activeMode does not move cycleActiveMode, so after a mode was set by name this brings back the
// one last chosen in the cycle.
void CameraViewConfiguration::ReturnToCycle() {
    if (cycleActiveMode < 0 || cycleActiveMode >= static_cast<int>(Configurations.size())) return;
    if (Configurations[cycleActiveMode].value.IsInSelectionCycle)
        activeMode(Configurations[cycleActiveMode].key);
}

ENGINE_ENUM(UpAxisSource, GlobalUp, NegativeConstantForce, AvatarUp, NegativePhysicsGravity,
            OriginUp)
ENGINE_ENUM(ForwardAxisSource, GlobalForward, TrackParentDelta, AvatarForward, AvatarParentForward,
            OriginForward)
ENGINE_ENUM(AutofollowMode, None, AvatarVelocity, ZeroRotation)
ENGINE_RECORD(CameraConfiguration,
              (IsInSelectionCycle, Origin, OriginUpSource, OriginForwardSource, OriginSlerp,
               Distance, FocusDistance, DistanceLerp, Autofollow, AutofollowLerp, AutofollowTimeout,
               XLimit, YLimit, FOV, FOVLerp))
ENGINE_RECORD(CameraViewConfigurationEntry, (key, value))
ENGINE_COMPONENT(CameraViewController, (engine::Component),
                 (ViewDeltaDirection, Mode, Collision, constantForce, PositionOffset,
                  RotationOffset, FOVOffset))
ENGINE_COMPONENT(CameraViewConfiguration, (kit::input::ComponentBaseConfiguration),
                 (Configurations, SetActiveMode, SelectInCycle, ReturnToCycle))

}  // namespace kit::camera_view
