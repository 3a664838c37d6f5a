// What the UI hands the renderer: rectangles in top-left window pixels, looks and
// fades applied, canvases in drawing order. Runs headless with drawing forced on.
#include <filesystem>
#include <fstream>

#include "engine/render/ui_draw_list.h"
#include "platform/scenes.h"
#include "tests/engine/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace engine::testing {
namespace {

class DrawTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Without this, frame() would leave the draw list unfilled, as the end of the second test
        // shows.
        ui().setDrawing(true);
    }
};

TEST_F(DrawTest, ItemsArePlacedFromTheTopLeftCorner) {
    SceneObject& c = canvas();
    Image& img = image(c, {0, 0}, {200, 100});
    RectTransform& r = *img.rectTransform();
    r.anchorMin = r.anchorMax = {0, 1};  // the upper-left corner
    r.pivot = {0, 1};
    // Layout y points up, so -20 from the top anchor means 20 pixels down in the draw list.
    r.anchoredPosition = {10, -20};
    img.color = {1, 0, 0, 1};
    img.imageType = ImageType::Filled;
    img.fillMethod = FillMethod::Horizontal;
    img.fillAmount = 0.25f;
    Text& label = rect(c, {0, -100}, {300, 50}, "Label").object().add<Text>();
    label.text = "Cash 500";
    label.fontSize = 24;
    label.alignment = TextAnchor::MiddleRight;
    frame();

    const UiDrawList& list = uiDrawList();
    ASSERT_EQ(list.canvases().size(), 1u);
    ASSERT_EQ(list.items().size(), 2u);
    const UiDrawItem& quad = list.items()[0];
    EXPECT_EQ(quad.kind, UiDrawItem::Kind::Quad);
    expectRect(quad.quad.rect, {10, 20, 200, 100});
    // The pivot is flipped along with y: {0, 1} in layout, the upper-left corner, becomes {0, 0}
    // here.
    expectNear(quad.quad.pivot, {0, 0});
    EXPECT_EQ(quad.quad.color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(quad.quad.fill, UiFill::Horizontal);
    EXPECT_FLOAT_EQ(quad.quad.fillAmount, 0.25f);

    const UiDrawItem& text = list.items()[1];
    EXPECT_EQ(text.kind, UiDrawItem::Kind::Text);
    EXPECT_EQ(list.text(text), "Cash 500");
    // The label's centre is 100 below the middle of a 1280 x 720 window, at (640, 460). Half of
    // 300 x 50 taken off gives the corner (490, 435).
    expectRect(text.quad.rect, {490, 360 + 100 - 25, 300, 50});
    EXPECT_EQ(text.horizontal, UiAlign::End);
    EXPECT_EQ(text.vertical, UiAlign::Center);
    EXPECT_FLOAT_EQ(text.fontSize, 24);
}

TEST_F(DrawTest, LooksFadesScaleAndCanvasOrder) {
    SceneObject& hud = canvas(5);
    SceneObject& shop = canvas(50);
    shop.get<Canvas>()->renderMode = CanvasMode::Camera;  // behind the overlay anyway
    auto& group = hud.add<CanvasGroup>();
    group.alpha = 0.5f;
    Image& button = image(hud, {0, 0}, {100, 100}, "Button");
    button.object().add<Button>().interactable = false;
    Image& hidden = image(hud, {0, 0}, {10, 10}, "Hidden");
    hidden.color.a = 0;  // fully transparent: not drawn
    Image& turned = image(shop, {0, 0}, {100, 40}, "Turned");
    turned.transform().setLocalEuler({0, 0, 30});
    turned.transform().setLocalScale({2, 2, 1});
    frame();

    const UiDrawList& list = uiDrawList();
    ASSERT_EQ(list.canvases().size(), 2u);
    // These are the draw list's own order values. The component fields are 50 for the camera
    // canvas and 5 for the overlay, which would compare the other way round.
    EXPECT_LT(list.canvases()[0].sortOrder, list.canvases()[1].sortOrder);
    ASSERT_EQ(list.canvases()[0].itemCount, 1u);  // the camera canvas first
    ASSERT_EQ(list.canvases()[1].itemCount, 1u);
    const UiQuad& t = list.items()[list.canvases()[0].firstItem].quad;
    // A counter-clockwise turn of 30 degrees changes sign because y points down in the draw list.
    EXPECT_NEAR(t.rotation, -30, 1e-3f);
    // The rectangle is given before rotation: 100 x 40 scaled by 2 is 200 x 80, centred on (640,
    // 360).
    expectRect(t.rect, {540, 320, 200, 80});
    const UiQuad& b = list.items()[list.canvases()[1].firstItem].quad;
    Color disabled = Button().disabledColor;
    EXPECT_NEAR(b.color.r, disabled.r, 1e-5f);
    // The group's alpha multiplies the alpha of the button's disabled colour, while red is left
    // unfaded.
    EXPECT_NEAR(b.color.a, disabled.a * 0.5f, 1e-5f);

    ui().setDrawing(false);
    frame();  // the list keeps what it had; nothing refills it
    EXPECT_EQ(list.canvases().size(), 2u);
}

TEST_F(DrawTest, SlicedImagesKeepTheirCorners) {
    // A 40 x 20 sprite under a content root of its own.
    TempDir temp("ui-draw-test");  // unique: other build trees may run this at once
    const std::filesystem::path& dir = temp.path;
    std::filesystem::create_directories(dir / "ui");
    {
        // The inner scope closes the stream, so the whole file is on disk before frame() needs the
        // sprite.
        std::ofstream ppm(dir / "ui" / "slice.ppm", std::ios::binary);
        ppm << "P6 40 20 255\n" << std::string(40 * 20 * 3, '\x80');
    }
    std::vector<std::string> roots = contentRoots();
    setContentRoots({dir.string()});

    SceneObject& c = canvas();
    Image& img = image(c, {0, 0}, {200, 100});
    RectTransform& r = *img.rectTransform();
    r.anchorMin = r.anchorMax = r.pivot = {0, 1};
    img.sprite = "ui/slice.ppm";
    img.imageType = ImageType::Sliced;
    img.border = {10, 5, 10, 5};  // left, bottom, right, top
    frame();
    // The roots are shared by the whole program, so they are put back before the assertions, where
    // a failing ASSERT would leave the test early.
    setContentRoots(roots);

    const UiDrawList& list = uiDrawList();
    // Slicing gives three rows of three quads, starting at the upper left: index 0 is the first
    // corner, 4 the centre and 8 the lower-right corner.
    ASSERT_EQ(list.items().size(), 9u);
    const UiQuad& corner = list.items()[0].quad;
    expectRect(corner.rect, {0, 0, 10, 5});
    // The borders are measured in sprite pixels: 10 of 40 across and 5 of 20 down are both a
    // quarter.
    expectRect(corner.uv, {0, 0, 0.25f, 0.25f});
    expectNear(corner.pivot, {0, 0});
    const UiQuad& centre = list.items()[4].quad;
    expectRect(centre.rect, {10, 5, 180, 90});
    expectRect(centre.uv, {0.25f, 0.25f, 0.5f, 0.5f});
    // The pivot is a fraction of the piece's own size, measured from its corner. The image's
    // corner lies 10 left of and 5 above this 180 x 90 piece, hence the negative values.
    expectNear(centre.pivot, {-10.0f / 180, -5.0f / 90});  // turns about the whole image
    expectRect(list.items()[8].quad.rect, {190, 95, 10, 5});
    EXPECT_NE(corner.texture, 0u);

    // Squeezed below its edges, the edges shrink and the centre vanishes.
    r.sizeDelta = {10, 100};
    frame();
    // A width of 10 cannot hold two edges of 10, so both shrink to 5 and the middle column has no
    // width. Its three quads are dropped, leaving 9 - 3 = 6.
    ASSERT_EQ(list.items().size(), 6u);
    expectRect(list.items()[0].quad.rect, {0, 0, 5, 5});
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace engine::testing
