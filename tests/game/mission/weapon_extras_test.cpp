// Auto-fire's aiming ray and the weapon display switchers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/mission/auto_fire.h"
#include "game/mission/weapon_display.h"
#include "platform/animation.h"
#include "platform/fpskit.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "platform/ui.h"

namespace game::mission::testing {
namespace {

// Tests three separate pieces of weapon behaviour in small worlds stepped by hand. Auto-fire casts
// a ray at a target box and turns the result into a crosshair colour and, when switched on, a held
// trigger. The model switchers show one gun model by index, either part of the way through an
// animation state or at once. The last part checks which clip a key press plays, and what is
// reported or rejected at set-up.
constexpr int kNpcLayer = 11;
// Red means a live target is under the ray, green that there is none.
const engine::Color kRed{1, 0, 0, 1};
const engine::Color kGreen{0, 1, 0, 1};

// A character's body; it stays where it fell once dead.
class Body : public engine::Component, public fpskit::Damageable {
public:
    // Tests write this directly to kill the character without sending damage.
    bool living = true;
    void applyDamage(const fpskit::Damage&) override { living = false; }
    bool alive() const override { return living; }
};

// A kit player with its input, an auto-fire at the origin looking along +z with two
// crosshair parts, and a target box whose near face is `distance` ahead.
class AutoFireTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Made from data: the kit's input is built where its parts are known.
        engine::Template rig = engine::templateFromText(
            R"({"format": 1, "object": {"name": "Player",
                "components": [{"type": "KitPlayer"}, {"type": "KitInput"}]}})",
            "player.json", &error);
        ASSERT_TRUE(rig) << error;
        engine::SceneObject& p = world.instantiate(rig);
        player = p.get<fpskit::KitPlayer>();
        input = p.get<fpskit::KitInput>();
        ASSERT_TRUE(player && input);
        engine::SceneObject& view = world.createObject("View");
        autoFire = &view.add<AutoFire>();
        autoFire->kitPlayer = player;
        // Only the target's layer is in the mask, so moving the target to another layer hides it
        // from the ray.
        autoFire->layerMask = engine::LayerMask::only(kNpcLayer);
        for (const char* name : {"Cross Up", "Cross Down"})
            autoFire->CrossHair.push_back(&world.createObject(name).add<engine::Image>());
        target = &world.createObject("Target");
        target->setLayer(kNpcLayer);
        // The box keeps its default size of one unit, which is why placeTarget adds half a unit.
        target->add<engine::BoxCollider>();
        world.step(0.02f);  // physics steps begin after the first frame
    }
    void placeTarget(float distance) {
        // The centre goes half a unit beyond the wanted distance: for 299 it is at 299.5, with the
        // near face at 299.
        target->transform().setPosition({0, 0, distance + 0.5f});
        engine::physics().syncTransforms();  // the ray is cast before the step moves it
        world.step(0.02f);                   // one physics step
    }
    // True only if every part has the colour, so a crosshair that is half updated matches neither
    // red nor green.
    bool crossHairIs(engine::Color c) const {
        for (const auto& i : autoFire->CrossHair)
            if (!(i->color == c)) return false;
        return true;
    }

    engine::World world;
    fpskit::KitPlayer* player = nullptr;
    fpskit::KitInput* input = nullptr;
    AutoFire* autoFire = nullptr;
    engine::SceneObject* target = nullptr;
};

// The two distances lie on either side of the 300 unit range. The second also shows that losing
// the target lets the trigger go again.
TEST_F(AutoFireTest, OnItHoldsTheTriggerOverATargetWithinThreeHundredUnits) {
    autoFire->isAutoFire = true;
    placeTarget(299);
    EXPECT_TRUE(input->fireHold);
    EXPECT_TRUE(crossHairIs(kRed));
    placeTarget(301);
    EXPECT_FALSE(input->fireHold);
    EXPECT_TRUE(crossHairIs(kGreen));
}

TEST_F(AutoFireTest, OnItIgnoresWhatIsNotInTheMask) {
    autoFire->isAutoFire = true;
    target->setLayer(0);
    placeTarget(10);
    EXPECT_FALSE(input->fireHold);
    EXPECT_TRUE(crossHairIs(kGreen));
}

// The limb's sphere reaches 0.6 from the centre and the box only 0.5, so the ray meets the limb
// first. The limb has no Damageable itself, so whether it is alive has to be learned from the body
// on its parent. After death the colliders are still in the way, but they no longer count as a
// target.
TEST_F(AutoFireTest, TheDeadAreNoTarget) {
    autoFire->isAutoFire = true;
    Body& body = target->add<Body>();
    engine::SceneObject& limb = world.createObject("Limb", &target->transform());
    limb.setLayer(kNpcLayer);
    limb.add<engine::SphereCollider>().radius = 0.6f;  // reaches out of the box towards the view
    placeTarget(10);
    ASSERT_TRUE(input->fireHold);
    body.living = false;
    placeTarget(10);
    EXPECT_FALSE(autoFire->onTarget());
    EXPECT_FALSE(input->fireHold);
    EXPECT_TRUE(crossHairIs(kGreen));
}

TEST_F(AutoFireTest, OffItColoursTheCrossHairButLeavesTheTriggerAlone) {
    autoFire->isAutoFire = false;
    placeTarget(50);
    EXPECT_TRUE(crossHairIs(kRed));
    EXPECT_FALSE(input->fireHold);
    // With auto-fire off, losing the target changes the colour only. A trigger held by other code
    // must stay held.
    input->fireHold = true;  // someone else holds it
    placeTarget(400);
    EXPECT_TRUE(crossHairIs(kGreen));
    EXPECT_TRUE(input->fireHold);
}

// Switching off while on target has to release the trigger that auto-fire itself was holding. That
// happens once: a hold set afterwards by something else survives the next step.
TEST_F(AutoFireTest, SwitchedOffOverATargetItLetsGoOnce) {
    autoFire->isAutoFire = true;
    placeTarget(20);
    ASSERT_TRUE(input->fireHold);
    autoFire->isAutoFire = false;
    world.step(0.02f);
    EXPECT_FALSE(input->fireHold);  // the weapon does not fire on by itself
    input->fireHold = true;
    world.step(0.02f);
    EXPECT_TRUE(input->fireHold);
}

TEST_F(AutoFireTest, WithoutAPlayerSetItFindsTheOneAboveIt) {
    autoFire->kitPlayer = nullptr;
    // The view becomes a child of the player, so the search upwards through its parents can find
    // the kit player that the cleared field no longer names.
    autoFire->transform().setParent(&player->transform(), false);
    autoFire->isAutoFire = true;
    placeTarget(5);
    EXPECT_TRUE(input->fireHold);
}

// ---- The model switch --------------------------------------------------------------

constexpr const char* kSwitchController = R"({"format": 1,
  "parameters": [{"name": "go", "type": "trigger"}],
  "defaultState": "idle",
  "states": [{"name": "idle", "length": 1, "loop": true},
             {"name": "switch", "length": 1}],
  "transitions": [{"from": "any", "to": "switch", "conditions": [{"parameter": "go"}]},
                  {"from": "switch", "to": "idle", "exitTime": 1.0}]})";

class GunSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        controller = engine::controllerFromText(kSwitchController, "switch.json", &error);
        ASSERT_TRUE(controller) << error;
        engine::SceneObject& o = world.createObject("Guns");
        // Inactive until the controller, the model list and both components are in place, so that
        // nothing starts on a half-built object.
        o.setActive(false);
        auto& animator = o.add<engine::AnimationController>();
        animator.controller = controller;
        guns = &o.add<GunActive>();
        for (const char* name : {"Pistol", "Rifle", "Shotgun"})
            guns->gun.push_back(&world.createObject(name));
        o.add<gunavtivation>();
        o.setActive(true);
        world.step(0.01f);
    }
    // Packs the state into one number: the index if exactly one model is active, otherwise -n - 1.
    // None gives -1, two give -3 and three give -4, so a wrong count never looks like an index.
    int shown() const {
        int n = 0, which = -1;
        for (int i = 0; i < 3; ++i)
            if (guns->gun[std::size_t(i)]->activeFlag()) ++n, which = i;
        return n == 1 ? which : -n - 1;  // -1: none shown, below: several
    }
    void run(float seconds) {
        // Adding a half rounds to the nearest number of steps, so that a float division landing
        // just below a whole number does not lose one: 0.2 seconds is 10 steps.
        for (int i = int(seconds / 0.02f + 0.5f); i > 0; --i) world.step(0.02f);
    }

    engine::World world;
    engine::ControllerAsset controller;
    GunActive* guns = nullptr;
};

TEST_F(GunSwitch, TheModelChangesAQuarterOfTheWayInAndTheCallRepeats) {
    EXPECT_EQ(GunActive::instance.get(), guns);
    // The switch state lasts one second, so after 1.2 the animator is back in idle and the next
    // request starts a fresh switch.
    run(1.2f);  // the switch started on creation has shown model 0
    EXPECT_EQ(shown(), 0);
    guns->ActiveGun(2);
    // The request is recorded at once, but the visible model changes only when the animation gets
    // there.
    EXPECT_EQ(guns->nextIndex(), 2);
    run(0.2f);
    EXPECT_EQ(shown(), 0) << "before 0.28 of the switch";
    engine::LogCapture log;
    // The state is now about 0.4 through its one second length, past the 0.28 at which the model
    // changes.
    run(0.2f);
    EXPECT_EQ(shown(), 2);
    // Every later update of the state calls again: a model shown by hand goes again.
    guns->gun[0]->setActive(true);
    run(0.1f);
    EXPECT_EQ(shown(), 2);
    int calls = 0;
    for (const auto& line : log.lines()) calls += line.text == "Call me" ? 1 : 0;
    // The last 0.1 seconds alone hold five steps, so a call made only once per switch could not
    // pass.
    EXPECT_GT(calls, 2);
    EXPECT_TRUE(log.contains("2"));
}

// Model 0 is visible before the call. Index 7 matches none of the three models, so the switch
// hides it and shows nothing in its place.
TEST_F(GunSwitch, AnIndexPastTheModelsHidesThemAll) {
    run(1.2f);
    guns->ActiveGun(7);
    run(0.5f);
    EXPECT_EQ(shown(), -1);
}

// The argument is added to the current index, which is neither clamped nor wrapped: 0, 1, 2, 3, 4,
// then -4 brings it back to 0 and -1 takes it below. An index outside 0 to 2 leaves every model
// hidden.
TEST(GunSelection, ChangeGunHasNoBound) {
    engine::World world;
    engine::SceneObject& selector = world.createObject("Selector");
    // The models have to be children before the selector wakes, since it shows the first of them
    // on activation.
    selector.setActive(false);
    std::vector<engine::SceneObject*> models;
    for (const char* name : {"A", "B", "C"}) {
        models.push_back(&world.createObject(name));
        models.back()->transform().setParent(&selector.transform(), false);
    }
    auto& selection = selector.add<Gun_Selection>();
    selector.setActive(true);
    // One digit for each model in order, so 010 means that only the second is active.
    const auto visible = [&] {
        std::string v;
        for (auto* m : models) v += m->activeFlag() ? '1' : '0';
        return v;
    };
    EXPECT_EQ(visible(), "100");
    selection.Change_Gun(1);
    EXPECT_EQ(visible(), "010");
    selection.Change_Gun(1);
    selection.Change_Gun(1);
    EXPECT_EQ(visible(), "000");
    selection.Change_Gun(1);
    EXPECT_EQ(selection.currentGun(), 4);
    EXPECT_EQ(visible(), "000");
    selection.Change_Gun(-4);
    EXPECT_EQ(visible(), "100");
    selection.Change_Gun(-1);
    EXPECT_EQ(visible(), "000");
}

// ---- Weapon clips ------------------------------------------------------------------

class WeaponClips : public ::testing::Test {
protected:
    void SetUp() override {
        // Three empty clips of one model are enough to see which one plays.
        auto model = std::make_shared<engine::SkeletalModel>();
        for (const char* name : {"shoot", "aim", "walk"}) model->clips.push_back({name, 1.0f, {}});
        // A second loop on purpose: each clip keeps a pointer into the model's vector, and another
        // push_back could move the elements. The shared model is handed over together with the
        // pointer.
        for (const auto& c : model->clips) clips.emplace_back(model, &c);
        engine::SceneObject& o = world.createObject("Arms");
        // The clips are assigned before activation, because a missing one is reported as an error
        // at set-up.
        o.setActive(false);
        player = &o.add<engine::ClipPlayer>();
        player->clips = clips;
        weapon = &o.add<WeaponAnimation>();
        weapon->anim = player;
        // The clip names differ from the fields they fill: shoot is the fire clip, aim the reload
        // clip and walk the draw clip.
        weapon->fire = clips[0];
        weapon->reload = clips[1];
        weapon->draw = clips[2];
        o.setActive(true);
        world.step(0.02f);
    }

    engine::World world;
    std::vector<engine::AnimationClip> clips;
    engine::ClipPlayer* player = nullptr;
    WeaponAnimation* weapon = nullptr;
};

// Both keys go down in the same step, and the reload clip has to be the one playing.
TEST_F(WeaponClips, ReloadWinsOverFireInOneFrame) {
    engine::ScriptedInput keys(world);
    keys.press(engine::KeyCode::R);
    keys.pressMouse(0);
    world.step(0.02f);
    EXPECT_TRUE(player->isPlaying("aim"));
    keys.release(engine::KeyCode::R);
    keys.releaseMouse(0);
    // A step with both released, so that the next mouse press counts as a new one.
    world.step(0.02f);
    keys.pressMouse(0);
    world.step(0.02f);
    EXPECT_TRUE(player->isPlaying("shoot"));
    keys.releaseMouse(0);
    keys.tap(engine::KeyCode::D);
    world.step(0.02f);
    EXPECT_TRUE(player->isPlaying("walk"));
}

TEST(WeaponAnimationSetUp, EachMissingClipIsReported) {
    engine::LogCapture log;
    engine::World world;
    // The object is already active, so the three errors are logged as the component is added, with
    // no world step needed.
    auto& weapon = world.createObject("Arms").add<WeaponAnimation>();
    EXPECT_EQ(log.count(engine::LogLevel::Error), 3);
    EXPECT_TRUE(log.contains("Please assign a fire aimation in the inspector!"));
    EXPECT_TRUE(log.contains("Please assign a reload animation in the inspector!"));
    EXPECT_TRUE(log.contains("Please assign a draw animation in the inspector!"));
    EXPECT_EQ(weapon.reloadKey, engine::KeyCode::R);
    EXPECT_EQ(weapon.fireKey, engine::KeyCode::Mouse0);
    EXPECT_EQ(weapon.drawKey, engine::KeyCode::D);
}

TEST(WeaponAnimationSetUp, KeysReadFromSceneDataByName) {
    std::string error;
    engine::Template t = engine::templateFromText(
        R"({"format": 1, "object": {"name": "Arms", "components": [
            {"type": "WeaponAnimation", "reloadKey": "T", "fireKey": "Mouse1"}]}})",
        "arms.json", &error);
    ASSERT_TRUE(t) << error;
    engine::World world;
    engine::LogCapture log;
    auto* weapon = world.instantiate(t).get<WeaponAnimation>();
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(weapon->reloadKey, engine::KeyCode::T);
    EXPECT_EQ(weapon->fireKey, engine::KeyCode::Mouse1);
    // A key left out of the data keeps its default, so D stays although the other two keys were
    // changed.
    EXPECT_EQ(weapon->drawKey, engine::KeyCode::D);
    // An unknown key name fails while the template is read, before any object exists, and the
    // error text repeats the name.
    EXPECT_FALSE(engine::templateFromText(
        R"({"format": 1, "object": {"name": "Arms", "components": [
            {"type": "WeaponAnimation", "drawKey": "Banana"}]}})",
        "bad.json", &error));
    EXPECT_NE(error.find("Banana"), std::string::npos) << error;
}

}  // namespace
}  // namespace game::mission::testing
