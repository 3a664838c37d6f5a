// A small level built from scene text: the player with a walker, "NPC Manager", and NPCs
// made from the test NPC template with the recording agent on them.
#pragma once

#include <string>

#include "npc_doubles.h"
#include "platform/fpskit.h"
#include "platform/scenes.h"

namespace npc_test {

void useContentRoots();  // the source content and the generated assets

// One NPC object for the scene's "objects" list. `agentFields` are extra JSON members
// of its agent, such as "\"factionNum\": 2".
std::string npcObject(const std::string& name, engine::Vector3 position,
                      const std::string& agentFields = "",
                      const std::string& templatePath = "templates/npc/test_npc.json");

// A scene of the player at the origin (id "player"), "NPC Manager" and `objects`.
std::string levelScene(const std::string& objects);

// Loads it into `world` and runs one frame; NPCs are registered in scene order.
bool loadLevel(engine::World& world, const std::string& objects);

TestNpcAgent* npc(const std::string& name);
fpskit::KitNpcRegistry* registry();
FakeWalker* walker();
engine::SceneObject* player();

}  // namespace npc_test
