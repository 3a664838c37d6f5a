// Stands in for the level's mission controller: records what the kit calls, in order.
#pragma once

#include <string>
#include <vector>

#include "platform/fpskit.h"

// The queries answer from the public fields, which a test may set directly, and leave no entry in
// `calls`. setGameComplete() does both: it logs the call and changes what isGameComplete()
// returns.
struct FakeMissionHooks : fpskit::MissionHooks {
    std::vector<std::string> calls;
    bool started = true, complete = false;
    engine::Image* healthBar = nullptr;
    engine::Image* headshot = nullptr;

    FakeMissionHooks() { fpskit::setMissionHooks(this); }
    ~FakeMissionHooks() override {
        // Clears the hooks only if they are still this object, so a fake installed later stays in
        // place and no pointer to a dead one remains.
        if (fpskit::missionHooks() == this) fpskit::setMissionHooks(nullptr);
    }
    void EnemyCounter() override { calls.push_back("EnemyCounter"); }
    void FailedLevel() override { calls.push_back("FailedLevel"); }
    void UpdateGrenade() override { calls.push_back("UpdateGrenade"); }
    bool isGameStarted() const override { return started; }
    bool isGameComplete() const override { return complete; }
    void setGameComplete(bool c) override {
        complete = c;
        calls.push_back(c ? "setGameComplete(true)" : "setGameComplete(false)");
    }
    engine::Image* HealthBar() const override { return healthBar; }
    engine::Image* HeadshotImage() const override { return headshot; }
};
