/*
 * Builds a level's scene text by joining strings, loads it and finds its objects by name.
 * loadLevel wraps the caller's objects with levelScene, registers the NPCs and runs a frame. The
 * lookups search engine::world(), not a world passed to them, so they need a loaded level; they
 * give null when the object or component is missing.
 */
#include "npc_scene.h"

#include <gtest/gtest.h>

namespace npc_test {

void useContentRoots() {
    engine::setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                             std::string(SHOOTER_BINARY_DIR) + "/assets"});
}

std::string npcObject(const std::string& name, engine::Vector3 p, const std::string& agentFields,
                      const std::string& templatePath) {
    std::string fields =
        "\"type\": \"TestNpcAgent\", \"playerObj\": \"#player\", "
        "\"playerTransform\": \"#player\", \"FPSWalker\": \"#player/FakeWalker\"";
    // The joining comma is added here, so callers pass their members without a leading one.
    if (!agentFields.empty()) fields += ", " + agentFields;
    return "{\"template\": \"" + templatePath + "\", \"name\": \"" + name + "\", \"position\": [" +
           std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) +
           "], \"components\": [{" + fields + "}]}";
}

std::string levelScene(const std::string& objects) {
    // The ground box is 1 high and centred at y -0.5, so its top lies at y 0, where the player's
    // capsule (centre 0.9, height 1.8) begins.
    return R"({"format": 1, "objects": [
        {"name": "Player", "id": "player", "tag": "Player", "layer": 10,
         "components": [{"type": "FakeWalker"},
                        {"type": "CapsuleCollider", "radius": 0.4, "height": 1.8, "center": [0, 0.9, 0]},
                        {"type": "FakeTarget"}]},
        {"name": "Ground", "layer": 13, "position": [0, -0.5, 0],
         "components": [{"type": "BoxCollider", "size": [200, 1, 200], "navigationStatic": true}]},
        {"name": "NPC Manager", "components": [{"type": "KitNpcRegistry"}]})" +
           (objects.empty() ? std::string() : ",\n" + objects) + "]}";
}

bool loadLevel(engine::World& world, const std::string& objects) {
    useContentRoots();
    engine::LoadResult r = engine::loadSceneText(world, levelScene(objects), "npc level");
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok) return false;
    // registry() is dereferenced unchecked: it relies on levelScene having put "NPC Manager" into
    // the world just loaded.
    for (TestNpcAgent* a : world.findComponents<TestNpcAgent>()) registry()->Register(*a);
    world.step(1.0f / 60);
    return true;
}

TestNpcAgent* npc(const std::string& name) {
    engine::SceneObject* o = engine::world().find(name);
    return o ? o->get<TestNpcAgent>() : nullptr;
}

fpskit::KitNpcRegistry* registry() {
    engine::SceneObject* o = engine::world().find("NPC Manager");
    return o ? o->get<fpskit::KitNpcRegistry>() : nullptr;
}

FakeWalker* walker() {
    engine::SceneObject* o = player();
    return o ? o->get<FakeWalker>() : nullptr;
}

engine::SceneObject* player() {
    return engine::world().find("Player");
}

}  // namespace npc_test
