// Lockable events: the lock holds for every arity, for listeners from scene data and at
// run time, and scene data and cloning carry it.
#include <gtest/gtest.h>

#include <string>

#include "journal.h"
#include "kit/objects/objects.h"
#include "platform/scenes.h"

using namespace engine;
using objects_test::Journal;
using objects_test::Lockables;

namespace {

// Raises one of the events with fixed arguments.
using Raise = void (*)(Lockables&);
// The events take different argument lists and so have different types. These function pointers
// hide that, which lets one test loop run over all of them; the lambdas in the table convert to
// them because they capture nothing.
struct ArityCase {
    const char* field;
    Raise raise;
    void (*lock)(Lockables&, bool);
    // The listener keeps a reference to the counter, so the counter must live for as long as the
    // event can be raised.
    int (*listen)(Lockables&, int&);  // adds a counting run-time listener
};

// The first string is used as the field's key in the scene data and has to match the member that
// the three lambdas of its row touch. Otherwise the scene listener would sit on another event than
// the one raised.
const ArityCase kArities[] = {
    {"Plain", [](Lockables& l) { l.Plain.Invoke(); },
     [](Lockables& l, bool b) { l.Plain.Locked = b; },
     [](Lockables& l, int& n) { return l.Plain.addListener([&n] { ++n; }); }},
    {"One", [](Lockables& l) { l.One.Invoke(1); }, [](Lockables& l, bool b) { l.One.Locked = b; },
     [](Lockables& l, int& n) { return l.One.addListener([&n](float) { ++n; }); }},
    {"Two", [](Lockables& l) { l.Two.Invoke(1, 2); },
     [](Lockables& l, bool b) { l.Two.Locked = b; },
     [](Lockables& l, int& n) { return l.Two.addListener([&n](float, float) { ++n; }); }},
    {"Three", [](Lockables& l) { l.Three.Invoke(1, 2, 3); },
     [](Lockables& l, bool b) { l.Three.Locked = b; },
     [](Lockables& l, int& n) { return l.Three.addListener([&n](int, int, int) { ++n; }); }},
    {"Four", [](Lockables& l) { l.Four.invoke(1, 2, 3, 4); },  // the engine's spelling too
     [](Lockables& l, bool b) { l.Four.Locked = b; },
     [](Lockables& l, int& n) { return l.Four.addListener([&n](int, int, int, int) { ++n; }); }},
};

// The event text is pasted in as raw JSON and may take two forms: a plain array of listeners, or
// an object that can also carry the lock. The id "j" is what "#j/Journal" in the listeners refers
// to.
std::string sceneWith(const std::string& field, const std::string& event) {
    return R"({"format": 1, "objects": [
      {"name": "Listener", "id": "j", "components": [{"type": "Journal"}]},
      {"name": "Source", "components": [{"type": "Lockables", ")" +
           field + R"(": )" + event + R"(}]}]})";
}

const char* kPingListener = R"([{"target": "#j/Journal", "method": "Ping"}])";

TEST(BaseEventTest, LockedCallsNoListenerAndQueuesNothingForEveryArity) {
    for (const ArityCase& c : kArities) {
        SCOPED_TRACE(c.field);
        World world;
        ASSERT_TRUE(loadSceneText(world, sceneWith(c.field, kPingListener), "events").ok);
        auto& journal = *world.find("Listener")->get<Journal>();
        auto& source = *world.find("Source")->get<Lockables>();
        int runtimeCalls = 0;
        c.listen(source, runtimeCalls);

        c.lock(source, true);
        c.raise(source);
        c.raise(source);
        EXPECT_EQ(runtimeCalls, 0);
        EXPECT_TRUE(journal.lines.empty());

        c.lock(source, false);
        // The third raise is the first to get through. A count of 3 here would mean that the two
        // locked calls had been stored and replayed.
        c.raise(source);
        EXPECT_EQ(runtimeCalls, 1);  // the locked calls were not kept for later
        EXPECT_EQ(journal.lines, std::vector<std::string>{"ping"});
    }
}

TEST(BaseEventTest, SceneDataSetsTheLock) {
    struct Case {
        // The error is a part of the expected message and is compared only when ok is false;
        // locked and listeners matter only when it is true.
        const char* event;
        bool ok;
        bool locked;
        int listeners;
        const char* error;
    };
    // Both forms of event data are covered. The lock has to be a real boolean, so 1 is refused,
    // and a misspelt option such as "Lock" fails the load instead of silently leaving the event
    // unlocked.
    const Case cases[] = {
        {kPingListener, true, false, 1, ""},
        {R"({"Locked": true, "listeners": [{"target": "#j/Journal", "method": "Ping"}]})", true,
         true, 1, ""},
        {R"({"Locked": false})", true, false, 0, ""},
        {R"({"Locked": 1, "listeners": []})", false, false, 0,
         "Plain.Locked: expected true or false"},
        {R"({"Lock": true})", false, false, 0, "unknown event option \"Lock\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        World world;
        LoadResult r = loadSceneText(world, sceneWith("Plain", c.event), "events");
        ASSERT_EQ(r.ok, c.ok) << r.error;
        if (!c.ok) {
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
            continue;
        }
        auto& source = *world.find("Source")->get<Lockables>();
        EXPECT_EQ(source.Plain.Locked, c.locked);
        EXPECT_EQ(source.Plain.listenerCount(), c.listeners);
        // A locked event still counts its listeners but calls none. The second row therefore has a
        // listener count of 1 and yet leaves the journal empty.
        source.Plain.Invoke();
        EXPECT_EQ(world.find("Listener")->get<Journal>()->lines.size(),
                  c.locked ? 0u : static_cast<std::size_t>(c.listeners));
    }
}

TEST(BaseEventTest, CloneKeepsTheLockAndTheListeners) {
    World world;
    const std::string locked =
        R"({"Locked": true, "listeners": [{"target": "#j/Journal", "method": "Ping"}]})";
    ASSERT_TRUE(loadSceneText(world, sceneWith("Plain", locked), "events").ok);
    // Only Source is cloned. The copy's listener still points to the one Journal in the scene,
    // which is where its line is looked for below.
    SceneObject& copy = world.clone(*world.find("Source"));
    auto& event = copy.get<Lockables>()->Plain;
    EXPECT_TRUE(event.Locked);
    EXPECT_EQ(event.listenerCount(), 1);
    // The lock came along with the copy and has to be lifted first. The original is never raised,
    // so the single line can only come from the copy's listener.
    event.Locked = false;
    event.Invoke();
    EXPECT_EQ(world.find("Listener")->get<Journal>()->lines.size(), 1u);
}

}  // namespace
