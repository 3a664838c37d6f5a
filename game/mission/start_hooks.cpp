// What the executable needs of the player's progress: which levels a mode has, storing
// the level chosen on the command line, and the progress figures of the run summary.
#include <string>
#include <vector>

#include "game/mission/game_data.h"
#include "platform/app.h"
#include "platform/prefs.h"
#include "platform/run_summary.h"

namespace game::mission {
namespace {

// The keys the last choice overwrote, so a start that fails leaves the store as it was.
struct Replaced {
    std::string key;
    bool existed = false;
    int value = 0;
};
std::vector<Replaced>& replaced() {
    static std::vector<Replaced> r;
    return r;
}

void remember(const std::string& key) {
    auto& store = engine::preferences();
    replaced().push_back({key, store.hasKey(key), store.getInt(key, 0)});
}

void choose(int mode, int level) {
    replaced().clear();
    remember("CurrentMode");
    remember(GameData::key("CurrentLevel", mode));
    GameData::CurrentMode(mode);
    GameData::CurrentLevel(level);
}

void undoChoice() {
    auto& store = engine::preferences();
    auto& r = replaced();
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
        if (it->existed)
            store.setInt(it->key, it->value);
        else
            store.deleteKey(it->key);
    }
    r.clear();
}

void fillSummary(engine::RunSummary& s) {
    s.mode = GameData::CurrentMode();
    s.level = GameData::CurrentLevel();
    s.cash = GameData::TotalCash();
    s.unlock = GameData::UnlockLevel();
}

// Installed as the module loads, before the executable reads its options.
const bool installed = [] {
    engine::setLevelStartHooks({levelCount, choose, undoChoice});
    engine::setRunSummaryHook(fillSummary);
    return true;
}();

}  // namespace
}  // namespace game::mission
