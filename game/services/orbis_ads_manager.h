// The game's one contact with the advertising service: initialises it, keeps the banner,
// interstitial and rewarded placements, and pays the reward of a completed rewarded video.
#pragma once

#include <string>
#include <string_view>

#include "platform/ads.h"
#include "platform/handle.h"
#include "platform/scene.h"

namespace game::services {

class Orbis_AdsManager : public engine::Component,
                         public sdk::ads::InitializationListener,
                         public sdk::ads::LoadListener,
                         public sdk::ads::ShowListener {
public:
    Orbis_AdsManager();

    sdk::ads::BannerPosition _bannerPosition = sdk::ads::BannerPosition::TopCenter;
    std::string m_GameID;  // from the settings unless the scene sets it
    std::string m_BannerAdUnitId = "bannerAds";
    std::string m_InterAdUnitId = "Android_Interstitial";
    std::string m_RewardedAdUnitId = "Android_Rewarded";
    bool m_TestMode = false;         // from the settings unless the scene sets it
    bool isRewardvideo = false;      // cash reward pending
    bool isRevivevideo = false;      // revive pending; nothing pays it out
    bool isDoubleCoinVideo = false;  // double-coin reward pending

    static Orbis_AdsManager* Instance() { return s_Instance.get(); }

    void InitializeAds();
    void ShowBannerAd();
    void HideBannerAd();
    void ShowInterstitialAd();
    void ShowRewardedAd(bool Rewarded, bool doubeCoin, bool revive);
    void Call_AllRewardedVideoSuccess();
    void LoadBanner();
    void LoadInterstitial();
    void LoadRewarded();
    void Reset_All_Reward_Placement_Keys();

    // The service's answers.
    void initializationCompleted() override;
    void initializationFailed(sdk::ads::InitializationError, std::string_view) override {}
    void adLoaded(std::string_view) override {}
    void adFailedToLoad(std::string_view, sdk::ads::LoadError, std::string_view) override {}
    void showFailed(std::string_view placementId, sdk::ads::ShowError, std::string_view) override;
    void showStarted(std::string_view) override {}
    void showClicked(std::string_view) override {}
    void showCompleted(std::string_view placementId, sdk::ads::ShowCompletionState state) override;

protected:
    void onCreate() override;
    void onFirstFrame() override;

private:
    static void AddToTotalCash(int amount);
    void ClearPendingRewards();

    static engine::Ref<Orbis_AdsManager> s_Instance;
};

}  // namespace game::services
