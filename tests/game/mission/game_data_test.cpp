/*
 * Checks that GameData keeps its values in the preference store, under keys built from the current
 * mode or gun index, and that a start level chosen through the engine's hooks can be undone. Each
 * test gets its own empty store in memory, and many checks read the raw keys to pin their
 * spelling.
 */
#include "game/mission/game_data.h"

#include <gtest/gtest.h>

#include "platform/app.h"
#include "platform/prefs.h"

using game::mission::GameData;

namespace {

class GameDataTest : public testing::Test {
protected:
    void SetUp() override { engine::usePreferences(engine::makeMemoryPreferences()); }
    void TearDown() override { engine::usePreferences(nullptr); }
    engine::PreferenceStore& store() { return engine::preferences(); }
};

TEST_F(GameDataTest, AFreshStoreReadsZeroEverywhere) {
    EXPECT_EQ(GameData::CurrentMode(), 0);
    EXPECT_EQ(GameData::CurrentLevel(), 0);
    EXPECT_EQ(GameData::UnlockLevel(), 0);
    EXPECT_EQ(GameData::TotalCash(), 0);
    EXPECT_EQ(GameData::PurchasedGun(), 0);
    EXPECT_EQ(GameData::CurrentGun(), 0);
    EXPECT_FALSE(store().hasKey("PurchasedGun0"));  // reading writes nothing
}

TEST_F(GameDataTest, CompositeKeysFollowTheModeAndTheGunIndex) {
    GameData::CurrentLevel(4);
    GameData::UnlockLevel(6);
    GameData::CurrentMode(2);
    // Mode 2 has no level stored yet, so the 4 written under mode 0 must not show through.
    EXPECT_EQ(GameData::CurrentLevel(), 0);
    GameData::CurrentLevel(7);
    EXPECT_EQ(store().getInt("CurrentLevel2"), 7);
    EXPECT_EQ(store().getInt("CurrentLevel0"), 4);  // mode 0 keeps its own
    EXPECT_EQ(store().getInt("UnlockLevel0"), 6);

    GameData::GunIndex(3);
    GameData::PurchasedGun(1);
    EXPECT_EQ(store().getInt("PurchasedGun3"), 1);
    // A two-digit index gives the key PurchasedGun10, which must not be confused with gun 1 or gun
    // 0.
    GameData::GunIndex(10);
    EXPECT_EQ(GameData::PurchasedGun(), 0);
    store().setInt("PurchasedGun10", 1);
    EXPECT_EQ(GameData::PurchasedGun(), 1);
    GameData::TotalCash(300);
    GameData::CurrentGun(2);
    EXPECT_EQ(store().getInt("TotalCash"), 300);
    EXPECT_EQ(store().getInt("CurrentGun"), 2);
}

TEST_F(GameDataTest, AChosenStartLevelIsStoredAndCanBeTakenBack) {
    const auto& start = engine::levelStartHooks();
    ASSERT_TRUE(start.levelCount && start.choose && start.undoChoice);
    EXPECT_EQ(start.levelCount(0), 30);
    EXPECT_EQ(start.levelCount(3), 0);

    // Written as raw keys, to give the undo an earlier choice to bring back.
    store().setInt("CurrentMode", 1);
    store().setInt("CurrentLevel1", 5);
    start.choose(2, 8);
    EXPECT_EQ(GameData::CurrentMode(), 2);
    EXPECT_EQ(GameData::CurrentLevel(), 8);
    start.undoChoice();
    EXPECT_EQ(store().getInt("CurrentMode"), 1);
    EXPECT_EQ(store().getInt("CurrentLevel1"), 5);
    EXPECT_FALSE(store().hasKey("CurrentLevel2"));  // absent before, absent again
}

}  // namespace
