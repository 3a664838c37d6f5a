// Tiled builds against one-tile builds, and baked meshes: read instead of built, refused
// and rebuilt when damaged or made from other geometry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/physics/static_geometry.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Adds up the straight pieces between neighbouring corners. The loop starts at the second corner,
// so an empty list, as a failed search may leave, or a single corner measures 0.
float pathLength(const std::vector<Vector3>& corners) {
    float d = 0;
    for (std::size_t i = 1; i < corners.size(); ++i)
        d += Vector3::distance(corners[i - 1], corners[i]);
    return d;
}

// A 60 x 60 yard: a long wall with a gap, a closed pen, and an island apart from it.
void yard(World& world) {
    // Positions are box centres: the ground, 1 high and centred at y = -0.5, has its top at y = 0,
    // the height the test paths use.
    auto solid = [&](Vector3 pos, Vector3 size) {
        SceneObject& o = world.createObject("solid");
        o.transform().setPosition(pos);
        auto& b = o.add<BoxCollider>();
        b.size = size;
        b.navigationStatic = true;
    };
    solid({0, -0.5f, 0}, {60, 1, 60});
    solid({-12, 1.5f, 0}, {36, 3, 1});     // from x = -30 to x = 6: go round its east end
    // The side walls are 8.6 long so that they reach from z = 13.7 to 22.3, the outer faces of the
    // two end walls; shorter ones would leave gaps at the corners.
    solid({18, 1.5f, 14}, {10, 3, 0.6f});  // the pen's four walls
    solid({18, 1.5f, 22}, {10, 3, 0.6f});
    solid({13, 1.5f, 18}, {0.6f, 3, 8.6f});
    solid({23, 1.5f, 18}, {0.6f, 3, 8.6f});
    // It spans x = 42 to 48 while the ground ends at x = 30, so its top is at ground height but 12
    // units of nothing lie between.
    solid({45, -0.5f, -20}, {6, 1, 6});  // the island
}

// Builds the same geometry twice, asks both meshes for the same paths and compares the answers
// pair by pair.
TEST(NavMeshTiles, TiledPathsMatchTheOneTileMesh) {
    World world;
    yard(world);
    NavigationWorld& nav = navigation();
    nav.setCacheDirectory("");
    StaticGeometry g;
    collectStaticGeometry(world, g);

    struct Case {
        Vector3 from, to;
    };
    // The checks at the end of the test pick cases by index (1 to 3), so a new case goes at the
    // end or those numbers change too.
    const Case cases[] = {
        {{-20, 0, -10}, {-20, 0, 10}},  // round the wall's end
        {{-25, 0, -25}, {25, 0, 25}},   // corner to corner, across many tiles
        {{0, 0, -20}, {18, 0, 16}},     // into the closed pen: gets to its nearest wall
        {{-20, 0, -10}, {45, 0, -20}},  // to the island: unreachable
        {{5, 0, 5}, {6, 0, 25}},
    };
    struct Found {
        bool ok, complete;
        float length;
        Vector3 end;
    };
    // Both lists are filled in the order of the cases, so entry i of one, entry i of the other and
    // case i belong together.
    std::vector<Found> one, tiled;
    // The paths are asked inside this loop, right after the build, so that the answers come from
    // the mesh of this pass.
    for (int tileCells : {100000, 40}) {
        NavMeshSettings s;
        s.tileCells = tileCells;
        NavMeshBuildResult r = nav.build(g.vertices, g.triangles, s);
        ASSERT_TRUE(r.ok) << r.error;
        // Proves that the setting took effect. If both passes gave one tile, the comparison below
        // would set a mesh against its twin and could not fail.
        if (tileCells == 40)
            EXPECT_GT(r.tiles, 20);
        else
            EXPECT_EQ(r.tiles, 1);
        auto& out = tileCells == 40 ? tiled : one;
        for (const Case& c : cases) {
            std::vector<Vector3> corners;
            bool complete = false;
            bool ok = nav.findPath(c.from, c.to, corners, &complete);
            // The end is read only when a path was found, because back() on an empty list is
            // undefined; a failed search stores a zero vector.
            out.push_back({ok, complete, pathLength(corners), ok ? corners.back() : Vector3{}});
        }
    }
    for (std::size_t i = 0; i < one.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // A path that stops short still counts as found: cases 2 and 3 must be ok here and yet
        // incomplete below.
        ASSERT_TRUE(one[i].ok);
        EXPECT_EQ(tiled[i].ok, one[i].ok);
        EXPECT_EQ(tiled[i].complete, one[i].complete);
        if (one[i].complete) {
            // The slack grows with the path: 5 % and half a unit, so a path of 40 may differ by
            // 2.5.
            EXPECT_NEAR(tiled[i].length, one[i].length, 0.05f * one[i].length + 0.5f);
            EXPECT_LT(Vector3::distance(tiled[i].end, one[i].end), 0.5f);
        } else {
            // Short of an unreachable end, either mesh stops as near to it as its polygons
            // let it; the tiled one is no farther off.
            EXPECT_LE(Vector3::distance(tiled[i].end, cases[i].to),
                      Vector3::distance(one[i].end, cases[i].to) + 0.5f);
        }
    }
    EXPECT_FALSE(one[2].complete);  // the fixture shows what it means to
    EXPECT_FALSE(one[3].complete);
    EXPECT_TRUE(one[1].complete);
}

// Walks the same diagonal on a one-tile mesh (run 0) and on a tiled one (run 1), and compares the
// travel times.
TEST(NavMeshTiles, AnAgentCrossesTileSeamsAsFastAsOnOneTile) {
    float seconds[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        World world;
        yard(world);
        NavigationWorld& nav = navigation();
        nav.setCacheDirectory("");
        StaticGeometry g;
        collectStaticGeometry(world, g);
        NavMeshSettings s;
        s.tileCells = run == 0 ? 100000 : 40;
        ASSERT_TRUE(nav.build(g.vertices, g.triangles, s).ok);
        SceneObject& o = world.createObject("walker");
        o.transform().setPosition({-25, 0, -25});
        auto& a = o.add<NavigationAgent>();
        a.speed = 4;
        world.step(1.0f / 60);
        ASSERT_TRUE(a.setDestination({25, 0, 25}));
        int frames = 0;
        // hasPath() is asked first so that a distance read before there is a path cannot end the
        // walk. The cap is 2400 frames, 40 s; the straight diagonal of about 71 units takes about
        // 18 s at speed 4.
        while (frames < 60 * 40 && !(a.hasPath() && a.remainingDistance() < 0.2f)) {
            world.step(1.0f / 60);
            ++frames;
        }
        seconds[run] = static_cast<float>(frames) / 60;
        EXPECT_LT(Vector3::distance(o.transform().position(), {25, 0, 25}), 0.5f)
            << (run ? "tiled" : "one tile");
    }
    EXPECT_NEAR(seconds[1], seconds[0], 0.1f * seconds[0]);
}

// A content root of its own with one level scene and a build list naming it.
class BakedMeshTest : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's files.
    fs::path root = fs::path(SHOOTER_BINARY_DIR) / ("test-navbake-" + std::to_string(::getpid()));
    // Members are initialised in the order they are declared, so both paths must stay below root.
    fs::path content = root / "content", out = root / "out";
    // Read when the fixture is constructed, before SetUp() replaces the roots; TearDown() puts
    // these back so that later tests in the process find them unchanged.
    std::vector<std::string> savedRoots = contentRoots();

    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(content / "scenes");
        writeLevel(8);
        std::ofstream(content / "build_list.json")
            << R"({"format": 1, "scenes": ["scenes/empty.json", "scenes/level.json"]})";
        std::ofstream(content / "scenes/empty.json")
            << R"({"format": 1, "objects": [{"name": "nothing"}]})";
        setContentRoots({content.string(), out.string()});
    }
    void TearDown() override {
        setContentRoots(savedRoots);
        fs::remove_all(root);
    }
    void writeLevel(float boxX) {
        // Opening the file truncates it, so a second call replaces the level. The stream is a
        // temporary: it is flushed and closed at the end of the statement, before a reader opens
        // the file.
        std::ofstream(content / "scenes/level.json") << R"({"format": 1, "objects": [
            {"name": "floor", "position": [0, -0.5, 0], "components": [
                {"type": "BoxCollider", "size": [30, 1, 30], "navigationStatic": true}]},
            {"name": "box", "position": [)" + std::to_string(boxX) +
                                                            R"(, 1, 0], "components": [
                {"type": "BoxCollider", "size": [2, 2, 2], "navigationStatic": true}]}]})";
    }
    // Loads the level as the game does, without a cache: what did it read or build?
    NavMeshBuildResult load(const std::string& path) {
        // A new world for each call, so that lastBuild() tells of this load and not of an earlier
        // one.
        World world;
        world.system<NavigationWorld>().setCacheDirectory("");
        LoadResult loaded = loadScene(world, path);
        EXPECT_TRUE(loaded) << loaded.error;
        EXPECT_TRUE(world.system<NavigationWorld>().hasMesh());
        return world.system<NavigationWorld>().lastBuild();
    }
    fs::path bakedFile() const { return out / bakedNavMeshPath("scenes/level.json"); }
};

TEST_F(BakedMeshTest, TheBakeToolWritesTheLevelsMeshAndLoadingReadsIt) {
    std::string command = std::string(NAVBAKE_EXE) + " " + content.string() + " " +
                          content.string() + " " + out.string() + " > /dev/null";
    // Planted where the mesh of a scene missing from the build list would lie, to see that the
    // tool removes it.
    const fs::path leftover = out / bakedNavMeshPath("scenes/dropped_from_the_list.json");
    fs::create_directories(leftover.parent_path());
    std::ofstream(leftover) << "an earlier bake";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(fs::exists(bakedFile()));
    EXPECT_FALSE(fs::exists(leftover));  // only the list's scenes ship a mesh
    EXPECT_FALSE(fs::exists(out / bakedNavMeshPath("scenes/empty.json")));  // no navigation

    // Opened after the bake and before both loads: reading a good baked mesh must log neither
    // errors nor notices.
    LogCapture log;
    NavMeshBuildResult byContentPath = load("scenes/level.json");
    EXPECT_TRUE(byContentPath.fromBaked);
    EXPECT_FALSE(byContentPath.built);
    // The same file named by its own path is the same shipped scene.
    NavMeshBuildResult byFilePath = load((content / "scenes/level.json").string());
    EXPECT_TRUE(byFilePath.fromBaked);
    EXPECT_EQ(log.count(LogLevel::Error), 0);
    EXPECT_EQ(log.count(LogLevel::Info), 0);

    // A scene from outside the content roots has no baked mesh: it builds.
    fs::copy_file(content / "scenes/level.json", root / "mine.json");
    // The copy has the same geometry as the baked level, so it is the path alone that keeps the
    // baked mesh from being used.
    NavMeshBuildResult own = load((root / "mine.json").string());
    EXPECT_TRUE(own.built);
    EXPECT_FALSE(own.fromBaked);
}

TEST_F(BakedMeshTest, ADamagedOrStaleBakedMeshIsRefusedWithOneLineAndRebuilt) {
    // Bakes within this process instead of running the tool. It returns nothing because the ASSERT
    // macros leave a function with a plain return.
    auto bake = [&] {
        World world;
        NavigationWorld& nav = world.system<NavigationWorld>();
        nav.setCacheDirectory("");
        // Without this the load could read the file that the previous case spoiled, where the bake
        // needs a mesh built from the level as it stands.
        nav.setBakedMeshes(false);
        ASSERT_TRUE(loadScene(world, "scenes/level.json"));
        std::string error;
        ASSERT_TRUE(nav.saveMesh(bakedFile().string(), &error)) << error;
    };
    // Opened for reading and writing, so the rest of the file is kept. The XOR with a non-zero
    // value changes the byte whatever it was.
    auto flipByte = [&](std::uintmax_t at) {
        std::fstream f(bakedFile(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(static_cast<std::streamoff>(at));
        char c = 0;
        f.read(&c, 1);
        // Reading moved the file's position on by one; it has to go back for the write to land on
        // the same byte.
        f.seekp(static_cast<std::streamoff>(at));
        c = static_cast<char>(c ^ 0x5a);
        f.write(&c, 1);
    };
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* line;
    };
    // Four cases spoil the baked file; the last leaves it whole and moves the box in the scene, so
    // that the file no longer fits the geometry.
    const Case cases[] = {
        {"a byte changed inside a tile", [&] { flipByte(fs::file_size(bakedFile()) / 2); },
         "is damaged"},
        {"cut short", [&] { fs::resize_file(bakedFile(), fs::file_size(bakedFile()) - 40); },
         "is damaged"},
        {"not a mesh at all", [&] { std::ofstream(bakedFile(), std::ios::trunc) << "{}"; },
         "is not a navigation mesh file"},
        {"empty", [&] { std::ofstream(bakedFile(), std::ios::trunc); },
         "is not a navigation mesh file"},
        {"the scene changed after the bake", [&] { writeLevel(-6); },
         "was made from other geometry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Level and bake are made afresh, so damage from the case before does not carry over.
        writeLevel(8);
        bake();
        c.spoil();
        // Starts after the bake and the damage, so the one line counted below comes from the load.
        LogCapture log;
        NavMeshBuildResult r = load("scenes/level.json");
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.built);
        EXPECT_FALSE(r.fromBaked);
        EXPECT_EQ(log.count(LogLevel::Error), 0);
        ASSERT_EQ(log.count(LogLevel::Info), 1);
        EXPECT_TRUE(log.contains("baked file"));
        EXPECT_TRUE(log.contains(c.line));
    }
}

}  // namespace
