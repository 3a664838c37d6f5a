// Every shipped scene shows something: it has a main camera, and it loads clean.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/log.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/scenes.h"

namespace {

TEST(ShippedScenes, EachHasAMainCameraAndLoadsWithoutAnError) {
    int scenes = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(SHOOTER_SOURCE_DIR "/content/scenes")) {
        if (entry.path().extension() != ".json") continue;
        ++scenes;
        const std::string name = entry.path().filename().string();
        // In place before the scene loads, so that errors logged during loading are counted too.
        engine::LogCapture log;
        engine::World world;
        auto loaded = engine::loadScene(world, "scenes/" + name);
        ASSERT_TRUE(loaded) << loaded.error;
        // One frame lets the components run, so errors from their first update count as well as
        // those from loading.
        world.step(1 / 60.0f);
        EXPECT_EQ(log.count(engine::LogLevel::Error), 0) << name;
        // Looked up after the step, so the camera must still be there once the scene has run.
        engine::SceneObject* camera = world.mainCameraObject();
        ASSERT_NE(camera, nullptr) << name << " has no object tagged MainCamera";
        EXPECT_NE(camera->get<engine::Camera>(), nullptr)
            << name << ": its main camera has no Camera";
    }
    // Without this, an empty folder would pass, as the loop would check nothing.
    EXPECT_GE(scenes, 3);
}

}  // namespace
