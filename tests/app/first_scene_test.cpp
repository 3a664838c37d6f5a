// The scene a run of the game starts in, from its options, against a content root of the
// test's own in front of the shipped ones: its build list decides what each mode plays.
// A mode whose level scene cannot be loaded stores no progress and says why; one whose
// scene loads stores the level chosen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/first_scene.h"
#include "platform/app.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kShippedRoots = {SHOOTER_SOURCE_DIR "/content",
                                                SHOOTER_BINARY_DIR "/assets"};

class FirstScene : public testing::Test {
protected:
    TempDir root{"first-scene"};

    void SetUp() override {
        std::vector<std::string> roots = {root.str()};
        roots.insert(roots.end(), kShippedRoots.begin(), kShippedRoots.end());
        engine::setContentRoots(roots);
        engine::usePreferences(engine::makeMemoryPreferences());
        ASSERT_TRUE(engine::levelStartHooks().choose) << "the mission code is not linked";
        engine::levelStartHooks().choose(1, 3);  // where an earlier run left off
    }
    void TearDown() override {
        engine::setContentRoots(kShippedRoots);
        engine::loadBuildList();
        engine::usePreferences(nullptr);
    }
    void write(const std::string& path, const std::string& text) {
        fs::create_directories((root.path / path).parent_path());
        std::ofstream(root.path / path) << text;
    }
    // The build list of this content: the shipped menu and first two levels, then `third`.
    void buildList(const std::string& third) {
        std::string list = R"({"format": 1, "scenes": ["scenes/menu.json", "scenes/outpost.json",
                                                        "scenes/village.json")";
        if (!third.empty()) list += ", \"" + third + "\"";
        write("build_list.json", list + "]}");
    }
};

TEST_F(FirstScene, AModeWhoseSceneCannotLoadStoresNothing) {
    write("scenes/broken.json", R"({"format": 1, "objects": [
        {"name": "Camera", "tag": "MainCamera", "components": [{"type": "Camera"}]},
        {"name": "Crate", "components": [{"type": "NoSuchComponent"}]}]})");
    const struct {
        const char* what;
        const char* third;  // the build list's scene 3, "" for none
        const char* says;
    } cases[] = {
        {"no scene 3 in the build list", "", "mode 2 has no level scene"},
        {"scene 3 is not there", "scenes/missing.json", "scenes/missing.json"},
        {"scene 3 is not valid", "scenes/broken.json", "NoSuchComponent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        buildList(c.third);
        engine::World world;
        engine::LogCapture log;
        app::Options options;
        options.mode = 2;
        options.level = 4;
        EXPECT_EQ(app::loadFirstScene(world, options), 1);
        EXPECT_TRUE(log.contains(c.says));
        EXPECT_EQ(log.count(engine::LogLevel::Error), 1);
        engine::PreferenceStore& store = engine::preferences();
        EXPECT_EQ(store.getInt("CurrentMode", -1), 1);
        EXPECT_EQ(store.getInt("CurrentLevel1", -1), 3);
        EXPECT_FALSE(store.hasKey("CurrentLevel2"));
    }
}

TEST_F(FirstScene, AModeWhoseSceneLoadsStoresTheLevelChosen) {
    buildList("scenes/sample.json");
    engine::World world;
    world.system<engine::InputServer>();
    world.system<engine::UiServer>();
    world.system<engine::TweenServer>();
    engine::LogCapture log;
    app::Options options;
    options.mode = 2;
    options.level = 4;
    ASSERT_EQ(app::loadFirstScene(world, options), 0);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    EXPECT_FALSE(world.roots().empty());
    EXPECT_EQ(engine::preferences().getInt("CurrentMode", -1), 2);
    EXPECT_EQ(engine::preferences().getInt("CurrentLevel2", -1), 4);
}

}  // namespace
