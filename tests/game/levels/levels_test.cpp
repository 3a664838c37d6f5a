// The three shipped levels as the game plays them: each loads clean in its own mode, has
// a spawn point near wherever the player can stand, carries its pickups, and sends its
// first wave to a player who stands still at the start. The level tables climb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/follow_wavepoints.h"
#include "effects/heli_patrol.h"
#include "effects/simple_dynamic_crosshair.h"
#include "game/mission/auto_fire.h"
#include "game/mission/game_data.h"
#include "game/mission/gameplay_handler.h"
#include "game/mission/pickups.h"
#include "platform/ads.h"
#include "platform/app.h"
#include "platform/fpskit.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/settings.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "tests/game/mission/game_session.h"
#include "tests/support/temp_dir.h"

namespace game::mission {
namespace {

struct Level {
    const char* scene;
    int mode;
};
const Level kLevels[] = {
    {"scenes/outpost.json", 0}, {"scenes/village.json", 1}, {"scenes/harbour.json", 2}};

std::string levelName(const ::testing::TestParamInfo<Level>& info) {
    std::string s = info.param.scene;
    return s.substr(7, s.size() - 12);
}

// One level, in its own mode, over a fresh data directory.
class LevelRun : public testing::GameSession {
public:
    LevelRun(const Level& level, const std::string& dataDir) {
        start(dataDir);
        GameData::CurrentMode(level.mode);
        GameData::CurrentLevel(0);
        engine::navigation().setCacheDirectory("");
        loaded = engine::loadScene(*world, level.scene);
        if (loaded) frames(3);
    }

    engine::SceneObject* ui(const std::string& path) { return world->find("HUD Canvas/" + path); }
    bool shown(const std::string& path) {
        engine::SceneObject* o = ui(path);
        return o && o->isRunning();
    }
    void click(const std::string& path) { clickControl(ui(path), path); }
    GamePlayHandler& mission() { return *GamePlayHandler::instance.get(); }
    engine::Vector3 playerPosition() { return world->find("Player")->transform().position(); }
    std::vector<engine::Vector3> spawnPoints() {
        std::vector<engine::Vector3> out;
        for (auto& p : mission().points) out.push_back(p->transform().position());
        return out;
    }

    engine::LoadResult loaded;
};

float nearest(const std::vector<engine::Vector3>& points, engine::Vector3 at) {
    float best = 1e9f;
    for (engine::Vector3 p : points) best = std::min(best, (p - at).length());
    return best;
}

class Levels : public ::testing::TestWithParam<Level> {};

TEST_P(Levels, LoadsCleanWithItsSpawnPointsNearEveryPlaceThePlayerCanStand) {
    TempDir data("shooter-level");
    engine::LogCapture log;
    LevelRun run(GetParam(), data.str());
    ASSERT_TRUE(run.loaded) << run.loaded.error;
    ASSERT_TRUE(GamePlayHandler::instance);
    ASSERT_TRUE(engine::navigation().build(*run.world)) << "no navmesh";
    run.frames(30);
    for (const auto& line : log.lines())
        EXPECT_NE(line.level, engine::LogLevel::Error) << line.text;
    EXPECT_NE(run.world->find("NPC Manager"), nullptr);

    const std::vector<engine::Vector3> spawns = run.spawnPoints();
    ASSERT_GE(spawns.size(), 8u);
    for (engine::Vector3 p : spawns) {
        engine::Vector3 onMesh;
        ASSERT_TRUE(engine::navigation().nearestPoint(p, onMesh, 0.5f))
            << "spawn off the mesh at " << p.x << ", " << p.z;
        EXPECT_LT((onMesh - p).length(), 0.5f);
    }
    // The player starts at one of the mode's start points, and every one has spawns near.
    const auto& starts = GetParam().mode == 0   ? run.mission().playerPositions_Mod1
                         : GetParam().mode == 1 ? run.mission().playerPositions_Mod2
                                                : run.mission().playerPositions_Mod3;
    ASSERT_GE(starts.size(), 2u);
    float fromStart = 1e9f;
    for (auto& s : starts) {
        EXPECT_LT(nearest(spawns, s->transform().position()), 50.0f);
        fromStart =
            std::min(fromStart, (s->transform().position() - run.playerPosition()).length());
    }
    EXPECT_LT(fromStart, 0.5f);
    // Wherever the mesh reaches on a 4-unit grid, a spawn point lies within 50 units.
    int sampled = 0;
    for (float x = -78; x <= 78; x += 4)
        for (float z = -78; z <= 78; z += 4) {
            engine::Vector3 onMesh;
            if (!engine::navigation().nearestPoint({x, 0, z}, onMesh, 1.0f)) continue;
            ++sampled;
            ASSERT_LT(nearest(spawns, onMesh), 50.0f) << "at " << x << ", " << z;
        }
    EXPECT_GT(sampled, 900);  // the map is large and mostly open

    int cash = 0, ammo = 0, grenades = 0;
    for (auto* p : run.world->findComponents<CashPickUp>()) cash += p != nullptr;
    for (auto* p : run.world->findComponents<AmmoPickup2>()) (p->isGrenade ? grenades : ammo) += 1;
    EXPECT_GE(cash, 3);
    EXPECT_GE(ammo, 3);
    EXPECT_GE(grenades, 3);
}

TEST_P(Levels, TheFirstWaveHuntsDownAPlayerWhoStandsStill) {
    TempDir data("shooter-level");
    LevelRun run(GetParam(), data.str());
    ASSERT_TRUE(run.loaded) << run.loaded.error;
    const int firstWave = [&] {
        auto& m = run.mission();
        const std::vector<int>& w = GetParam().mode == 0   ? m.aIShooting[0].levelWaves
                                    : GetParam().mode == 1 ? m.aIShooting_Mode2[0].levelWaves
                                                           : m.aIShooting_Mode3[0].levelWaves;
        return w[0];
    }();
    run.click("Objective/Start");
    EXPECT_FALSE(run.shown("Objective"));
    auto enemies = [&] {
        std::vector<fpskit::KitDamageReceiver*> out;
        for (auto* r : run.world->findComponents<fpskit::KitDamageReceiver>())
            if (auto* a = r->getInParents<fpskit::NpcAgent>(); a && a->factionNum == 2)
                out.push_back(r);
        return out;
    };
    ASSERT_EQ(enemies().size(), static_cast<std::size_t>(firstWave));
    auto* player = run.world->find("Player")->get<fpskit::KitPlayer>();
    const float health = player->hitPoints;
    float closest = 1e9f;
    for (int f = 0; f < 60 * 45 && player->hitPoints == health; ++f) {
        run.frames(1);
        for (auto* e : enemies())
            closest =
                std::min(closest, (e->transform().position() - run.playerPosition()).length());
    }
    int shots = 0;
    for (auto* e : enemies())
        if (auto* a = e->get<fpskit::KitNpcAttack>()) shots += a->shotsFired();
    EXPECT_LT(player->hitPoints, health)
        << "no enemy got a shot in; the closest came within " << closest << ", shots " << shots;
    EXPECT_LT(closest, 30.0f);
}

TEST_P(Levels, EscapeAndTheGamepadsStartOpenThePauseMenuAndCloseItAgain) {
    TempDir data("shooter-level");
    LevelRun run(GetParam(), data.str());
    ASSERT_TRUE(run.loaded) << run.loaded.error;
    run.click("Objective/Start");
    run.in->connectPad(0);
    for (int device = 0; device < 2; ++device) {
        SCOPED_TRACE(device == 0 ? "Escape" : "Start");
        auto tap = [&] {
            device == 0 ? run.in->press(engine::KeyCode::Escape)
                        : run.in->pressPad(0, engine::PadButton::Start);
            run.frames(3);
            device == 0 ? run.in->release(engine::KeyCode::Escape)
                        : run.in->releasePad(0, engine::PadButton::Start);
            run.frames(1);
        };
        tap();
        EXPECT_TRUE(run.shown("Pause Panel"));
        EXPECT_EQ(run.world->time().timeScale(), 0.0f);
        tap();  // the same key, with the level paused
        EXPECT_FALSE(run.shown("Pause Panel"));
        EXPECT_EQ(run.world->time().timeScale(), 1.0f);
        tap();
        EXPECT_TRUE(run.shown("Pause Panel"));
        run.click("Pause Panel/Resume");
        EXPECT_FALSE(run.shown("Pause Panel"));
        EXPECT_EQ(run.world->time().timeScale(), 1.0f);
    }
}

// Hills, towers, raised platforms and flat roofs are walked up, not only looked at: the
// mesh leads from the start to the top of each of them.
TEST_P(Levels, EveryRaisedPlaceIsReachedOnFootFromTheStart) {
    TempDir data("shooter-level");
    LevelRun run(GetParam(), data.str());
    ASSERT_TRUE(run.loaded) << run.loaded.error;
    ASSERT_TRUE(engine::navigation().build(*run.world));
    const struct {
        const char* name;
        float top;
    } kRaised[] = {{"Watchtower", 4.0f}, {"Platform", 2.0f},     {"Hill", 3.0f},
                   {"Rocky Hill", 3.0f}, {"Adobe House", 3.45f}, {"Harbour Office", 3.65f}};
    engine::Vector3 start;
    ASSERT_TRUE(engine::navigation().nearestPoint(run.playerPosition(), start));
    int raised = 0;
    for (engine::SceneObject* o : run.world->roots())
        for (const auto& r : kRaised) {
            if (o->name() != r.name) continue;
            ++raised;
            const engine::Vector3 top = o->transform().position() + engine::Vector3{0, r.top, 0};
            engine::Vector3 onTop;
            ASSERT_TRUE(engine::navigation().nearestPoint(top, onTop, 1.0f)) << r.name;
            ASSERT_GT(onTop.y, r.top - 0.5f) << r.name << ": the mesh misses its top";
            std::vector<engine::Vector3> path;
            bool complete = false;
            ASSERT_TRUE(engine::navigation().findPath(start, onTop, path, &complete)) << r.name;
            EXPECT_TRUE(complete) << r.name << " at " << top.x << ", " << top.z
                                  << " cannot be reached on foot";
        }
    EXPECT_GE(raised, 3);
}

// The player walks off his start through the real input path: nothing boxes him in.
TEST_P(Levels, ThePlayerWalksAwayFromHisStart) {
    TempDir data("shooter-level");
    LevelRun run(GetParam(), data.str());
    ASSERT_TRUE(run.loaded) << run.loaded.error;
    engine::SceneObject* player = run.world->find("Player");
    const float facing = player->transform().euler().y;
    run.click("Objective/Start");
    // The click's mouse travel turned the view; face the way the level sets him.
    player->getInChildren<fpskit::KitLook>()->SetAngles(facing, 0);
    run.frames(1);
    const engine::Vector3 from = run.playerPosition();
    run.in->press(engine::KeyCode::W);
    run.frames(120);
    run.in->release(engine::KeyCode::W);
    run.frames(10);
    engine::Vector3 moved = run.playerPosition() - from;
    moved.y = 0;
    EXPECT_GT(moved.length(), 5.0f) << "from " << from.x << ", " << from.z;
    EXPECT_NEAR(run.playerPosition().y, from.y, 0.3f);  // on the ground, not fallen through
}

// The helicopter and the walking soldiers live beside the fight: the helicopter's patrol
// points lie on the mesh and it flies them, and each walker's loop runs over open, level
// ground (it walks straight through anything) well away from the player's start.
TEST_P(Levels, TheAmbientMoversKeepToOpenGroundAwayFromTheStart) {
    TempDir data("shooter-level");
    LevelRun run(GetParam(), data.str());
    ASSERT_TRUE(run.loaded) << run.loaded.error;
    ASSERT_TRUE(engine::navigation().build(*run.world));
    engine::SceneObject* movers = run.world->find("Ambient Movers");
    ASSERT_NE(movers, nullptr);
    auto onFlatMesh = [](engine::Vector3 p) {
        engine::Vector3 m;
        return engine::navigation().nearestPoint(p, m, 0.5f) &&
               engine::Vector3{m.x - p.x, 0, m.z - p.z}.length() < 0.3f &&
               std::abs(m.y - p.y) < 0.2f;
    };

    std::vector<effects::HeliPatrol*> helis = movers->getAllInChildren<effects::HeliPatrol>();
    ASSERT_EQ(helis.size(), 1u);
    ASSERT_EQ(helis[0]->points.size(), 4u);
    for (auto& p : helis[0]->points)
        EXPECT_TRUE(onFlatMesh(p->position()))
            << "patrol point off the mesh at " << p->position().x << ", " << p->position().z;

    const auto& starts = run.mission().playerPositions_Mod1;
    const engine::LayerMask level{(1u << 0) | (1u << 13) | (1u << 20)};
    std::vector<effects::fOLLOWwAVEPOINTS*> walkers =
        movers->getAllInChildren<effects::fOLLOWwAVEPOINTS>();
    ASSERT_GE(walkers.size(), 2u);
    // The walkers' own bodies stand on the scenery layer; the casts look for the level.
    for (auto* w : walkers)
        for (auto* c : w->object().getAll<engine::Collider>()) c->setEnabled(false);
    for (auto* w : walkers) {
        engine::Transform& route = w->wavepoints->transform();
        ASSERT_GE(route.childCount(), 2);
        for (int i = 0; i < route.childCount(); ++i) {
            const engine::Vector3 a = route.child(i).position();
            const engine::Vector3 b = route.child((i + 1) % route.childCount()).position();
            SCOPED_TRACE(::testing::Message() << "leg from " << a.x << ", " << a.z);
            EXPECT_TRUE(onFlatMesh(a));
            for (float h : {0.8f, 1.5f}) {
                engine::CastHit hit;
                const engine::Vector3 up{0, h, 0};
                EXPECT_FALSE(engine::physics().castSphere(engine::Ray(a + up, b - a), 0.5f, hit,
                                                          (b - a).length(), level))
                    << "blocked by " << (hit ? hit.transform()->object().name() : "");
            }
            for (auto& s : starts) EXPECT_GT((s->transform().position() - a).length(), 20.0f);
        }
    }

    // Before the objective is closed nothing else moves: the helicopter flies its round.
    engine::Transform& heli = helis[0]->transform();
    const engine::Vector3 from = heli.position();
    run.frames(60 * 4);
    EXPECT_GT(engine::Vector3(heli.position() - from).length(), 15.0f);
}

// The rig's own aids in a level: the dynamic crosshair (the kit's bars hidden) opens up
// while he walks; auto-fire arrives off and the HUD toggle makes it hold the trigger while
// the view lies on an enemy, and lets go when switched off again.
TEST_P(Levels, TheCrosshairOpensOnTheMoveAndTheHudToggleSwitchesAutoFire) {
    TempDir data("shooter-level");
    LevelRun run(GetParam(), data.str());
    ASSERT_TRUE(run.loaded) << run.loaded.error;
    engine::SceneObject* player = run.world->find("Player");
    auto* input = player->get<fpskit::KitInput>();
    AutoFire* autoFire = player->getInChildren<AutoFire>(true);
    ASSERT_NE(autoFire, nullptr);
    EXPECT_EQ(run.mission().autoFire.get(), autoFire);
    EXPECT_FALSE(autoFire->isAutoFire);
    EXPECT_TRUE(run.shown("HUD/Auto Fire/OFF"));
    ASSERT_FALSE(player->transform().find("HUD/Crosshair/Cross Up")->object().isRunning());
    auto* crosshair = effects::SimpleDynamicCrosshair::simpleDynamicCrosshair.get();
    ASSERT_NE(crosshair, nullptr);
    ASSERT_TRUE(crosshair->object().isRunning());

    run.click("Objective/Start");
    const float facing = player->transform().euler().y;
    player->getInChildren<fpskit::KitLook>()->SetAngles(facing, 0);
    run.frames(30);
    const float resting = crosshair->CurrentSize();
    run.in->press(engine::KeyCode::W);
    run.frames(30);
    run.in->release(engine::KeyCode::W);
    EXPECT_GT(crosshair->CurrentSize(), resting + 10);

    run.click("HUD/Auto Fire");
    EXPECT_TRUE(autoFire->isAutoFire);
    EXPECT_TRUE(run.shown("HUD/Auto Fire/ON"));
    engine::SceneObject* enemy = nullptr;
    for (auto* a : run.world->findComponents<fpskit::NpcAgent>())
        if (a->factionNum == 2 && a->object().isRunning() &&
            (!enemy || (a->transform().position() - run.playerPosition()).length() <
                           (enemy->transform().position() - run.playerPosition()).length()))
            enemy = &a->object();
    ASSERT_NE(enemy, nullptr);
    // Aim at the enemy's chest, correcting by what the view shows each frame (he walks);
    // the ray looks for enemies only, through cover.
    const float degrees = 180 / 3.14159265f;
    auto yawPitch = [&](engine::Vector3 d) {
        return engine::Vector2{std::atan2(d.x, d.z) * degrees,
                               std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * degrees};
    };
    engine::Vector2 aim{facing, 0};
    auto aimAtEnemy = [&] {
        const engine::Transform& view = autoFire->transform();
        const engine::Vector2 want =
            yawPitch(enemy->transform().position() + engine::Vector3{0, 1.1f, 0} - view.position());
        const engine::Vector2 have = yawPitch(view.forward());
        float yawError = want.x - have.x;
        yawError -= 360 * std::round(yawError / 360);
        aim = {aim.x + yawError, aim.y + want.y - have.y};
        player->getInChildren<fpskit::KitLook>()->SetAngles(aim.x, aim.y);
    };
    for (int f = 0; f < 20; ++f) aimAtEnemy(), run.frames(1);
    EXPECT_TRUE(autoFire->onTarget());
    EXPECT_TRUE(input->fireHold);
    EXPECT_EQ(autoFire->CrossHair[0]->color, (engine::Color{1, 0, 0, 1}));

    run.click("HUD/Auto Fire");
    EXPECT_FALSE(autoFire->isAutoFire);
    EXPECT_FALSE(input->fireHold);
}

// The walking soldiers are scenery: with auto-fire on, a view held on one of them (he is
// the only thing ahead in range the ray could meet) neither reddens the crosshair nor
// holds the trigger.
TEST_P(Levels, AutoFireLeavesTheWalkingSoldiersAlone) {
    TempDir data("shooter-level");
    LevelRun run(GetParam(), data.str());
    ASSERT_TRUE(run.loaded) << run.loaded.error;
    engine::SceneObject* player = run.world->find("Player");
    auto* input = player->get<fpskit::KitInput>();
    auto* look = player->getInChildren<fpskit::KitLook>();
    AutoFire* autoFire = player->getInChildren<AutoFire>(true);
    ASSERT_NE(autoFire, nullptr);
    autoFire->isAutoFire = true;
    const std::vector<effects::fOLLOWwAVEPOINTS*> walkers =
        run.world->find("Ambient Movers")->getAllInChildren<effects::fOLLOWwAVEPOINTS>();
    ASSERT_GE(walkers.size(), 2u);
    const float degrees = 180 / 3.14159265f;
    auto yawPitch = [&](engine::Vector3 d) {
        return engine::Vector2{std::atan2(d.x, d.z) * degrees,
                               std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * degrees};
    };
    for (auto* w : walkers) {
        SCOPED_TRACE(w->object().name());
        engine::Vector2 aim = yawPitch(autoFire->transform().forward());
        float off = 180;
        for (int f = 0; f < 20; ++f) {
            const engine::Transform& view = autoFire->transform();
            const engine::Vector3 chest = w->transform().position() + engine::Vector3{0, 1.2f, 0};
            const engine::Vector2 want = yawPitch(chest - view.position());
            const engine::Vector2 have = yawPitch(view.forward());
            float yawError = want.x - have.x;
            yawError -= 360 * std::round(yawError / 360);
            aim = {aim.x + yawError, aim.y + want.y - have.y};
            look->SetAngles(aim.x, aim.y);
            run.frames(1);
            off = engine::Vector3::angle(autoFire->transform().forward(),
                                         w->transform().position() + engine::Vector3{0, 1.2f, 0} -
                                             autoFire->transform().position());
            EXPECT_FALSE(autoFire->onTarget());
            EXPECT_FALSE(input->fireHold);
        }
        EXPECT_LT(off, 1.0f) << "the view never came onto him";
        EXPECT_EQ(autoFire->CrossHair[0]->color, (engine::Color{0, 1, 0, 1}));
    }
}

// Pickups meet the rig's collecting child, not the player's own body: stepping onto cash
// adds its 100 and takes the pickup away, and the player stays.
TEST_P(Levels, ThePlayerPicksUpCashByWalkingOntoIt) {
    TempDir data("shooter-level");
    LevelRun run(GetParam(), data.str());
    ASSERT_TRUE(run.loaded) << run.loaded.error;
    run.click("Objective/Start");
    engine::SceneObject* player = run.world->find("Player");
    const std::vector<CashPickUp*> pickups = run.world->findComponents<CashPickUp>();
    CashPickUp* cash = nullptr;
    for (auto* c : pickups)
        if (!cash || (c->transform().position() - run.playerPosition()).length() <
                         (cash->transform().position() - run.playerPosition()).length())
            cash = c;
    ASSERT_NE(cash, nullptr);
    const int before = GameData::TotalCash();
    player->transform().setPosition(cash->transform().position());
    run.frames(10);
    EXPECT_EQ(GameData::TotalCash(), before + 100);
    EXPECT_EQ(run.world->findComponents<CashPickUp>().size(), pickups.size() - 1);
    EXPECT_TRUE(player->isRunning());
}

INSTANTIATE_TEST_SUITE_P(Shipped, Levels, ::testing::ValuesIn(kLevels), levelName);

// Every mode's table runs to level 30, each level asking for more kills than the one
// before with waves that never shrink, and waves enough to win it.
TEST(LevelTables, ClimbOverThirtyLevelsInEveryMode) {
    TempDir data("shooter-level");
    LevelRun run(kLevels[0], data.str());
    ASSERT_TRUE(run.loaded) << run.loaded.error;
    auto check = [](const auto& table, const char* mode) {
        ASSERT_EQ(table.size(), 30u) << mode;
        EXPECT_LE(table[0].totalAI, 5) << mode;
        int lastTotal = 0, lastWave = 0;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const auto& e = table[i];
            ASSERT_FALSE(e.levelWaves.empty()) << mode << " level " << i;
            int sum = 0, biggest = 0;
            for (int w : e.levelWaves) sum += w, biggest = std::max(biggest, w);
            EXPECT_GE(sum, e.totalAI) << mode << " level " << i << " cannot be won";
            EXPECT_GT(e.totalAI, lastTotal) << mode << " level " << i;
            EXPECT_GE(biggest, lastWave) << mode << " level " << i;
            lastTotal = e.totalAI, lastWave = biggest;
        }
        EXPECT_GE(lastTotal, 3 * table[0].totalAI) << mode;
    };
    check(run.mission().aIShooting, "mode 0");
    check(run.mission().aIShooting_Mode2, "mode 1");
    check(run.mission().aIShooting_Mode3, "mode 2");
}

}  // namespace
}  // namespace game::mission
