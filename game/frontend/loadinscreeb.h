// The loading screen: loads the level scene of the current mode in the background and
// lets it take over once the screen's progress bar has passed 95 %.
#pragma once

#include <optional>

#include "platform/handle.h"
#include "platform/scene.h"
#include "platform/scenes.h"

namespace engine {
class Slider;
class Text;
}  // namespace engine

namespace game::frontend {

class Loadinscreeb : public engine::Component {
public:
    engine::Ref<engine::SceneObject> loadingScreen;  // kept for the scene; unused
    engine::Ref<engine::Slider> slider;              // the progress bar

    engine::Sequence Loadsyc();

    // The running load's progress: 0 .. 0.9 while held back, 1 once done; 0 before any.
    float loadProgress() const { return asyn ? asyn->progress() : 0.0f; }

protected:
    void onActivate() override;

private:
    std::optional<engine::SceneLoad> asyn;
};

// Moves the loading screen's bar: it follows the real progress of the background load
// (a load held back at 0.9 counts as full) and eases there, so even a load that is
// done at once shows a bar filling up.
class LoadingBar : public engine::Component {
public:
    engine::Ref<engine::Slider> slider;
    engine::Ref<Loadinscreeb> loader;
    engine::Ref<engine::Text> percentText;  // "Loading 42%"
    float easing = 4;                       // share of the remaining way per second
    float minimumSpeed = 0.6f;  // bar lengths per second, so the last bit does not crawl

protected:
    void onActivate() override;
    void onFrame() override;

private:
    int shownPercent_ = -1;
};

}  // namespace game::frontend
