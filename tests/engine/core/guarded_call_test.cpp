// Every kind of call from the engine into game code: one that throws is logged in one
// form, naming the step, the component type and the object, and the frame goes on.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "platform/animation.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace guardtest {

using namespace engine;

enum class Throws { Nothing, Frame, Physics, Trigger, Contact, ParticleHit };

// Throws "boom" from the step it is told to, from the method "Explode" and from the
// sequences "Fuse" (a step) and "Gate" (a wait condition).
class Thrower : public Component {
public:
    // With Nothing the hooks stay quiet, leaving the methods and sequences named by string as the
    // ways to throw.
    Throws throws = Throws::Nothing;
    void Explode() { boom(); }
    Sequence Fuse() {
        // The wait comes first, so the throw happens when the sequence is resumed after it.
        co_await nextFrame();
        boom();
    }
    Sequence Gate() {
        // The throw sits in the condition, so it is raised where the engine evaluates the wait and
        // not in the sequence body. That is why the log has a separate form for it.
        co_await waitUntil([]() -> bool { throw std::runtime_error("boom"); });
    }

protected:
    void onFrame() override { when(Throws::Frame); }
    void onPhysicsStep() override { when(Throws::Physics); }
    void onTriggerEnter(Collider&) override { when(Throws::Trigger); }
    void onContactEnter(const Collision&) override { when(Throws::Contact); }
    void onParticleHit(const ParticleHit&) override { when(Throws::ParticleHit); }

private:
    [[noreturn]] static void boom() { throw std::runtime_error("boom"); }
    void when(Throws t) {
        if (throws == t) boom();
    }
};
// The cases pass these three names as strings, so they must be registered here.
ENGINE_COMPONENT(Thrower, (engine::Component), (Explode, Fuse, Gate))

// Invokes its event every frame and notes that the rest of its step ran.
class Caller : public Component {
public:
    SceneEvent<> fired;
    int after = 0;

protected:
    void onFrame() override {
        fired.invoke();
        // Reached only if invoke returns normally, so a listener's exception that got out of the
        // event would leave this count behind.
        ++after;
    }
};

// Counts the late frame steps: the frames that went on to their end.
class Witness : public Component {
public:
    int lateFrames = 0;

protected:
    void onLateFrame() override { ++lateFrames; }
};

// The smallest controller that can enter a state: "idle" is both its one state and its default.
constexpr const char* kController = R"({
  "format": 1, "defaultState": "idle", "states": [{"name": "idle", "length": 1}]
})";

// At 1/30 s a frame this is one second, ample for the 0.1 s delays and tweens below.
constexpr int kFrames = 30;

// Builds the scene around the object "Thrower"; returns the case's own check, if any.
using Build = std::function<std::function<void()>(World&, SceneObject& thrower)>;

// One row of the table: how to set up a fault and the log text it must produce.
struct Case {
    const char* kind;
    // Held without the ending ": boom", which the test appends before it searches the log.
    const char* line;  // the logged fault
    Build build;
    std::function<void(ScriptedInput&, int frame)> drive = nullptr;  // input before a frame
};

// GoogleTest finds this by argument lookup and prints the kind in place of the raw bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.kind;
}

class GuardedCallTest : public ::testing::TestWithParam<Case> {};

// Builds the case's scene, runs the frames with any scripted input, then checks three things: no
// exception left step, the witness reached the late step in every frame, and the fault was logged
// in the expected form.
TEST_P(GuardedCallTest, AThrowingCallIsLoggedAndTheFrameGoesOn) {
    const Case& c = GetParam();
    World world;
    ScriptedInput input(world);
    input.setScreenSize(1280, 720);
    Witness& witness = world.createObject("Witness").add<Witness>();
    SceneObject& thrower = world.createObject("Thrower");
    // Capturing starts before the build, so a fault logged while the scene is set up is seen too.
    LogCapture log;
    std::function<void()> check = c.build(world, thrower);
    for (int i = 0; i < kFrames; ++i) {
        // Input goes in before the step, so the frame with the same index can act on it.
        if (c.drive) c.drive(input, i);
        // The fatal form ends the test at the first exception that escapes, naming the frame.
        ASSERT_NO_THROW(world.step(1.0f / 30)) << c.kind << ", frame " << i;
    }
    // A frame cut short by the fault would miss its late step and leave this under 30.
    EXPECT_EQ(witness.lateFrames, kFrames) << c.kind;
    EXPECT_TRUE(log.contains(std::string(c.line) + ": boom"))
        << c.kind << ": expected \"" << c.line << "\" in the log";
    // Runs while the world is still alive, since the check may hold references to its components.
    if (check) check();
}

// Adding the component first and choosing the fault afterwards is enough, because the hooks read
// the field at the time they run.
Thrower& throwerOn(SceneObject& o, Throws t) {
    auto& th = o.add<Thrower>();
    th.throws = t;
    return th;
}

// Rows that need no check of their own return nullptr, which becomes an empty function. The short
// ones do so with a comma expression that drops the reference from throwerOn.
const Case kCases[] = {
    {"frame step", "exception in onFrame of Thrower on \"Thrower\"",
     [](World&, SceneObject& o) { return throwerOn(o, Throws::Frame), nullptr; }},
    {"physics step", "exception in onPhysicsStep of Thrower on \"Thrower\"",
     [](World&, SceneObject& o) { return throwerOn(o, Throws::Physics), nullptr; }},
    {"trigger", "exception in onTriggerEnter of Thrower on \"Thrower\"",
     [](World& w, SceneObject& o) {
         o.add<BoxCollider>().isTrigger = true;
         throwerOn(o, Throws::Trigger);
         // The ball is left where it is created, as the box is, so the two overlap without any
         // motion.
         SceneObject& ball = w.createObject("Ball");
         ball.add<SphereCollider>();
         ball.add<Rigidbody>().isKinematic = true;
         return nullptr;
     }},
    {"contact", "exception in onContactEnter of Thrower on \"Thrower\"",
     [](World& w, SceneObject& o) {
         o.add<BoxCollider>().size = {4, 1, 4};
         throwerOn(o, Throws::Contact);
         SceneObject& ball = w.createObject("Ball");
         // The ball starts above the box and is not kinematic, so it falls onto it and makes the
         // contact.
         ball.transform().setPosition({0, 1.2f, 0});
         ball.add<SphereCollider>();
         ball.add<Rigidbody>();
         return nullptr;
     }},
    {"particle hit", "exception in onParticleHit of Thrower on \"Thrower\"",
     [](World&, SceneObject& o) {
         // The object is off while it is put together, so the emitter becomes active only after
         // its burst, speed and collision are set.
         o.setActive(false);
         o.transform().setPosition({0, 0.2f, 0});
         o.transform().setForward(Vector3::down());
         throwerOn(o, Throws::ParticleHit);
         auto& e = o.add<ParticleEmitter>();
         e.rate = 0;
         e.burst = 3;
         e.startSpeed = 2;
         e.collision = true;
         o.setActive(true);
         return nullptr;
     }},
    {"sequence", "exception in sequence \"Fuse\" of Thrower on \"Thrower\"",
     [](World&, SceneObject& o) {
         throwerOn(o, Throws::Nothing).startSequence("Fuse");
         return nullptr;
     }},
    {"sequence wait", "exception in sequence wait \"Gate\" of Thrower on \"Thrower\"",
     [](World&, SceneObject& o) {
         throwerOn(o, Throws::Nothing).startSequence("Gate");
         return nullptr;
     }},
    {"delayed call", "exception in delayed call \"Explode\" of Thrower on \"Thrower\"",
     [](World&, SceneObject& o) {
         // A delay of 0.1 s is about three frames of 1/30 s, well inside the run.
         throwerOn(o, Throws::Nothing).callLater("Explode", 0.1f);
         return nullptr;
     }},
    {"event listener", "exception in event listener \"Explode\" of Thrower on \"Thrower\"",
     [](World& w, SceneObject& o) {
         Thrower& t = throwerOn(o, Throws::Nothing);
         Caller& caller = w.createObject("Caller").add<Caller>();
         caller.fired.addPersistentListener(t, "Explode");
         // The caller's own step goes on past the listener that threw.
         return [&caller] { EXPECT_EQ(caller.after, kFrames); };
     }},
    {"animation state callback",
     "exception in state enter callback \"idle\" of Thrower on \"Thrower\"",
     [](World&, SceneObject& o) {
         Thrower& t = throwerOn(o, Throws::Nothing);
         auto& anim = o.add<AnimationController>();
         anim.controller = controllerFromText(kController, "guard.json");
         // The callback is a lambda, so its owner is passed along; the log takes the component
         // type and object from there.
         anim.addStateCallbacks(
             "idle", {[](const StateInfo&) { throw std::runtime_error("boom"); }, nullptr, nullptr},
             &t);
         return nullptr;
     }},
    {"tween completion", "exception in tween completion on \"Thrower\"",
     [](World&, SceneObject& o) {
         // A tween is tied to an object and not to a component, so the expected line names no
         // component type.
         tweenScale(o, {2, 2, 2}, 0.1f).onComplete([] { throw std::runtime_error("boom"); });
         return nullptr;
     }},
    {"tween update", "exception in tween update on \"Thrower\"",
     [](World&, SceneObject& o) {
         tweenValue(o, 0, 1, 0.1f, [](float) { throw std::runtime_error("boom"); });
         return nullptr;
     }},
    {"UI click", "exception in pointerClick of Button on \"Thrower\"",
     [](World& w, SceneObject& o) {
         SceneObject& canvas = w.createObject("Canvas");
         canvas.add<RectTransform>();
         canvas.add<Canvas>();
         // With constant pixel size the button's 200 by 100 is meant in screen pixels, which lets
         // the tap be given as a plain screen position.
         canvas.add<CanvasScaler>().mode = ScaleMode::ConstantPixelSize;
         o.transform().setParent(&canvas.transform());
         o.add<RectTransform>().sizeDelta = {200, 100};
         o.add<Image>();
         o.add<Button>().onClick.addListener([] { throw std::runtime_error("boom"); });
         return nullptr;
     },
     [](ScriptedInput& in, int frame) {  // a tap on the button
         // The point (640, 360) is the middle of the 1280 by 720 screen. Press and release fall in
         // successive frames, after two frames without input.
         if (frame == 2) in.touchDown(1, {640, 360});
         if (frame == 3) in.touchUp(1);
     }},
};

INSTANTIATE_TEST_SUITE_P(EveryCallback, GuardedCallTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest allows no spaces in parameter names, so only letters and
                             // digits are kept: "frame step" becomes "framestep". Names must stay
                             // distinct after this.
                             std::string name;
                             for (const char* p = info.param.kind; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace guardtest
