// The layer table: the shipped one, its use in scene data, and tables that are refused.
#include <fstream>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "tests/support/temp_dir.h"

using namespace engine;

namespace {

// The content roots are shared by the whole process. Restoring them in the destructor also covers
// a test that leaves early through a failed ASSERT.
struct RootsGuard {
    std::vector<std::string> old = contentRoots();
    ~RootsGuard() { setContentRoots(old); }
};

// Checks names and numbers in both directions. The mask has one bit per layer: layers 0, 10, 11,
// 13 and 20 give 1 + 1024 + 2048 + 8192 + 1048576 = 1059841.
TEST(Layers, TheShippedTableNamesTheProjectsLayersOnly) {
    RootsGuard guard;
    setContentRoots({SHOOTER_SOURCE_DIR "/content"});
    struct Named {
        const char* name;
        int layer;
    };
    for (Named n : {Named{"default", 0}, Named{"ignore raycast", 2}, Named{"player", 10},
                    Named{"NPC", 11}, Named{"level geometry", 13}, Named{"cover", 20}}) {
        EXPECT_EQ(layerFromName(n.name), n.layer) << n.name;
        EXPECT_EQ(layerName(n.layer), n.name);
    }
    // The NPCs' sight mask from names is the number scene data gives for it.
    EXPECT_EQ(layerMask({"default", "player", "NPC", "level geometry", "cover"}).bits, 1059841u);
    // Lookup is case sensitive: "default" is layer 0 while "Default" is unknown and gives -1.
    for (const char* foreign : {"Default", "TransparentFX", "Ignore Raycast", "Water", "UI"})
        EXPECT_EQ(layerFromName(foreign), -1) << foreign;
    // A number without a name gives an empty string, not an error.
    for (int unnamed : {1, 3, 4, 5, 12, 31}) EXPECT_EQ(layerName(unnamed), "") << unnamed;
}

TEST(Layers, SceneDataNamesLayersByTableNameOrNumber) {
    RootsGuard guard;
    setContentRoots({SHOOTER_SOURCE_DIR "/content"});
    World world;
    auto r = loadSceneText(world, R"({"format": 1, "objects": [
        {"name": "Wall", "layer": "level geometry"}, {"name": "Guard", "layer": 11}]})",
                           "layers");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(world.find("Wall")->layer(), 13);
    EXPECT_EQ(world.find("Guard")->layer(), 11);
    // The refused scene gets a world of its own, apart from the objects loaded above.
    World other;
    auto bad = loadSceneText(
        other, R"({"format": 1, "objects": [{"name": "W", "layer": "Water"}]})", "water");
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("layer"), std::string::npos) << bad.error;
}

// Most rows hold a good entry "a" for layer 0 next to the fault, so finding "a" would mean that
// part of a bad table was kept.
TEST(Layers, ABadTableIsLoggedAndGivesNoNames) {
    struct Case {
        const char* what;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"invalid JSON", "{\"format\": 1,\n \"layers\": {\"3\": }}", "layers.json:2:"},
        {"layer out of range", R"({"format": 1, "layers": {"0": "a", "32": "b"}})",
         "layers.32: expected a layer number 0..31"},
        {"not a number", R"({"format": 1, "layers": {"x": "b"}})", "layers.x: expected a layer"},
        {"name taken twice", R"({"format": 1, "layers": {"0": "a", "5": "a"}})", "is taken"},
        {"empty name", R"({"format": 1, "layers": {"0": "a", "5": ""}})", "non-empty name"},
        {"no format", R"({"layers": {"0": "a"}})", "format: expected 1"},
    };
    RootsGuard guard;
    for (const Case& c : cases) {
        TempDir dir("layers-test");
        std::ofstream(dir.path / "layers.json") << c.text;
        // Opened before the roots change, so an error from reading the new table is caught.
        LogCapture log;
        setContentRoots({dir.str()});
        EXPECT_EQ(layerFromName("a"), -1) << c.what;
        // Exactly one error is wanted, so the fault must not be reported again by the lookup.
        EXPECT_EQ(log.count(LogLevel::Error), 1) << c.what;
        EXPECT_TRUE(log.contains(c.message))
            << c.what << ": " << (log.lines().empty() ? "" : log.lines()[0].text);
    }
}

// Looks up a name from each table on both sides of the switch, so neither stale names nor stale
// misses may survive it.
TEST(Layers, TheTableIsReadAgainWhenTheContentRootsChange) {
    RootsGuard guard;
    TempDir dir("layers-test");
    std::ofstream(dir.path / "layers.json") << R"({"format": 1, "layers": {"7": "water"}})";
    setContentRoots({dir.str()});
    EXPECT_EQ(layerFromName("water"), 7);
    EXPECT_EQ(layerFromName("player"), -1);
    setContentRoots({SHOOTER_SOURCE_DIR "/content"});
    EXPECT_EQ(layerFromName("water"), -1);
    EXPECT_EQ(layerFromName("player"), 10);
}

}  // namespace
