// STAND-IN for the player, until the kit's player rig joins the game's scenes: an object
// tagged "Player" with a capsule on layer 10 that takes hits, reports its stance and the
// shots of a pretend weapon, walks a slow circle or by the arrow keys, and presses use
// on the closest faction-1 NPC (the E key, or once by itself after `autoUseTime`).
#pragma once

#include "platform/fpskit.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace game::ai {

class ArenaPlayerStandIn : public engine::Component,
                           public fpskit::Damageable,
                           public fpskit::PlayerStance,
                           public fpskit::PlayerWeapons {
public:
    float hitPoints = 100;
    bool invulnerable = false;  // hits are counted, the stand-in never dies
    bool crouch = false, lyingProne = false, sprint = false;
    float height = 1.8f;
    float lean = 0;
    float drop = -10;                              // the walker's drop time
    engine::Ref<engine::CapsuleCollider> capsule;  // empty: the one on this object
    engine::Ref<engine::Transform> leanObj;
    engine::Ref<engine::Collider> leanCol;
    bool armed = false;  // has a current weapon
    bool silent = false;
    float lastShotTime = -100;
    float circleRadius = 0;  // walks a circle of this radius round where it starts; 0 stands
    float circleSpeed = 1;   // units per second
    float autoUseTime = -1;  // presses use once at this game time; negative: never
    float useRange = 4;
    int hitsTaken = 0;

    // Damageable.
    void applyDamage(const fpskit::Damage& damage) override;
    bool alive() const override { return invulnerable || hitPoints > 0; }
    // PlayerStance.
    bool isCrouched() const override { return crouch; }
    bool isProne() const override { return lyingProne; }
    bool isSprinting() const override { return sprint; }
    float capsuleHeight() const override { return height; }
    engine::Collider* capsuleCollider() const override;
    engine::Transform* leanObject() const override { return leanObj.get(); }
    engine::Collider* leanCollider() const override { return leanCol.get(); }
    float leanAmount() const override { return lean; }
    float lastDropTime() const override { return drop; }
    // PlayerWeapons.
    engine::Component* drawnWeapon() const override;
    float shotStartTime() const override { return lastShotTime; }
    bool silentShots() const override { return silent; }

    void Shoot();  // a pretend shot: NPCs in earshot hear it unless silent
    void Use();    // the use button, on the closest faction-1 NPC in range

protected:
    void onCreate() override;
    void onFrame() override;

private:
    engine::Vector3 centre_;
    float angle_ = 0;
    bool used_ = false;
};

}  // namespace game::ai
