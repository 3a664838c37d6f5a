// Bakes the navigation mesh of every scene of the build list that has navigation
// geometry, at build time, so that shipped levels load their mesh instead of building it.
//
//     navbake CONTENT_DIR ASSET_DIR [OUT_DIR]
//
// Each mesh goes to OUT_DIR/navmesh/<scene path>.navmesh (OUT_DIR is ASSET_DIR unless
// given), where the game looks for it; OUT_DIR/navmesh/manifest.json lists what was baked. Exits 1
// when a scene does not load or its mesh cannot be built.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/scenes.h"

namespace fs = std::filesystem;

namespace {

struct Baked {
    std::string scene, file;
    int polygons = 0, tiles = 0;
    double milliseconds = 0;
};

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: navbake CONTENT_DIR ASSET_DIR [OUT_DIR]\n");
        return 2;
    }
    const std::string content = argv[1], assets = argv[2], outDir = argc == 4 ? argv[3] : assets;
    setenv("ALSOFT_DRIVERS", "null", 1);
    engine::setContentRoots({content, assets});
    // Scenes run their creation steps as they load: whatever they store stays in the
    // build tree, never in the user's own data.
    engine::setDataDirectory((fs::path(outDir) / "navmesh" / "bake-data").string());
    engine::createDataDirectory();
    engine::usePreferences(engine::makeMemoryPreferences());

    if (auto list = engine::loadBuildList(); !list) {
        std::fprintf(stderr, "navbake: %s\n", list.error.c_str());
        return 1;
    }
    // Meshes of scenes that have left the list go: only this run's meshes are shipped.
    std::error_code ec;
    const fs::path meshDir = fs::path(outDir) / "navmesh";
    std::vector<fs::path> old;
    for (auto it = fs::recursive_directory_iterator(meshDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".navmesh") old.push_back(it->path());
    for (const fs::path& p : old) fs::remove(p, ec);

    std::vector<Baked> baked;
    int bad = 0;
    for (int i = 0; i < engine::buildListSize(); ++i) {
        const std::string scene = engine::buildListScene(i);
        engine::World world;
        engine::NavigationWorld& nav = world.system<engine::NavigationWorld>();
        nav.setCacheDirectory("");  // a bake is always built afresh
        nav.setBakedMeshes(false);
        auto loaded = engine::loadScene(world, scene);
        if (!loaded) {
            std::fprintf(stderr, "navbake: %s\n", loaded.error.c_str());
            ++bad;
            continue;
        }
        if (!nav.hasMesh()) {
            if (!nav.lastBuild().error.empty()) {
                std::fprintf(stderr, "navbake: %s: %s\n", scene.c_str(),
                             nav.lastBuild().error.c_str());
                ++bad;
            }
            continue;  // no navigation geometry: nothing to bake
        }
        const std::string rel = engine::bakedNavMeshPath(scene);
        std::string error;
        if (!nav.saveMesh((fs::path(outDir) / rel).string(), &error)) {
            std::fprintf(stderr, "navbake: %s: %s\n", scene.c_str(), error.c_str());
            ++bad;
            continue;
        }
        const engine::NavMeshBuildResult& r = nav.lastBuild();
        baked.push_back({scene, rel, r.polygons, r.tiles, r.milliseconds});
    }

    std::string manifest = "{\"format\": 1, \"meshes\": [";
    for (std::size_t i = 0; i < baked.size(); ++i) {
        const Baked& b = baked[i];
        manifest += (i ? ",\n  " : "\n  ");
        manifest += "{\"scene\": " + quoted(b.scene) + ", \"file\": " + quoted(b.file) +
                    ", \"polygons\": " + std::to_string(b.polygons) +
                    ", \"tiles\": " + std::to_string(b.tiles) + "}";
    }
    manifest += "\n]}\n";
    const fs::path out = fs::path(outDir) / "navmesh" / "manifest.json";
    std::ofstream(out, std::ios::trunc) << manifest;
    for (const Baked& b : baked)
        std::printf("navbake: %s: %d polygons in %d tiles, %.0f ms\n", b.scene.c_str(), b.polygons,
                    b.tiles, b.milliseconds);
    return bad == 0 ? 0 : 1;
}
