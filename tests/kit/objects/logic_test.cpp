// Timers, state lists and the active switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal.h"
#include "kit/objects/object_state_controller.h"
#include "kit/objects/object_timer_controller.h"
#include "platform/log.h"
#include "platform/scenes.h"

using namespace engine;
using kit::objects::ObjectActiveController;
using kit::objects::ObjectStateController;
using kit::objects::ObjectTimerController;
using objects_test::Journal;

namespace {

using Lines = std::vector<std::string>;

// ---- Timer -----------------------------------------------------------------------------

class TimerTest : public ::testing::Test {
protected:
    // Comes first because holder is created from it and timer from holder, in that order.
    World world;
    SceneObject& holder = world.createObject("Timer");
    ObjectTimerController& timer = holder.add<ObjectTimerController>();
    Lines events;

    // Meant to be called once in a test, as a second call would add listeners on top of the old
    // ones. Each lambda captures its own copy of i and so reports the section it was made for.
    void sections(std::initializer_list<float> times) {
        timer.Sequence.resize(times.size());
        int i = 0;
        for (float t : times) {
            timer.Sequence[i].Time = t;
            timer.Sequence[i].OnTimeElapsed.addListener(
                [this, i] { note("section " + std::to_string(i)); });
            ++i;
        }
        timer.OnReset.addListener([this] { note("reset"); });
    }
    // Time multiplied by 8 is the number of the frame, since a frame lasts an eighth of a second:
    // 1 s reads as "at 8". Rounding keeps a sum just under a whole number from being cut to the
    // frame before.
    void note(const std::string& what) {
        events.push_back(what + " at " +
                         std::to_string(static_cast<int>(std::lround(world.time().time() * 8))));
    }
    void frames(int n) { world.stepFrames(n, 0.125f); }  // 8 frames a second
};

TEST_F(TimerTest, SectionsElapseInOrderAndTheTimerResetsAtTheEnd) {
    sections({1, 2});
    timer.StartTimer();
    frames(4);
    EXPECT_EQ(timer.CurrentSection(), 0);
    EXPECT_NEAR(timer.Timer(), 0.5f, 1e-3f);
    EXPECT_NEAR(timer.NormalizedTime(), 0.5f, 1e-3f);
    timer.StartTimer();  // counting: no effect
    frames(30);
    // The first section of 1 s ends at frame 8 and the second needs 16 more, to 24, where the
    // reset follows in the same frame. A restart by the second StartTimer would have put section 0
    // at 12. The ten frames left over show that the timer does not loop.
    EXPECT_EQ(events, (Lines{"section 0 at 8", "section 1 at 24", "reset at 24"}));
    EXPECT_EQ(timer.CurrentSection(), 0);
    EXPECT_EQ(timer.Timer(), 0);
}

TEST_F(TimerTest, ResetAndStartBeginsAgainFromTheFirstSection) {
    sections({1, 2});
    timer.StartTimer();
    // 1.5 s in, half a second into the second section.
    frames(12);
    ASSERT_EQ(timer.CurrentSection(), 1);
    timer.ResetTimer();
    timer.StartTimer();
    EXPECT_EQ(timer.CurrentSection(), 0);
    // The timer counts down, so a fresh start shows the full first section, and that section
    // elapses 8 frames after the reset at 12.
    EXPECT_FLOAT_EQ(timer.Timer(), 1);
    frames(8);
    EXPECT_EQ(events, (Lines{"section 0 at 8", "reset at 12", "section 0 at 20"}));
}

TEST_F(TimerTest, StandsStillAtTimeScaleZeroAndAZeroSectionElapsesAtOnce) {
    sections({0, 1});
    world.time().setTimeScale(0);
    timer.StartTimer();
    EXPECT_EQ(events, (Lines{"section 0 at 0"}));  // in the same frame, without waiting
    frames(20);
    EXPECT_FLOAT_EQ(timer.Timer(), 1);
    world.time().setTimeScale(1);
    // The section lasts 8 frames; the ninth is a margin. It adds section 1 and the closing reset
    // to the one event already there.
    frames(9);
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(TimerTest, AStoppedTimerWaitsForAResetBeforeItStartsAgain) {
    sections({1});
    timer.StartTimer();
    frames(3);
    // Switching the object off stops the count at 1 - 3 * 0.125 = 0.625. Switching it on does not
    // resume it, and neither does StartTimer until ResetTimer has been called.
    holder.setActive(false);
    holder.setActive(true);
    frames(20);
    EXPECT_TRUE(events.empty());  // stopped where it was, without a reset
    EXPECT_FLOAT_EQ(timer.Timer(), 0.625f);
    timer.StartTimer();
    frames(20);
    EXPECT_TRUE(events.empty());
    timer.ResetTimer();
    timer.StartTimer();
    frames(9);
    EXPECT_EQ(events.size(), 3u);  // reset, section 0, reset
}

TEST_F(TimerTest, AnEmptySequenceOnlyResets) {
    sections({});
    timer.StartTimer();
    // With no section to wait for, the reset comes from inside StartTimer, before any frame has
    // run.
    EXPECT_EQ(events, (Lines{"reset at 0"}));
}

TEST_F(TimerTest, AListenerThatResetsTheTimerLeavesItReset) {
    sections({1, 1});
    // Added after the listener from sections(), so "section 0" is noted before "reset". When
    // control returns to the timer it must not go on to section 1, which would otherwise elapse at
    // frame 16.
    timer.Sequence[0].OnTimeElapsed.addListener([this] { timer.ResetTimer(); });
    timer.StartTimer();
    frames(30);
    EXPECT_EQ(events, (Lines{"section 0 at 8", "reset at 8"}));
    EXPECT_EQ(timer.CurrentSection(), 0);
    EXPECT_EQ(timer.Timer(), 0);
}

// ---- State list ------------------------------------------------------------------------

class StateListTest : public ::testing::Test {
protected:
    World world;
    Journal* journal = nullptr;
    ObjectStateController* states = nullptr;

    void SetUp() override {
        const char* scene = R"({"format": 1, "objects": [
          {"name": "Journal", "id": "j", "components": [{"type": "Journal"}]},
          {"name": "Door", "id": "door", "components": [{"type": "ObjectStateController", "stateIndex": 1,
             "OnBeforeStateChange": [{"target": "#j/Journal", "method": "Note", "arg": "before"}],
             "States": [
               {"name": "Closed", "OnSelect": [{"target": "#j/Journal", "method": "Note", "arg": "closed"}]},
               {"name": "Ajar", "OnSelect": [{"target": "#j/Journal", "method": "Note", "arg": "ajar"}]},
               {"name": "Open", "OnSelect": [{"target": "#j/Journal", "method": "Note", "arg": "open"}]}]}]}]})";
        ASSERT_TRUE(loadSceneText(world, scene, "door.json"));
        // A frame runs before the tests look, so an event raised for the initial index of 1 would
        // already be in the journal.
        world.step(0.02f);
        journal = world.findComponent<Journal>();
        states = world.findComponent<ObjectStateController>();
    }
};

TEST_F(StateListTest, TheInitialIndexRaisesNothingAndChangesRaiseBeforeThenSelect) {
    EXPECT_TRUE(journal->lines.empty());
    EXPECT_EQ(states->StateName(), "Ajar");
    // Runs after the "before" listener from the scene and reads the index during the event. It
    // still gets 1, so OnBeforeStateChange comes before the index changes and OnSelect after.
    states->OnBeforeStateChange.addListener(
        [this] { journal->Note("old " + std::to_string(states->StateIndex())); });
    states->SetStateName("Open");
    EXPECT_EQ(journal->lines, (Lines{"before", "old 1", "open"}));
    states->SetStateName("Nowhere");  // no state of that name: nothing
    states->SetStateIndex(2);         // the current one: nothing
    EXPECT_EQ(journal->lines.size(), 3u);
}

TEST_F(StateListTest, IndicesAreClampedAndStepsWrapRound) {
    struct Case {
        int from;
        const char* action;
        int to;
    };
    const Case cases[] = {
        {2, "next", 0}, {0, "previous", 2}, {1, "next", 2}, {0, "set 7", 2}, {2, "set -3", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + c.action);
        // Writes the field directly to place the list in its starting state without going through
        // the methods under test.
        states->stateIndex = c.from;
        const std::string action = c.action;
        if (action == "next") states->SelectNext();
        if (action == "previous") states->SelectPrevious();
        // Setting an index clamps it to the list, so 7 becomes 2 and -3 becomes 0, while stepping
        // past either end wraps round to the other.
        if (action == "set 7") states->SetStateIndex(7);
        if (action == "set -3") states->SetStateIndex(-3);
        EXPECT_EQ(states->StateIndex(), c.to);
    }
}

TEST(StateList, WithoutStatesItSaysSoAndChangesNothing) {
    World world;
    LogCapture log;
    auto& states = world.createObject("Empty").add<ObjectStateController>();
    int before = 0;
    states.OnBeforeStateChange.addListener([&] { ++before; });
    states.SetStateIndex(1);
    states.SelectNext();
    states.SelectPrevious();
    EXPECT_EQ(states.StateIndex(), 0);
    EXPECT_EQ(before, 0);
    // One error for each of the three calls, so stepping through an empty list is reported just
    // like setting an index.
    EXPECT_EQ(log.count(LogLevel::Error), 3);
    EXPECT_EQ(states.StateName(), "");
}

// ---- Active switch ---------------------------------------------------------------------

class ActivationCounter : public Component {
public:
    // Adding the component to an active object already counts as one activation, so the test below
    // starts from 1 and not 0.
    int activations = 0, deactivations = 0;

protected:
    void onActivate() override { ++activations; }
    void onDeactivate() override { ++deactivations; }
};

TEST(ActiveSwitch, FollowsItsOwnFlagAndChangesOnlyOnADifference) {
    World world;
    SceneObject& parent = world.createObject("Parent");
    SceneObject& lamp = world.createObject("Lamp", &parent.transform());
    auto& counter = lamp.add<ActivationCounter>();
    auto& active = lamp.add<ObjectActiveController>();
    active.SetActive(true);
    EXPECT_EQ(counter.activations, 1);  // only the first, when it was added
    active.SetActive(false);
    EXPECT_FALSE(active.Active());
    EXPECT_EQ(counter.deactivations, 1);
    active.SetActive(true);
    parent.setActive(false);
    // The lamp's own flag stays true under an inactive parent, though the lamp is not running.
    // Both are checked because they answer different questions.
    EXPECT_TRUE(active.Active());  // its own flag, not its parents'
    EXPECT_FALSE(lamp.isRunning());
}

}  // namespace
