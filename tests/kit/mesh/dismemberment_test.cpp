// Limb cuts on the generated soldier: the queue, the skin split and rebinding, the free
// limb and the hidden original; selection boxes and fragment lookup on small fixtures.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/mesh/body_fragment.h"
#include "kit/mesh/character_ragdoll_physics.h"
#include "kit/mesh/collision_dismemberment_physics.h"
#include "kit/mesh/dismember_pointer_controller.h"
#include "kit/mesh/joint_dismember_physics.h"
#include "kit/mesh/ragdoll_dismemberment_visual.h"
#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scenes.h"

using namespace kit::mesh;
using Visual = RagdollDismembermentVisual;

namespace {

constexpr const char* kScene = R"({"format": 1, "objects": [
  {"name": "Ground", "components": [{"type": "BoxCollider", "size": [20, 0.2, 20], "center": [0, -0.1, 0]}]},
  {"template": "templates/playground/mesh_soldier.json", "name": "Soldier"}]})";

// Triangles of the generated soldier's parts: 12 per box.
// Upper arm, forearm and hand, but for the upper arm's inner face, which lies inside the
// chest and stays with the body.
constexpr int kArmTriangles = 3 * 12 - 2;
constexpr int kBodyTriangles = 19 * 12;
// A limb also takes the end cap of its parent part that lies on its own top face.
constexpr int kHandTriangles = 12 + 2, kForearmAndHandTriangles = 2 * 12 + 2;

class SoldierCut : public ::testing::Test {
protected:
    void SetUp() override {
        auto r = engine::loadSceneText(world, kScene, "cut.json");
        ASSERT_TRUE(r.ok) << r.error;
        soldier = world.find("Soldier");
        ragdoll = soldier->get<CharacterRagdollPhysics>();
        ASSERT_TRUE(ragdoll && ragdoll->ragdollInstance);
        visual = ragdoll->ragdollInstance->get<Visual>();
        ASSERT_NE(visual, nullptr);
        visual->OnDismemberCompleted.addListener([this](std::string name) {
            completed.push_back(name);
            completedFrames.push_back(world.time().frameCount());
        });
        frames(2);
    }
    void frames(int n) { world.stepFrames(n, 0.02f); }
    void untilCompleted(std::size_t count, int limit = 60) {
        for (int i = 0; i < limit && completed.size() < count; ++i) frames(1);
    }
    engine::Transform* bone(const char* name) {
        return ragdoll->ragdollInstance->transform().findDeep(name);
    }
    engine::SkinnedMeshRenderer* bodyRenderer() {
        return ragdoll->ragdollInstance->transform()
            .find("Body")
            ->object()
            .get<engine::SkinnedMeshRenderer>();
    }
    JointDismemberPhysics* limb(const char* name) {
        engine::Transform* t = bone(name);
        return t ? t->object().get<JointDismemberPhysics>() : nullptr;
    }

    engine::World world;
    engine::SceneObject* soldier = nullptr;
    CharacterRagdollPhysics* ragdoll = nullptr;
    Visual* visual = nullptr;
    std::vector<std::string> completed;
    std::vector<std::int64_t> completedFrames;
};

TEST_F(SoldierCut, CuttingTheUpperArmOfARagdollLeavesAFreeLimbAndHidesTheOriginal) {
    engine::LogCapture log;
    auto* pointer = soldier->get<DismemberPointerController>();
    ASSERT_NE(pointer, nullptr);
    engine::Transform* arm = bone("LeftUpperArm");
    pointer->CutLimbOff();  // ragdoll on, then the cut of LeftUpperArm
    EXPECT_TRUE(ragdoll->isRagdollOn());
    EXPECT_EQ(ragdoll->linkList().size(), 17u - 3u);  // the arm's three bones let go
    untilCompleted(1);
    ASSERT_EQ(completed, (std::vector<std::string>{"LeftUpperArm"}));
    frames(1);  // stripped components go at the end of the frame

    // The skin: the arm's, forearm's and hand's triangles left the body.
    EXPECT_EQ(bodyRenderer()->mesh->triangleCount(), kBodyTriangles - kArmTriangles);
    EXPECT_NE(bodyRenderer()->mesh, engine::loadModel("models/soldier.gltf")->findMesh("Body"));
    // The original limb is detached and hidden.
    EXPECT_FALSE(arm->object().activeFlag());
    EXPECT_EQ(arm->parent(), &soldier->transform());
    // The free limb lies at the scene root, simulated, with the arm's skin bound to its
    // own bones, and without the parts that tied it to the body.
    engine::SceneObject* free = visual->bodypart.get();
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->transform().parent(), nullptr);
    EXPECT_EQ(free->name(), "LeftUpperArm");
    ASSERT_NE(free->get<engine::Rigidbody>(), nullptr);
    EXPECT_FALSE(free->get<engine::Rigidbody>()->isKinematic);
    EXPECT_EQ(free->get<engine::Joint>(), nullptr);
    EXPECT_EQ(free->get<JointDismemberPhysics>(), nullptr);
    EXPECT_EQ(free->getByTypeName("KitHitLocation"), nullptr);
    engine::SceneObject& forearm = free->transform().child(0).object();
    EXPECT_EQ(forearm.name(), "LeftLowerArm");
    EXPECT_EQ(forearm.get<engine::Rigidbody>(), nullptr);
    EXPECT_EQ(forearm.get<engine::Joint>(), nullptr);
    EXPECT_EQ(forearm.getByTypeName("KitHitLocation"), nullptr);
    auto renderers = free->getAllInChildren<engine::SkinnedMeshRenderer>();
    ASSERT_EQ(renderers.size(), 1u);
    EXPECT_EQ(renderers[0]->mesh->triangleCount(), kArmTriangles);
    for (const auto& b : renderers[0]->bones) ASSERT_TRUE(b && b->isChildOf(free->transform()));
    // It falls to the ground.
    const float startY = free->transform().position().y;
    frames(60);
    EXPECT_LT(free->transform().position().y, startY - 0.3f);
    EXPECT_GT(free->transform().position().y, -0.5f);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
}

TEST_F(SoldierCut, AShotThatKillsThePlaygroundSoldierRagdollsIt) {
    auto* receiver = soldier->get<fpskit::KitDamageReceiver>();
    ASSERT_NE(receiver, nullptr);
    fpskit::Damage shot;
    shot.amount = 150;
    shot.point = bone("Chest")->position();
    receiver->applyDamage(shot);
    EXPECT_TRUE(ragdoll->isRagdollOn());
    frames(2);
    EXPECT_FALSE(bone("Chest")->object().get<engine::Rigidbody>()->isKinematic);
}

TEST_F(SoldierCut, RequestsAreCutOneAtATimeInOrder) {
    limb("LeftHand")->BreakJoint();
    limb("RightHand")->BreakJoint();
    EXPECT_EQ(visual->queuedCount(), 2);
    untilCompleted(1);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(visual->queuedCount(), 1);  // the second waits for the first
    untilCompleted(2);
    EXPECT_EQ(completed, (std::vector<std::string>{"LeftHand", "RightHand"}));
    EXPECT_GT(completedFrames[1], completedFrames[0]);
    EXPECT_EQ(bodyRenderer()->mesh->triangleCount(), kBodyTriangles - 2 * kHandTriangles);
}

TEST_F(SoldierCut, ASecondBreakOfACutLimbIsDropped) {
    JointDismemberPhysics* forearm = limb("LeftLowerArm");
    forearm->BreakJoint();
    EXPECT_FALSE(forearm->enabled());
    untilCompleted(1);
    engine::SceneObject* first = visual->bodypart.get();
    forearm->BreakJoint();  // still asks
    EXPECT_EQ(visual->queuedCount(), 1);
    frames(5);
    EXPECT_EQ(visual->queuedCount(), 0);
    EXPECT_EQ(completed.size(), 1u);
    EXPECT_EQ(visual->bodypart.get(), first);
    EXPECT_EQ(bodyRenderer()->mesh->triangleCount(), kBodyTriangles - kForearmAndHandTriangles);
}

TEST_F(SoldierCut, UnknownFragmentsAndTorsoHitsCutNothing) {
    engine::LogCapture log;
    visual->Dismember("Tail");
    EXPECT_TRUE(log.contains("Fragment with name Tail not found!"));
    EXPECT_EQ(visual->queuedCount(), 0);
    auto hit = std::make_shared<kit::objects::CollisionData>();
    hit->OtherCollider = bone("Chest")->object().get<engine::Collider>();
    soldier->get<CollisionDismembermentPhysics>()->Dismember(hit);
    EXPECT_EQ(visual->queuedCount(), 0);
    EXPECT_EQ(ragdoll->linkList().size(), 17u);
}

// Both halves skin as the whole did for a posed skeleton: the body side's triangles
// where the uncut mesh puts them, the limb's whole on the limb's own bone (its vertices
// that leaned on the upper arm follow the forearm now).
TEST_F(SoldierCut, BothHalvesSkinCorrectlyAfterTheRebinding) {
    auto asset = engine::loadModel("models/soldier.gltf")->findMesh("Body");
    engine::SkinnedMeshRenderer* body = bodyRenderer();
    engine::SceneObject& refObject = world.createObject("Reference");
    auto& reference = refObject.add<engine::SkinnedMeshRenderer>();
    reference.mesh = asset;
    reference.bones = body->bones;
    reference.setEnabled(false);
    bool checked = false;
    engine::Transform* forearm = bone("LeftLowerArm");  // detached from the ragdoll by the cut
    visual->OnDismemberCompleted.addListener([&](std::string) {
        bone("LeftUpperArm")->setRotation(engine::Quaternion::fromEuler(40, 0, 20));
        forearm->setPositionAndRotation({0.3f, 1.1f, 0.2f},
                                        engine::Quaternion::fromEuler(-30, 60, 0));
        engine::Mesh whole, kept, cut;
        reference.bakeMesh(whole);
        body->bakeMesh(kept);
        auto limbs = forearm->object().getAllInChildren<engine::SkinnedMeshRenderer>();
        ASSERT_EQ(limbs.size(), 1u);
        limbs[0]->bakeMesh(cut);
        ASSERT_EQ(kept.positions.size(), whole.positions.size());
        for (const auto& list : body->mesh->subMeshes)
            for (std::uint32_t v : list)
                ASSERT_LT((kept.positions[v] - whole.positions[v]).length(), 1e-4f) << v;
        const int slot = int(std::find(reference.bones.begin(), reference.bones.end(),
                                       engine::Ref<engine::Transform>(forearm)) -
                             reference.bones.begin());
        const engine::Matrix4x4 onForearm =
            limbs[0]->transform().worldToLocal() * forearm->localToWorld() * asset->bindPoses[slot];
        int leaning = 0;
        for (const auto& list : limbs[0]->mesh->subMeshes)
            for (std::uint32_t v : list) {
                leaning += asset->boneWeights[v].weights[1] > 0 ? 1 : 0;
                ASSERT_LT(
                    (cut.positions[v] - onForearm.mapPointAffine(asset->positions[v])).length(),
                    1e-4f)
                    << v;
            }
        EXPECT_GT(leaning, 0);
        checked = true;
    });
    limb("LeftLowerArm")->BreakJoint();
    untilCompleted(1);
    EXPECT_TRUE(checked);
}

// ---- Selection on a fixture ---------------------------------------------------------

// Two quads along x, the left on bone 0 at the origin, the right on bone 1 at x = 2.
struct Rig {
    engine::World world;
    engine::SceneObject& root = world.createObject("Root");
    engine::SceneObject& left = world.createObject("Left", &root.transform());
    engine::SceneObject& right = world.createObject("Right", &left.transform());
    engine::SkinnedMeshRenderer& renderer = root.add<engine::SkinnedMeshRenderer>();
    Visual& visual = root.add<Visual>();
    Rig() {
        right.transform().setLocalPosition({2, 0, 0});
        auto m = std::make_shared<engine::Mesh>();
        for (float x : {0.0f, 1.0f, 2.0f, 3.0f})
            for (float y : {0.0f, 1.0f}) {
                m->positions.push_back({x, y, 0});
                engine::BoneWeight w;
                w.bones[0] = x < 1.5f ? 0 : 1;
                m->boneWeights.push_back(w);
            }
        m->subMeshes = {{0, 1, 2, 1, 3, 2}, {4, 5, 6, 5, 7, 6}};
        m->bindPoses = {engine::Matrix4x4::identity(),
                        engine::Matrix4x4::compose({-2, 0, 0}, {}, {1, 1, 1})};
        renderer.mesh = m;
        renderer.bones = {&left.transform(), &right.transform()};
    }
    BodyFragment box(engine::Transform& bone, engine::Vector3 centre, engine::Vector3 size) {
        BodyFragment f;
        f.bone = &bone;
        f.Position = centre;
        f.Size = size;
        return f;
    }
};

TEST(Selection, BoxesMarkWholeTrianglesAndGiveTheStatus) {
    Rig rig;
    using S = Visual::SelectionStatus;
    using M = Visual::SelectionMode;
    struct Case {
        const char* name;
        bool onRight;
        engine::Vector3 centre, size;
        S status;
    } cases[] = {
        {"the right quad, in its bone's space", true, {0.5f, 0.5f, 0}, {1.2f, 1.2f, 1}, S::Mixed},
        {"nothing inside", false, {10, 0, 0}, {1, 1, 1}, S::Empty},
        {"a zero edge", true, {0.5f, 0.5f, 0}, {1.2f, 0, 1}, S::Empty},
        {"both quads", false, {1.5f, 0.5f, 0}, {4, 2, 1}, S::Full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyFragment f =
            rig.box(c.onRight ? rig.right.transform() : rig.left.transform(), c.centre, c.size);
        rig.visual.GetSelection(rig.renderer, f, M::Replace);
        EXPECT_EQ(rig.visual.SelectionMaskLength, 8);
        EXPECT_EQ(rig.visual.GetSelectionStatus(), c.status);
        if (c.status == S::Mixed) {
            for (int v = 0; v < 8; ++v) EXPECT_EQ(rig.visual.SelectionMask[v], v >= 4) << v;
        }
    }
    // Add keeps earlier marks; a bone the renderer lacks marks nothing.
    rig.visual.GetSelection(
        rig.renderer, rig.box(rig.left.transform(), {0.5f, 0.5f, 0}, {1.2f, 1.2f, 1}), M::Replace);
    rig.visual.GetSelection(
        rig.renderer, rig.box(rig.right.transform(), {0.5f, 0.5f, 0}, {1.2f, 1.2f, 1}), M::Add);
    EXPECT_EQ(rig.visual.GetSelectionStatus(), S::Full);
    rig.visual.GetSelection(rig.renderer, rig.box(rig.root.transform(), {0, 0, 0}, {100, 100, 100}),
                            M::Replace);
    EXPECT_EQ(rig.visual.GetSelectionStatus(), S::Empty);
}

TEST(Selection, NearestParentIsTheClosestAncestorsFragment) {
    Rig rig;
    engine::SceneObject& hand = rig.world.createObject("Hand", &rig.right.transform());
    BodyFragment torso = rig.box(rig.root.transform(), {}, {1, 1, 1});
    BodyFragment upper = rig.box(rig.left.transform(), {}, {1, 1, 1});
    BodyFragment forearm = rig.box(rig.right.transform(), {}, {1, 1, 1});
    BodyFragment fingers = rig.box(hand.transform(), {}, {1, 1, 1});
    EXPECT_EQ(forearm.GetNearestParent({&torso, &upper}), &upper);
    EXPECT_EQ(forearm.GetNearestParent({&upper, &torso}), &upper);
    EXPECT_EQ(fingers.GetNearestParent({&torso, &upper}), &upper);
    EXPECT_EQ(forearm.GetNearestParent({&forearm}), nullptr);  // its own bone never matches
    EXPECT_EQ(torso.GetNearestParent({&upper, &forearm}), nullptr);
}

}  // namespace

namespace {

// The enemy soldier template: a lethal head shot switches it onto its ragdoll, which
// falls; the shot limb's body takes the push.
TEST(SoldierEnemy, DiesIntoItsRagdoll) {
    engine::World world;
    auto r = engine::loadSceneText(world, R"({"format": 1, "objects": [
      {"name": "Ground", "components": [{"type": "BoxCollider", "size": [20, 0.2, 20], "center": [0, -0.1, 0]}]},
      {"template": "templates/npc/soldier_ragdoll_enemy.json", "name": "Enemy"}]})",
                                   "enemy.json");
    ASSERT_TRUE(r.ok) << r.error;
    world.stepFrames(3, 0.02f);
    engine::SceneObject* enemy = world.find("Enemy");
    auto* ragdoll = enemy->get<CharacterRagdollPhysics>();
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_EQ(ragdoll->linkList().size(), 17u);  // paired bone by bone
    engine::Transform* head = ragdoll->ragdollInstance->transform().findDeep("Head");
    EXPECT_TRUE(head->object().get<engine::Collider>()->enabled());  // shots reach the limbs
    auto* location =
        dynamic_cast<fpskit::Damageable*>(head->object().getByTypeName("KitHitLocation"));
    ASSERT_NE(location, nullptr);
    fpskit::Damage shot;
    shot.amount = 60;  // three times that on the head
    shot.point = head->position();
    shot.direction = {0, 0, -1};
    shot.impulse = 10;
    shot.fromPlayer = true;
    location->applyDamage(shot);
    EXPECT_TRUE(ragdoll->isRagdollOn());
    EXPECT_FALSE(enemy->get<engine::CapsuleCollider>()->enabled());
    world.stepFrames(100, 0.02f);
    EXPECT_FALSE(head->object().get<engine::Rigidbody>()->isKinematic);
    EXPECT_LT(head->position().y, 0.6f);
    EXPECT_FALSE(enemy->destroyed());
}

}  // namespace

namespace {

// A body of three renderers cut at the arm: "Body0" spans torso and arm (split), "Glove0"
// lies on the arm only (moves whole), "Hat1" on the torso only (not split, its arm slot
// re-bound to the stump). A level-of-detail group on the body is copied to the arm.
TEST(ThreeRendererCut, SplitsMovesWholeOrRebindsEachRendererAndCopiesTheLevels) {
    engine::World world;
    engine::SceneObject& root = world.createObject("Root");
    engine::SceneObject& torso = world.createObject("Torso", &root.transform());
    engine::SceneObject& arm = world.createObject("Arm", &torso.transform());
    arm.transform().setLocalPosition({2, 0, 0});
    const engine::Matrix4x4 armBind = engine::Matrix4x4::compose({-2, 0, 0}, {}, {1, 1, 1});
    auto quadMesh = [&](std::vector<std::pair<float, int>> quads, float y) {
        auto m = std::make_shared<engine::Mesh>();
        std::vector<std::uint32_t> tris;
        for (auto [x, slot] : quads) {
            const auto at = std::uint32_t(m->positions.size());
            for (engine::Vector3 p : {engine::Vector3{x, y, 0},
                                      {x + 0.6f, y, 0},
                                      {x, y + 0.6f, 0},
                                      {x + 0.6f, y + 0.6f, 0}}) {
                m->positions.push_back(p);
                engine::BoneWeight w;
                w.bones[0] = slot;
                m->boneWeights.push_back(w);
            }
            tris.insert(tris.end(), {at, at + 2, at + 1, at + 1, at + 2, at + 3});
        }
        m->subMeshes = {tris};
        m->bindPoses = {engine::Matrix4x4::identity(), armBind};
        return m;
    };
    auto addRenderer = [&](const char* name, std::shared_ptr<engine::Mesh> mesh) {
        auto& r = world.createObject(name, &root.transform()).add<engine::SkinnedMeshRenderer>();
        r.mesh = std::move(mesh);
        r.bones = {&torso.transform(), &arm.transform()};
        return engine::Ref<engine::SkinnedMeshRenderer>(&r);
    };
    auto body = addRenderer("Body0", quadMesh({{0.2f, 0}, {2.2f, 1}}, 0.2f));
    auto glove = addRenderer("Glove0", quadMesh({{2.2f, 1}}, 0.2f));
    auto hat = addRenderer("Hat1", quadMesh({{0.2f, 0}}, 0.2f));
    auto& lod = root.add<engine::LodGroup>();
    lod.levels.resize(2);
    lod.levels[1].screenHeight = 0.1f;

    auto& visual = root.add<Visual>();
    visual.Reset();
    BodyFragment limb;
    limb.Name = "Arm";
    limb.bone = &arm.transform();
    limb.Position = {0.5f, 0.5f, 0};
    limb.Size = {1.4f, 1.4f, 1};
    visual.Fragments.push_back(limb);
    std::vector<std::string> done;
    visual.OnDismemberCompleted.addListener([&](std::string n) { done.push_back(n); });

    visual.Dismember("Arm");
    for (int i = 0; i < 20 && done.empty(); ++i) world.step(0.02f);
    world.step(0.02f);
    ASSERT_EQ(done, (std::vector<std::string>{"Arm"}));

    ASSERT_TRUE(body);
    EXPECT_EQ(body->mesh->triangleCount(), 2);  // the torso's quad
    EXPECT_EQ(body->bones[1].get(), &torso.transform());
    EXPECT_FALSE(glove);  // went to the arm whole
    ASSERT_TRUE(hat);
    EXPECT_EQ(hat->mesh->triangleCount(), 2);
    EXPECT_EQ(hat->bones[1].get(), &torso.transform());
    EXPECT_EQ(hat->mesh->bindPoses[1].m[3][0], 0);  // the stump's bind pose

    const BodyFragment& cut = visual.Fragments[1];
    ASSERT_EQ(cut.SkinnedMeshes.size(), 2u);
    for (const auto& r : cut.SkinnedMeshes) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->mesh->triangleCount(), 2) << r->object().name();
        EXPECT_EQ(r->bones[0].get(), &arm.transform());  // the torso slot follows the arm
        EXPECT_EQ(r->mesh->bindPoses[0].m[3][0], -2);
    }
    auto* copied = arm.get<engine::LodGroup>();
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->levels.size(), 2u);
    EXPECT_EQ(copied->levels[0].renderers.size(), 2u);  // names ending in 0
    EXPECT_TRUE(copied->levels[1].renderers.empty());
    EXPECT_FALSE(arm.activeFlag());
    ASSERT_TRUE(visual.bodypart);
    EXPECT_EQ(visual.bodypart->getAllInChildren<engine::SkinnedMeshRenderer>().size(), 2u);
}

}  // namespace
