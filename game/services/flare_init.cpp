/*
 * Starts one dependency check and repair when the component's first frame comes, then either
 * obtains the default app or logs the status. The continuation captures nothing, so it never
 * touches the component.
 */
#include "game/services/flare_init.h"

#include <string>

#include "platform/analytics.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace game::services {

using sdk::analytics::DependencyStatus;

void FlareInit::onFirstFrame() {
    sdk::analytics::checkAndFixDependencies().then([](const engine::Task<DependencyStatus>& done) {
        // A task that carries no result counts as Other and so ends in the log.
        const DependencyStatus status = done.result().value_or(DependencyStatus::Other);
        if (status == DependencyStatus::Available) {
            sdk::analytics::defaultApp();  // crash reports go to the default app
            return;
        }
        std::string message = "Could not resolve all Beacon dependencies: {0}";
        message.replace(message.find("{0}"), 3, sdk::analytics::statusName(status));
        engine::logError(message);
    });
}

ENGINE_COMPONENT(FlareInit, (engine::Component), ())

}  // namespace game::services
