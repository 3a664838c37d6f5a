// Small levels for the agent's tests: a navigable yard, "NPC Manager", the stand-in
// player and NPCs made from the kit's test NPC template with `AI` on them.
#pragma once

#include <string>

#include "game/ai/ai.h"
#include "game/ai/arena_player_stand_in.h"
#include "platform/scene.h"

namespace ai_test {

constexpr float kDt = 1.0f / 60;

// One NPC for the scene's object list; `aiFields` are extra JSON members of its AI.
std::string npc(const std::string& name, engine::Vector3 position, const std::string& aiFields = "",
                float yaw = 0);
// A wall on layer 13 (level geometry), from its centre and size.
std::string wall(const std::string& name, engine::Vector3 centre, engine::Vector3 size);

// The player stand-in at `playerAt` (id "player"), "NPC Manager", the ground and
// `objects`; `navigable` false leaves the ground out of the navigation mesh.
bool load(engine::World& world, const std::string& objects, engine::Vector3 playerAt = {},
          const std::string& playerFields = "", bool navigable = true);

game::ai::AI* ai(const std::string& name);
game::ai::ArenaPlayerStandIn* player();
void run(engine::World& world, float seconds);
float facingAngle(const game::ai::AI& a, engine::Vector3 point);  // degrees on the ground plane

}  // namespace ai_test
