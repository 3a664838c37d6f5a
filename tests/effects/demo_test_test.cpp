// The blood test tool: a click spawns the next blood effect on the surface under the
// pointer and sticks a piece to the nearest part of what was hit; the sky takes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/demo_test.h"
#include "platform/blood.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using namespace engine;
using effects::DemoTest;

namespace {

constexpr float kFrame = 1.0f / 60;

Template effectTemplate(const std::string& name) {
    std::string error;
    Template t = templateFromText(R"({"format": 1, "object": {"name": ")" + name +
                                      R"(", "components": [{"type": "BloodSettings"}]}})",
                                  name + ".json", &error);
    EXPECT_TRUE(t) << error;
    return t;
}

class BloodTool : public ::testing::Test {
protected:
    World world;
    ScriptedInput in{world};
    SceneObject& camera = world.createObject("Camera");
    SceneObject& tool = world.createObject("Blood Tool");
    DemoTest& demo = tool.add<DemoTest>();
    SceneObject& wall = world.createObject("Wall");
    SceneObject& soldier = world.createObject("Soldier");
    SceneObject& sun = world.createObject("Sun");

    void SetUp() override {
        input::reset();
        in.setScreenSize(640, 360);
        camera.setTag("MainCamera");
        camera.add<Camera>();
        wall.transform().setPosition({-2, 1, 10});
        wall.add<BoxCollider>().size = {3, 3, 0.5f};
        // A soldier of a few parts: the nearest one to a hit takes the piece.
        soldier.transform().setPosition({2, 0, 10});
        SceneObject& body = world.createObject("Body", &soldier.transform());
        body.transform().setLocalPosition({0, 1, 0});
        auto& capsule = body.add<CapsuleCollider>();
        capsule.radius = 0.4f;
        capsule.height = 2;
        for (auto [name, y] : {std::pair{"Hips", 0.9f}, {"Chest", 1.35f}, {"Head", 1.75f}}) {
            SceneObject& bone = world.createObject(name, &soldier.transform());
            bone.transform().setLocalPosition({0, y, 0});
        }
        auto& light = sun.add<Light>();
        light.intensity = 0.6f;
        demo.DirLight = &light;
        demo.BloodFX = {effectTemplate("Splash A"), effectTemplate("Splash B"),
                        effectTemplate("Splash C")};
        std::string error;
        demo.BloodAttach = templateFromText(R"({"format": 1, "object": {"name": "Stuck Blood"}})",
                                            "stuck.json", &error);
        ASSERT_TRUE(demo.BloodAttach) << error;
        demo.direction = {0, 1, 0};
        world.step(kFrame);
    }
    void click(Vector3 at) {
        const Vector3 s = mainCamera()->worldToScreen(at);
        in.moveMouseTo({s.x, s.y});
        in.pressMouse(0);
        world.step(kFrame);
        in.releaseMouse(0);
        world.step(kFrame);
    }
    std::vector<std::string> effects() const {
        std::vector<std::string> names;
        for (SceneObject* root : world.roots())
            if (root->name().starts_with("Splash")) names.push_back(root->name());
        return names;
    }
    // Pieces anywhere below `t`: a later piece may stick to an earlier one, the nearest.
    static int piecesBelow(const Transform& t) {
        int n = 0;
        for (Transform* c : t.children())
            n += (c->object().name() == "Stuck Blood") + piecesBelow(*c);
        return n;
    }
    SceneObject* stuck(Transform& under) const {
        for (Transform* c : under.children())
            if (c->object().name() == "Stuck Blood") return &c->object();
        return nullptr;
    }
};

TEST_F(BloodTool, AClickSpawnsTheNextEffectOnTheSurfaceFacingOut) {
    click({-2, 1, 9.75f});
    ASSERT_EQ(effects(), std::vector<std::string>{"Splash A"});
    SceneObject& effect = *world.find("Splash A");
    EXPECT_LT(Vector3::distance(effect.transform().position(), {-2, 1, 9.75f}), 0.02f);
    // The wall faces -z: yaw = atan2(0, -1) + 270 = 450, so its x axis points out of it.
    EXPECT_LT(Vector3::distance(effect.transform().right(), {0, 0, -1}), 1e-3f);
    auto* settings = effect.get<BloodSettings>();
    EXPECT_FLOAT_EQ(settings->lightIntensityMultiplier, 0.6f);
    EXPECT_FALSE(settings->infiniteDecalLifetime);

    // The piece goes onto the wall, its up along the wall's normal, at the hit point.
    SceneObject* piece = stuck(wall.transform());
    ASSERT_NE(piece, nullptr);
    EXPECT_LT(Vector3::distance(piece->transform().position(), {-2, 1, 9.75f}), 0.02f);
    EXPECT_LT(Vector3::distance(piece->transform().up(), {0, 0, -1}), 1e-3f);
    const float scale = piece->transform().worldScale().x;
    EXPECT_GE(scale, 0.75f);
    EXPECT_LE(scale, 1.2f);
}

TEST_F(BloodTool, EffectsAreUsedInTurnAndWrapAfterTheLast) {
    for (float x : {-2.5f, -2.0f, -1.5f, -1.0f}) click({x, 1, 9.75f});
    EXPECT_EQ(effects(),
              (std::vector<std::string>{"Splash A", "Splash B", "Splash C", "Splash A"}));
}

TEST_F(BloodTool, AHitOnTheSoldierSticksThePieceToItsNearestPart) {
    click({2, 1.4f, 9.6f});  // the chest, in front
    SceneObject* chest = world.find("Soldier/Chest");
    SceneObject* piece = stuck(chest->transform());
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(stuck(world.find("Soldier/Hips")->transform()), nullptr);
    EXPECT_EQ(effects().size(), 1u);
}

TEST_F(BloodTool, EffectsGoAfterTwentySecondsUnlessDecalsAreInfinite) {
    click({-2, 1, 9.75f});
    demo.InfiniteDecal = true;
    click({-1.5f, 1, 9.75f});
    EXPECT_TRUE(world.find("Splash B")->get<BloodSettings>()->infiniteDecalLifetime);
    for (int i = 0; i < 60 * 19; ++i) world.step(kFrame);
    EXPECT_EQ(effects().size(), 2u);
    for (int i = 0; i < 60 * 2; ++i) world.step(kFrame);
    EXPECT_EQ(effects(), std::vector<std::string>{"Splash B"});
    // The stuck pieces are the tool's to leave alone.
    EXPECT_EQ(piecesBelow(wall.transform()), 2);
}

TEST_F(BloodTool, TheSkyAndAToolWithoutEffectsSpawnNoEffect) {
    click({0, 40, 10});  // above everything
    EXPECT_TRUE(effects().empty());
    // A locked cursor clicks where the view is aimed, between the wall and the soldier.
    input::setCursorLock(CursorLock::Locked);
    click({-2, 1, 9.75f});
    input::setCursorLock(CursorLock::Free);
    EXPECT_TRUE(effects().empty());
    EXPECT_EQ(piecesBelow(wall.transform()), 0);

    // Touches count as clicks too.
    input::setSimulateMouseWithTouches(false);
    const Vector3 s = mainCamera()->worldToScreen({-2, 1, 9.75f});
    in.touchDown(0, {s.x, s.y});
    world.step(kFrame);
    in.touchUp(0);
    world.step(kFrame);
    input::setSimulateMouseWithTouches(true);
    EXPECT_EQ(effects(), std::vector<std::string>{"Splash A"});

    demo.BloodFX.clear();
    click({-2, 1, 9.75f});
    EXPECT_EQ(effects().size(), 1u);
    EXPECT_EQ(piecesBelow(wall.transform()), 2);  // the piece still sticks
}

TEST(BloodToolAngle, TheZAngleOfTheTurnFromUp) {
    EXPECT_NEAR(DemoTest::CalculateAngle({0, 0, 0}, {0, 1, 0}), 0, 1e-3f);
    EXPECT_NEAR(DemoTest::CalculateAngle({1, 1, 0}, {0, 1, 0}), 90, 1e-2f);  // towards -x
    EXPECT_NEAR(DemoTest::CalculateAngle({0, 0, 0}, {1, 0, 0}), 270, 1e-2f);
}

}  // namespace
