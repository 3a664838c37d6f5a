/*
 * Turns a mouse press or a new touch into one ray cast from the main camera and puts blood where
 * the ray lands. `onFrame` picks the screen point and hands it to `SpawnAt`, which takes the next
 * effect of the list through the stored `effectIdx` and then searches the whole hierarchy of the
 * hit object for a transform to carry the attached piece. `CalculateAngle` stands apart and uses
 * no state.
 */
#include "effects/demo_test.h"

#include <cmath>

#include "platform/blood.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/reflection.h"

namespace effects {

namespace {

// Looks through `t` and every active object below it for the transform nearest `point`,
// closer than `within`.
void nearestTransform(engine::Transform& t, engine::Vector3 point, float& best,
                      engine::Transform*& found) {
    // `best` and `found` carry the result through the recursion. The caller sets `best` to the
    // search limit, and on a tie the transform met first stays.
    const float d = engine::Vector3::distance(t.position(), point);
    if (d < best) best = d, found = &t;
    for (engine::Transform* c : t.children())
        if (c->object().isRunning()) nearestTransform(*c, point, best, found);
}

}  // namespace

void DemoTest::onFrame() {
    if (engine::input::mousePressed(0)) {
        // A locked cursor sits in the middle of the screen, where the view is aimed,
        // whatever position the device last reported.
        const bool locked = engine::input::cursorLock() == engine::CursorLock::Locked;
        SpawnAt(locked ? engine::input::screenSize() * 0.5f : engine::input::mousePosition());
        return;
    }
    // With touches simulating the mouse the press above has taken the tap already.
    for (const engine::Touch& touch : engine::input::touches())
        if (touch.phase == engine::TouchPhase::Began) {
            SpawnAt(touch.position);
            return;
        }
}

bool DemoTest::SpawnAt(engine::Vector2 screenPoint) {
    engine::Camera* camera = engine::mainCamera();
    if (!camera) return false;
    engine::CastHit hit;
    if (!engine::physics().castRay(camera->rayFromScreen(screenPoint), hit, engine::kInfinity,
                                   engine::kDefaultCastLayers))
        return false;
    // The half and quarter turn are added to the heading of the normal: one along +z gives 0 + 270
    // = 270, one along +x gives 90 + 270 = 360. A floor's vertical normal has no heading and gives
    // 270.
    const float yaw = std::atan2(hit.normal.x, hit.normal.z) * engine::kRadToDeg + 180 + 90;
    engine::World& world = object().world();

    if (!BloodFX.empty()) {
        // The index may equal the size after the last effect, or exceed it once the list is
        // shortened, so it is wrapped before use.
        if (effectIdx >= static_cast<int>(BloodFX.size()) || effectIdx < 0) effectIdx = 0;
        const engine::Template& fx = BloodFX[effectIdx++];
        // An empty entry spawns nothing but still uses up its turn.
        if (fx) {
            engine::SceneObject& effect =
                world.instantiate(fx, hit.point, engine::Quaternion::fromEuler(0, yaw, 0));
            if (auto* settings = effect.getInChildren<engine::BloodSettings>()) {
                settings->infiniteDecalLifetime = InfiniteDecal;
                if (const engine::Light* light = DirLight.get())
                    settings->lightIntensityMultiplier = light->intensity;
            }
            if (!InfiniteDecal) world.destroy(effect, 20);
        }
    }

    // With no transform closer than 100 units the target stays null and no piece is attached, yet
    // the call still returns true.
    float best = 100;
    engine::Transform* target = nullptr;
    nearestTransform(hit.transform()->root(), hit.point, best, target);
    if (target && BloodAttach) {
        engine::SceneObject& piece = world.instantiate(BloodAttach);
        engine::Transform& t = piece.transform();
        t.setPosition(hit.point);
        t.setLocalRotation(engine::Quaternion::identity());
        const float s = engine::random().range(0.75f, 1.2f);
        t.setLocalScale({s, s, s});
        // A zero `direction` cannot serve as an up vector, so world up takes its place.
        const engine::Vector3 up =
            direction.lengthSquared() > 0 ? direction : engine::Vector3::up();
        t.lookAt(hit.point + hit.normal, up);
        t.rotate({90, 0, 0});
        t.setParent(target, true);
    }
    return true;
}

float DemoTest::CalculateAngle(engine::Vector3 from, engine::Vector3 to) {
    const engine::Quaternion q =
        engine::Quaternion::rotationBetween(engine::Vector3::up(), to - from);
    return engine::repeat(q.euler().z, 360);
}

ENGINE_COMPONENT(DemoTest, (engine::Component),
                 (InfiniteDecal, DirLight, BloodAttach, BloodFX, direction, SpawnAt))

}  // namespace effects
