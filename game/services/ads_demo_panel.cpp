#include "game/services/ads_demo_panel.h"

#include <string>

#include "game/services/orbis_ads_manager.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/ui.h"

namespace game::services {

void AdsDemoPanel::WatchVideo() {
    Orbis_AdsManager* ads = Orbis_AdsManager::Instance();
    if (!ads) return;
    ads->ShowRewardedAd(true, false, false);
    stopSequence("RefreshAfterVideo");
    startSequence(RefreshAfterVideo(), "RefreshAfterVideo");
}

void AdsDemoPanel::UpdateCash() {
    if (engine::Text* label = cashText.get())
        label->text = "Cash " + std::to_string(engine::preferences().getInt("TotalCash"));
}

// The reward is settled once the pending flag is cleared: paid, or forfeited by a video
// closed early or one that failed.
engine::Sequence AdsDemoPanel::RefreshAfterVideo() {
    co_await engine::waitUntil([] {
        Orbis_AdsManager* ads = Orbis_AdsManager::Instance();
        return !ads || !ads->isRewardvideo;
    });
    UpdateCash();
}

ENGINE_COMPONENT(AdsDemoPanel, (engine::Component), (cashText, WatchVideo, UpdateCash))

}  // namespace game::services
