// Controllers (parameters, triggers, transitions, normalised time, callbacks) and curves.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/animation.h"
#include "platform/scene.h"

using namespace engine;

namespace {

// Exercises an animation state machine parsed from JSON text, then value curves, then the sampling
// of skeletal clips. The controller tests share one world holding one soldier: a test sets
// parameters or calls the controller, steps the world in fixed 0.1 s frames, and reads back the
// current state, its normalised time and the enter, update and exit calls recorded on the way.
// Normalised time is elapsed time divided by state length, so the lengths below fix the numbers
// expected later. The curve tests check results worked out by hand. The sampling tests compare
// each shortcut with the plain calculation bit for bit.
constexpr const char* kController = R"({
  "format": 1,
  "parameters": [
    {"name": "AnimState", "type": "int", "default": 0},
    {"name": "Attack", "type": "trigger"},
    {"name": "Crouch", "type": "bool"},
    {"name": "DX", "type": "float", "default": 0}
  ],
  "defaultState": "idle",
  "states": [
    {"name": "idle", "length": 1},
    {"name": "walk", "length": 2},
    {"name": "crouch", "length": 1},
    {"name": "attack", "length": 0.5, "loop": false}
  ],
  "transitions": [
    {"from": "idle", "to": "walk", "duration": 0.25,
     "conditions": [{"parameter": "AnimState", "op": "equals", "value": 1}]},
    {"from": "walk", "to": "idle",
     "conditions": [{"parameter": "AnimState", "op": "less", "value": 1}]},
    {"from": "idle", "to": "crouch", "conditions": [{"parameter": "Crouch"}]},
    {"from": "crouch", "to": "idle", "conditions": [{"parameter": "Crouch", "op": "false"}]},
    {"from": "any", "to": "attack", "conditions": [{"parameter": "Attack"}]},
    {"from": "attack", "to": "idle", "exitTime": 1}
  ]
})";

// Gives each test a fresh world and a soldier running the controller above. The callbacks capture
// the fixture, and anim points at a component that belongs to the world, so both are usable only
// while the fixture lives.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ControllerAsset asset = controllerFromText(kController, "soldier.json", &error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use
        // a null anim.
        ASSERT_TRUE(asset) << error;
        anim = &world.createObject("Soldier").add<AnimationController>();
        anim->controller = asset;
        // Callbacks are registered per state name, so every state in the JSON needs an entry here;
        // a state left out would run without appearing in log or updates.
        for (const char* state : {"idle", "walk", "crouch", "attack"}) {
            anim->addStateCallbacks(
                state,
                {
                    [this](const StateInfo& s) { log.push_back("enter " + std::string(s.name)); },
                    [this](const StateInfo& s) {
                        // Updates arrive every frame and go to their own list, so that log holds
                        // just the enter and exit order and can be compared whole.
                        updates.push_back({std::string(s.name), s.normalizedTime});
                    },
                    [this](const StateInfo& s) { log.push_back("exit " + std::string(s.name)); },
                });
        }
    }
    // One frame is 0.1 s, which is 0.1 of idle or crouch, 0.05 of walk and 0.2 of attack in
    // normalised time.
    void frame() { world.step(0.1f); }
    World world;
    AnimationController* anim = nullptr;
    std::vector<std::string> log;
    std::vector<std::pair<std::string, float>> updates;
};

// Follows idle to walk through a timed fade and back through an instant change. The two differ in
// callback order: a fade enters the new state first and leaves the old one when it ends, while an
// instant change leaves first.
TEST_F(ControllerTest, ParametersDriveTransitionsWithCrossFadesAndCallbacksInOrder) {
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"enter idle"}));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].first, "idle");
    EXPECT_NEAR(updates[0].second, 0.1f, 1e-4f);

    anim->setInt("AnimState", 1);
    frame();  // the fade to walk starts: walk entered, idle not yet left
    EXPECT_EQ(log, (std::vector<std::string>{"enter idle", "enter walk"}));
    EXPECT_TRUE(anim->inTransition());
    EXPECT_TRUE(anim->currentState().is("idle"));
    EXPECT_TRUE(anim->nextState().is("walk"));
    // Drops the updates of the frame that started the fade, so the next frame can be checked
    // alone.
    updates.clear();
    frame();
    ASSERT_EQ(updates.size(), 2u);  // current state first, then the one fading in
    EXPECT_EQ(updates[0].first, "idle");
    // Idle keeps advancing while it fades out: three frames of 0.1 s in a 1 s state give 0.3.
    EXPECT_NEAR(updates[0].second, 0.3f, 1e-4f);
    EXPECT_EQ(updates[1].first, "walk");
    EXPECT_NEAR(updates[1].second, 0.05f, 1e-4f);  // 0.1 s of a 2 s state

    frame();
    frame();  // 0.3 s into a 0.25 s fade: idle is left
    EXPECT_EQ(log.back(), "exit idle");
    EXPECT_FALSE(anim->inTransition());
    EXPECT_TRUE(anim->currentState().is("walk"));
    // Walk started at 0 in the frame that began the fade, and three frames have passed since: 0.3
    // s / 2 s = 0.15. The end of the fade does not restart it.
    EXPECT_NEAR(anim->currentState().normalizedTime, 0.15f, 1e-4f);

    anim->setInt("AnimState", 0);  // no fade: left before the next is entered
    log.clear();
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"exit walk", "enter idle"}));
}

// The attack is reached through the "any" transition and left through its exit time alone, with no
// parameter involved.
TEST_F(ControllerTest, TriggersFireOnceFromAnyStateAndExitTimeReturns) {
    frame();
    anim->setTrigger("Attack");
    EXPECT_TRUE(anim->getTrigger("Attack"));
    frame();
    EXPECT_TRUE(anim->currentState().is("attack"));
    EXPECT_FALSE(anim->getTrigger("Attack"));  // used up by the transition
    EXPECT_EQ(log, (std::vector<std::string>{"enter idle", "exit idle", "enter attack"}));

    // Attack is entered at time 0, so four frames give 0.4 s / 0.5 s = 0.8, still short of the
    // exit time of 1.
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_TRUE(anim->currentState().is("attack"));
    EXPECT_NEAR(anim->currentState().normalizedTime, 0.8f, 1e-4f);
    // The fifth frame brings attack to about 1.0, where rounding could fall on either side of the
    // exit time. The sixth frame settles it.
    frame();
    frame();  // past normalised time 1
    EXPECT_TRUE(anim->currentState().is("idle"));

    // A trigger set while no transition can use it waits; a reset drops it.
    anim->setTrigger("Attack");
    // The reset comes before any frame is stepped, so no transition has had the chance to use the
    // trigger. The check after the frame shows that "any" to attack did not fire.
    anim->resetTrigger("Attack");
    frame();
    EXPECT_TRUE(anim->currentState().is("idle"));
}

// Crouch holds the soldier in its state for as long as it is true; its "false" condition brings
// him back. In between, a time scale of 0 must leave the state's time exactly where it was.
TEST_F(ControllerTest, BoolConditionsAndTimeScaleZeroFreezes) {
    frame();
    anim->setBool("Crouch", true);
    frame();
    EXPECT_TRUE(anim->currentState().is("crouch"));
    float t = anim->currentState().normalizedTime;
    // A frame is still stepped while the scale is 0, so the check covers a step that adds no time,
    // not the absence of a step.
    world.time().setTimeScale(0);
    frame();
    EXPECT_FLOAT_EQ(anim->currentState().normalizedTime, t);
    world.time().setTimeScale(1);
    anim->setBool("Crouch", false);
    frame();
    EXPECT_TRUE(anim->currentState().is("idle"));
}

// Parameters come from the controller definition and can be read and written before the first
// frame, so nothing is stepped here.
TEST_F(ControllerTest, ParameterKindsAndDampedFloats) {
    EXPECT_EQ(anim->parameterKind("DX"), ParameterKind::Float);
    EXPECT_EQ(anim->parameterKind("Attack"), ParameterKind::Trigger);
    // A name that the definition lacks gives an empty result, which differs from each real kind.
    EXPECT_FALSE(anim->parameterKind("Nope"));
    anim->setFloat("AnimState", 3);  // wrong kind: ignored
    EXPECT_EQ(anim->getInt("AnimState"), 0);

    float previous = 0;
    for (int i = 0; i < 5; ++i) {
        // The arguments are target, damping time and time step. Five steps of 0.02 s cover 0.1 s,
        // half the damping time, so each value must be higher than the last and still below 1.
        anim->setFloat("DX", 1.0f, 0.2f, 0.02f);
        float v = anim->getFloat("DX");
        EXPECT_GT(v, previous);
        EXPECT_LT(v, 1.0f);
        previous = v;
    }
    // Another 200 steps make 4 s, twenty damping times, after which the value must have settled to
    // within 0.001 of the target.
    for (int i = 0; i < 200; ++i) anim->setFloat("DX", 1.0f, 0.2f, 0.02f);
    EXPECT_NEAR(anim->getFloat("DX"), 1.0f, 1e-3f);
    anim->setFloat("DX", -2.0f, 0.0f, 0.02f);  // no damping: at once
    EXPECT_FLOAT_EQ(anim->getFloat("DX"), -2.0f);
}

// Both calls go straight to a named state without needing a transition in the definition: idle to
// walk is done without its AnimState condition, and walk to crouch is not listed at all.
TEST_F(ControllerTest, PlayAndCrossFadeByName) {
    frame();
    anim->setBool("Crouch", true);  // keeps crouch once reached
    // The second argument is normalised time, so 0.5 starts walk 1 s into its 2 s. The change
    // shows at once, before another frame.
    anim->play("walk", 0.5f);
    EXPECT_TRUE(anim->currentState().is("walk"));
    EXPECT_NEAR(anim->currentState().normalizedTime, 0.5f, 1e-5f);
    // AnimState is still 0, so walk's own transition to idle has its condition met. The log below
    // has no second "enter idle": the fade already running to crouch wins.
    anim->crossFade("crouch", 0.2f);
    EXPECT_TRUE(anim->nextState().is("crouch"));
    // Two frames of 0.1 s make up the 0.2 s fade, so crouch has become the current state.
    frame();
    frame();
    EXPECT_TRUE(anim->currentState().is("crouch"));
    EXPECT_EQ(log, (std::vector<std::string>{"enter idle", "exit idle", "enter walk",
                                             "enter crouch", "exit walk"}));
}

// The log must hold one entry: idle, the default, is never entered on the way to the chosen start
// state.
TEST_F(ControllerTest, StartStateFromSceneDataReplacesTheDefault) {
    anim->startState = "crouch";
    // Without this the crouch to idle transition would have its condition met, and the soldier
    // could leave the state under test.
    anim->setBool("Crouch", true);
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"enter crouch"}));
}

TEST_F(ControllerTest, CallbacksOfADestroyedOwnerAndRemovedOnesStaySilent) {
    SceneObject& listener = world.createObject("Listener");
    // This controller is given no definition. It serves only as the owner whose destruction must
    // silence a callback registered on the soldier's controller.
    AnimationController& other = listener.add<AnimationController>();
    int calls = 0;
    // The two callbacks add 1 and 100, so the total tells which of them ran and how often: 101
    // means once each, 102 would mean the owned one ran again.
    anim->addStateCallbacks("idle", {nullptr, [&](const StateInfo&) { ++calls; }, nullptr}, &other);
    int id = anim->addStateCallbacks("idle",
                                     {nullptr, [&](const StateInfo&) { calls += 100; }, nullptr});
    // Registering for an unknown state is refused with -1, which is therefore not an id to pass on
    // for removal.
    EXPECT_EQ(anim->addStateCallbacks("nowhere", {}), -1);
    frame();
    EXPECT_EQ(calls, 101);
    anim->removeStateCallbacks(id);
    // Destroyed at once, without waiting for the end of a step, so the next frame already runs
    // without the owner.
    world.destroyNow(listener);
    frame();
    frame();
    EXPECT_EQ(calls, 101);
}

TEST_F(ControllerTest, CallbacksMayAttachCallbacksAndDestroyTheirObject) {
    // A fresh controller whose first entry adds many more from inside its own call; the
    // calls capture one pointer, as small callbacks held inside the function object do.
    SceneObject& o = world.createObject("Recruit");
    // All results sit behind one pointer, which keeps the capture small. The struct must outlive
    // the frames stepped below, as the callbacks write into it.
    struct Seen {
        AnimationController* a = nullptr;
        int added = 0, entered = 0, later = 0;
    } seen;
    seen.a = &o.add<AnimationController>();
    seen.a->controller = anim->controller;
    seen.a->addStateCallbacks(
        "idle", {[p = &seen](const StateInfo& s) {
                     // Fifty additions are meant to make the list of callbacks grow while one of
                     // its own entries is still running.
                     for (int i = 0; i < 50; ++i)
                         p->a->addStateCallbacks(
                             "idle", {nullptr, [p](const StateInfo&) { ++p->later; }, nullptr});
                     // Uses the capture again after the list has grown. If growth moved or freed
                     // the running function object, p would be read from dead memory here.
                     p->added += 50;
                     // The state info must also still be readable after the additions, so its name
                     // is checked last.
                     p->entered += s.is("idle") ? 1 : 0;
                 },
                 nullptr, nullptr});
    frame();
    EXPECT_EQ(seen.added, 50);
    EXPECT_EQ(seen.entered, 1);
    EXPECT_EQ(seen.later, 50);  // the new ones run from the update of the same frame
    // An exit callback that destroys its object: the frame finishes, the object goes.
    seen.a->addStateCallbacks("idle",
                              {nullptr, nullptr, [&o](const StateInfo&) { o.world().destroy(o); }});
    // Leaving idle triggers the exit callback, which asks the world to destroy the object whose
    // controller is making the call.
    seen.a->play("walk");
    frame();
    EXPECT_EQ(world.find("Recruit"), nullptr);
}

// The callback replaces the definition while the controller is in the middle of entering a state
// of the old one. Idle does not exist in the new definition, so the controller must move to
// holster, the new default.
TEST_F(ControllerTest, ACallbackMaySwapTheDefinition) {
    std::string error;
    ControllerAsset other = controllerFromText(
        R"({"format": 1, "defaultState": "holster", "states": [{"name": "holster", "length": 1}]})",
        "holster.json", &error);
    ASSERT_TRUE(other) << error;
    SceneObject& o = world.createObject("Switcher");
    auto& a = o.add<AnimationController>();
    a.controller = anim->controller;
    a.addStateCallbacks("idle", {[&](const StateInfo&) {
                                     a.controller = other;
                                     // The holster definition has no parameters, so this name
                                     // finds nothing there. The call must cope with that and not
                                     // use a place remembered from the old definition.
                                     a.setInt("AnimState", 1);  // reads the new definition
                                 },
                                 nullptr, nullptr});
    frame();
    frame();
    EXPECT_TRUE(a.currentState().is("holster"));
    // A time above 0 shows that holster is being played and was not merely selected.
    EXPECT_GT(a.currentState().normalizedTime, 0);
}

// Each text has one fault, and loading must return nothing and say where the fault is: by line for
// broken JSON, by path such as transitions[0].to for wrong content.
TEST(ControllerFiles, FaultsNameFileAndPlace) {
    struct Case {
        const char* text;
        // Only a part of the message, searched for within the whole, so wording around it may
        // change.
        const char* fault;
    } cases[] = {
        {R"({"format": 1, "states": [)", "bad.json:1:"},
        {R"({"format": 1, "states": []})",
         "bad.json: states: expected a list of at least one state"},
        {R"({"format": 1, "states": [{"name": "a"}], "transitions": [{"from": "a", "to": "b", "exitTime": 1}]})",
         "transitions[0].to: no state named \"b\""},
        {R"({"format": 1, "states": [{"name": "a"}], "transitions": [{"from": "a", "to": "a"}]})",
         "transitions[0]: a transition needs conditions or an exit time"},
        {R"({"format": 1, "parameters": [{"name": "p", "type": "bool"}], "states": [{"name": "a"}],
             "transitions": [{"from": "any", "to": "a", "conditions": [{"parameter": "p", "op": "greater", "value": 1}]}]})",
         "conditions[0].op: \"greater\" does not fit parameter \"p\""},
        {R"({"format": 1, "states": [{"name": "a", "clip": "nowhere.gltf#walk"}]})",
         "states[0].clip: nowhere.gltf"},
        {R"({"format": 1, "states": [{"name": "a", "colour": 1}]})",
         "states[0]: unknown field \"colour\""},
        {R"({"format": 2, "states": [{"name": "a"}]})", "format: expected format 1"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(controllerFromText(c.text, "bad.json", &error));
        EXPECT_NE(error.find(c.fault), std::string::npos) << "got: " << error;
    }
}

// ---- Curves --------------------------------------------------------------------------

TEST(AnimationCurves, EvaluateAtKeysAndBetween) {
    // A key is time, value, incoming tangent, outgoing tangent. The second segment thus leaves its
    // first key with slope 0 and reaches its last with slope 2.
    AnimationCurve curve({{0, 0, 0, 0}, {1, 1, 0, 0}, {3, -1, 2, 2}});
    for (const CurveKey& k : curve.keys) EXPECT_FLOAT_EQ(curve.evaluate(k.time), k.value);
    // Flat tangents: the smooth step between the first two keys.
    EXPECT_NEAR(curve.evaluate(0.5f), 0.5f, 1e-6f);
    // The smooth step is 3t² - 2t³: at 0.25 that is 0.1875 - 0.03125 = 0.15625.
    EXPECT_NEAR(curve.evaluate(0.25f), 0.15625f, 1e-6f);
    // Tangents count in value per second over the segment's 2 s: h10 * 0 + h11 * 2 * 2.
    float s = 0.5f, h00 = 2 * s * s * s - 3 * s * s + 1, h01 = -2 * s * s * s + 3 * s * s,
          h11 = s * s * s - s * s;
    // Halfway, h00 and h01 are 0.5 and h11 is -0.125, so the sum is 0.5 - 0.5 - 0.5 = -0.5.
    // Leaving out the segment length of 2 s would give -0.25.
    EXPECT_NEAR(curve.evaluate(2.0f), h00 * 1 + h01 * -1 + h11 * 2 * 2, 1e-5f);
    // Clamped outside the keys.
    EXPECT_FLOAT_EQ(curve.evaluate(-5), 0);
    EXPECT_FLOAT_EQ(curve.evaluate(10), -1);

    AnimationCurve line = AnimationCurve::linear(0, 0, 1, 1);
    for (float t : {0.1f, 0.37f, 0.5f, 0.9f}) EXPECT_NEAR(line.evaluate(t), t, 1e-6f);

    // An infinite outgoing tangent holds the key's value until the next key, where the curve jumps
    // from 2 to 5.
    AnimationCurve step({{0, 2, 0, kInfinity}, {1, 5, 0, 0}});
    EXPECT_FLOAT_EQ(step.evaluate(0.99f), 2);
    EXPECT_FLOAT_EQ(step.evaluate(1), 5);
}

TEST(AnimationCurves, WrapModesAndKeyOrder) {
    AnimationCurve c = AnimationCurve::linear(0, 0, 2, 1);
    c.after = CurveWrap::Loop;
    // The curve lasts 2 s, so 2.5 wraps to 0.5, a quarter of the way up.
    EXPECT_NEAR(c.evaluate(2.5f), 0.25f, 1e-5f);
    c.after = CurveWrap::PingPong;
    // The second pass runs backward: 2.5 lies 0.5 past the end, which reads the curve at 1.5.
    EXPECT_NEAR(c.evaluate(2.5f), 0.75f, 1e-5f);
    c.before = CurveWrap::Loop;
    // Wraps to 2 - 0.5 = 1.5. The end still uses PingPong, so the two sides are set independently.
    EXPECT_NEAR(c.evaluate(-0.5f), 0.75f, 1e-5f);

    AnimationCurve added;
    EXPECT_FLOAT_EQ(added.evaluate(1), 0);
    added.addKey({2, 20});
    added.addKey({1, 10});
    // Keys are kept in time order whatever the order of adding, and the result is the index of the
    // new key: 1.5 goes between 1 and 2.
    EXPECT_EQ(added.addKey({1.5f, 15}), 1);
    EXPECT_FLOAT_EQ(added.keys.front().time, 1);
    EXPECT_FLOAT_EQ(added.evaluate(1.5f), 15);
}

// ---- Sampling --------------------------------------------------------------------------

// Remembered key positions only save the search: played forward, backward, by jumps,
// past either end and with another clip's leftovers, every pose is the plain one.
TEST(SkeletalSampling, RememberedKeysGiveThePlainPoseWhateverTheOrderOfTimes) {
    BoneTrack moving;
    moving.bone = 0;
    for (int i = 0; i < 9; ++i) {
        // The fifth key sits at 1.05 instead of 1.0, so the spacing is uneven and a key cannot be
        // found by dividing the time by 0.25.
        const float t = static_cast<float>(i) * 0.25f + (i == 4 ? 0.05f : 0.0f);
        moving.positionTimes.push_back(t);
        moving.positions.push_back({static_cast<float>(i), static_cast<float>(i * i), 0});
        moving.rotationTimes.push_back(t);
        moving.rotations.push_back(
            Quaternion::fromAxisAngle(static_cast<float>(i) * 35, {0, 1, 0}));
    }
    moving.findArcs();
    BoneTrack short_ = moving;  // fewer keys: its leftovers point past the other's ends
    short_.bone = 1;
    short_.positionTimes.resize(3), short_.positions.resize(3);
    // The arcs belong to pairs of neighbouring rotation keys, so they must be found again once the
    // keys have changed.
    short_.rotationTimes = {0.0f, 1.5f}, short_.rotations.resize(2), short_.findArcs();
    SkeletalClip clip;
    clip.length = 2;
    clip.tracks = {moving, short_};
    SkeletalClip other;
    other.length = 2;
    // The same two tracks in the other order, so a position remembered for a track with nine keys
    // gets used on one with two or three.
    other.tracks = {short_, moving};

    // Shared by both clips and never reset between samples, so each call starts from whatever the
    // one before left behind.
    std::vector<std::uint32_t> keys(6, 0);
    std::vector<float> times;
    for (float t = -0.1f; t < 2.2f; t += 1.0f / 60) times.push_back(t);  // forward
    for (float t = 2.1f; t > -0.2f; t -= 0.07f) times.push_back(t);      // backward
    for (float t : {1.9f, 0.1f, 1.0f, 0.25f, 0.3f, 2.0f, 0.0f, 1.3f}) times.push_back(t);
    for (std::size_t n = 0; n < times.size(); ++n) {
        const float t = times[n];
        SCOPED_TRACE(t);
        const SkeletalClip& c = n % 7 == 3 ? other : clip;  // now and then the other clip
        std::vector<BonePose> plain(2), remembered(2);
        c.sample(t, plain);
        c.sample(t, remembered, keys);
        // Exact bits are compared because the remembered keys may change only how a segment is
        // found, not the arithmetic done in it.
        for (int b = 0; b < 2; ++b) {
            EXPECT_TRUE(sameBits(plain[b].position, remembered[b].position)) << "bone " << b;
            EXPECT_TRUE(sameBits(plain[b].rotation, remembered[b].rotation)) << "bone " << b;
        }
    }
}

// The arcs found on load must not change a sampled rotation by a bit: clips drive ragdolls
// and hit boxes, and seeded runs replay them.
TEST(SkeletalSampling, RotationsBetweenKeysAreTheSphericalBlendToTheBit) {
    // Far apart, the same turn negated (the short way round, within the plain blend), a
    // small step, a far step the short way round, and two equal keys.
    const Quaternion turned = Quaternion::fromAxisAngle(80, {0, 1, 0});
    // Negating all four parts gives the same rotation, but the dot product with the original is
    // -1, so the blend has to flip the sign.
    const Quaternion negated{-turned.x, -turned.y, -turned.z, -turned.w};
    const Quaternion nudged = negated * Quaternion::fromAxisAngle(1, {1, 0, 0});
    const Quaternion far = Quaternion::fromAxisAngle(170, {0.3f, 0.9f, 0.1f});
    BoneTrack track;
    track.bone = 0;
    track.rotations = {Quaternion::identity(), turned, negated, nudged, far, far};
    for (std::size_t i = 0; i < track.rotations.size(); ++i)
        track.rotationTimes.push_back(static_cast<float>(i) * 0.5f);
    SkeletalClip clip;
    clip.length = track.rotationTimes.back();
    clip.tracks = {track};
    // Copied before the arcs are found, so one clip samples without them and the other with them.
    SkeletalClip withArcs = clip;
    withArcs.tracks[0].findArcs();
    ASSERT_EQ(withArcs.tracks[0].rotationArcs.size(), track.rotations.size() - 1);
    const auto& arcs = withArcs.tracks[0].rotationArcs;
    // One arc per pair of keys: 80 degrees apart needs neither flag, the negated pair needs both,
    // and the 1 degree step is only near.
    EXPECT_FALSE(arcs[0].flip || arcs[0].nearly);
    EXPECT_TRUE(arcs[1].flip && arcs[1].nearly);
    EXPECT_TRUE(!arcs[2].flip && arcs[2].nearly);

    std::vector<BonePose> pose(1), posed(1);
    for (float t = 0; t <= clip.length; t += 0.0371f) {
        SCOPED_TRACE(t);
        clip.sample(t, pose);
        withArcs.sample(t, posed);
        // Keys are 0.5 s apart, so time 1.2 gives key 2 and a blend of 0.4. The limit keeps k + 1
        // inside the list at the very end, where 2.5 / 0.5 would give the last key.
        const std::size_t k =
            std::min(static_cast<std::size_t>(t / 0.5f), track.rotations.size() - 2);
        const float blend = (t - track.rotationTimes[k]) / 0.5f;
        // At time 0 the sample falls on a key and must be that key itself, without a blend that
        // could round it.
        const Quaternion expected =
            blend == 0
                ? track.rotations[k]
                : Quaternion::slerpUnclamped(track.rotations[k], track.rotations[k + 1], blend);
        for (const Quaternion& q : {pose[0].rotation, posed[0].rotation}) {
            EXPECT_EQ(q.x, expected.x);
            EXPECT_EQ(q.y, expected.y);
            EXPECT_EQ(q.z, expected.z);
            EXPECT_EQ(q.w, expected.w);
        }
    }
}

}  // namespace
