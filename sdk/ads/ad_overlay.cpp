/*
 * Builds the banner and full-screen ad displays out of ordinary scene objects, using small helpers
 * that make canvases, boxes, labels and buttons. Opening a full-screen ad creates its whole tree
 * once and keeps handles to the parts that change; updateFullScreen then writes progress and
 * countdowns through those handles, and closing destroys the canvas and clears them. Time comes in
 * from the caller as elapsed seconds, and presses go out through clickShowing and skipShowing.
 * Showing either kind first removes the one already up.
 */
#include "sdk/ads/ad_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/scene.h"
#include "platform/ui.h"

namespace sdk::ads {
namespace {

using engine::Color;
using engine::Vector2;

// An alpha of 0.97 lets a faint trace of the game show through.
constexpr Color kBackdrop{0.04f, 0.05f, 0.07f, 0.97f};
constexpr Color kInterstitialCard{0.13f, 0.42f, 0.86f, 1};
constexpr Color kRewardedCard{0.50f, 0.19f, 0.72f, 1};
constexpr Color kBannerStrip{0.09f, 0.30f, 0.72f, 1};
constexpr Color kBadge{1.0f, 0.80f, 0.10f, 1};
constexpr Color kLight{0.96f, 0.97f, 1.0f, 1};
constexpr Color kDim{0.70f, 0.74f, 0.82f, 1};
constexpr Color kDark{0.08f, 0.08f, 0.10f, 1};

// The RectTransform gets no position or size here, since the layout overwrites both on a root
// canvas.
engine::SceneObject& makeCanvas(engine::World& world, const char* name, int sortOrder) {
    engine::SceneObject& o = world.createObject(name);
    o.add<engine::RectTransform>();
    o.add<engine::Canvas>().sortOrder = sortOrder;
    o.add<engine::CanvasScaler>();  // the 1280 x 720 reference layout
    world.keepAcrossLoads(o);       // an ad stays up while the game changes scenes
    return o;
}

// A rectangle placed by one anchor point (also its pivot) and an offset from it.
engine::RectTransform& place(engine::World& world, engine::SceneObject& parent, const char* name,
                             Vector2 anchor, Vector2 offset, Vector2 size) {
    engine::SceneObject& o = world.createObject(name, &parent.transform());
    auto& r = o.add<engine::RectTransform>();
    // With both anchors on one point their span is zero, so sizeDelta is the full size. Sharing
    // the point with the pivot measures the offset between matching corners: anchor {1, 1} with
    // offset {-30, -30} keeps the upper-right corner 30 units inside the parent's.
    r.anchorMin = r.anchorMax = r.pivot = anchor;
    r.anchoredPosition = offset;
    r.sizeDelta = size;
    return r;
}

engine::RectTransform& stretch(engine::World& world, engine::SceneObject& parent,
                               const char* name) {
    engine::SceneObject& o = world.createObject(name, &parent.transform());
    auto& r = o.add<engine::RectTransform>();
    r.stretchToParent();
    return r;
}

// A Graphic catches pointers by default, so the flag is written in both cases; a decorative box
// lets presses through to what lies beneath it.
engine::Image& box(engine::RectTransform& r, Color color, bool catchesPointer = false) {
    auto& img = r.object().add<engine::Image>();
    img.color = color;
    img.raycastTarget = catchesPointer;
    return img;
}

engine::Text& label(engine::RectTransform& r, std::string text, float size, Color color,
                    engine::TextAnchor alignment = engine::TextAnchor::MiddleCenter) {
    auto& t = r.object().add<engine::Text>();
    t.text = std::move(text);
    t.fontSize = size;
    t.color = color;
    t.alignment = alignment;
    t.raycastTarget = false;
    return t;
}

// A button: a box that catches the pointer, with a centred caption.
engine::Button& button(engine::World& world, engine::RectTransform& r, Color color,
                       const char* caption, float fontSize, Color captionColor) {
    // The box sits on the button's own object because a Button with no targetGraphic tints the
    // graphic found there. The caption goes on a child, leaving the box as that object's one
    // graphic.
    box(r, color, true);
    auto& b = r.object().add<engine::Button>();
    label(stretch(world, r.object(), "Caption"), caption, fontSize, captionColor);
    return b;
}

// Alpha alone would leave an invisible control that still takes presses, so all three settings
// change together.
void showGroup(engine::CanvasGroup& g, bool on) {
    g.alpha = on ? 1.0f : 0.0f;
    g.interactable = on;
    g.blocksRaycasts = on;
}

// Fractions of the screen with y up. As place() also uses the point as the pivot, the strip lies
// flush with the chosen edge or corner.
Vector2 bannerAnchor(BannerPosition p) {
    switch (p) {
        case BannerPosition::TopLeft:
            return {0, 1};
        case BannerPosition::TopCenter:
            return {0.5f, 1};
        case BannerPosition::TopRight:
            return {1, 1};
        case BannerPosition::BottomLeft:
            return {0, 0};
        case BannerPosition::BottomCenter:
            return {0.5f, 0};
        case BannerPosition::BottomRight:
            return {1, 0};
        case BannerPosition::Center:
            return {0.5f, 0.5f};
    }
    // Reached only by a value outside the enumerators, which then lands at the top centre.
    return {0.5f, 1};
}

}  // namespace

// ---- Banner --------------------------------------------------------------------------

void AdOverlay::showBanner(engine::World& world, BannerPosition position,
                           std::string_view placement, bool testMode) {
    hideBanner();
    engine::SceneObject& canvas = makeCanvas(world, "Ad Banner", kBannerSortOrder);
    banner_ = canvas;
    auto& strip = place(world, canvas, "Strip", bannerAnchor(position), {0, 0}, {640, 80});
    box(strip, kBannerStrip, true);  // taps on the strip do not reach the game

    auto& badge = place(world, strip.object(), "Badge", {0, 0.5f}, {12, 0}, {64, 40});
    box(badge, kBadge);
    label(stretch(world, badge.object(), "Text"), "AD", 22, kDark);

    // The text starts at 92, 16 units right of the badge (12 + 64 = 76), and its 520 width ends at
    // 612 of the strip's 640.
    auto& headline = place(world, strip.object(), "Headline", {0, 1}, {92, -8}, {520, 36});
    label(headline, "Sample banner ad", 24, kLight, engine::TextAnchor::MiddleLeft);
    auto& caption = place(world, strip.object(), "Caption", {0, 0}, {92, 8}, {520, 26});
    label(caption, std::string(testMode ? "Test ad" : "Ad") + " - " + std::string(placement), 17,
          kDim, engine::TextAnchor::MiddleLeft);
}

// Uses the object's own world, so no world need be passed in; with no banner up it does nothing.
void AdOverlay::hideBanner() {
    if (engine::SceneObject* o = banner_.get()) o->world().destroy(*o);
    banner_ = nullptr;
}

bool AdOverlay::bannerUp() const {
    return static_cast<bool>(banner_);
}

// ---- Full-screen ads -----------------------------------------------------------------

void AdOverlay::openFullScreen(engine::World& world, std::string_view placement, bool rewarded,
                               bool testMode, bool consent) {
    // Also clears the part handles, which matters because each kind of ad sets only some of them:
    // an interstitial never assigns bigNumber_, a rewarded video never assigns skipWait_.
    closeFullScreen();
    rewarded_ = rewarded;
    // Neither countdown can come out as -1, so the first update always fills in the labels, which
    // start empty.
    shownSecond_ = shownSkipSecond_ = -1;
    engine::SceneObject& canvas =
        makeCanvas(world, rewarded ? "Ad Rewarded Video" : "Ad Interstitial", kFullScreenSortOrder);
    full_ = canvas;
    // The backdrop catches every pointer, so nothing of the game below can be pressed.
    box(stretch(world, canvas, "Backdrop"), kBackdrop, true);

    auto& card = place(world, canvas, "Creative", {0.5f, 0.5f}, {0, 30}, {900, 480});
    box(card, rewarded ? kRewardedCard : kInterstitialCard, true);
    // The labels on the card catch no pointers, so a press on them lands on the card. The listener
    // captures nothing and so holds no pointer to this overlay.
    card.object().add<engine::Button>().onClick.addListener([] { clickShowing(); });

    auto& headline = place(world, card.object(), "Headline", {0.5f, 1}, {0, -40}, {860, 80});
    label(headline, rewarded ? "Rewarded video" : "Interstitial ad", 60, kLight);
    auto& line = place(world, card.object(), "Line", {0.5f, 1}, {0, -120}, {860, 40});
    label(line,
          rewarded ? "Watch to the end to earn your reward" : "A full-screen ad between levels", 28,
          kLight);
    // Only looks like a button: its box lets the press through to the card, whose listener handles
    // it.
    if (!rewarded) {
        auto& action = place(world, card.object(), "Action", {0.5f, 0.5f}, {0, -50}, {320, 76});
        box(action, kLight);
        label(stretch(world, action.object(), "Text"), "Learn more", 32, kInterstitialCard);
    }
    if (rewarded) {
        auto& number = place(world, card.object(), "Seconds", {0.5f, 0.5f}, {0, -40}, {300, 170});
        bigNumber_ = &label(number, "", 150, kBadge);
    }
    auto& caption = place(world, card.object(), "Caption", {0.5f, 0}, {0, 20}, {860, 30});
    label(caption,
          std::string(testMode ? "Test ad" : "Ad") + " - " + std::string(placement) + " - " +
              (consent ? "personalised" : "not personalised"),
          20, kDim);

    // Offsets from the screen centre stack without overlap: the card ends at -210, this bar spans
    // -233 to -247 and the countdown -260 to -310.
    auto& barBack = place(world, canvas, "Progress", {0.5f, 0.5f}, {0, -240}, {900, 14});
    box(barBack, {0.25f, 0.27f, 0.32f, 1});
    auto& fill = stretch(world, barBack.object(), "Fill");
    engine::Image& bar = box(fill, rewarded ? kBadge : kLight);
    // The rectangle keeps its full size and only the drawn part grows, from the left because
    // fillOrigin stays 0.
    bar.imageType = engine::ImageType::Filled;
    bar.fillMethod = engine::FillMethod::Horizontal;
    bar.fillAmount = 0;
    progress_ = bar;

    auto& count = place(world, canvas, "Countdown", {0.5f, 0.5f}, {0, -285}, {900, 50});
    countdown_ = &label(count, "", 32, kLight);

    // The skip control of an interstitial shows after the skip delay; the close control
    // of a rewarded video is there from the start and forfeits the reward.
    auto& skip = place(world, canvas, "Skip", {1, 1}, {-30, -30}, {210, 64});
    button(world, skip, {0.92f, 0.93f, 0.96f, 1}, rewarded ? "Close  X" : "Skip  >", 28, kDark)
        .onClick.addListener([] { skipShowing(); });
    // Shown and hidden through canvas groups, not activation: switching over allocates
    // nothing mid-ad.
    skipButton_ = skip.object().add<engine::CanvasGroup>();
    // The waiting plate takes exactly the skip button's place, and the button starts hidden so it
    // cannot be pressed before the first update. A rewarded video leaves its group at the
    // defaults, visible and interactable.
    if (!rewarded) {
        auto& wait = place(world, canvas, "Skip Wait", {1, 1}, {-30, -30}, {210, 64});
        box(wait, {0.2f, 0.22f, 0.26f, 0.9f});
        skipWaitGroup_ = wait.object().add<engine::CanvasGroup>();
        skipWait_ = &label(stretch(world, wait.object(), "Text"), "", 26, kDim);
        showGroup(*skipButton_, false);
    }
}

// Moves the bar on each call but rewrites a label only when its whole second changes. Does nothing
// when no ad is open.
void AdOverlay::updateFullScreen(float elapsed, float length, float skipAfter) {
    if (!full_) return;
    // A length of zero or less shows a full bar instead of dividing by it.
    if (engine::Image* bar = progress_.get())
        bar->fillAmount = length > 0 ? std::clamp(elapsed / length, 0.0f, 1.0f) : 1.0f;

    // Rounds up, so 0 appears only once the full length has passed: at 12.3 s of 15 the label
    // reads 3.
    const int left = static_cast<int>(std::ceil(std::max(0.0f, length - elapsed)));
    if (left != shownSecond_) {
        shownSecond_ = left;
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, rewarded_ ? "Reward in %d s" : "Ad ends in %d s",
                      left);
        if (engine::Text* t = countdown_.get()) t->text.assign(buffer);
        if (engine::Text* t = bigNumber_.get()) {
            std::snprintf(buffer, sizeof buffer, "%d", left);
            t->text.assign(buffer);
        }
    }
    // The close control of a rewarded video is open from the start, so skipAfter plays no part.
    if (rewarded_) return;
    // The tolerance absorbs float error: 4.99995 s counts as having reached a 5 s delay.
    const bool canSkipNow = elapsed + 1e-4f >= skipAfter;
    // While waiting, the remainder is positive and rounds up to at least 1 (5 - 3.2 gives 2). So 0
    // means exactly that skipping is open, and comparing this one number also catches the moment
    // the two groups must swap.
    const int skipIn = canSkipNow ? 0 : static_cast<int>(std::ceil(skipAfter - elapsed));
    if (skipIn == shownSkipSecond_) return;
    shownSkipSecond_ = skipIn;
    if (engine::CanvasGroup* g = skipButton_.get()) showGroup(*g, canSkipNow);
    if (engine::CanvasGroup* g = skipWaitGroup_.get()) showGroup(*g, !canSkipNow);
    if (engine::Text* wait = skipWait_.get()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "Skip in %d", skipIn);
        wait->text.assign(buffer);
    }
}

// With full_ cleared, a later updateFullScreen returns at once. Harmless when nothing is open,
// which openFullScreen relies on.
void AdOverlay::closeFullScreen() {
    if (engine::SceneObject* o = full_.get()) o->world().destroy(*o);
    full_ = nullptr;
    countdown_ = nullptr;
    bigNumber_ = nullptr;
    progress_ = nullptr;
    skipButton_ = nullptr;
    skipWaitGroup_ = nullptr;
    skipWait_ = nullptr;
}

bool AdOverlay::fullScreenUp() const {
    return static_cast<bool>(full_);
}

}  // namespace sdk::ads
