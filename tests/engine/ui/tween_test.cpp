/*
 * Checks the easing curves by value and then the tweens that use them, run through whole world
 * frames. A tween is started by a free function that returns a handle, options are chained onto
 * that handle, and the steps happen in later frames. The tests watch the animated property, the
 * number of completion calls and the count of running tweens. Most steps are 0.1 s long, so five
 * frames are half a second.
 */
#include <cmath>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::testing {
namespace {

TEST(Ease, EveryCurveStartsAtZeroAndEndsAtOne) {
    // Walks the enum by number, so it relies on the values running from 0 without gaps and on
    // InOutBounce being the last; a curve added after it would not be covered.
    for (int e = 0; e <= static_cast<int>(Ease::InOutBounce); ++e) {
        EXPECT_NEAR(evaluateEase(static_cast<Ease>(e), 0), 0, 1e-5f) << e;
        EXPECT_NEAR(evaluateEase(static_cast<Ease>(e), 1), 1, 1e-5f) << e;
        EXPECT_NEAR(evaluateEase(static_cast<Ease>(e), 2), 1, 1e-5f) << e;  // clamped
    }
}

TEST(Ease, ValuesOfEachFamily) {
    struct Case {
        Ease ease;
        float t, value;
    };
    // The rows check each other. At the midpoint each out curve is one minus its in curve, as 0.75
    // and 0.25 for Quad. An in-out curve at 0.25 is half its in curve at 0.5, as 0.125 for Quad,
    // except for Back and Elastic, which have values of their own.
    const Case cases[] = {
        {Ease::Linear, 0.3f, 0.3f},
        {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InOutQuad, 0.75f, 0.875f},
        {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InOutCubic, 0.25f, 0.0625f},
        {Ease::InQuart, 0.5f, 0.0625f},
        {Ease::OutQuart, 0.5f, 0.9375f},
        {Ease::InOutQuart, 0.25f, 0.03125f},
        {Ease::InQuint, 0.5f, 0.03125f},
        {Ease::OutQuint, 0.5f, 0.96875f},
        {Ease::InOutQuint, 0.25f, 0.015625f},
        {Ease::InSine, 0.5f, 0.2928932f},
        {Ease::OutSine, 0.5f, 0.7071068f},
        {Ease::InOutSine, 0.25f, 0.1464466f},
        {Ease::InExpo, 0.5f, 0.03125f},
        {Ease::OutExpo, 0.5f, 0.96875f},
        {Ease::InOutExpo, 0.25f, 0.015625f},
        {Ease::InCirc, 0.5f, 0.1339746f},
        {Ease::OutCirc, 0.5f, 0.8660254f},
        {Ease::InOutCirc, 0.25f, 0.0669873f},
        {Ease::InBack, 0.5f, -0.0876975f},
        {Ease::OutBack, 0.5f, 1.0876975f},
        {Ease::InOutBack, 0.25f, -0.0996818f},
        {Ease::InElastic, 0.5f, -0.015625f},
        {Ease::OutElastic, 0.5f, 1.015625f},
        {Ease::InOutElastic, 0.25f, 0.0119694f},
        {Ease::InBounce, 0.5f, 0.234375f},
        {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::InOutBounce, 0.25f, 0.1171875f},
        {Ease::OutBounce, 0.9f, 0.988125f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(evaluateEase(c.ease, c.t), c.value, 1e-5f)
            << static_cast<int>(c.ease) << " at " << c.t;
    // In-out curves are symmetric about the middle.
    for (Ease e : {Ease::InOutQuad, Ease::InOutSine, Ease::InOutExpo, Ease::InOutBack,
                   Ease::InOutElastic, Ease::InOutBounce})
        EXPECT_NEAR(evaluateEase(e, 0.3f) + evaluateEase(e, 0.7f), 1, 1e-5f);
}

class TweenTest : public UiFixture {
protected:
    void SetUp() override {
        // The base call sets the screen size and runs a frame before the canvas is built. The
        // three pointers refer to objects held by the world, so they dangle once a test destroys
        // the panel or unloads the scene.
        UiFixture::SetUp();
        root = &canvas();
        panel = &rect(*root, {0, 0}, {100, 100}, "Panel");
        img = &panel->object().add<Image>();
    }
    void frames(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) frame(dt);
    }
    SceneObject* root = nullptr;
    RectTransform* panel = nullptr;
    Image* img = nullptr;
};

TEST_F(TweenTest, SlideInAfterADelayInRealTimeWhilePaused) {
    world.time().setTimeScale(0);
    panel->anchoredPosition.x = -800;
    int done = 0;
    // Over 15 frames the delay takes the first 0.5 s, so x is still -800 after 5 frames, halfway
    // at -400 after 10 and at 0 after 15. A time scale of 0 must not slow this down.
    Tween t = tweenAnchoredX(*panel, 0, 1).delay(0.5f).realTime().onComplete([&] { ++done; });
    EXPECT_TRUE(t.running());
    frames(5);
    EXPECT_NEAR(panel->anchoredPosition.x, -800, 0.5f);
    frames(5);
    EXPECT_NEAR(panel->anchoredPosition.x, -400, 0.5f);
    EXPECT_EQ(done, 0);
    frames(5);
    EXPECT_FLOAT_EQ(panel->anchoredPosition.x, 0);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(t.running());
    frames(3);
    EXPECT_EQ(done, 1);
}

TEST_F(TweenTest, GameTimeTweensWaitWhilePaused) {
    tweenAnchoredPosition(*panel, {100, 50}, 1).ease(Ease::OutQuad);
    frames(5);
    // OutQuad is at 0.75 halfway through, hence 75 and 37.5; the ten paused frames that follow
    // must leave these values alone.
    expectNear(panel->anchoredPosition, {75, 37.5f}, 0.1f);
    world.time().setTimeScale(0);
    frames(10);
    expectNear(panel->anchoredPosition, {75, 37.5f}, 0.1f);
    world.time().setTimeScale(1);
    frames(5);
    expectNear(panel->anchoredPosition, {100, 50});
}

TEST_F(TweenTest, FadeInThenOutFromTheCompletionCall) {
    img->color = {1, 0.5f, 0.25f, 0};
    // The second tween starts inside the completion call of the first, in the fifth frame, and
    // makes no progress in that frame. Two frames later it has run 0.2 of 0.5 s, so alpha is 0.6.
    tweenAlpha(*img, 1, 0.5f).onComplete([this] { tweenAlpha(*img, 0, 0.5f); });
    frames(5);
    EXPECT_FLOAT_EQ(img->color.a, 1);
    EXPECT_FLOAT_EQ(img->color.g, 0.5f);  // colour kept
    EXPECT_EQ(runningTweenCount(), 1);    // the fade back has started
    frames(2);
    EXPECT_NEAR(img->color.a, 0.6f, 1e-3f);
    frames(3);
    EXPECT_NEAR(img->color.a, 0, 1e-5f);
    EXPECT_EQ(runningTweenCount(), 0);
}

TEST_F(TweenTest, ColourScaleAndGroupAlpha) {
    img->color = {1, 1, 1, 0};
    tweenColor(*img, {0, 0, 1, 1}, 1);
    panel->transform().setLocalScale({0, 0, 0});
    tweenScale(panel->object(), {1, 1, 1}, 0.5f).ease(Ease::InOutBounce);
    auto& group = root->add<CanvasGroup>();
    tweenAlpha(group, 0, 1).ease(Ease::InQuad);
    frames(5);
    EXPECT_NEAR(img->color.r, 0.5f, 1e-3f);
    EXPECT_NEAR(img->color.a, 0.5f, 1e-3f);
    EXPECT_NEAR(panel->transform().localScale().x, 1, 1e-5f);
    // InQuad has covered 0.25 of the way from 1 to 0 at half time, which leaves 0.75.
    EXPECT_NEAR(group.alpha, 0.75f, 1e-3f);
    frames(1);
    EXPECT_EQ(runningTweenCount(), 2);  // the scale is done
}

TEST_F(TweenTest, CancelByIdOrTargetSkipsTheCompletionCall) {
    int done = 0;
    Tween a = tweenAnchoredY(*panel, 100, 1).onComplete([&] { ++done; });
    Tween b = tweenAlpha(*img, 0, 1).onComplete([&] { ++done; });
    RectTransform& other = rect(*root, {0, 0}, {10, 10}, "Other");
    tweenAnchoredX(other, 50, 1).onComplete([&] { ++done; });
    frames(5);
    EXPECT_TRUE(isTweening(panel->object()));
    // Only the tween with this id stops; the one on the image of the same object goes on.
    // cancelTweens() below takes the object and ends the image's tween too.
    cancelTween(a.id());
    float y = panel->anchoredPosition.y;
    frames(2);
    EXPECT_FLOAT_EQ(panel->anchoredPosition.y, y);
    EXPECT_TRUE(b.running());
    cancelTweens(panel->object());
    EXPECT_FALSE(isTweening(panel->object()));
    EXPECT_FALSE(b.running());
    b.ease(Ease::OutBack);  // a finished handle is harmless
    // Twelve frames have passed by the end, enough for the one second tween on the other object to
    // complete.
    frames(5);
    EXPECT_EQ(done, 1);  // only the other object's tween completed
}

TEST_F(TweenTest, DestroyedTargetEndsItsTweens) {
    int done = 0;
    tweenAnchoredX(*panel, 50, 1).onComplete([&] { ++done; });
    frames(2);
    world.destroy(panel->object());
    // Two seconds are well beyond the tween's length, so a completion call that was merely late
    // would show up.
    frames(20);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(runningTweenCount(), 0);
}

TEST_F(TweenTest, TweensOfSurvivingObjectsOutliveASceneUnload) {
    SceneObject& keep = world.createObject("Loading");
    world.keepAcrossLoads(keep);
    float kept = 0;
    tweenValue(keep, 0, 1, 1, [&](float v) { kept = v; });
    tweenAnchoredX(*panel, 50, 1);
    frames(2);
    EXPECT_EQ(runningTweenCount(), 2);
    world.unloadScene();
    // The panel's tween is gone straight after the unload, without a frame in between. The kept
    // one then goes on from 0.2 s to 0.5 s.
    EXPECT_EQ(runningTweenCount(), 1);
    frames(3);
    EXPECT_NEAR(kept, 0.5f, 1e-3f);
}

TEST_F(TweenTest, AStepThatStartsManyTweensStillEndsOnce) {
    // Starting tweens from a step moves the records; the running one must not be lost.
    int steps = 0, done = 0;
    float seen = -1;
    // A duration of 0 gives a single step with the end value 1. The 200 tweens it starts last 5 s
    // each, so all still run after three frames, and starting them on the same target and property
    // does not replace earlier ones.
    tweenValue(panel->object(), 0, 1, 0, [&](float v) {
        if (steps++ == 0)
            for (int i = 0; i < 200; ++i) tweenScale(root->transform().object(), {2, 2, 2}, 5);
        seen = v;
    }).onComplete([&] { ++done; });
    frames(3);
    EXPECT_EQ(steps, 1);
    EXPECT_FLOAT_EQ(seen, 1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(runningTweenCount(), 200);
}

TEST_F(TweenTest, AStepThatCancelsItsOwnTweenSkipsTheCompletionCall) {
    int done = 0;
    // Declared ahead of the call so that the step can capture it by reference. The step runs in a
    // later frame, when the handle has been assigned.
    Tween self;
    self = tweenValue(panel->object(), 0, 1, 0, [&](float) { self.cancel(); }).onComplete([&] {
        ++done;
    });
    frames(2);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(runningTweenCount(), 0);
}

TEST_F(TweenTest, RepeatsBackAndForth) {
    std::vector<float> seen;
    tweenValue(panel->object(), 0, 10, 0.5f, [&](float v) { seen.push_back(v); })
        .repeat(1)
        .pingPong();
    frames(10);
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_NEAR(seen[4], 10, 1e-3f);
    EXPECT_NEAR(seen[6], 6, 1e-3f);
    EXPECT_NEAR(seen[9], 0, 1e-3f);
    EXPECT_EQ(runningTweenCount(), 0);
}

}  // namespace
}  // namespace engine::testing
