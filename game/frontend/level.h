// One button of the menu's level grid: reports its clicks, or a click on its lock
// image, back to the menu manager.
#pragma once

#include "platform/handle.h"
#include "platform/scene.h"

namespace engine {
class Button;
}

namespace game::frontend {

class Level : public engine::Component {
public:
    engine::Ref<engine::Button> lockImg;          // the button over the lock image
    engine::Ref<engine::SceneObject> levelClick;  // kept for the scene; unused
    int levelNo = 0;                              // 1-based, set when the grid is built

    void OnClick(int levelNo);
    void LeveIsLock(int levelNo);

protected:
    void onFirstFrame() override;

private:
    engine::Ref<engine::Button> button;  // its own
};

}  // namespace game::frontend
