/*
 * Records what is asked of the agent instead of moving or turning it: spawn and turn sequences end
 * at once, and turns and moves are kept with their arguments. GoToPosition also raises
 * cancelRotate, whose value a later turn stores as it starts.
 */
#include "npc_doubles.h"

#include "platform/reflection.h"

namespace npc_test {

engine::Sequence TestNpcAgent::SpawnNPC() {
    ++spawnCalls;
    co_return;
}

engine::Sequence TestNpcAgent::RotateTowards(engine::Vector3 position, float rotationSpeed,
                                             float turnTimer, bool attacking) {
    turns.push_back({position, rotationSpeed, turnTimer, attacking, cancelRotate});
    co_return;
}

void TestNpcAgent::GoToPosition(engine::Vector3 position, bool runToPos) {
    moves.push_back({position, runToPos});
    cancelRotate = true;
}

void TestNpcAgent::onActivate() {
    // Only the first activation is kept, so switching the agent off and on doesn't overwrite what
    // it saw.
    if (!activatedOnce_) {
        spawnedAtActivation = spawned;
        huntAtActivation = huntPlayer;
        activatedOnce_ = true;
    }
    startSequence(tick(), "Tick");
}

engine::Sequence TestNpcAgent::tick() {
    while (true) {
        ++framesRun;
        co_await engine::nextFrame();
    }
}

ENGINE_COMPONENT(TestNpcAgent, (fpskit::NpcAgent), (spawnCalls, commandCalls))
ENGINE_COMPONENT(FakeWalker, (engine::Component),
                 (crouch, lyingProne, sprint, height, lean, lean_object))
ENGINE_COMPONENT(FakeTarget, (engine::Component), ())

}  // namespace npc_test
