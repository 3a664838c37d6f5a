/*
 * Checks where UI rectangles end up on screen, with y pointing up from the lower-left corner,
 * unlike in the draw list. Anchors pick points or spans in the parent's rectangle, and the
 * position, size delta and pivot place the child against them; a canvas scaler then turns layout
 * units into pixels. Rectangles follow field changes without a frame() in between, but the grid
 * test runs one before it reads its cells. Scene text is loaded last, to show that the same
 * components can be built from data.
 */
#include <cmath>

#include "platform/scenes.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::testing {
namespace {

using LayoutTest = UiFixture;

TEST_F(LayoutTest, AnchorsPivotAndPositionPlaceTheRectangle) {
    SceneObject& c = canvas();
    // Fixed anchors at the lower-left corner, pivot at its own lower-left corner.
    RectTransform& a = rect(c, {10, 20}, {100, 50});
    a.anchorMin = a.anchorMax = {0, 0};
    a.pivot = {0, 0};
    expectRect(a.screenRect(), {10, 20, 100, 50});
    // rect() is measured from the pivot, so with the pivot in the lower-left corner it starts at
    // zero.
    expectRect(a.rect(), {0, 0, 100, 50});

    // Anchors at the upper-right corner, pivot in the middle.
    RectTransform& b = rect(c, {-60, -40}, {100, 50});
    b.anchorMin = b.anchorMax = {1, 1};
    // The anchor (1280, 720) plus (-60, -40) puts the pivot at (1220, 680); half the size is then
    // taken off to reach the lower-left corner.
    expectRect(b.screenRect(), {1280 - 60 - 50, 720 - 40 - 25, 100, 50});

    // Stretched: the anchors span 10%..90% of the width and all of the height, with
    // the size delta taking 20 units off each.
    RectTransform& s = rect(c, {0, 0}, {-20, -20});
    s.anchorMin = {0.1f, 0};
    s.anchorMax = {0.9f, 1};
    expectRect(s.screenRect(), {128 + 10, 10, 1024 - 20, 700});
    expectNear(s.size(), {1004, 700});
    // Offsets are the distances from the anchors to the matching corners, so an inset of 10 is
    // positive at the minimum and negative at the maximum.
    expectNear(s.offsetMin(), {10, 10});
    expectNear(s.offsetMax(), {-10, -10});

    // Children are placed in their parent's rectangle.
    RectTransform& child = rect(s.object(), {0, 0}, {0, 0});
    child.anchorMin = {0, 0.5f};
    child.anchorMax = {0.5f, 0.5f};
    child.sizeDelta = {0, 30};
    // The anchors span the left half of the 1004 wide parent, giving 502. Vertically they
    // coincide, so the size delta alone sets the height of 30, centred on y = 360.
    expectRect(child.screenRect(), {138, 360 - 15, 502, 30});
}

TEST_F(LayoutTest, OffsetsRoundTripWithoutMovingTheOtherEdge) {
    SceneObject& c = canvas();
    RectTransform& r = rect(c, {5, 7}, {40, 30});
    r.pivot = {0.25f, 0.75f};
    r.anchorMin = {0.2f, 0.3f};
    r.anchorMax = {0.6f, 0.5f};
    Vector2 max = r.offsetMax();
    // Moving one edge has to change both position and size delta. In x the offsets start at 5 -
    // 0.25 * 40 = -5 and 5 + 0.75 * 40 = 35, so the size delta must grow from 40 to 47 to keep the
    // right edge in place.
    r.setOffsetMin({-12, 3});
    expectNear(r.offsetMin(), {-12, 3});
    expectNear(r.offsetMax(), max);
    r.setOffsetMax({8, -9});
    expectNear(r.offsetMax(), {8, -9});
    expectNear(r.offsetMin(), {-12, 3});
    // The size includes the anchor span, here 0.4 * 1280 = 512 by 0.2 * 720 = 144, so reaching 200
    // x 10 takes a size delta of (-312, -134).
    r.setSize({200, 10});
    expectNear(r.size(), {200, 10});
}

TEST_F(LayoutTest, ScaleRotationAndScreenToLocal) {
    SceneObject& c = canvas();
    RectTransform& r = rect(c, {100, 0}, {100, 40});
    r.transform().setLocalScale({2, 2, 1});
    r.transform().setLocalEuler({0, 0, 90});  // a quarter turn counter-clockwise
    // Centre at (740, 360); 200 x 80 on screen, turned upright.
    expectRect(r.screenRect(), {740 - 40, 360 - 100, 80, 200});
    Vector2 local;
    // Undoing the quarter turn makes 50 pixels up into 50 along +x, and undoing the scale of 2
    // leaves 25.
    ASSERT_TRUE(r.screenToLocal({740, 360 + 50}, local));
    expectNear(local, {25, 0});  // up on screen is +x of the turned rectangle
    EXPECT_TRUE(r.containsScreenPoint({740, 360 + 90}));
    EXPECT_FALSE(r.containsScreenPoint({740 + 60, 360}));
    // Scaling gives (-100, -40), the turn makes that (40, -100), and adding the centre (740, 360)
    // gives (780, 260).
    expectNear(r.localToScreen({-50, -20}), {780, 260});
    // A zero scale on one axis cannot be undone, so the conversion must report failure.
    r.transform().setLocalScale({0, 1, 1});
    EXPECT_FALSE(r.screenToLocal({740, 360}, local));  // no area
}

TEST_F(LayoutTest, ScalerFitsPhoneScreensToTheReferenceLayout) {
    CanvasScaler s;
    s.referenceResolution = {1280, 720};
    struct Case {
        Vector2 screen;
        float match, scale;
    };
    // The match value blends the width and height ratios as powers. For 2340 x 1080 these are
    // 1.828 and 1.5, so 0 gives the first, 1 the second and 0.5 the square root of their product,
    // about 1.656.
    const Case cases[] = {
        {{1280, 720}, 0.5f, 1.0f},
        {{2560, 1440}, 0.5f, 2.0f},  // same aspect: any match
        {{2560, 1440}, 0.0f, 2.0f},
        {{2340, 1080}, 0.0f, 2340.0f / 1280},                    // wide phone, follow the width
        {{2340, 1080}, 1.0f, 1.5f},                              // follow the height
        {{2340, 1080}, 0.5f, std::sqrt(2340.0f / 1280 * 1.5f)},  // geometric mean
        {{1080, 2340}, 1.0f, 3.25f},                             // portrait
    };
    for (const Case& c : cases) {
        s.matchWidthOrHeight = c.match;
        EXPECT_NEAR(s.scaleFor(c.screen), c.scale, 1e-4f) << c.screen.x << "x" << c.screen.y;
    }
    s.mode = ScaleMode::ConstantPixelSize;
    s.scaleFactor = 1.5f;
    // In this mode the screen size has no say, so even a 100 x 100 screen gives the fixed factor.
    EXPECT_FLOAT_EQ(s.scaleFor({100, 100}), 1.5f);
}

TEST_F(LayoutTest, CanvasCoversTheScreenInReferenceUnits) {
    in.setScreenSize(2340, 1080);
    frame();
    SceneObject& c = canvas(0, {1280, 720});
    c.get<CanvasScaler>()->matchWidthOrHeight = 1;
    EXPECT_NEAR(c.get<Canvas>()->scaleFactor(), 1.5f, 1e-4f);
    // Matching the height gives 1080 / 720 = 1.5, and the width in layout units is then 2340 / 1.5
    // = 1560, wider than the reference.
    expectNear(c.get<Canvas>()->size(), {1560, 720});
    // A button anchored to the lower-right corner keeps its distance in layout units.
    RectTransform& r = rect(c, {-100, 100}, {100, 100});
    r.anchorMin = r.anchorMax = {1, 0};
    // The centre is 100 units from both edges, or 150 pixels, and half of the 150 pixel size is
    // 75. That puts the left side at 2340 - 150 - 75.
    expectRect(r.screenRect(), {2340 - 225, 75, 150, 150});
    // The canvas's own rectangle covers the screen whatever its fields say.
    expectRect(c.get<RectTransform>()->screenRect(), {0, 0, 2340, 1080});
}

TEST_F(LayoutTest, GridPlacesActiveChildrenRowByRow) {
    SceneObject& c = canvas();
    RectTransform& grid = rect(c, {0, 0}, {340, 400}, "Grid");
    auto& g = grid.object().add<GridLayout>();
    g.cellSize = {100, 50};
    g.spacing = {10, 20};
    RectTransform* cells[5];
    // The cells start at 1 x 1, so the 100 x 50 checked below can come only from cellSize.
    for (auto& cell : cells) cell = &rect(grid.object(), {}, {1, 1}, "Cell");
    cells[1]->object().setActive(false);  // skipped
    frame();
    // Three columns fit 340 units; the grid's upper-left corner is at (470, 560).
    expectRect(cells[0]->screenRect(), {470, 510, 100, 50});
    // The inactive cell leaves no gap: cells[2] takes the second column, at 470 + 100 + 10.
    expectRect(cells[2]->screenRect(), {580, 510, 100, 50});
    expectRect(cells[3]->screenRect(), {690, 510, 100, 50});
    // A fourth column would need 430 units, so this cell wraps to the next row, 50 + 20 lower at
    // 440.
    expectRect(cells[4]->screenRect(), {470, 440, 100, 50});
}

TEST_F(LayoutTest, SceneDataBuildsAUi) {
    const char* json = R"({"format": 1, "objects": [
        {"name": "Menu", "components": [
            {"type": "RectTransform"},
            {"type": "Canvas", "renderMode": "Overlay", "sortOrder": 3},
            {"type": "CanvasScaler", "referenceResolution": [1280, 720], "matchWidthOrHeight": 1}],
         "children": [
            {"name": "Play", "components": [
                {"type": "RectTransform", "anchorMin": [0.5, 0], "anchorMax": [0.5, 0],
                 "pivot": [0.5, 0], "anchoredPosition": [0, 40], "sizeDelta": [300, 80]},
                {"type": "Image", "color": [0.2, 0.6, 1, 1], "fillMethod": "Horizontal",
                 "fillAmount": 0.5},
                {"type": "Button", "interactable": false}]},
            {"name": "Title", "components": [
                {"type": "RectTransform", "sizeDelta": [400, 60]},
                {"type": "Text", "text": "Shooter", "fontSize": 40,
                 "alignment": "MiddleCenter"}]}]}]})";
    LoadResult r = loadSceneText(world, json, "menu.json");
    ASSERT_TRUE(r) << r.error;
    SceneObject* play = world.find("Menu/Play");
    ASSERT_TRUE(play);
    EXPECT_EQ(play->get<Image>()->fillMethod, FillMethod::Horizontal);
    EXPECT_FLOAT_EQ(play->get<Image>()->fillAmount, 0.5f);
    EXPECT_FALSE(play->get<Button>()->isInteractable());
    // The pivot is the middle of the bottom edge, placed 40 above the bottom centre of the screen,
    // so the left side is at 640 - 150.
    expectRect(play->get<RectTransform>()->screenRect(), {490, 40, 300, 80});
    EXPECT_EQ(world.find("Menu/Title")->get<Text>()->alignment, TextAnchor::MiddleCenter);
    EXPECT_EQ(world.find("Menu")->get<Canvas>()->sortOrder, 3);

    LoadResult bad = loadSceneText(world, R"({"format": 1, "objects": [{"name": "X", "components": [
            {"type": "Canvas", "renderMode": "Sideways"}]}]})",
                                   "bad.json");
    // An unknown enum name must fail the load, and the error must quote it so that the data can be
    // corrected.
    EXPECT_FALSE(bad);
    EXPECT_NE(bad.error.find("Sideways"), std::string::npos) << bad.error;
}

}  // namespace
}  // namespace engine::testing
