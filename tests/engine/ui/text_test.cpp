#include "tests/engine/ui/ui_fixture.h"

namespace engine::testing {
namespace {

TEST(TextMetrics, WidthsLinesAndWrapping) {
    ASSERT_TRUE(uiFontAvailable());
    float line = textLineHeight(20);
    EXPECT_GE(line, 20.0f);  // the size spans ascent to descent; the gap adds to it
    EXPECT_LT(line, 25.0f);

    Vector2 one = measureText("Play", 20);
    EXPECT_GT(one.x, 30.0f);
    EXPECT_FLOAT_EQ(one.y, line);
    EXPECT_NEAR(measureText("Play", 40).x, one.x * 2, 1e-3f);  // scales with the size
    EXPECT_GT(measureText("Play game", 20).x, one.x);
    EXPECT_EQ(measureText("", 20), (Vector2{}));

    // Explicit breaks, and wrapping before the word that would not fit.
    Vector2 two = measureText("Play\nShop", 20);
    EXPECT_FLOAT_EQ(two.y, 2 * line);
    float playWidth = one.x;
    float pairWidth = measureText("Play Play", 20).x;
    EXPECT_GT(pairWidth, playWidth * 2);  // the blank counts
    Vector2 wrapped = measureText("Play Play Play", 20, pairWidth);
    EXPECT_FLOAT_EQ(wrapped.y, 2 * line);
    EXPECT_FLOAT_EQ(wrapped.x, pairWidth);
    EXPECT_FLOAT_EQ(measureText("Play Play Play", 20, pairWidth - 1).y, 3 * line);
    // A word wider than the box breaks inside, never leaving an empty line.
    Vector2 narrow = measureText("Mission", 20, measureText("Mis", 20).x);
    EXPECT_FLOAT_EQ(narrow.y, 3 * line);
    EXPECT_FLOAT_EQ(measureText("WWW", 20, 1).y, 3 * line);
    // Multi-byte characters count once.
    EXPECT_NEAR(measureText("\xC3\xA9\xC3\xA9", 20).x, 2 * measureText("\xC3\xA9", 20).x, 1e-3f);
    EXPECT_LT(measureText("\xC3\xA9", 20).x, measureText("ee", 20).x);
}

using TextTest = UiFixture;

TEST_F(TextTest, PreferredSizeWrapsAtTheRectangle) {
    SceneObject& c = canvas();
    RectTransform& r = rect(c, {0, 0}, {120, 40});
    Text& t = r.object().add<Text>();
    t.text = "Start the mission now";
    t.fontSize = 20;
    Vector2 wrapped = t.preferredSize();
    EXPECT_LE(wrapped.x, 120.0f);
    EXPECT_GT(wrapped.y, textLineHeight(20));
    t.wrap = false;
    EXPECT_FLOAT_EQ(t.preferredSize().y, textLineHeight(20));
    EXPECT_GT(t.preferredSize().x, 120.0f);
}

}  // namespace
}  // namespace engine::testing
