/*
 * Drives one UI element through UIAnimator's slides, fades, colour tweens and scaling, and checks
 * its values at chosen moments. The fixture keeps the element hidden while a test fills in the
 * animator's fields. show() then activates it, which puts the start state in place at once, and
 * run() steps the world in fixed frames so that the tweens advance. Settings that shape the
 * animation therefore have to come before show(). The last test needs no fixture: it turns plain
 * objects with Rotation and Rotationaero and compares their angles after one second.
 */
#include "game/frontend/ui_animator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/frontend/rotation.h"
#include "game/frontend/rotationaero.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace game::frontend {
namespace {

// Step length behind run(); tolerances such as 45 units and 0.11 alpha leave room for one such
// frame of movement.
constexpr float kFrame = 0.05f;

// One UI element under a canvas, hidden until the test has set its animator up.
class Animator : public ::testing::Test {
protected:
    Animator() {
        world.system<engine::TweenServer>();
        canvas.add<engine::RectTransform>();
        canvas.add<engine::Canvas>();
        // Hidden before the animator is added, so that adding it starts nothing and its fields can
        // still be set.
        element.setActive(false);
        rect = &element.add<engine::RectTransform>();
        image = &element.add<engine::Image>();
        text = &element.add<engine::Text>();
        animator = &element.add<UIAnimator>();
    }
    void show() { element.setActive(true); }
    void run(float seconds) {
        // Rounds to the nearest whole frame: 0.45 / 0.05 may come out just below 9 in floating
        // point, and plain truncation would then run only 8.
        for (int n = static_cast<int>(seconds / kFrame + 0.5f); n > 0; --n) world.step(kFrame);
    }

    // The world comes first because the initialisers below create objects in it, and canvas comes
    // before element, which is parented to it.
    engine::World world;
    engine::SceneObject& canvas = world.createObject("Canvas");
    engine::SceneObject& element = world.createObject("Panel", &canvas.transform());
    engine::RectTransform* rect = nullptr;
    engine::Image* image = nullptr;
    engine::Text* text = nullptr;
    UIAnimator* animator = nullptr;
};

TEST_F(Animator, ASlideStartsAtOnceAndMovesAfterItsDelayAlsoWhilePaused) {
    animator->MoveInX = true;
    animator->StartX = -800;
    animator->EndX = 0;
    animator->time = 1;
    animator->delay = 0.5f;
    rect->anchoredPosition = {12, 34};
    // Scaled time stands still from here on, so whatever moves does so on unscaled time.
    world.time().setTimeScale(0);
    show();
    EXPECT_FLOAT_EQ(rect->anchoredPosition.x, -800);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.y, 34);  // y untouched
    run(0.45f);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.x, -800);  // still in its delay
    run(0.6f);                                        // half a second into the slide
    // 21 frames make 1.05 s, or 0.55 s past the delay. At an even pace that is -800 + 0.55 * 800 =
    // -360, within 45 of the middle.
    EXPECT_NEAR(rect->anchoredPosition.x, -400, 45);
    run(0.6f);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.x, 0);
}

TEST_F(Animator, InGameTimeASlideWaitsForTheGame) {
    animator->MoveInY = true;
    animator->StartY = 100;
    animator->EndY = 0;
    animator->IgnoreTimescale = false;
    world.time().setTimeScale(0);
    show();
    // Longer than the whole slide, which the 1.2 s below are enough to finish, so a slide on
    // unscaled time would have arrived by now.
    run(2);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.y, 100);
    world.time().setTimeScale(1);
    run(1.2f);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.y, 0);
}

TEST_F(Animator, ASlideInBothAxesTakesTheVerticalEase) {
    animator->MoveInX = animator->MoveInY = true;
    animator->StartX = 0, animator->EndX = 100;
    animator->StartY = 0, animator->EndY = 100;
    animator->XEasy = engine::Ease::Linear;
    animator->YEasy = engine::Ease::InCubic;
    show();
    run(0.5f);
    // In-cubic at about half way is about an eighth of the way; linear would be half.
    EXPECT_LT(rect->anchoredPosition.x, 25);
    // With XEasy in charge of x, the two would stand near 50 and 12.5; equal values mean one ease
    // drives both.
    EXPECT_FLOAT_EQ(rect->anchoredPosition.x, rect->anchoredPosition.y);
    run(0.6f);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.x, 100);
}

TEST_F(Animator, AFadeIsUpAtHalfTimeAndGoneAtTheEnd) {
    animator->DoFade = true;
    animator->StartAlpha = 0.25f;
    image->color = {0.2f, 0.4f, 0.6f, 1};
    show();
    EXPECT_FLOAT_EQ(image->alpha(), 0.25f);
    run(0.25f);
    // Alpha climbs from 0.25 to 1 in the first half second, so midway it is 0.25 + 0.75 / 2 =
    // 0.625.
    EXPECT_NEAR(image->alpha(), 0.625f, 1e-3f);
    run(0.25f);
    EXPECT_NEAR(image->alpha(), 1, 1e-3f);
    EXPECT_FLOAT_EQ(image->color.g, 0.4f);  // colour kept
    run(0.25f);
    // Midway down from 1 to 0. One frame is a tenth of that half second, hence 0.1 alpha, which
    // the tolerance just covers.
    EXPECT_NEAR(image->alpha(), 0.5f, 0.11f);
    run(0.25f);
    EXPECT_NEAR(image->alpha(), 0, 1e-3f);
}

TEST_F(Animator, AColourTweenReachesTheImageAndTheText) {
    animator->DoColorTween = true;
    animator->isText = true;
    animator->StartColor = {1, 0, 0, 1};
    animator->EndColor = {0, 0, 1, 1};
    animator->DoColorTime = 0.5f;
    show();
    EXPECT_FLOAT_EQ(image->color.r, 1);
    EXPECT_FLOAT_EQ(text->color.r, 1);
    run(0.6f);
    EXPECT_FLOAT_EQ(image->color.b, 1);
    EXPECT_FLOAT_EQ(text->color.b, 1);
}

struct ScaleCase {
    const char* name;
    bool popping;
    float atEnd;
};

class Scales : public Animator, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(Scales, ScaleToTheEndOrOutAndBack) {
    animator->ScaleXY = true;
    animator->PopingEffect = GetParam().popping;
    animator->StartScale = 1;
    animator->EndScale = 2;
    animator->ScaleEase = engine::Ease::Linear;
    animator->ScaleTime = 1;
    show();
    EXPECT_FLOAT_EQ(element.transform().localScale().x, 1);
    float largest = 1;
    // 26 frames are 1.3 s, enough for the popping case to reach 2 and return to 1. Its end value
    // equals its start, so only the peak kept here shows that it moved.
    for (int i = 0; i < 26; ++i) {
        world.step(kFrame);
        largest = std::max(largest, element.transform().localScale().x);
    }
    EXPECT_FLOAT_EQ(largest, 2);
    EXPECT_FLOAT_EQ(element.transform().localScale().y, GetParam().atEnd);
}

INSTANTIATE_TEST_SUITE_P(Animator, Scales,
                         ::testing::Values(ScaleCase{"Plain", false, 2},
                                           ScaleCase{"Popping", true, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Animator, RepeatingRunsAgainEveryIntervalUntilHidden) {
    animator->MoveInX = true;
    animator->StartX = 0, animator->EndX = 50;
    animator->time = 0.2f;
    animator->Repeating = true;
    animator->RepeatingTime = 1;
    show();
    run(0.5f);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.x, 50);
    // At 1.05 s the second run is younger than its 0.2 s slide, so x cannot be back at 50 yet.
    run(0.55f);  // the repeat has put the start state back
    EXPECT_LT(rect->anchoredPosition.x, 50);
    run(0.4f);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.x, 50);
    element.setActive(false);
    // The next run is a pending call under this name, and hiding the element has to cancel it.
    EXPECT_FALSE(animator->isCallPending("RepeatMethod"));
}

TEST_F(Animator, MoveInAndOutAndDisableOnRequest) {
    // Showing the element must start nothing here, so the movement comes from MoveXInOut alone:
    // true slides from StartX to EndX, false goes back.
    animator->StartOnActivate = false;
    animator->StartX = -300, animator->EndX = 0;
    animator->time = 0.5f;
    engine::SceneObject& other = world.createObject("Other");
    animator->DisableObject = &other;
    show();
    animator->MoveXInOut(true);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.x, -300);
    run(0.6f);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.x, 0);
    animator->MoveXInOut(false);
    run(0.6f);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.x, -300);
    animator->OnCompleteDisable();
    EXPECT_TRUE(other.activeFlag());  // only when DisableOnComplete is set
    animator->DisableOnComplete = true;
    animator->OnCompleteDisable();
    EXPECT_FALSE(other.activeFlag());
}

TEST(Spinners, RotationTurnsPerSecondAndRotationaeroPerFrame) {
    engine::World world;
    engine::SceneObject& a = world.createObject("Fan");
    a.add<Rotation>().speed = 90;
    engine::SceneObject& b = world.createObject("Wheel");
    auto& z = b.add<Rotation>();
    z.speed = 90;
    z.isRotated_Z = true;
    engine::SceneObject& c = world.createObject("Propeller");
    c.add<Rotationaero>().Speed = 5;
    // Four frames of 0.25 s make one second: 90 degrees at a speed per second, but 4 * 5 = 20 at a
    // speed per frame, where scaling by time would give 5.
    for (int i = 0; i < 4; ++i) world.step(0.25f);
    // Despite its name, up holds the fan's forward vector; a turn about y would leave the real up
    // unchanged.
    const engine::Vector3 up = a.transform().forward(), side = b.transform().up();
    EXPECT_NEAR(up.x, 1, 1e-3f);     // a quarter turn about y: forward is now right
    EXPECT_NEAR(side.x, -1, 1e-3f);  // a quarter turn about z, left-handed: up tips left
    EXPECT_NEAR(c.transform().localEuler().y, 20, 1e-3f);  // four frames, whatever their length
}

}  // namespace
}  // namespace game::frontend
