/*
 * Keeps the list of NPCs, picks targets for them and passes on a move order. The registry is
 * looked up by its object's name. A target search compares the nearest hostile NPC with the player
 * and sets the result on the asking agent instead of returning it. Entries are references that can
 * go empty when an NPC is freed, so each walk over the list checks them.
 */
#include <algorithm>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace fpskit {

KitNpcRegistry* KitNpcRegistry::find(bool* reported) {
    if (!engine::hasWorld()) return nullptr;
    engine::SceneObject* manager = engine::world().find(kObjectName);
    KitNpcRegistry* registry = manager ? manager->get<KitNpcRegistry>() : nullptr;
    // The caller's flag limits the error to one report; with a null pointer it is logged at each
    // failed lookup.
    if (!registry && !(reported && *reported)) {
        engine::logError(
            "No scene object named \"NPC Manager\" with a KitNpcRegistry: NPCs are not "
            "registered and find no targets among each other");
        if (reported) *reported = true;
    }
    return registry;
}

void KitNpcRegistry::onCreate() {
    npcs_.reserve(128);
    if (object().name() != kObjectName)
        engine::logError("KitNpcRegistry on \"" + object().name() +
                         "\": NPCs look for their registry on the object named \"NPC Manager\"");
}

void KitNpcRegistry::Register(NpcAgent& npc) {
    // A second entry for the same NPC is refused, so registering again is harmless.
    for (auto& r : npcs_)
        if (r.get() == &npc) return;
    npcs_.push_back(&npc);
}

void KitNpcRegistry::Unregister(NpcAgent& npc) {
    // Empty references go too. Later entries move down, so an index used with at() does not stay
    // tied to one NPC.
    std::erase_if(npcs_, [&](const engine::Ref<NpcAgent>& r) { return r.get() == &npc || !r; });
}

// Null can also come back for an index in range, when that NPC has been freed.
NpcAgent* KitNpcRegistry::at(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return npcs_[index].get();
}

void KitNpcRegistry::FindClosestTarget(engine::SceneObject& npcObject, NpcAgent& asker,
                                       engine::Vector3 position, float searchDistance,
                                       int factionNum) {
    // Stance shortens the range for the player only. With searchDistance 40 and sneakRangeMod 0.5,
    // a crouched player is noticed within 20 and a prone one within 15; one already heard keeps
    // the full 40.
    float playerRange = searchDistance;
    PlayerStance* stance = asker.playerStance();
    if (!asker.heardPlayer && stance) {
        // Prone is the lower stance: a walker that reports both is taken as prone.
        if (stance->isProne())
            playerRange *= asker.sneakRangeMod * 0.75f;
        else if (stance->isCrouched())
            playerRange *= asker.sneakRangeMod;
    }

    NpcAgent* kept = nullptr;
    float keptDistance = engine::kInfinity;
    for (const auto& ref : npcs_) {
        NpcAgent* other = ref.get();
        if (!other || other == &asker || &other->object() == &npcObject) continue;
        if (!factionsHostile(factionNum, other->factionNum)) continue;
        const float d = engine::Vector3::distance(position, other->transform().position());
        if (d < searchDistance && d < keptDistance) {
            kept = other;
            keptDistance = d;
        }
    }

    if (engine::Transform* player = asker.playerTransform.get()) {
        const float playerDistance = engine::Vector3::distance(position, player->position());
        // A hunter takes the player at any distance, whatever NPC is nearer. Otherwise the player
        // must be strictly nearer than the kept NPC: with that NPC at 12, a player at 10 is chosen
        // and one at 15 is not. Faction 1 does not pick the player unless hunting.
        if (asker.huntPlayer ||
            (factionNum != 1 && playerDistance < playerRange && playerDistance < keptDistance)) {
            asker.TargetPlayer();
            return;
        }
    }
    // When nothing qualifies, the asker's present target is left as it was.
    if (kept) asker.TargetNpc(*kept);
}

void KitNpcRegistry::MoveFollowers(engine::Vector3 position) {
    bool answered = false;
    for (std::size_t i = 0; i < npcs_.size(); ++i) {
        NpcAgent* npc = npcs_[i].get();
        if (!npc || npc->factionNum != 1 || npc->leadPlayer) continue;
        // An NPC already under a move order is accepted too, so a new order can redirect it after
        // followPlayer was cleared.
        if (!npc->followPlayer && !npc->orderedMove) continue;
        npc->GoToPosition(position, true);
        npc->followPlayer = false;
        if (answered) continue;
        // Set before the voice and clip are checked, so only the first NPC moved may answer and
        // the group does not speak at once.
        answered = true;
        engine::AudioSource* voice = npc->vocalFx.get();
        const engine::AudioClip& line =
            engine::random().value() > 0.5f ? npc->moveToFx1 : npc->moveToFx2;
        if (!voice || !line) continue;
        voice->clip = line;
        voice->pitch = engine::random().range(0.94f, 1.0f);
        voice->spatialBlend = 1;
        voice->play();
    }
}

ENGINE_COMPONENT(KitNpcRegistry, (engine::Component), (MoveFollowers))

}  // namespace fpskit
