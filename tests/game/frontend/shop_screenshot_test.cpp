// The shop as a player sees it: drawn in a real window (under xvfb-run), written to
// build/.../screenshots/shop.png and read back from the file to check what it shows.
#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "engine/render/ui_draw_list.h"
#include "platform/render.h"
#include "tests/game/frontend/shop_demo_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_window.h"

namespace game::frontend::testing {
namespace {

constexpr int kW = 1280, kH = 720;

// Rectangles in pixels from the top-left, as the UI draw list keeps them.
struct Shot : Screenshot {
    int count(const engine::Rect& r, engine::Color c, float tolerance = 0.15f) const {
        return pixels(int(r.x), int(r.y), int(r.x + r.width), int(r.y + r.height),
                      nearTo(c, tolerance));
    }
};

class ShopScreenshot : public ShopDemo {
protected:
    void SetUp() override {
        REQUIRE_TEST_WINDOW(kW, kH);
        ShopDemo::SetUp();
    }
    Shot save(const char* name) { return {saveAndReadBack(name)}; }
    // Where each text of the last frame was drawn, by its words.
    std::map<std::string, engine::Rect> drawnTexts() {
        std::map<std::string, engine::Rect> out;
        const engine::UiDrawList& list = engine::uiDrawList();
        for (const engine::UiDrawItem& item : list.items())
            if (item.kind == engine::UiDrawItem::Kind::Text)
                out[std::string(list.text(item))] = item.quad.rect;
        return out;
    }
};

TEST_F(ShopScreenshot, TheShopShowsItsWeaponStatsPriceAndControls) {
    engine::preferences().setInt("TotalCash", 1500);
    ASSERT_NO_FATAL_FAILURE(load());
    run(0.4f);
    click("NextWeapon");  // the assault rifle is the one a player looks at twice
    click("NextWeapon");
    run(1.5f);
    Shot s = save("shop.png");
    ASSERT_EQ(s.w, kW);
    ASSERT_EQ(s.h, kH);

    // The labels a player reads, drawn where the layout put them.
    auto texts = drawnTexts();
    const engine::Color white{1, 1, 1, 1}, gold{1, 0.86f, 0.25f, 1}, ink{0.12f, 0.08f, 0.02f, 1};
    struct Expected {
        const char* text;
        engine::Color color;
        int pixels;
    } expected[] = {{"WEAPON SHOP", white, 400},
                    {"Assault Rifle", white, 400},
                    {"Price 1200 Cash", gold, 150},
                    {"1500", gold, 100},
                    {"WEAPON STATS", {1, 0.72f, 0.18f, 1}, 100},
                    {"DAMAGE", {0.8f, 0.84f, 0.9f, 1}, 50},
                    {"BUY", ink, 60},
                    {"FREE +500 CASH", white, 100},
                    {"< BACK", white, 60}};
    for (const Expected& e : expected) {
        auto it = texts.find(e.text);
        ASSERT_NE(it, texts.end()) << "not drawn: " << e.text;
        EXPECT_GT(s.count(it->second, e.color, 0.2f), e.pixels) << e.text;
    }
    EXPECT_EQ(texts.count("EQUIP"), 0u);  // not owned: buy, not equip

    // Not blank: the dark bars, the orange accents, the stat bars' fill, and the rifle
    // itself on the display between them, lit against the back wall.
    EXPECT_GT(s.count({0, 0, 1280, 90}, {0.05f, 0.07f, 0.11f, 1}, 0.06f), 60000);
    EXPECT_GT(s.count({0, 0, 1280, 110}, {1, 0.72f, 0.18f, 1}, 0.15f), 3000);
    EXPECT_GT(s.count({930, 200, 340, 330}, {1, 0.72f, 0.18f, 1}, 0.15f), 1500);
    const engine::Color wall = s.at(470, 200);
    int model = 0;
    for (int y = 220; y < 520; ++y)
        for (int x = 100; x < 860; ++x) {
            engine::Color p = s.at(x, y);
            if (std::abs(p.r - wall.r) + std::abs(p.g - wall.g) + std::abs(p.b - wall.b) > 0.15f)
                ++model;
        }
    EXPECT_GT(model, 8000);
}

TEST_F(ShopScreenshot, TheNoticesOfAPurchaseTooDearAndOfAnEquippedWeapon) {
    engine::preferences().setInt("TotalCash", 100);
    ASSERT_NO_FATAL_FAILURE(load());
    run(0.4f);
    click("NextWeapon");
    click("BuyWeapon");
    run(0.5f);
    Shot s = save("shop_no_cash.png");
    ASSERT_EQ(s.w, kW);
    auto texts = drawnTexts();
    ASSERT_TRUE(texts.count("NOT ENOUGH CASH"));
    EXPECT_GT(s.count(texts["NOT ENOUGH CASH"], {1, 0.35f, 0.25f, 1}, 0.2f), 300);

    run(2.0f);  // the notice has gone
    click("PreviousWeapon");
    click("SelectedGun");
    run(0.4f);
    s = save("shop_equipped.png");
    texts = drawnTexts();
    EXPECT_FALSE(texts.count("NOT ENOUGH CASH"));
    ASSERT_TRUE(texts.count("EQUIPPED FOR THE NEXT MISSION"));
    EXPECT_GT(s.count(texts["EQUIPPED FOR THE NEXT MISSION"], {0.75f, 1, 0.75f, 1}, 0.2f), 200);
}

}  // namespace
}  // namespace game::frontend::testing
