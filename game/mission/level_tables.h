// Level-table entries, one type per mission mode, set in the level scenes: the kills
// that win a level and the enemies of each wave.
#pragma once

#include <string>
#include <vector>

namespace game::mission {

struct AIShooting_Mode1 {
    std::string Name;             // label in the scene data only
    int totalAI = 0;              // kills that win the level
    std::vector<int> levelWaves;  // enemies of wave 0, 1, ...
};

struct AIShooting_Mode2 {
    std::string Name;
    int totalAI = 0;
    std::vector<int> levelWaves;
};

struct AIShooting_Mode3 {
    std::string Name;
    int totalAI = 0;
    std::vector<int> levelWaves;
};

}  // namespace game::mission
