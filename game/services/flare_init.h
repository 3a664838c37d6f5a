// Crash reporting's start-up: one check-and-fix of the analytics service's device
// dependencies on the first frame; it only logs when they cannot be resolved.
#pragma once

#include "platform/scene.h"

namespace game::services {

class FlareInit : public engine::Component {
protected:
    void onFirstFrame() override;
};

}  // namespace game::services
