// The layer map: which folders may include which. Game and kit code reach the engine
// through platform/ only, and no library header is included above engine/.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Scans the headers and sources below seven top folders and lists the includes that a fixed table
// does not allow. checkTree walks the folders of the table and hands each file to checkFile, which
// picks the row by the first part of the file's path and tests each include against the library
// pattern, then against the row. The root is a parameter, so the same check runs on the real
// source tree and on a small planted one whose faults are known in advance.
struct Arrow {
    const char* from;
    std::vector<std::string> to;  // folders it may include, its own among them
};

// Folders that are checked, and what each may include.
const std::array<Arrow, 7> kArrows{{
    {"platform", {"platform"}},
    {"kit", {"platform", "kit"}},
    {"fpskit", {"platform", "kit", "fpskit"}},
    {"game", {"platform", "kit", "fpskit", "game"}},
    {"effects", {"platform", "kit", "effects"}},
    {"app", {"platform", "app"}},
    {"sdk", {"platform", "sdk"}},
}};

// Headers of the libraries the engine is built on, by the path they are included as.
const std::regex kLibraryHeader(
    R"(^(bullet/|btBulletDynamicsCommon|btBulletCollisionCommon|BulletCollision/|BulletDynamics/)"
    R"(|LinearMath/|SDL2?/|SDL[_.]|GLES\d?/|GL/|EGL/|KHR/|AL/|sqlite3|nlohmann/|recast/|Recast)"
    R"(|Detour|DetourCrowd|tiny_gltf|stb/|stb_|boost/|vorbis/|glm/))");

// Expects a path that is relative and not empty: an absolute one would give its root, and an empty
// one has no first part to read.
std::string areaOf(const fs::path& relative) {
    return relative.begin()->string();
}

// Every include of a file that breaks the map, as "file:line: fault".
std::vector<std::string> checkFile(const fs::path& root, const fs::path& file) {
    // Group 1 is the opening mark, which tells quotes from angle brackets, and group 2 is the
    // path. Static, so the pattern is compiled once and not per file.
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<std::string> faults;
    const fs::path relative = fs::relative(file, root);
    const std::string from = areaOf(relative);
    const Arrow* arrow = nullptr;
    for (const Arrow& a : kArrows)
        if (from == a.from) arrow = &a;
    // A folder without a row, such as engine, is free to include what it likes.
    if (!arrow) return faults;

    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const std::string target = m[2];
        const std::string where = relative.string() + ":" + std::to_string(number) + ": ";
        // Tested before the kind of mark is looked at, so a library header in quotes is caught
        // too. The continue below keeps it from being reported a second time as a wrong folder.
        if (std::regex_search(target, kLibraryHeader)) {
            const bool reflection =
                relative == "platform/reflection.h" && target.starts_with("boost/");
            if (!reflection)
                faults.push_back(where + "library header <" + target + "> above the engine");
            continue;
        }
        if (m[1] != "\"") continue;  // the standard library
        const fs::path included(target);
        // Without this, the name "local.h" would itself be taken for a folder and reported.
        if (!included.has_parent_path()) continue;  // beside the file itself
        const std::string to = areaOf(included);
        if (std::find(arrow->to.begin(), arrow->to.end(), to) == arrow->to.end())
            faults.push_back(where + from + " may not include " + to + " (\"" + target + "\")");
    }
    return faults;
}

std::vector<std::string> checkTree(const fs::path& root) {
    std::vector<std::string> faults;
    for (const Arrow& a : kArrows) {
        const fs::path dir = root / a.from;
        // The planted tree has only some of the folders, and the iterator throws on a missing one.
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const auto ext = entry.path().extension();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) {
                auto more = checkFile(root, entry.path());
                faults.insert(faults.end(), more.begin(), more.end());
            }
        }
    }
    // Directory order is unspecified, so sorting makes the result repeatable. Line numbers sort as
    // text: 10 comes before 2.
    std::sort(faults.begin(), faults.end());
    return faults;
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // check reads it.
    std::ofstream(path) << text;
}

}  // namespace

TEST(IncludeMap, SourceTreeKeepsTheArrows) {
    const auto faults = checkTree(SHOOTER_SOURCE_DIR);
    std::string all;
    for (const auto& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
}

TEST(IncludeMap, PlantedIncludesAreCaught) {
    TempDir dir("include-map");
    const fs::path root = dir.path;
    // Has one include of each permitted kind, so this file must not appear in the result.
    write(root / "kit/objects/good.h",
          "#include <vector>\n#include \"platform/scene.h\"\n#include \"kit/input/a.h\"\n"
          "#include \"local.h\"\n");
    write(root / "kit/objects/bad.cpp",
          "#include \"platform/scene.h\"\n#include \"game/mission/x.h\"\n");
    write(root / "app/main.cpp",
          "#include <string>\n#include <SDL2/SDL.h>\n#include \"engine/render/window.h\"\n");
    write(root / "effects/blood.cpp", "#include \"fpskit/player.h\"\n");
    // The one place where boost is accepted; the next file includes the same library and must be
    // reported.
    write(root / "platform/reflection.h", "#include <boost/describe.hpp>\n");
    write(root / "platform/scene.h", "#include <boost/mp11.hpp>\n#include \"engine/core/x.h\"\n");
    write(root / "engine/physics/world.cpp",
          "#include <btBulletDynamicsCommon.h>\n#include \"game/x.h\"\n");

    // Listed in sorted order, because the vectors are compared element by element. The engine file
    // is absent since its folder has no row.
    const std::vector<std::string> expected{
        "app/main.cpp:2: library header <SDL2/SDL.h> above the engine",
        "app/main.cpp:3: app may not include engine (\"engine/render/window.h\")",
        "effects/blood.cpp:1: effects may not include fpskit (\"fpskit/player.h\")",
        "kit/objects/bad.cpp:2: kit may not include game (\"game/mission/x.h\")",
        "platform/scene.h:1: library header <boost/mp11.hpp> above the engine",
        "platform/scene.h:2: platform may not include engine (\"engine/core/x.h\")",
    };
    EXPECT_EQ(checkTree(root), expected);
}
