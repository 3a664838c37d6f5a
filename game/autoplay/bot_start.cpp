// Puts the bot into the run when the executable asks for it: on an object of its own,
// kept across scene loads.
#include "game/autoplay/autoplay_bot.h"
#include "platform/app.h"

namespace game::autoplay {
namespace {

void startBot(engine::World& world, const engine::BotStart& start) {
    engine::SceneObject& o = world.createObject("Autoplay");
    o.setActive(false);  // its fields are set before it starts
    AutoplayBot& bot = o.add<AutoplayBot>();
    bot.plan = static_cast<int>(start.watchOnly    ? Plan::Watch
                                : start.backToMenu ? Plan::BackToMenu
                                                   : Plan::NextLevel);
    bot.levelsToEnd = start.levelsToEnd;
    bot.seed = static_cast<int>(start.seed & 0x7fffffff);
    world.keepAcrossLoads(o);
    o.setActive(true);
}

const bool installed = [] {
    engine::setBotStarter(startBot);
    return true;
}();

}  // namespace
}  // namespace game::autoplay
