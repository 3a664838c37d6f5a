// Checks every scene and template file under the given content folders: each must
// load whole. Prints one line per bad file (and per component type refused for a
// short name another type has) and exits 1 if any is bad.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scene.h"
#include "platform/scenes.h"

namespace fs = std::filesystem;

namespace {

// Scene and template files carry "objects" or "object"; other JSON (settings, tables,
// controllers) is someone else's to check.
bool isSceneData(const fs::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("\"objects\"") != std::string::npos ||
           text.find("\"object\"") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scenecheck CONTENT_DIR [MORE_ROOTS...]\n");
        return 2;
    }
    std::vector<std::string> roots(argv + 1, argv + argc);
    engine::setContentRoots(roots);
    engine::setLogToStderr(false);
    engine::World world;
    std::vector<fs::path> files;
    for (auto& entry : fs::recursive_directory_iterator(roots[0]))
        if (entry.is_regular_file() && entry.path().extension() == ".json" &&
            isSceneData(entry.path()))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    int bad = 0;
    // A refused type would make every file that names it fail, or worse, bind to the
    // other type of that name: report it on its own.
    for (const engine::RefusedType& t : engine::refusedTypes()) {
        std::printf("component type \"%s\" is claimed by both %s and %s\n", t.name.c_str(),
                    t.kept.c_str(), t.refused.c_str());
        ++bad;
    }
    for (const fs::path& file : files) {
        std::string rel = fs::relative(file, roots[0]).generic_string();
        engine::LoadResult r;
        try {  // the loaders never throw; a file that makes one do still gets its line
            r = engine::checkFile(rel);
        } catch (const std::exception& e) {
            r.error = rel + ": " + e.what();
        }
        if (!r) {
            std::printf("%s\n", r.error.c_str());
            ++bad;
        }
    }
    std::printf("%zu files checked, %d bad\n", files.size(), bad);
    return bad == 0 ? 0 : 1;
}
