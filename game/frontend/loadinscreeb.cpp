#include "game/frontend/loadinscreeb.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/frontend/menu_manager.h"
#include "game/mission/game_data.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/ui.h"

namespace game::frontend {

namespace {
constexpr int kModes = 3;             // mission modes 0..2: build indexes 1..3
constexpr float kActivateAt = 0.95f;  // the bar's value past which the level takes over
constexpr int kLevelGridPanel = 2;    // where a failed load returns the player
}  // namespace

// ---- Loadinscreeb ----------------------------------------------------------------------

void Loadinscreeb::onActivate() {
    startSequence(Loadsyc(), "Loadsyc");
}

engine::Sequence Loadinscreeb::Loadsyc() {
    const int mode = game::mission::GameData::CurrentMode();
    if (mode < 0 || mode >= kModes) {
        engine::logError("loading screen: mode " + std::to_string(mode) + " has no level scene");
        co_return;
    }
    asyn = engine::loadSceneInBackground(object().world(), mode + 1);
    asyn->setAllowActivation(false);
    while (!asyn->isDone()) {
        if (engine::Slider* bar = slider.get(); bar && bar->value > kActivateAt)
            asyn->setAllowActivation(true);
        co_await engine::nextFrame();
    }
    // Done here means the level did not take over (it would have ended this sequence
    // with the menu): the error is logged, and the player gets the level grid back
    // instead of a full bar that leads nowhere.
    if (!asyn->result())
        if (MenuManager* menu = MenuManager::Instance.get()) menu->ShowPanle(kLevelGridPanel);
    asyn.reset();
}

// ---- LoadingBar ------------------------------------------------------------------------

void LoadingBar::onActivate() {
    if (engine::Slider* bar = slider.get()) bar->setValueSilently(bar->minValue);
    shownPercent_ = -1;
}

void LoadingBar::onFrame() {
    engine::Slider* bar = slider.get();
    Loadinscreeb* load = loader.get();
    if (!bar || !load) return;
    // A load held back waits at 0.9: for the player that is everything but the switch.
    const float target = std::min(1.0f, load->loadProgress() / 0.9f);
    const float dt = engine::time().realDeltaTime();  // runs on while the game is paused
    float t = bar->normalizedValue();
    if (t < target) {
        const float step = std::max((target - t) * std::min(1.0f, easing * dt), minimumSpeed * dt);
        t = std::min(target, t + step);
        bar->setNormalizedValue(t);
    }
    if (engine::Text* label = percentText.get()) {
        const int percent = static_cast<int>(std::floor(t * 100 + 0.5f));
        if (percent != shownPercent_) {
            shownPercent_ = percent;
            label->text = "Loading " + std::to_string(percent) + "%";
        }
    }
}

ENGINE_COMPONENT(Loadinscreeb, (engine::Component), (loadingScreen, slider, Loadsyc))
ENGINE_COMPONENT(LoadingBar, (engine::Component),
                 (slider, loader, percentText, easing, minimumSpeed))

}  // namespace game::frontend
