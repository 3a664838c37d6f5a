/*
 * Checks the weapon shop's rules on browsing, buying and choosing, mostly through what it leaves
 * in the preference store. The fixture puts its own store in place of the global one, builds a
 * closed shop with three weapons, and restores the old store at the end. A test writes cash and
 * ownership first, then calls open(), then calls the shop's methods directly and reads back stored
 * keys, labels, buttons and click sounds. The last test is separate and follows a weapon model
 * gliding into place.
 */
#include "game/frontend/weapon_selection.h"

#include <gtest/gtest.h>

#include "game/frontend/play_sound_manager.h"
#include "game/frontend/weapon_rotation.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/ui.h"

namespace game::frontend {
namespace {

// A memory store that refuses to write the keys it is told to.
class RefusingStore : public engine::PreferenceStore {
public:
    // One key at a time, and only setInt looks at it; the other writes go straight through to the
    // inner store.
    std::string refused;
    std::unique_ptr<engine::PreferenceStore> inner = engine::makeMemoryPreferences();
    int getInt(std::string_view k, int f) override { return inner->getInt(k, f); }
    float getFloat(std::string_view k, float f) override { return inner->getFloat(k, f); }
    std::string getString(std::string_view k, std::string_view f) override {
        return inner->getString(k, f);
    }
    // The refusal comes before the inner store is touched, so the key keeps its earlier value and
    // the caller gets false.
    bool setInt(std::string_view k, int v) override { return k != refused && inner->setInt(k, v); }
    bool setFloat(std::string_view k, float v) override { return inner->setFloat(k, v); }
    bool setString(std::string_view k, std::string_view v) override {
        return inner->setString(k, v);
    }
    bool hasKey(std::string_view k) override { return inner->hasKey(k); }
    bool deleteKey(std::string_view k) override { return inner->deleteKey(k); }
    bool deleteAll() override { return inner->deleteAll(); }
    std::string location() const override { return ""; }
};

// A shop of three weapons priced 0, 500 and 800 on a canvas, closed until a test opens it.
class Shop : public ::testing::Test {
protected:
    Shop() {
        auto owned = std::make_unique<RefusingStore>();
        // The raw pointer is taken before ownership moves to the preferences, so tests can still
        // set keys and choose the refused one.
        store = owned.get();
        previous = engine::usePreferences(std::move(owned));
        canvasObject.add<engine::RectTransform>();
        canvas = &canvasObject.add<engine::Canvas>();
        panel.setActive(false);
        panel.add<engine::RectTransform>();
        shop = &panel.add<WeaponSelection>();
        for (int i = 0; i < 3; ++i) {
            engine::SceneObject& model = world.createObject("Gun " + std::to_string(i));
            WeaponSelection::Weapons w;
            w.gunModel = &model;
            // The first and last values grow with the index so that the stat bars differ between
            // weapons: weapon 2 ends on 0.4 + 0.1 * 2 = 0.6.
            w.properties = {0.1f * i, 0.2f, 0.3f, 0.4f + 0.1f * i};
            w.price = i == 0 ? 0 : (i == 1 ? 500 : 800);
            w.name = "Gun " + std::to_string(i);
            shop->weapons.push_back(w);
        }
        // One slider for each of the four properties above, in the same order.
        for (int k = 0; k < 4; ++k) {
            engine::SceneObject& bar = world.createObject("Bar", &panel.transform());
            bar.add<engine::Slider>();
            shop->weaponsStatsUI.push_back(&bar);
        }
        shop->buy = &button("Buy");
        shop->select = &button("Select");
        shop->noCash = &world.createObject("No Cash", &panel.transform());
        shop->noCash->setActive(false);
        shop->priceText = &label("Price");
        shop->totalCash = &label("Cash");
        shop->weaponName = &label("Name");

        engine::SceneObject& sounds = world.createObject("Sounds");
        sound = &sounds.add<PlaySoundManager>();
        sound->soundsAudioSourc = &sounds.add<engine::AudioSource>();
        // Each clip is 441 samples at 44100 a second, so 10 ms long.
        for (int i = 0; i < 6; ++i)
            sound->audioClips.push_back(engine::makeAudioClip(
                "clip " + std::to_string(i), std::vector<std::int16_t>(441, 800), 1, 44100));
    }
    ~Shop() override {
        // The sound object goes while the test's store is still installed. The rest of the world
        // is a member and is destroyed only after this body, when the previous store is back.
        world.destroyNow(sound->object());
        engine::usePreferences(std::move(previous));
    }

    engine::Button& button(const char* name) {
        return world.createObject(name, &panel.transform()).add<engine::Button>();
    }
    engine::SceneObject& label(const char* name) {
        engine::SceneObject& o = world.createObject(name, &panel.transform());
        o.add<engine::Text>();
        return o;
    }
    std::string text(const engine::Ref<engine::SceneObject>& o) {
        return o->get<engine::Text>()->text;
    }
    // A missing key reads as -1, which tells never written apart from a stored 0.
    int stored(const char* key) { return store->getInt(key, -1); }
    bool clicked() {  // a click sound since the last look
        bool playing = sound->soundsAudioSourc->isPlayingAnything();
        // Stopping the source resets the answer, so a bare clicked() before an action discards
        // earlier sounds and the next look hears that action alone.
        sound->soundsAudioSourc->stop();
        return playing;
    }
    void open() {
        panel.setActive(true);
        // One frame, so that anything the shop leaves to its first update has happened before the
        // test looks.
        world.step(0.02f);
    }

    engine::World world;
    engine::SceneObject& canvasObject = world.createObject("Menu Canvas");
    engine::SceneObject& panel = world.createObject("Shop", &canvasObject.transform());
    engine::Canvas* canvas = nullptr;
    WeaponSelection* shop = nullptr;
    PlaySoundManager* sound = nullptr;
    RefusingStore* store = nullptr;
    std::unique_ptr<engine::PreferenceStore> previous;
};

TEST_F(Shop, OpeningOnAFreshInstallOwnsTheStartingWeaponAndCarriesTheOneOnShow) {
    shop->weaponIndex = 1;  // the scene's starting weapon
    open();
    // Ownership goes to weapon 0 although weapon 1 is on show, while CurrentGun follows the one on
    // show.
    EXPECT_EQ(stored("PurchasedGun0"), 1);
    EXPECT_EQ(stored("PurchasedGun1"), -1);  // on show, not given away
    EXPECT_EQ(stored("CurrentGun"), 1);
    EXPECT_EQ(canvas->renderMode, engine::CanvasMode::Camera);
    EXPECT_FALSE(shop->weapons[0].gunModel->activeFlag());
    EXPECT_TRUE(shop->weapons[1].gunModel->activeFlag());
    EXPECT_EQ(text(shop->totalCash), "0");
    EXPECT_EQ(text(shop->weaponName), "Gun 1");
}

TEST_F(Shop, ReopeningAfterBrowsingGivesNoWeaponAway) {
    open();
    shop->NextWeapon();
    shop->NextWeapon();  // the selector now names weapon 2
    // Hiding and opening runs the shop's activation again, now with the browsed weapon 2 on show,
    // which must not count as owned.
    panel.setActive(false);
    open();
    EXPECT_EQ(stored("PurchasedGun2"), -1);
    EXPECT_EQ(stored("PurchasedGun0"), 1);
}

// One attempt to buy weapon 1 at 500: the cash before, whether it succeeds, and the cash left.
// Plenty, for example, leaves 1300 - 500 = 800.
struct Purchase {
    const char* name;
    int cash;
    bool bought;
    int cashAfter;
};

class Purchases : public Shop, public ::testing::WithParamInterface<Purchase> {};

TEST_P(Purchases, CashEqualToThePriceIsEnough) {
    const Purchase& p = GetParam();
    store->setInt("TotalCash", p.cash);
    open();
    shop->NextWeapon();  // weapon 1, price 500
    ASSERT_TRUE(shop->buy->object().activeFlag());
    // Drops the click that NextWeapon made, so the next look hears BuyWeapon only.
    clicked();
    shop->BuyWeapon();
    EXPECT_TRUE(clicked());
    EXPECT_EQ(stored("TotalCash"), p.cashAfter);
    EXPECT_EQ(stored("PurchasedGun1"), p.bought ? 1 : -1);
    // A refused purchase shows the notice and keeps the buy button; a successful one swaps buy for
    // select.
    EXPECT_EQ(shop->noCash->activeFlag(), !p.bought);
    EXPECT_EQ(shop->buy->object().activeFlag(), !p.bought);
    EXPECT_EQ(shop->select->object().activeFlag(), p.bought);
    EXPECT_EQ(text(shop->totalCash),
              p.bought ? std::to_string(p.cashAfter) : std::to_string(p.cash));
    EXPECT_EQ(stored("CurrentGun"), 0);  // bought, not yet chosen
}

INSTANTIATE_TEST_SUITE_P(Shop, Purchases,
                         ::testing::Values(Purchase{"Exact", 500, true, 0},
                                           Purchase{"OneShort", 499, false, 499},
                                           Purchase{"Plenty", 1300, true, 800}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Shop, AWeaponThatCannotBeStoredCostsNothing) {
    store->setInt("TotalCash", 900);
    // Cash is sufficient here, so the failed write of the ownership key is the only thing in the
    // way of the purchase.
    store->refused = "PurchasedGun1";
    open();
    shop->NextWeapon();
    // Started after opening and browsing, so the count below covers BuyWeapon alone.
    engine::LogCapture log;
    shop->BuyWeapon();
    // A paid purchase would have left 400; the player must not lose cash for a weapon that was not
    // recorded.
    EXPECT_EQ(stored("TotalCash"), 900);
    EXPECT_EQ(stored("PurchasedGun1"), -1);
    EXPECT_TRUE(shop->buy->object().activeFlag());
    EXPECT_EQ(log.count(engine::LogLevel::Error), 1);
}

TEST_F(Shop, AnOwnedWeaponIsNotPaidForTwice) {
    store->setInt("TotalCash", 900);
    store->setInt("PurchasedGun1", 1);
    shop->weaponIndex = 1;
    open();  // the controls still show the scene's state: buy
    // Forces the stale state in which buy is offered for an owned weapon, so BuyWeapon has to
    // check ownership itself and not rely on the button.
    shop->buy->object().setActive(true);
    shop->BuyWeapon();
    EXPECT_EQ(stored("TotalCash"), 900);
    // The call also puts the controls right, offering select in place of buy.
    EXPECT_FALSE(shop->buy->object().activeFlag());
    EXPECT_TRUE(shop->select->object().activeFlag());
}

TEST_F(Shop, BrowsingStopsAtBothEndsAndStillClicks) {
    open();
    clicked();
    // Already at the first weapon: the index stays at 0, but the press is still heard.
    shop->PreviousWeapon();
    EXPECT_EQ(shop->weaponIndex, 0);
    EXPECT_TRUE(clicked());
    shop->NextWeapon();
    shop->NextWeapon();
    EXPECT_EQ(text(shop->priceText), "Price 800 Cash");
    EXPECT_FLOAT_EQ(shop->weaponsStatsUI[3]->get<engine::Slider>()->value, 0.6f);
    // Browsing stores the weapon on show under GunIndex, apart from CurrentGun, the one carried.
    EXPECT_EQ(stored("GunIndex"), 2);
    clicked();
    shop->NextWeapon();  // past the last one: no wrap to the first
    EXPECT_EQ(shop->weaponIndex, 2);
    EXPECT_TRUE(clicked());
    EXPECT_TRUE(shop->weapons[2].gunModel->activeFlag());
    EXPECT_FALSE(shop->weapons[0].gunModel->activeFlag());
    EXPECT_EQ(text(shop->priceText), "Price 800 Cash");
}

TEST_F(Shop, TheChosenWeaponIsCarriedOnlyOnceSelected) {
    store->setInt("TotalCash", 500);
    open();
    shop->NextWeapon();
    shop->BuyWeapon();
    EXPECT_EQ(stored("CurrentGun"), 0);
    // Buying left CurrentGun at 0; this call is what makes weapon 1 the carried one.
    shop->SelectedGun();
    EXPECT_EQ(stored("CurrentGun"), 1);
}

TEST_F(Shop, AStartingIndexOutsideTheListBuysNothing) {
    store->setInt("TotalCash", 5000);
    // Only indices 0 to 2 exist. The cash would cover each price, so it is the index that has to
    // stop the purchase.
    shop->weaponIndex = 7;
    open();
    engine::LogCapture log;
    shop->BuyWeapon();
    EXPECT_EQ(stored("TotalCash"), 5000);
    // The capture began after open(), so this one error comes from BuyWeapon.
    EXPECT_EQ(log.count(engine::LogLevel::Error), 1);
}

TEST(WeaponRotation, TheModelGlidesInEveryTimeItIsShown) {
    engine::World world;
    engine::SceneObject& gun = world.createObject("Gun");
    gun.transform().setPosition({0, 0, 10});
    auto& glide = gun.add<Weapon_Rotation>();
    glide.final_position = {0, 0, 0};
    world.step(0.02f);  // first frame: start taken, then one tenth of the way
    EXPECT_NEAR(gun.transform().position().z, 9.0f, 1e-4f);
    world.step(0.5f);  // a share per frame, whatever its length
    // A tenth of the remaining 9 goes, leaving 8.1, although this frame is 25 times as long as the
    // first.
    EXPECT_NEAR(gun.transform().position().z, 8.1f, 1e-4f);
    gun.setActive(false);
    // Hiding puts the model back at its start at once. Otherwise the next showing would go on from
    // 8.1 to 7.29 instead of gliding in from 10 to 9 again.
    EXPECT_NEAR(gun.transform().position().z, 10.0f, 1e-4f);
    gun.setActive(true);
    world.step(0.02f);
    EXPECT_NEAR(gun.transform().position().z, 9.0f, 1e-4f);
}

}  // namespace
}  // namespace game::frontend
