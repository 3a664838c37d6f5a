/*
 * Checks how pointers find UI elements and what those elements then do. Each test builds canvases
 * in code or from scene text, runs a frame so that layout and input are processed, then scripts
 * touches or mouse moves and looks at hit results, button looks or recorded clicks. Input only
 * takes effect in the next frame() call, so a press and its release are stepped separately.
 * Positions given to the helpers are offsets from the middle of the 1280 x 720 screen, while
 * pointer positions are screen pixels with y upwards: an element at {-300, 0} is touched at {340,
 * 360}.
 */
#include "platform/scenes.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::testing {
namespace {

class RoutingTest : public UiFixture {
protected:
    // A button of 200 x 100 centred at `position` in `parent`, counting its clicks.
    Button& button(SceneObject& parent, Vector2 position, const char* name = "Button") {
        // The image comes first because it is the surface a pointer can hit; the button on the
        // same object reacts to it.
        Image& img = image(parent, position, {200, 100}, name);
        Button& b = img.object().add<Button>();
        // The listener keeps the bare `name` pointer, so callers must pass text that outlives the
        // button, such as a literal. This listener is added first, so the click is already
        // recorded when a listener added by a test runs.
        b.onClick.addListener([this, name] { clicks.push_back(name); });
        return b;
    }
    // Uses one frame for the press and one for the release, so layout must already be up to date:
    // call frame() after building the UI and before the first tap.
    void tap(Vector2 at, int finger = 1) {
        in.touchDown(finger, at);
        frame();
        in.touchUp(finger);
        frame();
    }
    std::vector<std::string> clicks;
};

TEST_F(RoutingTest, TopmostElementWins) {
    SceneObject& back = canvas(5);
    SceneObject& front = canvas(10);
    image(back, {0, 0}, {400, 400}, "BackPanel");
    // In screen pixels Under spans x 590 to 690, Over 610 to 710 and UnderChild 590 to 610, with
    // UnderChild only 350 to 370 high. So x = 660 lies in both large images, and {605, 380} is
    // left of Over and above the child, which leaves Under alone on this canvas.
    Image& under = image(front, {0, 0}, {100, 100}, "Under");
    Image& over = image(front, {20, 0}, {100, 100}, "Over");  // later sibling: on top
    Image& child = image(under.object(), {-40, 0}, {20, 20}, "UnderChild");
    frame();

    EXPECT_EQ(ui().hitTest({660, 360}), &over.object());
    // x = 590 is exactly the left edge of the child and of its parent, so the lower edge counts as
    // inside.
    EXPECT_EQ(ui().hitTest({590, 360}), &child.object());  // a child draws over its parent
    EXPECT_EQ(ui().hitTest({605, 380}), &under.object());
    EXPECT_EQ(ui().hitTest({800, 360})->name(), "BackPanel");  // only the back canvas
    EXPECT_EQ(ui().hitTest({10, 10}), nullptr);

    over.raycastTarget = false;  // lets pointers through
    EXPECT_EQ(ui().hitTest({660, 360}), &under.object());
    over.raycastTarget = true;
    // Unlike the raycastTarget flag, which was tested without a frame in between, this change is
    // given a frame before the next hit test.
    over.object().setActive(false);
    frame();
    EXPECT_EQ(ui().hitTest({660, 360}), &under.object());

    // A canvas group that does not block raycasts hides its whole subtree from pointers.
    front.add<CanvasGroup>().blocksRaycasts = false;
    frame();
    EXPECT_EQ(ui().hitTest({605, 380})->name(), "BackPanel");

    // Sort order beats creation order; overlay beats camera whatever the order.
    front.get<CanvasGroup>()->blocksRaycasts = true;
    back.get<Canvas>()->sortOrder = 20;
    frame();
    EXPECT_EQ(ui().hitTest({605, 380})->name(), "BackPanel");
    // The back canvas keeps its sort order of 20 against 10, yet loses to the overlay canvas once
    // it is drawn through a camera.
    back.get<Canvas>()->renderMode = CanvasMode::Camera;
    frame();
    EXPECT_EQ(ui().hitTest({605, 380}), &under.object());
}

TEST_F(RoutingTest, TouchTapClicksTheButtonOnce) {
    SceneObject& c = canvas();
    Button& b = button(c, {0, 0});
    frame();
    in.touchDown(1, {650, 370});
    frame();
    EXPECT_TRUE(b.isPressed());
    EXPECT_EQ(b.look(), b.pressedColor);
    EXPECT_EQ(b.get<Image>()->tint(), b.pressedColor);  // drawn with the pressed look
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(ui().pointerCaptured(0));
    in.touchUp(1);
    frame();
    EXPECT_FALSE(b.isPressed());
    EXPECT_EQ(clicks, std::vector<std::string>{"Button"});  // simulated mouse adds none
    // A further frame without input shows that the click is not repeated, and the capture is
    // checked only after it.
    frame();
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_FALSE(ui().pointerCaptured(0));
}

TEST_F(RoutingTest, CallsMayDestroyHideOrRebuildTheUi) {
    // A click that tears its canvas down and builds another in its place.
    SceneObject* menu = &canvas();
    Button& close = button(*menu, {0, 0}, "Close");
    // Destroys the button while its own click is still being delivered. `menu` is captured by
    // reference so that the test goes on with the new canvas, and `close` must not be used after
    // the tap.
    close.onClick.addListener([&] {
        world.destroyNow(*menu);
        menu = &canvas(1);
        button(*menu, {0, 0}, "Next");
        // These canvases sort above the one with Next but hold no elements, so the second tap
        // still reaches that button.
        for (int i = 0; i < 40; ++i) canvas(2 + i);  // many canvases: the list moves
    });
    frame();
    tap({640, 360});
    EXPECT_EQ(clicks, std::vector<std::string>{"Close"});
    EXPECT_EQ(world.find("Close"), nullptr);
    tap({640, 360});
    EXPECT_EQ(clicks, (std::vector<std::string>{"Close", "Next"}));

    // A press that hides its canvas, and a release that destroys the pressed object.
    SceneObject& hud = canvas(100);
    auto& trigger = rect(hud, {0, 0}, {300, 300}, "Pad").object();
    trigger.add<Image>();
    auto& t = trigger.add<PointerTrigger>();
    // The reference tests false once the object is gone, which makes it usable at the end of the
    // test, where `trigger` itself would dangle.
    Ref<SceneObject> pad = &trigger;
    int ups = 0;
    t.onPointerDown.addListener([&] { hud.setActive(false); });
    // The release must still reach the pad although its canvas was hidden during the press; `ups`
    // counts that it arrives exactly once.
    t.onPointerUp.addListener([&] {
        ++ups;
        world.destroy(trigger);
    });
    frame();
    in.touchDown(2, {640, 360});
    frame();
    EXPECT_FALSE(hud.activeFlag());
    in.touchUp(2);
    frame();
    frame();
    EXPECT_EQ(ups, 1);
    EXPECT_FALSE(pad);
    EXPECT_EQ(clicks.size(), 2u);  // the hidden pad took the press, not the button below
}

TEST_F(RoutingTest, HitTestsBetweenFramesSeeNoDestroyedElements) {
    SceneObject& c = canvas();
    Image& back = image(c, {0, 0}, {400, 400}, "Back");
    Image& front = image(c, {0, 0}, {100, 100}, "Front");
    frame();
    ASSERT_EQ(ui().hitTest({640, 360}), &front.object());
    // No frame follows before the next hit test, so the element list has to drop the freed image
    // without waiting for a rebuild.
    world.destroyNow(front.object());  // between frames: freed at once
    EXPECT_EQ(ui().hitTest({640, 360}), &back.object());
    world.unloadScene();
    EXPECT_EQ(ui().hitTest({640, 360}), nullptr);
    EXPECT_FALSE(ui().pointerOverUi({640, 360}));
}

TEST_F(RoutingTest, ReleaseAwayFromTheButtonDoesNotClick) {
    SceneObject& c = canvas();
    button(c, {0, 0});
    frame();
    in.touchDown(1, {640, 360});
    frame();
    // The button spans 540 to 740 by 310 to 410, so {100, 100} is well outside it and {660, 380}
    // further down is inside again.
    in.touchMove(1, {100, 100});
    frame();
    in.touchUp(1);
    frame();
    EXPECT_TRUE(clicks.empty());

    // Sliding off and back on before lifting still clicks.
    in.touchDown(1, {640, 360});
    frame();
    in.touchMove(1, {100, 100});
    frame();
    in.touchMove(1, {660, 380});
    frame();
    in.touchUp(1);
    frame();
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(RoutingTest, DisabledOrCoveredButtonsDoNotClick) {
    SceneObject& c = canvas();
    Button& off = button(c, {-300, 0}, "Off");
    off.interactable = false;
    Button& grouped = button(c, {300, 0}, "Grouped");
    // The group sits on the button's own object, so a group also applies to the element that
    // carries it and not just to the children.
    grouped.object().add<CanvasGroup>().interactable = false;
    button(c, {0, 200}, "Covered");
    // The cover is the topmost hit at {640, 560} and neither it nor its canvas handles clicks. The
    // tap ends there instead of falling through to the button underneath, which is a sibling and
    // not a parent.
    image(c, {0, 200}, {300, 150}, "Cover");  // later sibling without a handler
    Button& open = button(c, {0, -200}, "Open");
    frame();

    tap({340, 360});
    tap({940, 360});
    tap({640, 560});
    EXPECT_TRUE(clicks.empty());
    // Both ways of disabling lead to the disabled colour: look() is checked for the button's own
    // flag, the image's tint for the group.
    EXPECT_EQ(off.look(), off.disabledColor);
    EXPECT_EQ(grouped.get<Image>()->tint(), grouped.disabledColor);

    tap({640, 160});
    EXPECT_EQ(clicks, std::vector<std::string>{"Open"});
    open.interactable = false;
    open.click();  // a scripted click obeys the flag as well
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(RoutingTest, MouseClicksAndHighlights) {
    SceneObject& c = canvas();
    Button& b = button(c, {0, 0});
    in.moveMouseTo({640, 360});
    frame();
    EXPECT_EQ(b.look(), b.highlightedColor);
    in.pressMouse(0);
    frame();
    EXPECT_EQ(b.look(), b.pressedColor);
    // The mouse is still over the button here; only moving away brings back the normal colour.
    in.releaseMouse(0);
    frame();
    EXPECT_EQ(clicks.size(), 1u);
    in.moveMouseTo({10, 10});
    frame();
    EXPECT_EQ(b.look(), b.normalColor);
}

TEST_F(RoutingTest, PointerTriggerGetsPressAndReleaseFromItsChildren) {
    SceneObject& c = canvas();
    // The pad has no image of its own, so the hit lands on Icon and the event has to climb to the
    // parent that carries the trigger.
    RectTransform& pad = rect(c, {0, 0}, {300, 300}, "Pad");
    auto& trigger = pad.object().add<PointerTrigger>();
    image(pad.object(), {0, 0}, {100, 100}, "Icon");  // the hit element, no handler
    std::vector<std::string> events;
    trigger.onPointerDown.addListener([&] { events.push_back("down"); });
    trigger.onPointerUp.addListener([&] { events.push_back("up"); });
    trigger.onPointerClick.addListener([&] { events.push_back("click"); });
    frame();

    in.touchDown(4, {640, 360});
    frame();
    EXPECT_EQ(events, std::vector<std::string>{"down"});
    EXPECT_EQ(trigger.lastEvent().position, (Vector2{640, 360}));
    in.touchUp(4);
    frame();
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up", "click"}));

    // A canceled touch releases without a click.
    events.clear();
    in.touchDown(4, {640, 360});
    frame();
    // Cancelling must still deliver the release, or a trigger that holds something down until
    // onPointerUp would stay stuck.
    in.touchCancelAll();
    frame();
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up"}));
}

TEST_F(RoutingTest, TwoFingersPressTwoButtons) {
    SceneObject& c = canvas();
    Button& left = button(c, {-300, 0}, "Left");
    Button& right = button(c, {300, 0}, "Right");
    frame();
    in.touchDown(1, {340, 360});
    in.touchDown(2, {940, 360});
    frame();
    EXPECT_TRUE(left.isPressed());
    EXPECT_TRUE(right.isPressed());
    // Lifting the second finger must only end the press that finger began; the left button stays
    // pressed and unclicked.
    in.touchUp(2);
    frame();
    EXPECT_TRUE(left.isPressed());
    EXPECT_EQ(clicks, std::vector<std::string>{"Right"});
}

TEST_F(RoutingTest, SliderFollowsTheFinger) {
    SceneObject& c = canvas();
    // The track covers x 440 to 840, so the value is (x - 440) / 400: 540 gives 0.25 and 740 gives
    // 0.75.
    RectTransform& track = rect(c, {0, 0}, {400, 40}, "Slider");
    track.object().add<Image>();
    Slider& s = track.object().add<Slider>();
    RectTransform& fill = rect(track.object(), {}, {}, "Fill");
    // With both anchors at x = 0 and no size the fill starts empty. The slider widens it by moving
    // anchorMax.x to its value: 0.75 of 400 pixels gives the 300 wide rectangle expected below.
    fill.anchorMin = {0, 0};
    fill.anchorMax = {0, 1};
    s.fillRect = &fill;
    std::vector<float> changes;
    s.onValueChanged.addListener([&](float v) { changes.push_back(v); });
    frame();

    in.touchDown(1, {440 + 100, 360});  // a quarter along
    frame();
    EXPECT_NEAR(s.value, 0.25f, 1e-4f);
    in.touchMove(1, {440 + 300, 370});
    frame();
    EXPECT_NEAR(s.value, 0.75f, 1e-4f);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NEAR(changes[1], 0.75f, 1e-4f);
    // Gives the fill one more frame to take over the new value and be laid out before its
    // rectangle is read.
    frame();
    EXPECT_NEAR(fill.anchorMax.x, 0.75f, 1e-4f);
    expectRect(fill.screenRect(), {440, 340, 300, 40});
    in.touchMove(1, {2000, 360});  // beyond the end: clamped
    frame();
    EXPECT_FLOAT_EQ(s.value, 1.0f);

    s.wholeNumbers = true;
    s.maxValue = 10;
    // With whole numbers 3.4 rounds to 3, and -5 below is clamped to the lower end, 0.
    s.setValue(3.4f);
    EXPECT_FLOAT_EQ(s.value, 3.0f);
    s.setValue(-5);
    EXPECT_FLOAT_EQ(s.value, 0.0f);
    std::size_t before = changes.size();
    s.setValueSilently(7);
    s.setValue(7);  // unchanged: no notice
    EXPECT_EQ(changes.size(), before);
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

// The button's listener is plain data: "#volume/Slider" names an object by id and a component on
// it, and the click calls setValue with 0.5. The slider lies 200 pixels below the middle, so the
// touch at the centre can change it only through the button.
TEST_F(UiFixture, SceneDataListenersRunOnClick) {
    const char* json = R"({"format": 1, "objects": [
        {"name": "Menu", "components": [{"type": "RectTransform"}, {"type": "Canvas"},
                                        {"type": "CanvasScaler", "mode": "ConstantPixelSize"}],
         "children": [
            {"name": "Volume", "id": "volume", "components": [
                {"type": "RectTransform", "anchoredPosition": [0, -200], "sizeDelta": [300, 40]},
                {"type": "Slider", "value": 0.1}]},
            {"name": "Half", "components": [
                {"type": "RectTransform", "sizeDelta": [200, 80]},
                {"type": "Image"},
                {"type": "Button", "onClick": [
                    {"target": "#volume/Slider", "method": "setValue", "arg": 0.5}]}]}]}]})";
    LoadResult r = loadSceneText(world, json, "menu.json");
    ASSERT_TRUE(r) << r.error;
    frame();
    in.touchDown(1, {640, 360});
    frame();
    in.touchUp(1);
    frame();
    EXPECT_FLOAT_EQ(world.find("Menu/Volume")->get<Slider>()->value, 0.5f);
}

}  // namespace
}  // namespace engine::testing
