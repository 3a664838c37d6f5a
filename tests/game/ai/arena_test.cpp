// The shipped AI arena, headless for a minute of game time: two squads fight among
// cover while a friend follows the player. Watched from outside, frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "ai_scene.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/scenes.h"

using namespace engine;
using game::ai::AI;

namespace {

// Smallest angle between two headings in degrees, whatever number of full turns lies between them:
// 350 and 10 differ by 340, which becomes 20, while 370 and 10 give 0.
float turned(float a, float b) {
    float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180 ? 360 - d : d;
}

constexpr std::uint32_t kGeometry = (1u << 13) | (1u << 20);  // level geometry and cover

// A clear line from `eye` to some point of the victim's body (a grid over its width and
// height as the shooter sees it), with the eye itself outside the geometry.
bool clearLine(Vector3 eye, const Transform& victim) {
    std::vector<Collider*> inside;
    if (physics().overlapSphere(eye, 0.05f, inside, LayerMask{kGeometry}, TriggerHits::Ignore) > 0)
        return false;
    // The horizontal direction at right angles to the line from eye to victim, so the side offsets
    // below span the body as the shooter sees it. It is the zero vector when the eye is straight
    // above or below, which cannot be normalized, hence the fixed fallback.
    Vector3 across = Vector3::cross(Vector3::up(), victim.position() - eye);
    across = across.lengthSquared() > 1e-8f ? across.normalized() : Vector3::right();
    // Twelve points in all, four heights by three sides; the first one reached without meeting
    // geometry settles it. Characters are outside the mask, so a body standing in between does not
    // count as cover.
    for (float h : {0.3f, 0.9f, 1.3f, 1.6f})
        for (float side : {-0.3f, 0.0f, 0.3f}) {
            CastHit hit;
            const Vector3 point = victim.position() + Vector3::up() * h + across * side;
            if (!physics().castLine(eye, point, hit, LayerMask{kGeometry}, TriggerHits::Ignore))
                return true;
        }
    return false;
}

// What was last read from one NPC. The frame loop compares fresh values with these before
// overwriting them, so a drop in hit points or a rise in shots belongs to the frame just stepped.
struct Watched {
    AI* ai;
    int faction;
    float hitPoints;
    int shots;
    Vector3 position;
    float yaw;
    // Over the current 10 s window.
    bool hadTarget = false, acted = false;
    bool lateTarget = false;  // first taken in the window's last second
    Vector3 windowPosition;
    float windowYaw;
    int windowShots;
};

// Adds the dead of each faction to `losses`.
void fightAMinute(std::uint64_t seed, std::map<int, int>& losses) {
    engine::setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                             std::string(SHOOTER_BINARY_DIR) + "/assets"});
    WorldOptions options;
    options.seed = seed;
    World world(options);
    navigation().setCacheDirectory("");
    // Made before the scene loads, so errors logged while loading also count in the check at the
    // end.
    LogCapture log;
    LoadResult loaded = loadScene(world, "scenes/ai_arena.json");
    // A failed ASSERT leaves only this function; the calling test goes on with its next seed.
    ASSERT_TRUE(loaded.ok) << loaded.error;
    auto* player = world.find("Player")->get<game::ai::ArenaPlayerStandIn>();

    std::vector<Watched> npcs;
    for (AI* a : world.findComponents<AI>()) {
        Watched w{a, a->factionNum, 0, 0, {}, 0};
        npcs.push_back(w);
    }
    ASSERT_EQ(npcs.size(), 11u);
    auto yawOf = [](const AI& a) { return a.transform().euler().y; };
    auto refresh = [&](Watched& w) {
        w.hitPoints = w.ai->damageReceiver->hitPoints;
        w.shots = w.ai->fireComponent->shotsFired();
        w.position = w.ai->transform().position();
        w.yaw = yawOf(*w.ai);
    };
    auto openWindow = [&](Watched& w) {
        w.hadTarget = w.acted = w.lateTarget = false;
        w.windowPosition = w.position;
        w.windowYaw = w.yaw;
        w.windowShots = w.shots;
    };
    world.step(ai_test::kDt);
    // The order matters: openWindow copies the position, yaw and shot count that refresh has just
    // read. Changes during the first step are part of the baseline and count as neither hits nor
    // shots.
    for (Watched& w : npcs) refresh(w), openWindow(w);

    int playerHits = player->hitsTaken;
    int hitsChecked = 0, offMesh = 0, idleWindows = 0, throughWalls = 0;
    std::string firstBad;
    AI* friendly = world.find("Friend")->get<AI>();
    bool friendFollowed = false;
    const int frames = 60 * 60;
    for (int f = 1; f <= frames; ++f) {
        world.step(ai_test::kDt);
        if (f == 5 * 60) friendFollowed = friendly->followPlayer;
        // Who fired this frame, from where.
        std::vector<const Watched*> firing;
        // All shooters are gathered before any hit is judged, because a victim may come earlier in
        // the list than whoever shot it. The pointers stay valid since npcs no longer grows.
        for (Watched& w : npcs) {
            const int shots = w.ai->fireComponent->shotsFired();
            if (shots > w.shots) firing.push_back(&w);
            w.shots = shots;
        }
        // Accepts a hit when at least one NPC that fired this frame has a clear line to the
        // victim; it does not work out which of them did the damage. With nobody firing the answer
        // is false, so such damage counts as a bad hit. Only the first bad hit is described.
        auto someoneHadALine = [&](const Transform& victim) {
            for (const Watched* s : firing)
                if (clearLine(s->ai->eyePoint(), victim)) return true;
            if (firstBad.empty()) {
                firstBad = "\"" + victim.object().name() + "\" hit at " +
                           std::to_string(time().time()) + " s; firing:";
                for (const Watched* s : firing) {
                    const Vector3 e = s->ai->eyePoint();
                    CastHit hit;
                    // This point is also one of those clearLine tries, so "nothing" in the message
                    // means that shooter was turned down because geometry overlapped its eye.
                    physics().castLine(e, victim.position() + Vector3::up() * 1.3f, hit,
                                       LayerMask{kGeometry}, TriggerHits::Ignore);
                    firstBad += " \"" + s->ai->object().name() + "\" eye (" + std::to_string(e.x) +
                                ", " + std::to_string(e.y) + ", " + std::to_string(e.z) +
                                ") blocked by " +
                                (hit.collider ? hit.collider->object().name() : "nothing");
                }
                firstBad += "; victim at (" + std::to_string(victim.position().x) + ", " +
                            std::to_string(victim.position().z) + ")";
            }
            return false;
        };
        for (Watched& w : npcs) {
            const float hp = w.ai->damageReceiver->hitPoints;
            if (hp < w.hitPoints) {
                ++hitsChecked;
                if (!someoneHadALine(w.ai->transform())) ++throughWalls;
            }
            // Stored before the dead are skipped, so the killing hit is checked once and a corpse
            // shows no further drop.
            w.hitPoints = hp;
            const bool alive = hp > 0;
            if (!alive) continue;
            if (!w.ai->agent->isOnNavMesh()) ++offMesh;
            // A target first taken in the last second is judged with the next window: an
            // NPC looks round only every 0.3 s and cannot be asked to act at once.
            if (w.ai->target) {
                // Frames 541 to 600 of a window give 540 to 599 here, its last 60 frames. A target
                // already held earlier in the window leaves hadTarget set and never counts as
                // late.
                if ((f - 1) % 600 >= 540 && !w.hadTarget)
                    w.lateTarget = true;
                else
                    w.hadTarget = true;
            }
            const Vector3 p = w.ai->transform().position();
            const float yaw = yawOf(*w.ai);
            // Compared with the start of the window on each frame, not just at its end, so an NPC
            // that walks out and returns to its place has still acted.
            if (Vector3::distance(p, w.windowPosition) > 0.5f || turned(yaw, w.windowYaw) > 5 ||
                w.shots > w.windowShots)
                w.acted = true;
            w.position = p;
            w.yaw = yaw;
        }
        if (player->hitsTaken > playerHits) {
            ++hitsChecked;
            if (!someoneHadALine(player->transform())) ++throughWalls;
            playerHits = player->hitsTaken;
        }
        if (f % 600 == 0)
            for (Watched& w : npcs) {
                if (w.hitPoints > 0 && w.hadTarget && !w.acted) {
                    ++idleWindows;
                    ADD_FAILURE() << w.ai->object().name()
                                  << " had a target and did nothing in the " << f / 600 << ". 10 s";
                }
                // Read before openWindow clears it. A late target then counts as held from the
                // start of the next window, even if the NPC has lost it by then.
                const bool carried = w.lateTarget;
                openWindow(w);
                w.hadTarget = carried;
            }
    }

    std::map<int, int> hurt;
    for (const Watched& w : npcs) {
        // Judged by hit points at the end of the minute, against the initial ones. Each seed must
        // leave someone hurt on both sides; deaths are only added up for the caller.
        if (w.hitPoints < w.ai->damageReceiver->initialHitPoints()) ++hurt[w.faction];
        if (w.hitPoints <= 0) ++losses[w.faction];
    }
    EXPECT_GT(hurt[2], 0) << "red were hit";
    EXPECT_GT(hurt[3], 0) << "blue were hit";
    EXPECT_EQ(offMesh, 0) << "frames of a living agent off the navigation mesh";
    EXPECT_EQ(idleWindows, 0);
    // Without enough hits, the zero expected of throughWalls would prove nothing.
    EXPECT_GT(hitsChecked, 10) << "they really hit each other";
    EXPECT_EQ(throughWalls, 0) << "hits without a clear line from any shooter's eye; the first: "
                               << firstBad;
    EXPECT_EQ(log.count(LogLevel::Error), 0);
    EXPECT_TRUE(friendFollowed) << "the use press at 1 s made the friend follow";
}

TEST(AiArenaTest, AMinuteOfFightingTakesLossesOnBothSidesStaysOnTheMeshAndNeverShootsThroughWalls) {
    // Who falls in one minute turns on a few centimetres of cover: a side may lose nobody
    // in one fight, but not in all three.
    std::map<int, int> losses;
    // The same map goes through all three fights, so the checks after the loop see the sum of the
    // losses.
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fightAMinute(seed, losses);
    }
    EXPECT_GT(losses[2], 0) << "red took losses";
    EXPECT_GT(losses[3], 0) << "blue took losses";
}

}  // namespace
