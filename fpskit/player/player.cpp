/*
 * Runs the player's health, death, view placement and map restart, along with the third-person
 * body model and a component that shifts the world back towards the origin. Damage enters through
 * applyDamage, which updates bars and flashes and hands over to die at zero; die tells the mission
 * hooks and may schedule RestartMap, whose sequence fades out and reloads the scene. onFrame
 * handles use, regeneration and fading effects, and onLateFrame places the camera from the state
 * of the walker, look and view animation.
 */
#include <cmath>
#include <string>

#include "platform/animation.h"
#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "platform/ui.h"

namespace fpskit {

namespace {
void setFill(engine::Image* image, float fill) {
    if (image) image->fillAmount = engine::clamp01(fill);
}
void setAlpha(engine::Image* image, float a) {
    if (image) image->color.a = engine::clamp01(a);
}
// Clears the given layer, here the player's own, so that casts starting at the eye pass through
// the player, and the ignore-raycast layer too. The layer is a shift count and must be 0 to 31.
engine::LayerMask withoutLayer(engine::LayerMask m, int layer) {
    m.bits &= ~(1u << layer);
    m.bits &= ~(1u << engine::kIgnoreRaycastLayer);
    return m;
}
}  // namespace

void KitPlayer::onCreate() {
    if (!std::isfinite(maximumHitPoints) || maximumHitPoints <= 0) {
        engine::logError("KitPlayer on \"" + object().name() +
                         "\": maximumHitPoints must be above 0; using 100");
        maximumHitPoints = 100;
    }
    // Checked after the maximum has been repaired, since that is both the upper bound and the
    // replacement value. NaN needs the isfinite test, as it fails every comparison.
    if (!std::isfinite(hitPoints) || hitPoints <= 0 || hitPoints > maximumHitPoints) {
        engine::logError("KitPlayer on \"" + object().name() +
                         "\": hitPoints out of range; using " +
                         std::to_string(static_cast<int>(maximumHitPoints)));
        hitPoints = maximumHitPoints;
    }
    if (!cameraObj)
        if (auto* cam = getInChildren<engine::Camera>()) cameraObj = &cam->object();
    if (!cameraObj) cameraObj = object().world().mainCameraObject();
    if (!cameraObj) {
        engine::logError("KitPlayer on \"" + object().name() +
                         "\": no camera below the player and no main camera; aiming, shooting and "
                         "use go along the player's own forward");
        placeCamera = false;
    }
    if (!weaponObj)
        if (engine::Transform* t = transform().findDeep("Weapons")) weaponObj = &t->object();
    setAlpha(damageFlash.get(), 0);
    setAlpha(damageIndicator.get(), 0);
    setAlpha(fadeImage.get(), 0);
    if (auto* h = headshotImage.get()) h->object().setActive(false);
}

void KitPlayer::onFirstFrame() {
    // Under the game's own camera the view is placed there, not here.
    if (engine::SceneObject* cam = cameraObj.get())
        for (auto& c : cam->components())
            if (c->typeName() == "CameraControl") placeCamera = false;
    setFill(healthBar.get(), hitPoints / 100.0f);
    if (MissionHooks* hooks = missionHooks()) setFill(hooks->HealthBar(), hitPoints / 100.0f);
    if (auto* w = get<KitWalker>()) eyeY_ = w->midPos;
}

void KitPlayer::ApplyDamage(float amount) {
    Damage d;
    d.amount = amount;
    // No attacker is known here, so the hit is shown as coming from the front: applyDamage negates
    // this direction and gets the player's forward.
    d.direction = -transform().forward();
    applyDamage(d);
}

void KitPlayer::applyDamage(const Damage& damage) {
    if (dead) return;
    // A NaN amount would make the max below return 0 and kill the player, and a negative one would
    // heal past the maximum.
    if (!std::isfinite(damage.amount) || damage.amount < 0) {
        engine::logError("KitPlayer on \"" + object().name() + "\": refused damage of " +
                         std::to_string(damage.amount) + " (must be a number of 0 or more)");
        return;
    }
    hitPoints = std::max(0.0f, hitPoints - damage.amount);
    const float now = engine::time().time();
    lastHitTime = now;
    engine::Vector3 towards;
    if (auto* a = damage.attacker.get())
        towards = a->transform().position() - transform().position();
    else
        towards = -damage.direction;
    towards.y = 0;
    // A hit from straight above or below leaves no length once y is dropped; the earlier direction
    // then stays, as a zero vector has no heading.
    if (towards.lengthSquared() > 1e-6f) lastHitDirection = towards.normalized();
    // Every hit shows on the health bar, the game's and the kit's own.
    setFill(healthBar.get(), hitPoints / 100.0f);
    if (MissionHooks* hooks = missionHooks()) setFill(hooks->HealthBar(), hitPoints / 100.0f);
    // Grows with the damage between 0.25 and 0.7: 15 gives 0.5, and 27 or more gives the full 0.7.
    setAlpha(damageFlash.get(), engine::clamp(0.25f + damage.amount / 60.0f, 0.25f, 0.7f));
    setAlpha(damageIndicator.get(), 1);
    if (KitViewAnimation* v = getInChildren<KitViewAnimation>())
        v->Shake({0, -1.5f, damage.amount * 0.08f}, {0, -0.01f, 0});
    if (hitPoints <= 0) return die();
    if (painSound)
        if (KitClipPlayer* cp = KitClipPlayer::instance())
            cp->PlayClipAt(painSound, transform().position(), 0.8f, 0);
}

void KitPlayer::HealPlayer(float amount) {
    if (dead || !std::isfinite(amount) || amount <= 0) return;
    hitPoints = std::min(maximumHitPoints, hitPoints + amount);
    setFill(healthBar.get(), hitPoints / 100.0f);
    if (MissionHooks* hooks = missionHooks()) setFill(hooks->HealthBar(), hitPoints / 100.0f);
}

void KitPlayer::die() {
    // Set before the hooks are called, so that any damage or healing they cause is refused.
    dead = true;
    zoomed = false;
    if (deathSound)
        if (KitClipPlayer* cp = KitClipPlayer::instance())
            cp->PlayClipAt(deathSound, transform().position(), 1, 0);
    // The game learns of it in this order: complete first, then the failure itself.
    if (MissionHooks* hooks = missionHooks()) {
        hooks->setGameComplete(true);
        hooks->FailedLevel();
    }
    if (restartOnDeath) callLater("RestartMap", restartDelay);
}

void KitPlayer::ShowHeadshot() {
    headshotEnd_ = engine::time().time() + 0.8f;
    if (auto* h = headshotImage.get()) h->object().setActive(true);
    if (MissionHooks* hooks = missionHooks())
        if (engine::Image* img = hooks->HeadshotImage()) img->object().setActive(true);
}

void KitPlayer::UseAction() {
    if (dead) return;
    engine::Transform* eye = cameraObj ? &cameraObj->transform() : &transform();
    engine::CastHit hit;
    if (!engine::physics().castRay(engine::Ray(eye->position(), eye->forward()), hit, useRange,
                                   withoutLayer(useMask, object().layer()),
                                   engine::TriggerHits::Hit))
        return;
    engine::SceneObject& target = hit.collider->object();
    const engine::Value user[] = {engine::Value(engine::ObjectHandle{object().handleId()})};
    // Both messages are sent whatever was hit, so one key serves items and NPCs alike. PickUpItem
    // also carries the handle of the player's object.
    target.messageUp("PickUpItem", user);
    target.messageUp("CommandNPC");
}

void KitPlayer::RestartMap() {
    if (restarting_) return;
    restarting_ = true;
    engine::time().setTimeScale(1);
    startSequence(RestartSequence(), "RestartSequence");
}

engine::Sequence KitPlayer::RestartSequence() {
    const float start = engine::time().realTime();
    while (true) {
        // Real time keeps the fade independent of the time scale. A fade time of 0 or less gives 1
        // at once, which avoids dividing by zero and ends the loop without waiting a frame.
        float t = restartFadeTime > 0 ? (engine::time().realTime() - start) / restartFadeTime : 1;
        setAlpha(fadeImage.get(), t);
        if (t >= 1) break;
        co_await engine::nextFrame();
    }
    engine::World& world = object().world();
    std::string path = world.scenePath();
    if (path.empty()) {
        engine::logError("KitPlayer: no scene file is loaded, so there is nothing to restart");
        restarting_ = false;
        co_return;
    }
    if (auto r = engine::loadScene(world, path, world.sceneIndex()); !r) engine::logError(r.error);
}

void KitPlayer::onFrame() {
    const float now = engine::time().time();
    const float dt = engine::time().deltaTime();
    KitInput* in = get<KitInput>();
    if (in && !dead && engine::time().timeScale() > 0) {
        if (in->usePressed) UseAction();
        if (in->cameraTogglePressed && placeCamera) thirdPerson = !thirdPerson;
    }
    // A delay of 0 or less turns regeneration off. HealPlayer caps at the maximum, so the last
    // step cannot overshoot.
    if (!dead && regenerationDelay > 0 && now > lastHitTime + regenerationDelay &&
        hitPoints < maximumHitPoints)
        HealPlayer(regenerationRate * dt);
    // With a flashTime of 0.5 an alpha of 0.5 is gone in 0.25 s, and the indicator below takes
    // three times as long from the same alpha. The floor of 0.05 avoids dividing by zero.
    if (auto* f = damageFlash.get(); f && f->color.a > 0)
        setAlpha(f, f->color.a - dt / std::max(0.05f, flashTime));
    if (auto* ind = damageIndicator.get(); ind && ind->color.a > 0) {
        setAlpha(ind, ind->color.a - dt / std::max(0.05f, flashTime * 3));
        // Turned about the screen's centre towards where the hit came from.
        engine::Vector3 f = transform().forward();
        // Both vectors are flat, so this is a difference in heading alone. It is worked out again
        // each frame, so the marker follows as the player turns.
        float angle =
            engine::Vector3::signedAngle({f.x, 0, f.z}, lastHitDirection, engine::Vector3::up());
        ind->transform().setLocalRotation(engine::Quaternion::fromEuler(0, 0, -angle));
    }
    // -1 marks the timer as idle, so the images are switched off once and not in every later
    // frame.
    if (headshotEnd_ > 0 && now > headshotEnd_) {
        headshotEnd_ = -1;
        if (auto* h = headshotImage.get()) h->object().setActive(false);
        if (MissionHooks* hooks = missionHooks())
            if (engine::Image* img = hooks->HeadshotImage()) img->object().setActive(false);
    }
}

void KitPlayer::onLateFrame() {
    if (placeCamera) placeView();
}

void KitPlayer::placeView() {
    KitLook* look = getInChildren<KitLook>();
    KitWalker* walker = get<KitWalker>();
    engine::SceneObject* cam = cameraObj.get();
    if (!look || !cam) return;
    const float dt = engine::time().deltaTime();
    // The height comes from the walker, or is 1.6 without one. Death lowers the goal to 0.35, and
    // the damping below turns that into a fall instead of a jump.
    float eye = walker ? walker->midPos : 1.6f;
    if (dead) eye = 0.35f;
    if (dt > 0)
        eyeY_ = engine::smoothDamp(eyeY_, eye, eyeVel_, walker ? walker->camDampSpeed : 0.08f,
                                   engine::kInfinity, dt);
    KitViewAnimation* anim = look->get<KitViewAnimation>();
    engine::Vector3 animPos = anim ? anim->camPosAnim : engine::Vector3{};
    engine::Vector3 animAngles = anim ? anim->camAngleAnim : engine::Vector3{};
    float lean = walker ? walker->leanPos : 0;
    float roll = walker ? -walker->leanAmt * walker->leanAngle : 0;
    if (dead) roll = 25;
    look->transform().setLocalPosition(engine::Vector3{lean, eyeY_, 0} + animPos);
    // When the camera sits on the look object itself, KitLook already rotates that transform, and
    // the steps below would overwrite its position and rotation.
    if (&cam->transform() == &look->transform()) return;

    // At 4 a second the blend between first and third person takes a quarter of a second each way.
    tpBlend_ = engine::stepTowards(tpBlend_, thirdPerson ? 1.0f : 0.0f, dt * 4);
    engine::Vector3 local;
    if (tpBlend_ > 0) {
        // Over the shoulder, pulled in by walls.
        engine::Transform& pivot = look->transform();
        // Points right, up and behind in the pivot's frame. local below uses the same direction,
        // so the cast tests the camera's own path as long as the camera is a direct child of the
        // look object.
        engine::Vector3 back = pivot.rotation() * engine::Vector3{0.45f, 0.2f, -1}.normalized();
        float want = thirdPersonDistance;
        engine::CastHit hit;
        if (engine::physics().castSphere(engine::Ray(pivot.position(), back), 0.22f, hit, want,
                                         withoutLayer(useMask, object().layer()),
                                         engine::TriggerHits::Ignore))
            want = std::max(0.2f, hit.distance - 0.05f);
        // With a distance of 3 and a hit at 1.25, want becomes 1.2, and halfway through the blend
        // the camera sits 0.6 away. Without any blend local stays zero, which is the first-person
        // view.
        local = engine::Vector3{0.45f, 0.2f, -1}.normalized() * (want * tpBlend_);
    }
    cam->transform().setLocalPosition(local);
    // The view animation keeps yaw in x and pitch in y, while fromEuler takes pitch first, hence
    // the swap.
    cam->transform().setLocalRotation(
        engine::Quaternion::fromEuler(animAngles.y, animAngles.x, animAngles.z + roll));
}

void KitCharacterModel::onLateFrame() {
    KitPlayer* p = getInParents<KitPlayer>();
    engine::SceneObject* b = body.get();
    if (!p || !b) return;
    bool show = p->thirdPerson;
    // Acts on a change, so tpSwitchTime holds the moment the body appeared and is not renewed each
    // frame.
    if (b->activeFlag() != show) {
        b->setActive(show);
        if (show) tpSwitchTime = engine::time().time();
    }
    engine::AnimationController* a = animator.get();
    KitWalker* w = p->get<KitWalker>();
    if (!show || !a || !w) return;
    // Movement outranks aiming: 2 is sprinting, 1 other movement, 3 zoomed while still and 0 the
    // rest, so walking while zoomed gives 1.
    int state = w->moving ? (w->sprinting ? 2 : 1) : (p->zoomed ? 3 : 0);
    a->setInt("AnimState", state);
    a->setBool("Crouch", w->crouched || w->prone);
}

ENGINE_COMPONENT(KitPlayer, (engine::Component),
                 (hitPoints, maximumHitPoints, weaponObj, cameraObj, modelObj, useRange, useMask,
                  restartFadeTime, restartOnDeath, restartDelay, regenerationDelay,
                  regenerationRate, painSound, deathSound, healthBar, damageFlash, damageIndicator,
                  headshotImage, fadeImage, flashTime, thirdPersonDistance, dead, zoomed,
                  removePrefabRoot, thirdPerson, placeCamera, lastHitTime, ApplyDamage, HealPlayer,
                  UseAction, RestartMap, ShowHeadshot))
ENGINE_COMPONENT(KitCharacterModel, (engine::Component), (tpSwitchTime, body, animator))

}  // namespace fpskit

namespace fpskit {

void KitWorldRecentre::Recentre() {
    engine::Vector3 offset = transform().position();
    offset.y = 0;
    // Each root moves by the same offset and its children follow, so distances between objects
    // hold. An object at (1200, 5, -300) ends at (0, 5, 0), its height kept.
    for (engine::SceneObject* root : object().world().roots())
        root->transform().setPosition(root->transform().position() - offset);
    recentreTime = engine::time().time();
}

void KitWorldRecentre::onLateFrame() {
    if (distance <= 0) return;
    engine::Vector3 p = transform().position();
    // Compares squares, which needs no root: with a distance of 1000, x = 1200 and z = -300 give
    // 1,530,000 against 1,000,000, so the world is shifted.
    if (p.x * p.x + p.z * p.z > distance * distance) Recentre();
}

ENGINE_COMPONENT(KitWorldRecentre, (engine::Component), (distance, recentreTime, Recentre))

}  // namespace fpskit
