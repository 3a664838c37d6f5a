// Fuzz target for the scene and template loaders: any input is checked as a scene or
// template file and as template text. A refusal must say why and leave nothing behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/log.h"
#include "platform/scene.h"
#include "platform/scenes.h"

namespace {

void expect(bool ok, const char* what, const std::string& detail) {
    if (ok) return;
    std::fprintf(stderr, "scene fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

engine::World& fuzzWorld() {
    static std::unique_ptr<engine::World> world = [] {
        engine::setLogToStderr(false);  // asset fields of the corpus may log
        return std::make_unique<engine::World>();
    }();
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::World& world = fuzzWorld();
    std::string_view text(reinterpret_cast<const char*>(data), size);

    engine::LoadResult r = engine::checkText(text, "fuzz.json");
    if (!r) expect(r.error.rfind("fuzz.json", 0) == 0, "a refusal names another file", r.error);
    expect(world.objectCount() == 0, "objects were left behind", r.error);

    std::string error;
    engine::Template t = engine::templateFromText(text, "fuzz.json", &error);
    if (!t) expect(error.rfind("fuzz.json", 0) == 0, "a refusal names another file", error);
    expect(world.objectCount() == 0, "objects were left behind", error);
    return 0;
}
