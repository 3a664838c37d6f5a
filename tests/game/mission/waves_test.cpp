// Enemy waves: spawning near the player, kill counting and the completion they lead to.
#include <gtest/gtest.h>

#include "platform/log.h"
#include "tests/game/mission/mission_fixture.h"

namespace game::mission::testing {
namespace {

// Drives the controller's wave and spawn logic without any real fighting. A level entry holds a
// name, the kills needed to win and the size of each wave; UpdateData starts the level and its
// first wave, and EnemyCounter reports one kill. The tests call EnemyCounter directly, so no enemy
// leaves the world and enemiesAlive gives the number spawned so far. The spawn point tests call
// CeateAIHuman themselves to see which points are gathered and how one is picked.
class Waves : public MissionFixture {
protected:
    void SetUp() override {
        MissionFixture::SetUp();
        // Ten units from the origin and so within the 50 unit limit, which gives every wave a
        // place to appear.
        point("Near", {10, 0, 0});
    }
};

TEST_F(Waves, ThreeThenFiveOfEightWinsOnTheEighthKillWithoutAThirdWave) {
    GamePlayHandler& c = controller({{"L0", 8, {3, 5}}, {"L1", 8, {3, 5}}});
    GameData::CurrentLevel(1);  // not a rate-panel level: straight to completion
    frame();
    c.UpdateData();
    EXPECT_EQ(enemiesAlive(), 3);
    EXPECT_EQ(c.waveIndex, 1);
    EXPECT_TRUE(c.isGameStarted);
    c.EnemyCounter();
    c.EnemyCounter();
    EXPECT_EQ(enemiesAlive(), 3);
    c.EnemyCounter();  // the wave is dead: five more at once
    EXPECT_EQ(enemiesAlive(), 8);
    EXPECT_EQ(c.waveIndex, 2);
    // The count for the wave starts again with the new wave, while TotalkilledEnemy runs on
    // through the level.
    EXPECT_EQ(c.killedEnemy, 0);
    EXPECT_EQ(c.spawnEnemiesCount, 8);
    // Three kills from the first wave and four here make seven, one short of the target of eight.
    for (int i = 0; i < 4; ++i) c.EnemyCounter();
    EXPECT_FALSE(c.isCallPending("levelComplete"));
    c.EnemyCounter();
    EXPECT_EQ(c.TotalkilledEnemy, 8);
    EXPECT_EQ(text(c.KilledEnemies), "8");
    EXPECT_TRUE(c.isCallPending("levelComplete"));
    EXPECT_EQ(enemiesAlive(), 8);  // the winning kill spawned nothing
    // Completion comes about two seconds after the winning kill: not yet at 1.9, done by 2.1.
    run(1.9f);
    EXPECT_FALSE(c.isGameComplete);
    run(0.2f);
    EXPECT_TRUE(c.isGameComplete);
    EXPECT_EQ(enemiesAlive(), 8);
}

// The waves hold eight enemies but six kills win. Four kills bring the second wave, and two more
// reach the target with two of that wave left.
TEST_F(Waves, FourAndFourOfSixCompletesWithEnemiesStillStanding) {
    GamePlayHandler& c = controller({{"L0", 6, {4, 4}}});
    frame();
    c.UpdateData();
    for (int i = 0; i < 4; ++i) c.EnemyCounter();
    EXPECT_EQ(enemiesAlive(), 8);
    c.EnemyCounter();
    EXPECT_FALSE(c.isCallPending("levelComplete"));
    c.EnemyCounter();
    EXPECT_TRUE(c.isCallPending("levelComplete"));
    EXPECT_EQ(c.killedEnemy, 2);  // two of the second wave are still alive
}

// The level has not been started, so the kill must not bring on a wave even though it equals the
// first wave's size. It still counts, and the second kill reaches the target of 2.
TEST_F(Waves, AKillBeforeTheFirstWaveCountsAndSpawnsNothing) {
    engine::LogCapture log;
    GamePlayHandler& c = controller({{"L0", 2, {1, 1}}});
    frame();
    c.EnemyCounter();
    EXPECT_EQ(c.TotalkilledEnemy, 1);
    EXPECT_EQ(c.killedEnemy, 1);
    EXPECT_EQ(enemiesAlive(), 0);
    EXPECT_TRUE(log.contains("before the first wave"));
    c.EnemyCounter();
    EXPECT_TRUE(c.isCallPending("levelComplete"));  // the target is still the target
}

TEST_F(Waves, ALevelBeyondTheTablePlaysTheLastEntryAndSaysSo) {
    engine::LogCapture log;
    // Set before the controller is made, because the objective text is already written when
    // controller() returns. With two entries, level 7 falls back to the second: 5 kills, first
    // wave of 2.
    GameData::CurrentLevel(7);
    GamePlayHandler& c = controller({{"L0", 3, {3}}, {"L1", 5, {2, 3}}});
    EXPECT_EQ(labelOn(c.objectiveText.get())->text, "Kill 5 Enemies");
    EXPECT_EQ(text(c.totalEnemies), "5");
    EXPECT_TRUE(log.contains("level 7 of mode 0 lies beyond the level table"));
    c.UpdateData();
    EXPECT_EQ(enemiesAlive(), 2);
}

TEST_F(Waves, ModeOneUsesTheSecondTablesEnemiesAndStartPoints) {
    GameData::CurrentMode(1);
    GameData::CurrentLevel(0);
    std::string error;
    engine::Template other = engine::templateFromText(
        R"({"format": 1, "object": {"name": "Mode 2 Enemy", "tag": "Enemy"}})", "e2.json", &error);
    engine::SceneObject& start = object("Start 2", {5, 0, 7});
    engine::SceneObject& holder = world.createObject("Mission");
    // Kept inactive while the fields are filled, because activation is what reads them and moves
    // the player to the start point.
    holder.setActive(false);
    GamePlayHandler& c = holder.add<GamePlayHandler>();
    // Mode 0's table is given different numbers, so that using it by mistake would spawn nine
    // enemies instead of two.
    c.aIShooting = {{"wrong", 9, {9}}};
    c.aIShooting_Mode2 = {{"right", 2, {2}}};
    c.enemies_Mode1 = {enemy};
    c.enemies_Mode2 = {other};
    c.playerPositions_Mod1 = {&object("Start 1", {-5, 0, -5})};
    c.playerPositions_Mod2 = {&start};
    c.points = {spawnPoints[0]};
    c.player = playerObject;
    holder.setActive(true);
    EXPECT_EQ(playerObject->transform().position(), start.transform().position());
    c.SpawnWave();
    ASSERT_EQ(enemiesAlive(), 2);
    for (engine::SceneObject* e : world.findAllWithTag("Enemy"))
        EXPECT_EQ(e->name(), "Mode 2 Enemy");
}

// Has no spawn point of its own, unlike Waves, so that each test fully decides which points exist.
class SpawnPoints : public MissionFixture {};

TEST_F(SpawnPoints, FiftyUnitsAwayIsNeverNearEnoughButFortyNineNineIs) {
    // Sides of 30 and 40 give a distance of exactly 50, which must be left out: the limit is
    // strictly less than 50.
    engine::SceneObject& at50 = point("At 50", {30, 0, 40});
    engine::SceneObject& at499 = point("At 49.9", {0, 0, -49.9f});
    GamePlayHandler& c = controller({{"L0", 10, {10}}});
    for (int i = 0; i < 10; ++i) c.CeateAIHuman(enemy);
    // Each spawn adds the points near at that moment to a list that is never cleared, so ten
    // spawns with one near point leave ten entries.
    ASSERT_EQ(c.AiSpawnPoints.size(), 10u);
    for (const auto& p : c.AiSpawnPoints) EXPECT_EQ(p.get(), &at499);
    for (engine::SceneObject* e : world.findAllWithTag("Enemy")) {
        EXPECT_EQ(e->transform().position(), at499.transform().position());
        EXPECT_EQ(e->transform().rotation(), engine::Quaternion::identity());
        EXPECT_EQ(e->transform().parent(), nullptr);
    }
    (void)at50;
}

TEST_F(SpawnPoints, APointNearAtEarlierSpawnsStaysAndWeighsMore) {
    engine::SceneObject& a = point("A", {10, 0, 0});
    engine::SceneObject& b = point("B", {60, 0, 0});
    GamePlayHandler& c = controller({{"L0", 10, {10}}});
    c.CeateAIHuman(enemy);  // only A near
    // From x = 35 both points are 25 units away, so this spawn adds A and B to the A already
    // listed.
    playerObject->transform().setPosition({35, 0, 0});
    c.CeateAIHuman(enemy);  // A and B near
    ASSERT_EQ(c.AiSpawnPoints.size(), 3u);
    EXPECT_EQ(c.AiSpawnPoints[0].get(), &a);
    EXPECT_EQ(c.AiSpawnPoints[1].get(), &a);
    EXPECT_EQ(c.AiSpawnPoints[2].get(), &b);

    // From here no point is near and the list stops growing. Each spawn draws from A, A, B, so A
    // should come up two times in three.
    playerObject->transform().setPosition({500, 0, 0});  // nothing near any more
    for (engine::SceneObject* e : world.findAllWithTag("Enemy")) world.destroyNow(*e);
    int atA = 0;
    const int spawns = 3000;
    for (int i = 0; i < spawns; ++i) {
        c.CeateAIHuman(enemy);
        engine::SceneObject* e = world.findWithTag("Enemy");
        ASSERT_NE(e, nullptr);
        atA += e->transform().position() == a.transform().position();
        // Removed at once, so that the search by tag finds the enemy just spawned and not an
        // earlier one.
        world.destroyNow(*e);
    }
    EXPECT_EQ(c.AiSpawnPoints.size(), 3u);
    // Over 3000 draws the share has a standard deviation of about 0.009, so a margin of 0.04 makes
    // a chance failure very unlikely.
    EXPECT_NEAR(atA / double(spawns), 2.0 / 3.0, 0.04);
}

TEST_F(SpawnPoints, WithNoPointEverNearTheEnemySpawnsAtTheNearestAndItIsLogged) {
    engine::LogCapture log;
    point("Far", {200, 0, 0});
    engine::SceneObject& nearest = point("Nearest", {0, 0, 80});
    GamePlayHandler& c = controller({{"L0", 2, {2}}});
    c.UpdateData();
    ASSERT_EQ(enemiesAlive(), 2);
    for (engine::SceneObject* e : world.findAllWithTag("Enemy"))
        EXPECT_EQ(e->transform().position(), nearest.transform().position());
    // The fallback point is used but not added to the list, so it gains no weight in later spawns.
    EXPECT_TRUE(c.AiSpawnPoints.empty());
    EXPECT_TRUE(log.contains("no spawn point within 50 units of the player"));
}

}  // namespace
}  // namespace game::mission::testing
