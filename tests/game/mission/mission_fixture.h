// A small level built in code: a controller with its panels and labels, a player, spawn
// points, a level table and an enemy template, on a fresh store in memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/mission/game_data.h"
#include "game/mission/gameplay_handler.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "platform/ui.h"

namespace game::mission::testing {

// Gives each test its own world and steps it by hand. SetUp swaps in an empty preference store and
// parses the enemy template, and TearDown puts the former store back. A test first records spawn
// points with point(), then calls controller(), which copies them into a fully wired
// GamePlayHandler, and then advances time with frame() or run(). A point added after controller()
// does not reach that controller.
class MissionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The call hands back the store that was in use, which is kept here until TearDown returns
        // it.
        previous_ = engine::usePreferences(engine::makeMemoryPreferences());
        std::string error;
        enemy = engine::templateFromText(
            R"({"format": 1, "object": {"name": "Enemy", "tag": "Enemy"}})", "enemy.json", &error);
        ASSERT_TRUE(enemy) << error;
        playerObject = &world.createObject("Player");
    }
    void TearDown() override { engine::usePreferences(std::move(previous_)); }

    engine::SceneObject& object(const char* name, engine::Vector3 at = {}, bool active = true) {
        engine::SceneObject& o = world.createObject(name);
        o.transform().setPosition(at);
        o.setActive(active);
        return o;
    }
    engine::Text& label(const char* name) { return object(name).add<engine::Text>(); }
    engine::SceneObject& point(const char* name, engine::Vector3 at) {
        engine::SceneObject& o = object(name, at);
        spawnPoints.push_back(&o);
        return o;
    }

    // The controller, created with the fields set (its creation step reads them).
    GamePlayHandler& controller(std::vector<AIShooting_Mode1> table) {
        engine::SceneObject& o = world.createObject("Mission");
        // Adding a component to an active object would run its creation step before the fields
        // below are set; activation at the end runs it.
        o.setActive(false);
        GamePlayHandler& c = o.add<GamePlayHandler>();
        c.aIShooting = std::move(table);
        c.enemies_Mode1 = {enemy};
        for (engine::SceneObject* p : spawnPoints) c.points.push_back(p);
        c.player = playerObject;
        // The panels start hidden, so an active flag seen later proves that the controller opened
        // them.
        c.levelCompletePopup = &object("Complete", {}, false);
        c.gamePlayPanel = &object("HUD");
        c.LevelFailed = &object("Failed", {}, false);
        c.levelPause = &object("Pause", {}, false);
        c.RateUS = &object("Rate", {}, false);
        c.Objective = &object("Objective", {}, false);
        c.objectiveText = &object("Objective Text");
        c.objectiveText->add<engine::Text>();
        c.totalEnemies = &label("Total Enemies");
        c.KilledEnemies = &label("Killed");
        c.TotakilledEnemies = &label("Completion Kills");
        c.totalCash = &label("Cash");
        c.totalCash2 = &label("HUD Cash");
        c.RewardCoins = &label("Reward");
        c.levelfailedKills = &label("Failed Kills");
        c.grenadeText = &label("Grenades");
        // ON starts shown and OFF hidden, the reverse of a fresh level, so the controller's own
        // switch is visible to a test.
        c.ON = &object("ON");
        c.OFF = &object("OFF", {}, false);
        o.setActive(true);
        return c;
    }

    // Counts by tag, which works because the template gives its objects the tag Enemy.
    int enemiesAlive() const { return static_cast<int>(world.findAllWithTag("Enemy").size()); }
    void frame(float dt = 0.02f) { world.step(dt); }
    void run(float seconds, float dt = 0.02f) {
        // Adding a half rounds to the nearest step count; 2.02 / 0.02 may land just under 101 and
        // would otherwise be cut to 100.
        for (int n = static_cast<int>(seconds / dt + 0.5f); n > 0; --n) frame(dt);
    }
    engine::PreferenceStore& store() { return engine::preferences(); }
    // An unset label reads as "(none)", so a missing reference fails the comparison instead of
    // crashing the test.
    std::string text(const engine::Ref<engine::Text>& t) { return t ? t->text : "(none)"; }

    engine::World world;
    engine::Template enemy;
    // The world owns the player and the spawn points; these pointers only refer to them.
    engine::SceneObject* playerObject = nullptr;
    std::vector<engine::SceneObject*> spawnPoints;

private:
    std::unique_ptr<engine::PreferenceStore> previous_;
};

}  // namespace game::mission::testing
