// The mission player rig from its template on a small ground, driven through scripted
// devices at 60 frames a second.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/camera/camera_control.h"
#include "platform/fpskit.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "platform/ui.h"

namespace game::camera::testing {

// Call load() first in a test: until it has run, control and player are null and the accessors
// below would dereference them.
class CameraRig : public ::testing::Test {
protected:
    static constexpr float kFrame = 1.0f / 60.0f;

    void SetUp() override {
        // The call hands back the store that was in use; TearDown puts it back, so what a test
        // writes stays in memory and does not reach the next test.
        previous_ = engine::usePreferences(engine::makeMemoryPreferences());
        engine::input::reset();
        engine::setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                                 std::string(SHOOTER_BINARY_DIR) + "/assets"});
        world = std::make_unique<engine::World>();
        world->system<engine::UiServer>();
        input = std::make_unique<engine::ScriptedInput>(*world);
        input->setScreenSize(1280, 720);
    }
    void TearDown() override {
        // The scripted input was built on *world, so it goes before the world does.
        input.reset();
        world.reset();
        engine::input::reset();
        engine::usePreferences(std::move(previous_));
    }

    // The ground, the player at the origin facing +z, and `extra` objects.
    void load(const std::string& extra = "") {
        // The 0.2 thick box centred at y = -0.1 has its top at y = 0, level with the origin. Text
        // in `extra` follows the player entry directly, so it must begin with a comma.
        std::string scene = R"({"format": 1, "objects": [
          {"name": "Ground", "layer": 13, "components": [
            {"type": "BoxCollider", "size": [60, 0.2, 60], "center": [0, -0.1, 0]}]},
          {"template": "templates/player/mission_player.json", "id": "player"})" +
                            extra + "]}";
        auto loaded = engine::loadSceneText(*world, scene, "camera_rig.json");
        // A failed ASSERT returns from load() only, not from the test that called it.
        ASSERT_TRUE(loaded) << loaded.error;
        frames(1);
        control = world->findComponent<CameraControl>();
        ASSERT_NE(control, nullptr);
        player = control->kitPlayer.get();
        ASSERT_NE(player, nullptr);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) world->step(kFrame);
    }
    // Rounds to the nearest frame: 0.5 s gives 30, where plain truncation could lose one to float
    // error.
    void seconds(float s) { frames(static_cast<int>(s / kFrame + 0.5f)); }
    float now() const { return world->time().time(); }

    engine::Transform& camera() { return *control->mainCameraTransform; }
    engine::Transform& pivot() { return *control->transform().parent(); }
    fpskit::KitLook& look() { return *control->MouseLookComponent; }
    fpskit::KitWalker& walker() { return *control->FPSWalkerComponent; }
    fpskit::KitIronSights& sights() { return *control->sightsComponent; }
    // The soldier the player sees of himself in third person.
    engine::SceneObject& body() { return player->modelObj->transform().find("Body")->object(); }

public:
    std::unique_ptr<engine::World> world;
    std::unique_ptr<engine::ScriptedInput> input;
    CameraControl* control = nullptr;
    fpskit::KitPlayer* player = nullptr;

private:
    std::unique_ptr<engine::PreferenceStore> previous_;
};

}  // namespace game::camera::testing
