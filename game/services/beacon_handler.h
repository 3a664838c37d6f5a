// Brings the analytics service up at the start of a run: checks the device services it
// depends on, has them repaired once when they are not there, and then records named
// events for scene controls.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/analytics.h"
#include "platform/handle.h"
#include "platform/scene.h"

namespace game::services {

class BeaconHandler : public engine::Component {
public:
    static engine::Ref<BeaconHandler> instance;  // the first handler of the run

    // Written by the check's continuations on a worker thread, read on the main thread.
    std::atomic<bool> isReady{false};
    bool isDataCollected = false;  // not used by the game

    void BeaconGooglePlayServicesCheck();
    void LogCustomEvent(std::string eventName);

protected:
    void onCreate() override;
    void onFirstFrame() override;
    void onDestroy() override;

private:
    engine::Sequence CheckOnSecondFrame();

    // What the continuations reach: the handler, until it is destroyed.
    struct Link;
    std::shared_ptr<Link> link_;
    const sdk::analytics::App* app = nullptr;  // not used by the game
};

}  // namespace game::services
