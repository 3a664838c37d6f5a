// The game as a player sees it, drawn at 1280 x 720 in a hidden window (under xvfb-run):
// the menu and its shop, the first level in first and third person, a fallen enemy with
// its blood, and the completion panel. Each frame is written to the build tree's
// screenshots/ folder and read back from the file to check what it shows.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/camera/camera_control.h"
#include "game/mission/game_data.h"
#include "game/mission/gameplay_handler.h"
#include "platform/ads.h"
#include "platform/blood.h"
#include "platform/fpskit.h"
#include "platform/navigation.h"
#include "tests/fpskit/aim_by_mouse.h"
#include "tests/game/frontend/menu_fixture.h"
#include "tests/game/mission/game_session.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_window.h"

namespace game::showcase {
namespace {

constexpr int kW = 1280, kH = 720;

bool bloodRed(engine::Color p) {
    return p.r > 0.2f && p.r > 2 * p.g + 0.04f && p.r > 2 * p.b;
}

// Rectangles with their origin lower-left, as the UI has them.
struct Shot : Screenshot {
    template <class Test>
    int count(engine::Rect r, Test test) const {
        return pixelsInUiRect(r, test);
    }
};

// Pixels that differ clearly between two frames of the same size.
int differing(const Shot& a, const Shot& b) {
    int n = 0;
    for (int y = 0; y < std::min(a.h, b.h); ++y)
        for (int x = 0; x < std::min(a.w, b.w); ++x)
            n += nearColour(a.at(x, y), b.at(x, y), 0.12f) ? 0 : 1;
    return n;
}

Shot save(const std::string& name) {
    Shot s{saveAndReadBack(name)};
    EXPECT_EQ(s.w, kW) << name;
    EXPECT_EQ(s.h, kH) << name;
    return s;
}

engine::Rect rectOf(const engine::SceneObject& o) {
    return o.get<engine::RectTransform>()->screenRect();
}

// A label's letters: pixels of its colour inside its rectangle, the label shown.
void expectLabel(const Shot& s, engine::World& world, const std::string& path, int atLeast) {
    engine::SceneObject* o = world.find(path);
    ASSERT_NE(o, nullptr) << path;
    const engine::Text* t = o->get<engine::Text>();
    ASSERT_NE(t, nullptr) << path;
    ASSERT_TRUE(o->isRunning()) << path;
    const engine::Color c = t->color;
    EXPECT_GT(s.count(rectOf(*o), nearTo(c, 0.15f)), atLeast) << path << " \"" << t->text << "\"";
}

// ---- The menu ------------------------------------------------------------------------

class MenuShots : public frontend::testing::MenuFixture {
protected:
    void SetUp() override {
        REQUIRE_TEST_WINDOW(kW, kH);
        MenuFixture::SetUp();
        loadMenu();
        run(1.0f);
        frontend::testing::boundButton(world, "AcceptPrivacy")->click();
        run(0.3f);
    }
};

TEST_F(MenuShots, TheMainPanelAndTheShop) {
    frame();
    Shot main = save("showcase_menu.png");
    EXPECT_GT(main.colours(), 40);
    expectLabel(main, world, "Menu Canvas/Main Panel/Title", 1500);
    expectLabel(main, world, "Menu Canvas/Main Panel/Play/Text", 400);

    menu().ShowPanle(3);
    // The shop opens with an interstitial: skip it as a player would.
    for (int i = 0; i < 400 && !sdk::ads::canSkip(); ++i) frame();
    engine::SceneObject* skip = world.find("Ad Interstitial/Skip");
    ASSERT_NE(skip, nullptr);
    skip->get<engine::Button>()->click();
    run(0.8f);
    frame();
    Shot shop = save("showcase_shop.png");
    EXPECT_GT(shop.colours(), 20);
    EXPECT_FALSE(menu().gamePanles.at(0)->activeFlag()) << "the main panel is still up";
    expectLabel(shop, world, "Menu Canvas/Shop Panel/Top Bar/Title", 400);
    expectLabel(shop, world, "Menu Canvas/Shop Panel/Weapon Name", 200);
}

// ---- The first level -----------------------------------------------------------------

class LevelShots : public ::testing::Test, public mission::testing::GameSession {
protected:
    static constexpr float kFrame = 1.0f / 60;

    void SetUp() override {
        REQUIRE_TEST_WINDOW(kW, kH);
        start(data.str(), kW, kH);
        ASSERT_TRUE(engine::loadBuildList());
        mission::GameData::CurrentMode(0);
        mission::GameData::CurrentLevel(0);
        auto loaded = engine::loadScene(*world, 1);
        ASSERT_TRUE(loaded) << loaded.error;
        frames(3);
        player = world->find("Player")->get<fpskit::KitPlayer>();
        ASSERT_NE(player, nullptr);
        click("HUD Canvas/Objective/Start");
        levelView();
        ASSERT_FALSE(shown("HUD Canvas/Objective"));
    }
    void TearDown() override { stop(); }  // before the data directory goes
    void seconds(float s) { frames(static_cast<int>(s / kFrame + 0.5f)); }
    void click(const std::string& path) { clickControl(world->find(path), path); }
    bool shown(const std::string& path) {  // inactive objects are not found
        engine::SceneObject* o = world->find(path);
        return o && o->isRunning();
    }
    mission::GamePlayHandler& handler() { return *mission::GamePlayHandler::instance.get(); }
    std::vector<fpskit::KitDamageReceiver*> liveEnemies() {
        std::vector<fpskit::KitDamageReceiver*> out;
        for (auto* r : world->findComponents<fpskit::KitDamageReceiver>())
            if (auto* a = r->getInParents<fpskit::NpcAgent>();
                a && a->factionNum == 2 && r->alive())
                out.push_back(r);
        return out;
    }
    // A killing hit from the player, through the kit's damage path.
    void kill(fpskit::KitDamageReceiver& e) {
        fpskit::Damage d;
        d.amount = e.hitPoints + 1;
        d.point = e.transform().position() + engine::Vector3{0, 1.2f, 0};
        d.direction = (d.point - player->transform().position()).normalized();
        d.attacker = engine::Ref<engine::SceneObject>(&player->object());
        d.fromPlayer = true;
        d.impulse = 20;
        e.applyDamage(d);
    }
    engine::Transform& eye() { return player->cameraObj->transform(); }
    // Turns the view onto a point by moving the mouse, as a player would.
    void aimAt(engine::Vector3 point) {
        aimByMouse(*player, *in, point, [this](int n) { frames(n); });
    }
    // Reaching for a button on a panel turns the view with the mouse: look ahead again.
    void levelView() {
        engine::Vector3 f = eye().forward();
        f.y = 0;
        aimAt(eye().position() + f.normalized() * 50);
    }
    // The HUD over the level: its status labels and the player's health bar.
    void expectHud(const Shot& s) {
        expectLabel(s, *world, "HUD Canvas/HUD/Kills Caption", 60);
        expectLabel(s, *world, "HUD Canvas/HUD/Total", 20);
        engine::Image* bar = player->healthBar.get();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->object().isRunning());
        engine::Rect r = rectOf(bar->object());
        r.width *= bar->fillAmount;
        const engine::Color c = bar->color;
        EXPECT_GT(s.count(r, nearTo(c, 0.15f)), int(r.width * r.height * 0.6f)) << "the health bar";
    }

    TempDir data{"shooter-showcase"};
    fpskit::KitPlayer* player = nullptr;
};

TEST_F(LevelShots, FirstAndThirdPerson) {
    seconds(1.5f);
    // The game camera on the rig, or the kit's own over-the-shoulder view without it.
    auto* camera = world->findComponent<camera::CameraControl>();
    auto thirdPerson = [&] { return camera ? camera->thirdPersonActive : player->thirdPerson; };
    ASSERT_FALSE(thirdPerson());
    Shot first = save("showcase_first_person.png");
    EXPECT_GT(first.colours(), 60) << "the level, not a flat picture";
    expectHud(first);

    in->tap(engine::KeyCode::T);
    seconds(1.5f);
    ASSERT_TRUE(thirdPerson());
    Shot third = save("showcase_third_person.png");
    EXPECT_GT(third.colours(), 60);
    EXPECT_GT(differing(first, third), kW * kH / 20) << "the view did not move back";
    expectHud(third);

    // He holds the weapon in hand: its dark metal shows below his right hand.
    auto* held = player->getInChildren<fpskit::KitHeldWeapon>(true);
    ASSERT_NE(held, nullptr);
    engine::SceneObject* gun = held->heldModel();
    ASSERT_NE(gun, nullptr);
    EXPECT_TRUE(gun->isRunning());
    EXPECT_EQ(gun->transform().parent()->object().name(), "RightHand");
    const engine::Vector3 middle = gun->transform().position() + gun->transform().forward() * 0.08f;
    const engine::Vector3 at = engine::mainCamera()->worldToScreen(middle);
    ASSERT_GT(at.z, 0) << "the gun is behind the camera";
    const int x = int(at.x), y = kH - int(at.y);
    const int metal = third.pixels(x - 12, y - 12, x + 13, y + 13, [](engine::Color p) {
        return p.r < 0.3f && p.g < 0.3f && p.b < 0.3f;
    });
    EXPECT_GT(metal, 40) << "no gun in his hand at " << x << ", " << y;

    in->tap(engine::KeyCode::T);
    seconds(1.5f);
    ASSERT_FALSE(thirdPerson());
    EXPECT_FALSE(gun->isRunning()) << "the hand's weapon shows in first person";
}

TEST_F(LevelShots, AnEnemyShotDownFallsAndBleeds) {
    // The first wave comes; meet one of its soldiers face to face, a few steps away.
    std::vector<fpskit::KitDamageReceiver*> enemies;
    for (int f = 0; f < 600 && enemies.empty(); ++f, frames(1)) enemies = liveEnemies();
    ASSERT_FALSE(enemies.empty());
    seconds(0.5f);
    enemies = liveEnemies();
    fpskit::KitDamageReceiver* enemy = enemies.front();
    // The others fall to a blast, so that none stands between the camera and this one.
    for (std::size_t i = 1; i < enemies.size(); ++i) kill(*enemies[i]);
    engine::SceneObject& body = enemy->object();
    engine::Vector3 front = body.transform().forward();
    front.y = 0;
    player->get<fpskit::KitWalker>()->Teleport(
        body.transform().position() + front.normalized() * 5 + engine::Vector3{0, 0.05f, 0});
    frames(10);
    // Aim at the middle of the body's parts: they move apart from the root once it falls.
    auto bodyPoint = [&] {
        std::vector<engine::Rigidbody*> parts = body.getAllInChildren<engine::Rigidbody>();
        if (parts.empty()) return body.transform().position() + engine::Vector3{0, 1.2f, 0};
        engine::Vector3 sum;
        for (engine::Rigidbody* p : parts) sum = sum + p->transform().position();
        return sum * (1.0f / float(parts.size()));
    };
    const float standingHeight = bodyPoint().y;
    // The player's own weapon, so that the hits land on flesh and bleed.
    for (int f = 0; f < 600 && enemy->alive(); ++f) {
        aimAt(bodyPoint() + engine::Vector3{0, 0.2f, 0});
        if (f % 8 == 0) in->pressMouse(0);
        if (f % 8 == 2) in->releaseMouse(0);
        frames(1);
    }
    in->releaseMouse(0);
    ASSERT_FALSE(enemy->alive()) << "the enemy was not shot down";
    // The next wave may come in between the camera and the body: it falls too.
    for (fpskit::KitDamageReceiver* other : liveEnemies()) kill(*other);
    seconds(1.2f);  // down on the ground, limp
    // Step back from the body and look down at it, from the side the shots came from.
    const engine::Vector3 lying = bodyPoint();
    EXPECT_LT(lying.y, standingHeight - 0.4f) << "the body did not fall";
    engine::Vector3 shotFrom = player->transform().position() - lying;
    shotFrom.y = 0;
    shotFrom = shotFrom.normalized();
    const engine::Vector3 stand = lying + shotFrom * 3.5f;
    player->get<fpskit::KitWalker>()->Teleport(stand + engine::Vector3{0, 0.05f, 0});
    frames(5);
    aimAt(bodyPoint());
    frames(2);

    const std::vector<engine::BloodDecal*> stains = world->findComponents<engine::BloodDecal>();
    ASSERT_FALSE(stains.empty()) << "no blood where the shots hit";
    // The wounds fell with him: each rides on one of his body parts, none hangs where he
    // stood.
    for (engine::BloodDecal* stain : stains) {
        EXPECT_TRUE(stain->transform().isChildOf(body.transform())) << "a stain left the body";
        EXPECT_LT(stain->transform().position().y, standingHeight - 0.4f) << "a stain in the air";
    }
    // The spray plays as a flip-book: keep the frame of the next half second that shows
    // the most of it.
    int mostBlood = -1;
    for (int i = 0; i < 25; ++i) {
        Shot s = save(i == 0 ? "showcase_ragdoll.png" : "showcase_ragdoll_next.png");
        const engine::Vector3 at = engine::mainCamera()->worldToScreen(bodyPoint());
        ASSERT_GT(at.z, 0) << "the body is behind the camera";
        const int blood = s.count({at.x - 150, at.y - 150, 300, 300}, bloodRed);
        if (blood > mostBlood) {
            mostBlood = blood;
            EXPECT_GT(s.colours(), 60);
            expectHud(s);
            if (i > 0)
                std::filesystem::copy_file(
                    std::filesystem::path(SHOOTER_BINARY_DIR) /
                        "screenshots/showcase_ragdoll_next.png",
                    std::filesystem::path(SHOOTER_BINARY_DIR) / "screenshots/showcase_ragdoll.png",
                    std::filesystem::copy_options::overwrite_existing);
        }
        frames(1);
    }
    EXPECT_GT(mostBlood, 80) << "no blood on screen about the body";
}

TEST_F(LevelShots, TheCompletionPanelAfterTheLastWave) {
    // Every soldier of every wave falls to the player's hits.
    const int total = handler().levelTarget();
    ASSERT_GT(total, 0);
    for (int f = 0; f < 60 * 60 && handler().TotalkilledEnemy < total; ++f) {
        for (fpskit::KitDamageReceiver* e : liveEnemies()) kill(*e);
        frames(1);
    }
    ASSERT_EQ(handler().TotalkilledEnemy, total);
    // The first level asks for a rating before it pays.
    for (int f = 0; f < 60 * 4 && !shown("HUD Canvas/Rate Panel"); ++f) frames(1);
    ASSERT_TRUE(shown("HUD Canvas/Rate Panel"));
    click("HUD Canvas/Rate Panel/Continue");
    levelView();
    for (int f = 0; f < 60 * 3 && !shown("HUD Canvas/Level Complete"); ++f) frames(1);
    ASSERT_TRUE(shown("HUD Canvas/Level Complete"));
    seconds(0.5f);
    Shot s = save("showcase_complete.png");
    EXPECT_GT(s.colours(), 30);
    expectLabel(s, *world, "HUD Canvas/Level Complete/Title", 800);
    expectLabel(s, *world, "HUD Canvas/Level Complete/Kills", 20);
    expectLabel(s, *world, "HUD Canvas/Level Complete/Next Level/Text", 200);
    EXPECT_EQ(world->find("HUD Canvas/Level Complete/Kills")->get<engine::Text>()->text,
              std::to_string(total));
}

}  // namespace
}  // namespace game::showcase
