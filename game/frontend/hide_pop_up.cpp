#include "game/frontend/hide_pop_up.h"

#include "platform/reflection.h"

namespace game::frontend {

void HidePopUp::onActivate() {
    // Shown again before it hid: the new message gets its full time.
    cancelCall("Hide");
    callLater("Hide", time);
}

void HidePopUp::Hide() {
    object().setActive(false);
}

ENGINE_COMPONENT(HidePopUp, (engine::Component), (time, Hide))

}  // namespace game::frontend
