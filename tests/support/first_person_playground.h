// The kit playground played in first person by scripted keys and mouse, as a person
// would: `aim` turns the view by mouse until a point is in the middle of the screen, and
// a click goes where the view looks. Needs a window (REQUIRE_TEST_WINDOW(kW, kH) first).
#pragma once

#include "platform/input.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/scenes.h"

struct FirstPersonPlayground {
    static constexpr int kW = 960, kH = 540;

    bool inputCleared = (engine::input::reset(), true);  // before the world takes input
    engine::World world;
    engine::ScriptedInput in{world};
    engine::LogCapture log;

    ~FirstPersonPlayground() { engine::input::reset(); }

    // Loads the playground and switches the view to first person.
    engine::LoadResult start() {
        in.setScreenSize(kW, kH);
        engine::LoadResult r = engine::loadScene(world, "scenes/kit_playground.json");
        if (!r) return r;
        frames(5);
        in.tap(engine::KeyCode::V);  // first person: the view no longer looks at the player
        frames(60);
        return r;
    }

    void frames(int n) { world.stepFrames(n, 1.0f / 60); }

    void aim(engine::Vector3 at) {
        engine::Camera* camera = engine::mainCamera();
        for (int pass = 0; pass < 6; ++pass) {
            const engine::Vector3 s = camera->worldToScreen(at);
            const float degreesPerPixel = camera->fieldOfView / kH;
            // A pixel of mouse movement turns the view a tenth of a degree.
            in.moveMouseBy(
                {(s.x - kW / 2) * degreesPerPixel * 10, (s.y - kH / 2) * degreesPerPixel * 10});
            frames(3);
        }
    }

    void click() {
        in.pressMouse(0);
        frames(1);
        in.releaseMouse(0);
        frames(1);
    }
};
