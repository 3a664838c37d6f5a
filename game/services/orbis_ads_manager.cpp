#include "game/services/orbis_ads_manager.h"

#include "game/mission/game_data.h"

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/settings.h"

namespace sdk::ads {
// Scene data names the banner position by its enumerator.
ENGINE_ENUM(BannerPosition, TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight,
            Center)
}  // namespace sdk::ads

namespace game::services {
namespace {

// The first active component of that type name in the scene: the weapon shop and the
// mission controller are reached by name, so the ads manager needs neither's header.
engine::Component* findByTypeName(const engine::Transform& t, std::string_view type) {
    const engine::SceneObject& o = t.object();
    if (!o.isRunning() || o.destroyed()) return nullptr;
    if (engine::Component* c = o.getByTypeName(type); c && c->enabled()) return c;
    for (const engine::Transform* child : t.children())
        if (engine::Component* c = findByTypeName(*child, type)) return c;
    return nullptr;
}

engine::Component* findByTypeName(std::string_view type) {
    if (!engine::hasWorld()) return nullptr;
    for (const engine::SceneObject* root : engine::world().roots())
        if (engine::Component* c = findByTypeName(root->transform(), type)) return c;
    return nullptr;
}

}  // namespace

engine::Ref<Orbis_AdsManager> Orbis_AdsManager::s_Instance;

Orbis_AdsManager::Orbis_AdsManager()
    : m_GameID(engine::settings().advertisingGameId),
      m_TestMode(engine::settings().advertisingTestMode) {}

// ---- Lifecycle ---------------------------------------------------------------------

void Orbis_AdsManager::onCreate() {
    // One manager serves the whole run. A copy that a later scene brings along removes
    // itself, so the service never has two managers answering for the same ads.
    if (Orbis_AdsManager* first = s_Instance.get(); first && first != this) {
        object().world().destroy(object());
        return;
    }
    s_Instance = this;
    object().world().keepAcrossLoads(object());
    InitializeAds();
}

void Orbis_AdsManager::onFirstFrame() {
    sdk::ads::banner::setPosition(_bannerPosition);
}

// ---- Operations --------------------------------------------------------------------

void Orbis_AdsManager::InitializeAds() {
    if (!sdk::ads::isInitialized() && sdk::ads::isSupported())
        sdk::ads::initialize(m_GameID, m_TestMode, this);
}

void Orbis_AdsManager::ShowBannerAd() {
    sdk::ads::banner::show(m_BannerAdUnitId);
}

void Orbis_AdsManager::HideBannerAd() {
    sdk::ads::banner::hide();
}

void Orbis_AdsManager::ShowInterstitialAd() {
    sdk::ads::show(m_InterAdUnitId, this);
}

void Orbis_AdsManager::ShowRewardedAd(bool Rewarded, bool doubeCoin, bool revive) {
    Reset_All_Reward_Placement_Keys();
    isRewardvideo = Rewarded;
    isDoubleCoinVideo = doubeCoin;
    isRevivevideo = revive;
    sdk::ads::show(m_RewardedAdUnitId, this);
}

void Orbis_AdsManager::Call_AllRewardedVideoSuccess() {
    if (isRewardvideo) {
        isRewardvideo = false;
        AddToTotalCash(500);
        if (engine::Component* shop = findByTypeName("WeaponSelection")) shop->call("UpdateCash");
    }
    if (isRevivevideo) isRevivevideo = false;
    if (isDoubleCoinVideo) {
        isDoubleCoinVideo = false;
        AddToTotalCash(600);
        if (engine::Component* controller = findByTypeName("GamePlayHandler")) {
            controller->call("UpdateCash");
            engine::Value notice;
            if (engine::readField(*controller, "doubleAdded", notice)) {
                if (const auto* handle = notice.as<engine::ObjectHandle>())
                    if (engine::SceneObject* o = handle->get()) o->setActive(true);
            }
        }
    }
}

void Orbis_AdsManager::LoadBanner() {
    sdk::ads::BannerLoadOptions options;
    options.loaded = [] { engine::logInfo("Banner loaded"); };
    options.error = [](std::string_view message) {
        engine::logInfo("Banner Error: " + std::string(message));
    };
    sdk::ads::banner::load(m_BannerAdUnitId, std::move(options));
}

void Orbis_AdsManager::LoadInterstitial() {
    sdk::ads::load(m_InterAdUnitId, this);
}

void Orbis_AdsManager::LoadRewarded() {
    sdk::ads::load(m_RewardedAdUnitId, this);
}

void Orbis_AdsManager::Reset_All_Reward_Placement_Keys() {
    engine::PreferenceStore& store = engine::preferences();
    store.setInt("reward2x", 0);
    store.setInt("revive", 0);
    store.setInt("reward", 0);
}

// ---- The service's answers ---------------------------------------------------------

void Orbis_AdsManager::initializationCompleted() {
    engine::logInfo("Orbis Ads initialization complete.");
    LoadBanner();
    LoadInterstitial();
}

void Orbis_AdsManager::showFailed(std::string_view placementId, sdk::ads::ShowError error,
                                  std::string_view) {
    // A video that cannot be shown forfeits its reward; a request refused because a
    // video is already up leaves that video's reward, which the flags now describe.
    if (placementId == m_RewardedAdUnitId && error != sdk::ads::ShowError::AlreadyShowing)
        ClearPendingRewards();
}

void Orbis_AdsManager::showCompleted(std::string_view placementId,
                                     sdk::ads::ShowCompletionState state) {
    using sdk::ads::ShowCompletionState;
    if (placementId == m_RewardedAdUnitId && state == ShowCompletionState::Completed)
        LoadRewarded();
    if (placementId == m_InterAdUnitId && state == ShowCompletionState::Completed)
        LoadInterstitial();
    if (placementId == m_InterAdUnitId && state == ShowCompletionState::Skipped) LoadInterstitial();
    // The reward is paid here, once for each rewarded video that ran to its end; one
    // left early pays nothing, now or later.
    if (placementId == m_RewardedAdUnitId) {
        if (state == ShowCompletionState::Completed)
            Call_AllRewardedVideoSuccess();
        else
            ClearPendingRewards();
    }
}

// ---- Private -----------------------------------------------------------------------

void Orbis_AdsManager::AddToTotalCash(int amount) {
    game::mission::GameData::TotalCash(game::mission::GameData::TotalCash() + amount);
}

void Orbis_AdsManager::ClearPendingRewards() {
    isRewardvideo = false;
    isRevivevideo = false;
    isDoubleCoinVideo = false;
}

ENGINE_COMPONENT(Orbis_AdsManager, (engine::Component),
                 (_bannerPosition, m_GameID, m_BannerAdUnitId, m_InterAdUnitId, m_RewardedAdUnitId,
                  m_TestMode, InitializeAds, ShowBannerAd, HideBannerAd, ShowInterstitialAd,
                  ShowRewardedAd, Call_AllRewardedVideoSuccess, LoadBanner, LoadInterstitial,
                  LoadRewarded, Reset_All_Reward_Placement_Keys))

}  // namespace game::services
