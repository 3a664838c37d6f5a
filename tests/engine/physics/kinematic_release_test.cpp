// A body that starts kinematic falls once it is made dynamic, as one that starts dynamic
// does: ragdolls are built kinematic and released at death.
#include <gtest/gtest.h>

#include "platform/physics.h"
#include "platform/scenes.h"

using namespace engine;

TEST(KinematicReleaseTest, ABodyLoadedKinematicFallsWhenReleased) {
    for (bool startsKinematic : {true, false}) {
        SCOPED_TRACE(startsKinematic ? "loaded kinematic" : "made kinematic after loading");
        World world;
        ASSERT_TRUE(loadSceneText(world,
                                  std::string(R"({"format": 1, "objects": [
            {"name": "Bone", "position": [0, 5, 0], "components": [
                {"type": "Rigidbody", "isKinematic": )") +
                                      (startsKinematic ? "true" : "false") +
                                      R"(}, {"type": "BoxCollider"}]}]})",
                                  "bone")
                        .ok);
        Rigidbody* body = world.find("Bone")->get<Rigidbody>();
        body->isKinematic = true;
        world.stepFrames(5, 1.0f / 60);
        EXPECT_FLOAT_EQ(body->transform().position().y, 5) << "held while kinematic";
        body->isKinematic = false;
        world.stepFrames(30, 1.0f / 60);
        EXPECT_LT(body->transform().position().y, 4);
    }
}
