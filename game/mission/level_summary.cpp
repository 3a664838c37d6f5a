// The run summary of a level: the progress figures and, while a level runs, its kills,
// its target and how it ended. Replaces the progress-only summary of the store's module.
#include "game/mission/game_data.h"
#include "game/mission/gameplay_handler.h"
#include "platform/run_summary.h"
#include "platform/ui.h"

namespace game::mission {
namespace {

void fillLevelSummary(engine::RunSummary& s) {
    s.mode = GameData::CurrentMode();
    s.level = GameData::CurrentLevel();
    s.cash = GameData::TotalCash();
    s.unlock = GameData::UnlockLevel();
    GamePlayHandler* c = GamePlayHandler::instance.get();
    if (!c) return;
    s.kills = c->TotalkilledEnemy;
    s.totalAI = c->levelTarget();
    s.result = c->outcome();
}

const bool installed = [] {
    engine::setRunSummaryHook(fillLevelSummary);
    return true;
}();

}  // namespace
}  // namespace game::mission
