// A message box that hides itself a set time after it is shown (game time, so it stays
// up while the game is paused).
#pragma once

#include "platform/scene.h"

namespace game::frontend {

class HidePopUp : public engine::Component {
public:
    float time = 0;  // seconds until it hides itself

    void Hide();

protected:
    void onActivate() override;
};

}  // namespace game::frontend
