#include "game/services/beacon_handler.h"

#include <mutex>

#include "platform/log.h"
#include "platform/reflection.h"

namespace game::services {

using sdk::analytics::DependencyStatus;

// The continuations run on a worker and may outlive the handler; they reach it only
// through here, under the lock, and find it gone once it was destroyed.
struct BeaconHandler::Link {
    std::mutex mutex;
    BeaconHandler* handler = nullptr;
};

namespace {

DependencyStatus statusOf(const engine::Task<DependencyStatus>& task) {
    return task.result().value_or(DependencyStatus::Other);
}

}  // namespace

engine::Ref<BeaconHandler> BeaconHandler::instance;

// ---- Lifecycle ---------------------------------------------------------------------

void BeaconHandler::onCreate() {
    if (instance) {  // a later scene's copy: the first handler goes on serving
        object().world().destroy(object());
        return;
    }
    instance = this;
    object().world().keepAcrossLoads(object());
}

void BeaconHandler::onFirstFrame() {
    startSequence(CheckOnSecondFrame(), "CheckOnSecondFrame");
}

void BeaconHandler::onDestroy() {
    if (!link_) return;
    std::lock_guard lock(link_->mutex);
    link_->handler = nullptr;
}

engine::Sequence BeaconHandler::CheckOnSecondFrame() {
    co_await engine::nextFrame();
    BeaconGooglePlayServicesCheck();
}

// ---- Operations --------------------------------------------------------------------

void BeaconHandler::BeaconGooglePlayServicesCheck() {
    if (!link_) {
        link_ = std::make_shared<Link>();
        link_->handler = this;
    }
    auto finish = [link = link_](DependencyStatus status) {
        std::lock_guard lock(link->mutex);
        const bool available = status == DependencyStatus::Available;
        if (link->handler) link->handler->isReady = available;
        if (!available)
            engine::logError(std::string("Could not resolve all Beacon dependencies: ") +
                             sdk::analytics::statusName(status));
    };
    sdk::analytics::checkDependencies().then([finish](const engine::Task<DependencyStatus>& first) {
        if (statusOf(first) == DependencyStatus::Available)
            return finish(DependencyStatus::Available);
        // One repair attempt, then the second check's word is final for the run.
        sdk::analytics::fixDependencies().then([finish](const engine::Task<void>&) {
            sdk::analytics::checkDependencies().then(
                [finish](const engine::Task<DependencyStatus>& second) {
                    finish(statusOf(second));
                });
        });
    });
}

void BeaconHandler::LogCustomEvent(std::string eventName) {
    if (isReady) sdk::analytics::logEvent(eventName);
}

ENGINE_COMPONENT(BeaconHandler, (engine::Component),
                 (isDataCollected, BeaconGooglePlayServicesCheck, LogCustomEvent))

}  // namespace game::services
