// What the local ad service draws: a banner strip and one full-screen ad, each a canvas
// of its own above every game canvas, kept across scene loads.
#pragma once

#include <string_view>

#include "platform/ads.h"
#include "platform/handle.h"

namespace engine {
class World;
class SceneObject;
class Text;
class Image;
class CanvasGroup;
}  // namespace engine

namespace sdk::ads {

class AdOverlay {
public:
    static constexpr int kBannerSortOrder = 30000;  // above any game canvas
    static constexpr int kFullScreenSortOrder = 30001;

    void showBanner(engine::World& world, BannerPosition position, std::string_view placement,
                    bool testMode);
    void hideBanner();
    bool bannerUp() const;

    void openFullScreen(engine::World& world, std::string_view placement, bool rewarded,
                        bool testMode, bool consent);
    // Countdown, progress bar and the skip or close control; allocates only when the
    // shown whole second changes.
    void updateFullScreen(float elapsed, float length, float skipAfter);
    void closeFullScreen();
    bool fullScreenUp() const;

private:
    engine::Ref<engine::SceneObject> banner_;
    engine::Ref<engine::SceneObject> full_;
    engine::Ref<engine::Text> countdown_;  // "Reward in 12 s" / "Ad ends in 7 s"
    engine::Ref<engine::Text> bigNumber_;  // rewarded only: the seconds left, large
    engine::Ref<engine::Image> progress_;
    engine::Ref<engine::CanvasGroup> skipButton_;
    engine::Ref<engine::CanvasGroup> skipWaitGroup_;
    engine::Ref<engine::Text> skipWait_;  // "Skip in 3" before the button shows
    bool rewarded_ = false;
    int shownSecond_ = -1;
    int shownSkipSecond_ = -1;
};

}  // namespace sdk::ads
