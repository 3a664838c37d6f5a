// Every loader of JSON (scenes, templates, animation controllers, settings, materials)
// refuses bad text with the one error form "file:line:column: fault", and none of them
// lets an error of the JSON library through.
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "../../support/temp_dir.h"
#include "platform/animation.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "platform/settings.h"

using namespace engine;

namespace {

struct Loader {
    const char* name;
    // Loads `text` as the file "bad.json" and returns the one message.
    std::function<std::string(const std::string& text, const TempDir& dir)> load;
};

std::string writeFile(const TempDir& dir, const std::string& text) {
    std::ofstream(dir.path / "bad.json") << text;
    return (dir.path / "bad.json").string();
}

const Loader loaders[] = {
    {"scene",
     [](const std::string& text, const TempDir&) {
         World world;
         return loadSceneText(world, text, "bad.json").error;
     }},
    {"template",
     [](const std::string& text, const TempDir&) {
         World world;
         std::string error;
         EXPECT_FALSE(templateFromText(text, "bad.json", &error));
         return error;
     }},
    {"controller",
     [](const std::string& text, const TempDir&) {
         std::string error;
         EXPECT_FALSE(controllerFromText(text, "bad.json", &error));
         return error;
     }},
    {"settings",
     [](const std::string& text, const TempDir& dir) {
         Settings s;
         LogCapture log;
         auto problems = applySettingsFile(s, writeFile(dir, text), true);
         return problems.empty() ? std::string() : problems[0];
     }},
    {"material",
     [](const std::string& text, const TempDir& dir) {
         auto roots = contentRoots();
         setContentRoots({dir.str()});
         writeFile(dir, text);
         std::string error;
         EXPECT_EQ(Material::load("bad.json", &error), nullptr);
         setContentRoots(roots);
         return error;
     }},
};

struct BadText {
    const char* name;
    std::string text;
    std::string fault;  // what follows "bad.json" in the message
};

const BadText badTexts[] = {
    {"beyond_a_double", "{\"format\": 1,\n  \"x\": 1e309}",
     ":2:8: invalid JSON: number overflow parsing '1e309'"},
    {"syntax", "{\"format\": 1,\n  \"x\" 1}", ":2:7: invalid JSON: syntax error"},
    {"empty", "", ":1:1: invalid JSON:"},
    {"too_deep", std::string(600, '[') + std::string(600, ']'),
     ":1:513: nested deeper than 512 levels"},
};

TEST(LoaderErrors, EveryLoaderGivesTheSameFormAndNeverThrows) {
    TempDir dir("loader-errors");
    for (const Loader& loader : loaders)
        for (const BadText& bad : badTexts) {
            SCOPED_TRACE(std::string(loader.name) + ", " + bad.name);
            std::string error;
            ASSERT_NO_THROW(error = loader.load(bad.text, dir));
            // The settings loader says what it does about it after the fault.
            EXPECT_TRUE(error.rfind("bad.json" + bad.fault, 0) == 0 ||
                        error.find("/bad.json" + bad.fault) != std::string::npos)
                << error;
        }
}

}  // namespace
