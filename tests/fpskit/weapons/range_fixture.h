// The shooting range loaded from content, driven through scripted devices.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/fpskit.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "tests/fpskit/aim_by_mouse.h"

struct RangeWorld {
    static constexpr float kFrame = 1.0f / 60.0f;
    engine::World world;
    engine::ScriptedInput input{world};
    fpskit::KitPlayer* player = nullptr;

    RangeWorld() {
        engine::usePreferences(engine::makeMemoryPreferences());
        engine::input::reset();
        engine::setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                                 std::string(SHOOTER_BINARY_DIR) + "/assets"});
        world.system<engine::UiServer>();
        auto loaded = engine::loadScene(world, "scenes/range.json");
        EXPECT_TRUE(loaded) << loaded.error;
        world.step(kFrame);
        player = world.findComponent<fpskit::KitPlayer>();
    }
    ~RangeWorld() { engine::input::reset(); }

    void frames(int n) {
        for (int i = 0; i < n; ++i) world.step(kFrame);
    }
    void seconds(float s) { frames(static_cast<int>(s / kFrame)); }
    fpskit::KitWalker& walker() { return *player->get<fpskit::KitWalker>(); }
    fpskit::KitWeaponManager& weapons() {
        return *player->weaponObj->get<fpskit::KitWeaponManager>();
    }
    engine::Transform& eye() { return player->cameraObj->transform(); }

    // Turns the view onto a point by moving the mouse, as a player would.
    void aimAt(engine::Vector3 point) {
        aimByMouse(*player, input, point, [this](int n) { frames(n); });
    }
    void face(engine::Vector3 direction) { aimAt(eye().position() + direction * 50); }

    // Fires weapon `w` down the sights at `aim()` until `done()` or 900 frames, as a
    // player holds or taps the trigger; returns the shots that left the barrel.
    template <class Aim, class Done>
    int fireUntil(fpskit::KitWeapon& w, Aim aim, Done done) {
        input.pressMouse(1);  // down the sights
        seconds(w.readyTime + 0.4f);
        int shots = 0;
        for (int frame = 0; frame < 900 && !done(); ++frame) {
            aimAt(aim());
            const int before = w.bulletsLeft;
            if (w.automatic) {
                input.pressMouse(0);
            } else if (frame % 2 == 0) {
                input.pressMouse(0);
                input.releaseMouse(0);
            }
            frames(1);
            if (w.bulletsLeft < before) ++shots;
        }
        input.releaseMouse(0);
        input.releaseMouse(1);
        return shots;
    }
};
