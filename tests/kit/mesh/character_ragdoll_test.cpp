// The character ragdoll: following the animation while enabled, released with the root
// body's velocity when disabled, limbs detached for good, and the damage receiver's
// switch onto it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "kit/input/avatar_overall_input.h"
#include "kit/mesh/character_ragdoll_physics.h"
#include "platform/animation.h"
#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/scenes.h"

using kit::mesh::CharacterRagdollPhysics;

namespace {

// Root > Arm > Hand, paired with the animated skeleton, and Stray, a bone the skeleton
// does not have. No gravity, so released bodies keep the velocity they were given.
constexpr const char* kRagdoll = R"({"format": 1, "object": {"name": "Ragdoll", "children": [
  {"name": "Root", "id": "root", "components": [
     {"type": "Rigidbody", "isKinematic": true, "useGravity": false},
     {"type": "BoxCollider", "size": [0.3, 0.3, 0.3]}],
   "children": [
     {"name": "Arm", "id": "arm", "position": [0.5, 0, 0], "components": [
        {"type": "Rigidbody", "isKinematic": true, "useGravity": false},
        {"type": "BoxCollider", "size": [0.3, 0.1, 0.1]},
        {"type": "CharacterJoint", "connectedBody": "#root/Rigidbody"}],
      "children": [
        {"name": "Hand", "position": [0.4, 0, 0], "components": [
           {"type": "Rigidbody", "isKinematic": true, "useGravity": false},
           {"type": "SphereCollider", "radius": 0.05},
           {"type": "CharacterJoint", "connectedBody": "#arm/Rigidbody"}]}]},
     {"name": "Stray", "position": [0, 0.5, 0], "components": [
        {"type": "Rigidbody", "isKinematic": true, "useGravity": false},
        {"type": "SphereCollider", "radius": 0.05}]}]}]}})";

class CharacterRagdoll : public ::testing::Test {
protected:
    // The character is built inactive, so the ragdoll is set up before it is created.
    CharacterRagdollPhysics& build(bool disableColliders = true, std::string rootPath = "Root") {
        character = &world.createObject("Character");
        character->setActive(false);
        character->add<kit::input::AvatarOverallInput>();
        rootBody = &character->add<engine::Rigidbody>();
        rootBody->useGravity = false;
        model = underModel ? &world.createObject("Model", &character->transform()) : nullptr;
        animRoot = &world.createObject("Root", &(model ? model : character)->transform());
        animArm = &world.createObject("Arm", &animRoot->transform());
        animArm->transform().setLocalPosition({0.5f, 0, 0});
        animHand = &world.createObject("Hand", &animArm->transform());
        animHand->transform().setLocalPosition({0.4f, 0, 0});
        auto& r = character->add<CharacterRagdollPhysics>();
        std::string error;
        r.RagdollTemplate = engine::templateFromText(kRagdoll, "ragdoll.json", &error);
        EXPECT_TRUE(r.RagdollTemplate) << error;
        r.RagdollRootBonePath = std::move(rootPath);
        r.AnimatorRootBone = &animRoot->transform();
        r.DisableCollidersWhenKinematic = disableColliders;
        character->setActive(true);
        return r;
    }
    engine::Transform* ragdollBone(const char* path) {
        auto* r = character->get<CharacterRagdollPhysics>();
        return r->ragdollInstance ? r->ragdollInstance->transform().find(path) : nullptr;
    }
    engine::Rigidbody* body(const char* path) {
        return ragdollBone(path)->object().get<engine::Rigidbody>();
    }
    engine::Collider* collider(const char* path) {
        return ragdollBone(path)->object().get<engine::Collider>();
    }
    // A pose the template does not have.
    void pose() {
        character->transform().setPosition({2, 1, -3});
        animRoot->transform().setLocalEuler({0, 30, 0});
        animArm->transform().setLocalEuler({0, 0, 45});
    }
    void expectFollows(const char* ragdollPath, engine::SceneObject* animated) {
        SCOPED_TRACE(ragdollPath);
        engine::Transform* bone = ragdollBone(ragdollPath);
        EXPECT_LT((bone->position() - animated->transform().position()).length(), 1e-4f);
        EXPECT_LT(engine::Quaternion::angle(bone->rotation(), animated->transform().rotation()),
                  0.05f);
    }
    void frames(int n) { world.stepFrames(n, 0.02f); }

    engine::World world;
    engine::SceneObject* character = nullptr;
    engine::Rigidbody* rootBody = nullptr;
    engine::SceneObject *animRoot = nullptr, *animArm = nullptr, *animHand = nullptr;
    bool underModel = false;  // the skeleton under a "Model" object, as characters have it
    engine::SceneObject* model = nullptr;
};

TEST_F(CharacterRagdoll, StartsKinematicFollowingTheAnimationWithCollidersOff) {
    CharacterRagdollPhysics& r = build();
    ASSERT_TRUE(r.ragdollInstance);
    EXPECT_EQ(r.ragdollInstance->transform().parent(), &character->transform());
    ASSERT_EQ(r.linkList().size(), 3u);  // Root, Arm, Hand: Stray has no namesake
    EXPECT_EQ(r.linkList()[1].AnimatorBone.get(), &animArm->transform());
    EXPECT_TRUE(r.hasRagdoll());
    const engine::Vector3 strayLocal = ragdollBone("Root/Stray")->localPosition();
    pose();
    frames(2);
    for (const char* p : {"Root", "Root/Arm", "Root/Arm/Hand"}) {
        EXPECT_TRUE(body(p)->isKinematic) << p;
        EXPECT_FALSE(collider(p)->enabled()) << p;
    }
    expectFollows("Root", animRoot);
    expectFollows("Root/Arm", animArm);
    expectFollows("Root/Arm/Hand", animHand);
    // The stray bone is never moved nor switched.
    EXPECT_EQ(ragdollBone("Root/Stray")->localPosition(), strayLocal);
    EXPECT_TRUE(body("Root/Stray")->isKinematic);
    EXPECT_TRUE(collider("Root/Stray")->enabled());
}

// Where a ragdoll bone and its animated namesake differ in scale, the bones below cannot
// take the animated local pose as it is: they still stand where the animated ones do.
TEST_F(CharacterRagdoll, BonesFollowInWorldSpaceWhereTheScalesDiffer) {
    struct Case {
        const char* name;
        const char* ragdollBone;  // "" for the ragdoll instance
        bool animated;            // the scale goes on the animated bone of that name
    };
    for (const Case& c :
         {Case{"ragdoll instance", "", false}, Case{"ragdoll arm", "Root/Arm", false},
          Case{"animated arm", "Root/Arm", true}}) {
        SCOPED_TRACE(c.name);
        build();
        auto* r = character->get<CharacterRagdollPhysics>();
        engine::Transform* scaled = c.animated       ? &animArm->transform()
                                    : *c.ragdollBone ? ragdollBone(c.ragdollBone)
                                                     : &r->ragdollInstance->transform();
        scaled->setLocalScale({2, 0.5f, 1});
        pose();
        frames(2);
        expectFollows("Root", animRoot);
        expectFollows("Root/Arm", animArm);
        expectFollows("Root/Arm/Hand", animHand);
        world.destroyNow(*character);
    }
}

// As character templates have it: the skeleton under a model object beside the ragdoll.
// While the two stand alike the bones take the animated poses as they are and stand
// exactly where the animated ones do; moved or scaled apart, they still follow.
TEST_F(CharacterRagdoll, BonesFollowASkeletonUnderAModelBesideTheRagdoll) {
    struct Case {
        const char* name;
        engine::Vector3 position, scale;
        bool exact;
    };
    underModel = true;
    for (const Case& c : {Case{"alike", {0, 0, 0}, {1, 1, 1}, true},
                          Case{"moved", {0.3f, 0, 0.2f}, {1, 1, 1}, false},
                          Case{"scaled", {0, 0, 0}, {1.5f, 1.5f, 1.5f}, false}}) {
        SCOPED_TRACE(c.name);
        build();
        model->transform().setLocalPosition(c.position);
        model->transform().setLocalScale(c.scale);
        pose();
        character->transform().setLocalEuler({5, 17, 0});
        frames(2);
        const std::pair<const char*, engine::SceneObject*> bones[] = {
            {"Root", animRoot}, {"Root/Arm", animArm}, {"Root/Arm/Hand", animHand}};
        for (auto [path, animated] : bones) {
            expectFollows(path, animated);
            if (!c.exact) continue;
            EXPECT_EQ(ragdollBone(path)->position(), animated->transform().position());
            EXPECT_EQ(ragdollBone(path)->rotation(), animated->transform().rotation());
        }
        world.destroyNow(*character);
    }
}

TEST_F(CharacterRagdoll, DisablingReleasesTheBodiesWithTheRootVelocityAndStopsFollowing) {
    CharacterRagdollPhysics& r = build();
    pose();
    frames(2);
    rootBody->setVelocity({0, 0, 5});
    frames(1);
    r.setEnabled(false);
    EXPECT_TRUE(r.isRagdollOn());
    // At the switch the ragdoll stands in the animated pose.
    expectFollows("Root/Arm", animArm);
    frames(2);
    for (const char* p : {"Root", "Root/Arm", "Root/Arm/Hand"}) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(body(p)->isKinematic);
        EXPECT_TRUE(collider(p)->enabled());
        EXPECT_NEAR(body(p)->velocity().z, 5, 0.3f);
    }
    EXPECT_TRUE(body("Root/Stray")->isKinematic);
    const engine::Vector3 armAt = ragdollBone("Root/Arm")->position();
    animRoot->transform().setLocalPosition({0, 3, 0});
    frames(1);
    EXPECT_GT((ragdollBone("Root/Arm")->position() - animArm->transform().position()).length(), 1);
    EXPECT_GT((ragdollBone("Root/Arm")->position() - armAt).length(), 0.05f);  // flying at 5/s

    r.setEnabled(true);  // back on the animation
    frames(1);
    EXPECT_TRUE(body("Root/Arm")->isKinematic);
    EXPECT_FALSE(collider("Root/Arm")->enabled());
    expectFollows("Root/Arm", animArm);
}

TEST_F(CharacterRagdoll, DetachedLimbFallsWhileTheRestFollows) {
    CharacterRagdollPhysics& r = build();
    frames(1);
    r.DetachCollider(collider("Root/Arm"));
    ASSERT_EQ(r.linkList().size(), 1u);
    EXPECT_EQ(r.linkList()[0].RagdollBone.get(), ragdollBone("Root"));
    EXPECT_FALSE(body("Root/Arm")->isKinematic);
    EXPECT_FALSE(body("Root/Arm/Hand")->isKinematic);
    EXPECT_TRUE(body("Root")->isKinematic);
    pose();
    frames(2);
    expectFollows("Root", animRoot);
    EXPECT_GT(
        (ragdollBone("Root/Arm/Hand")->position() - animHand->transform().position()).length(),
        0.01f);
}

TEST_F(CharacterRagdoll, CollidersStayOnWhenAskedInBothModes) {
    CharacterRagdollPhysics& r = build(false);
    frames(1);
    EXPECT_TRUE(collider("Root/Arm")->enabled());
    r.setEnabled(false);
    frames(1);
    EXPECT_TRUE(collider("Root/Arm")->enabled());
}

TEST_F(CharacterRagdoll, APathToNoBoneIsReportedAndLinksNothing) {
    engine::LogCapture log;
    CharacterRagdollPhysics& r = build(true, "Nowhere/Root");
    EXPECT_TRUE(r.linkList().empty());
    EXPECT_FALSE(r.hasRagdoll());
    EXPECT_TRUE(log.contains("RagdollRootBonePath \"Nowhere/Root\""));
}

TEST_F(CharacterRagdoll, ResetBuildsAFreshRagdoll) {
    CharacterRagdollPhysics& r = build();
    frames(1);
    r.DetachCollider(collider("Root/Arm"));
    engine::SceneObject* old = r.ragdollInstance.get();
    r.ResetRagdoll();
    frames(1);
    ASSERT_TRUE(r.ragdollInstance);
    EXPECT_NE(r.ragdollInstance.get(), old);
    EXPECT_EQ(character->transform().childCount(), 2);  // the skeleton and the new ragdoll
    EXPECT_EQ(r.linkList().size(), 3u);
    EXPECT_TRUE(body("Root/Arm")->isKinematic);
    pose();
    frames(1);
    expectFollows("Root/Arm/Hand", animHand);
}

// The first-person kit's damage receiver switches a dead character onto the ragdoll.
TEST_F(CharacterRagdoll, TheDamageReceiverSwitchesToItOnDeath) {
    CharacterRagdollPhysics& r = build();
    auto& standing = character->add<engine::CapsuleCollider>();
    auto& receiver = character->add<fpskit::KitDamageReceiver>();
    ASSERT_NE(character->addByType("KitCharacterRagdollLink"), nullptr);
    auto* link = character->getInChildren<fpskit::RagdollSwitch>(true);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->hasRagdoll());
    frames(1);
    fpskit::Damage shot;
    shot.amount = 500;
    shot.point = ragdollBone("Root/Arm/Hand")->position();
    shot.direction = {0, 0, 1};
    shot.impulse = 2;
    receiver.applyDamage(shot);
    EXPECT_FALSE(r.enabled());
    EXPECT_FALSE(standing.enabled());
    frames(2);
    EXPECT_FALSE(body("Root/Arm/Hand")->isKinematic);
    EXPECT_GT(body("Root/Arm/Hand")->velocity().z, 1);  // the part nearest the hit took the push
    EXPECT_NEAR(body("Root")->velocity().z, 0, 0.5f);
    EXPECT_FALSE(character->destroyed());
}

// The soldier as the game has it, without the agent and the AI that would move it: its
// animated skeleton and the ragdoll that follows it, `distance` in front of the camera.
std::string soldierScene(float distance, bool camera) {
    std::ifstream in(engine::resolveContentPath("templates/npc/soldier.json"));
    nlohmann::json soldier = nlohmann::json::parse(in, nullptr, false)["object"];
    nlohmann::json kept = nlohmann::json::array();
    for (const nlohmann::json& c : soldier["components"])
        if (c["type"] != "NavigationAgent" && c["type"] != "AI") kept.push_back(c);
    soldier["components"] = kept;
    soldier["position"] = {0, 0, distance};
    nlohmann::json scene = {{"format", 1}, {"objects", {soldier}}};
    if (camera)
        scene["objects"].push_back(
            {{"name", "Eye"}, {"tag", "MainCamera"}, {"components", {{{"type", "Camera"}}}}});
    return scene.dump();
}

// Far from the camera a character is posed every second or fourth frame. Its ragdoll
// follows each pose, and its hit boxes stand where its bones do after every frame.
TEST(SoldierPoses, FarFromTheCameraComeLessOftenAndTheRagdollAndItsHitBoxesKeepUp) {
    struct Case {
        float distance;
        bool camera;
        std::uint32_t posesIn8Frames;
    };
    for (const Case c : {Case{5, true, 8}, Case{30, true, 4}, Case{60, true, 2},
                         Case{60, false, 8}}) {
        SCOPED_TRACE(std::to_string(c.distance) + (c.camera ? " m from the camera" : " m, no camera"));
        engine::World world;
        auto loaded = engine::loadSceneText(world, soldierScene(c.distance, c.camera), "poses.json");
        ASSERT_TRUE(loaded.ok) << loaded.error;
        world.stepFrames(3, 1.0f / 60);
        auto* anim = world.find("Soldier")->getInChildren<engine::AnimationController>();
        auto* ragdoll = world.find("Soldier")->get<CharacterRagdollPhysics>();
        ASSERT_TRUE(anim && ragdoll);
        ASSERT_EQ(ragdoll->linkList().size(), 17u);  // paired bone by bone
        const std::uint32_t before = anim->poseCount();
        // The ragdoll follows in the late frame, before the animation poses: a frame behind.
        std::vector<engine::Vector3> posed;
        for (const auto& link : ragdoll->linkList()) posed.push_back(link.AnimatorBone->position());
        for (int frame = 0; frame < 8; ++frame) {
            world.step(1.0f / 60);
            world.system<engine::PhysicsWorld>().syncTransforms();
            for (std::size_t i = 0; i < posed.size(); ++i) {
                const auto& link = ragdoll->linkList()[i];
                const engine::Transform& bone = *link.RagdollBone.get();
                SCOPED_TRACE(bone.object().name());
                EXPECT_LT((bone.position() - posed[i]).length(), 1e-4f);
                posed[i] = link.AnimatorBone->position();
                auto* box = dynamic_cast<engine::BoxCollider*>(link.Collider.get());
                if (!box) continue;
                // At the box from both sides along each of the bone's axes: the box stands
                // where the bone does when both faces are as far.
                const engine::Vector3 centre = bone.toWorldPoint(box->center);
                for (const engine::Vector3 axis : {bone.forward(), bone.right(), bone.up()}) {
                    engine::CastHit in, back;
                    ASSERT_TRUE(box->castRay(engine::Ray(centre + axis, -axis), in, 2));
                    ASSERT_TRUE(box->castRay(engine::Ray(centre - axis, axis), back, 2));
                    EXPECT_NEAR(in.distance, back.distance, 2e-4f);
                }
            }
        }
        EXPECT_EQ(anim->poseCount() - before, c.posesIn8Frames);
    }
}

}  // namespace
