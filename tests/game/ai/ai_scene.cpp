/*
 * Builds a test level as JSON text and hands it to the engine's scene loader, so the agents start
 * the way they do in a real scene. npc() and wall() return single object entries, which a test
 * joins with commas and passes to load(), where they follow the player, the ground and the
 * registry. After that the lookups and run() work on the loaded world. The lookups go through the
 * engine's current world instead of taking one, so they are meant for use while the loaded World
 * is alive.
 */
#include "ai_scene.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/navigation.h"
#include "platform/scenes.h"

namespace ai_test {

namespace {
std::string vec(engine::Vector3 v) {
    return "[" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) +
           "]";
}
}  // namespace

// The 100000 hit points keep an NPC alive through long fights. `aiFields` is pasted into the AI
// component after a comma, so it must be bare JSON members without a leading comma.
std::string npc(const std::string& name, engine::Vector3 p, const std::string& aiFields,
                float yaw) {
    return "{\"template\": \"templates/npc/test_npc.json\", \"name\": \"" + name +
           "\", \"position\": " + vec(p) + ", \"rotation\": [0, " + std::to_string(yaw) +
           ", 0], \"components\": [{\"type\": \"KitDamageReceiver\", \"hitPoints\": 100000}, "
           "{\"type\": \"AI\"" +
           (aiFields.empty() ? std::string() : ", " + aiFields) + "}]}";
}

std::string wall(const std::string& name, engine::Vector3 c, engine::Vector3 size) {
    return "{\"name\": \"" + name + "\", \"layer\": 13, \"position\": " + vec(c) +
           ", \"components\": [{\"type\": \"BoxCollider\", \"size\": " + vec(size) +
           ", \"navigationStatic\": true}]}";
}

// Reports the loader's error text itself and also returns the result, so a caller can stop with
// ASSERT_TRUE. The ground box is 1 m thick with its centre at -0.5, which puts its surface at
// height 0.
bool load(engine::World& world, const std::string& objects, engine::Vector3 playerAt,
          const std::string& playerFields, bool navigable) {
    engine::setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                             std::string(SHOOTER_BINARY_DIR) + "/assets"});
    engine::navigation().setCacheDirectory("");
    const std::string scene =
        R"({"format": 1, "objects": [
        {"name": "Player", "id": "player", "tag": "Player", "layer": 10, "position": )" +
        vec(playerAt) + R"(,
         "components": [{"type": "CapsuleCollider", "radius": 0.4, "height": 1.8, "center": [0, 0.9, 0]},
                        {"type": "ArenaPlayerStandIn", "invulnerable": true)" +
        (playerFields.empty() ? std::string() : ", " + playerFields) + R"(}]},
        {"name": "Ground", "layer": 13, "position": [0, -0.5, 0],
         "components": [{"type": "BoxCollider", "size": [80, 1, 80], "navigationStatic": )" +
        (navigable ? "true" : "false") + R"(}]},
        {"name": "NPC Manager", "components": [{"type": "KitNpcRegistry"}]})" +
        (objects.empty() ? std::string() : ",\n" + objects) + "]}";
    engine::LoadResult r = engine::loadSceneText(world, scene, "ai level");
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok;
}

// Gives null both when no object has that name and when the object has no AI.
game::ai::AI* ai(const std::string& name) {
    engine::SceneObject* o = engine::world().find(name);
    return o ? o->get<game::ai::AI>() : nullptr;
}

game::ai::ArenaPlayerStandIn* player() {
    engine::SceneObject* o = engine::world().find("Player");
    return o ? o->get<game::ai::ArenaPlayerStandIn>() : nullptr;
}

// Rounds to whole frames, so 0.7 s is 42 frames even if the float division lands just below that.
void run(engine::World& world, float seconds) {
    world.stepFrames(static_cast<int>(std::lround(seconds / kDt)), kDt);
}

// Height is removed from both vectors, so a target above or below doesn't count as off the facing.
// The angle has no sign: left and right give the same value.
float facingAngle(const game::ai::AI& a, engine::Vector3 point) {
    engine::Vector3 f = a.transform().forward();
    engine::Vector3 v = point - a.transform().position();
    f.y = v.y = 0;
    return engine::Vector3::angle(f, v);
}

}  // namespace ai_test
