// Test doubles for the NPC side: an agent that records what the kit asks of it, a
// walker stance, mission hooks that count kills, and a target that counts its hits.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/fpskit.h"

namespace npc_test {

class TestNpcAgent : public fpskit::NpcAgent {
public:
    int spawnCalls = 0;
    int commandCalls = 0;
    int framesRun = 0;  // of the endless sequence started on activation
    struct Move {
        engine::Vector3 position;
        bool run;
    };
    std::vector<Move> moves;
    struct Turn {
        engine::Vector3 position;
        float speed, time;
        bool attacking;
        bool cancelRotateAtStart;
    };
    std::vector<Turn> turns;
    bool spawnedAtActivation = false;  // what `spawned` read when it first activated
    bool huntAtActivation = false;

    engine::Sequence SpawnNPC() override;
    engine::Sequence RotateTowards(engine::Vector3 position, float rotationSpeed, float turnTimer,
                                   bool attacking) override;
    void CommandNPC() override { ++commandCalls; }
    void GoToPosition(engine::Vector3 position, bool runToPos) override;

protected:
    void onActivate() override;

private:
    engine::Sequence tick();
    bool activatedOnce_ = false;
};

class FakeWalker : public engine::Component, public fpskit::PlayerStance {
public:
    bool crouch = false;
    bool lyingProne = false;
    bool sprint = false;
    float height = 1.8f;
    float lean = 0;
    engine::Ref<engine::Transform> lean_object;

    bool isCrouched() const override { return crouch; }
    bool isProne() const override { return lyingProne; }
    bool isSprinting() const override { return sprint; }
    float capsuleHeight() const override { return height; }
    engine::Collider* capsuleCollider() const override { return nullptr; }
    engine::Transform* leanObject() const override { return lean_object.get(); }
    engine::Collider* leanCollider() const override { return nullptr; }
    float leanAmount() const override { return lean; }
    float lastDropTime() const override { return -10; }
};

// Counts kills; records the state of the dying NPC at the moment it is reported.
class FakeMission : public fpskit::MissionHooks {
public:
    FakeMission() { fpskit::setMissionHooks(this); }
    ~FakeMission() override { fpskit::setMissionHooks(nullptr); }
    int kills = 0;
    std::vector<std::string> seenAtKill;  // filled by `onKill`
    std::function<void()> onKill;
    engine::Image* headshotImage = nullptr;

    void EnemyCounter() override {
        ++kills;
        if (onKill) onKill();
    }
    void FailedLevel() override {}
    void UpdateGrenade() override {}
    bool isGameStarted() const override { return true; }
    bool isGameComplete() const override { return false; }
    void setGameComplete(bool) override {}
    engine::Image* HealthBar() const override { return nullptr; }
    engine::Image* HeadshotImage() const override { return headshotImage; }
};

class FakeTarget : public engine::Component, public fpskit::Damageable {
public:
    std::vector<fpskit::Damage> hits;
    void applyDamage(const fpskit::Damage& d) override { hits.push_back(d); }
    bool alive() const override { return true; }
};

}  // namespace npc_test
