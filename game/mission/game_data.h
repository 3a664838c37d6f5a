// The player's progress under its well-known names: seven integers in the preferences
// store. Every read and write goes to the store at once, so nothing is cached here.
// Composite keys take their suffix from the store on every access: CurrentLevel and
// UnlockLevel exist once per mode ("CurrentLevel2"), PurchasedGun once per gun index.
#pragma once

#include <string>

namespace game::mission {

class GameData {
public:
    GameData() = delete;

    static int CurrentMode();  // "CurrentMode": mission mode 0..2
    static void CurrentMode(int value);
    static int CurrentLevel();  // "CurrentLevel" + mode: level being played
    static void CurrentLevel(int value);
    static int UnlockLevel();  // "UnlockLevel" + mode: highest open level
    static void UnlockLevel(int value);
    static int TotalCash();  // "TotalCash": shared by every mode
    static void TotalCash(int value);
    static int GunIndex();  // "GunIndex": which PurchasedGun key is meant
    static void GunIndex(int value);
    static int PurchasedGun();  // "PurchasedGun" + gun index: 1 when owned
    static void PurchasedGun(int value);
    static int CurrentGun();  // "CurrentGun": the weapon carried into a level
    static void CurrentGun(int value);

    // The store keys behind the composite properties, e.g. key("CurrentLevel", 1).
    static std::string key(const char* base, int suffix);
};

// Levels that can be started in a mode. The level tables live in the level scenes;
// until those exist every mode offers the 30 levels that progression reaches.
int levelCount(int mode);

}  // namespace game::mission
