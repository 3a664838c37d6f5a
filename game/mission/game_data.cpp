/*
 * Stores the player's progress as integers in the preferences store, where a key never written
 * reads as 0. The accessors tied to a mode or a gun first read that selector from the store, so
 * CurrentMode or GunIndex must be written before them.
 */
#include "game/mission/game_data.h"

#include "platform/prefs.h"

namespace game::mission {
namespace {

int get(const std::string& key) {
    return engine::preferences().getInt(key, 0);
}
void set(const std::string& key, int value) {
    engine::preferences().setInt(key, value);
}

constexpr int kLevelsPerMode = 30;

}  // namespace

std::string GameData::key(const char* base, int suffix) {
    return base + std::to_string(suffix);
}

int GameData::CurrentMode() {
    return get("CurrentMode");
}
void GameData::CurrentMode(int value) {
    set("CurrentMode", value);
}
int GameData::CurrentLevel() {
    return get(key("CurrentLevel", CurrentMode()));
}
void GameData::CurrentLevel(int value) {
    set(key("CurrentLevel", CurrentMode()), value);
}
int GameData::UnlockLevel() {
    return get(key("UnlockLevel", CurrentMode()));
}
void GameData::UnlockLevel(int value) {
    set(key("UnlockLevel", CurrentMode()), value);
}
int GameData::TotalCash() {
    return get("TotalCash");
}
void GameData::TotalCash(int value) {
    set("TotalCash", value);
}
int GameData::GunIndex() {
    return get("GunIndex");
}
void GameData::GunIndex(int value) {
    set("GunIndex", value);
}
// Two reads: with GunIndex stored as 3 this returns "PurchasedGun3". GunStatus in the shop
// therefore writes GunIndex just before it asks.
int GameData::PurchasedGun() {
    return get(key("PurchasedGun", GunIndex()));
}
void GameData::PurchasedGun(int value) {
    set(key("PurchasedGun", GunIndex()), value);
}
int GameData::CurrentGun() {
    return get("CurrentGun");
}
void GameData::CurrentGun(int value) {
    set("CurrentGun", value);
}

// Any mode outside 0..2 has no levels and yields 0.
int levelCount(int mode) {
    return mode >= 0 && mode <= 2 ? kLevelsPerMode : 0;
}

}  // namespace game::mission
