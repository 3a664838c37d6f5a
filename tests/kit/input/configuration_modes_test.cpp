/*
 * Loads a small scene from JSON text and checks how configuration modes are announced and looked
 * up. The table raises OnActiveModeSwitched with a mode name, and the event controller, which
 * refers to the table by its scene id, raises the ModeEvents entry of that name. That entry calls
 * Hit on the counter, whose list then shows which entry fired. The second test reads the table
 * directly by key.
 */
#include <gtest/gtest.h>

#include "kit/input/component_base_configuration.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

using namespace kit::input;

namespace {

// Records which mode events reached it, called by name from scene data.
class ModeCounter : public engine::Component {
public:
    std::vector<std::string> raised;
    void Hit(std::string which) { raised.push_back(std::move(which)); }
};
// Hit has to be registered here, since the scene's events look it up by name.
ENGINE_COMPONENT(ModeCounter, (engine::Component), (Hit))

constexpr const char* kScene = R"({"format": 1, "objects": [
  {"name": "Table", "id": "table", "components": [{"type": "ComponentExampleConfiguration",
    "Configurations": [{"key": "Near", "value": [0, 1, -2]}, {"key": "Far", "value": [0, 3, -8]},
                       {"key": "Near", "value": [9, 9, 9]}]}]},
  {"name": "Counter", "id": "counter", "components": [{"type": "ModeCounter"}]},
  {"name": "Events", "components": [{"type": "ConfigurationEventController",
    "Configuration": "#table/ComponentExampleConfiguration",
    "ModeEvents": [
      {"name": "aim", "Event": [{"target": "#counter/ModeCounter", "method": "Hit", "arg": "aim lower"}]},
      {"name": "Aim", "Event": [{"target": "#counter/ModeCounter", "method": "Hit", "arg": "Aim"}]},
      {"name": "Aim", "Event": [{"target": "#counter/ModeCounter", "method": "Hit", "arg": "Aim second"}]}
    ]}]}
]})";

TEST(ConfigurationModes, SwitchRaisesTheFirstExactMatchOnly) {
    engine::World world;
    engine::LogCapture log;
    auto result = engine::loadSceneText(world, kScene, "modes");
    ASSERT_TRUE(result.ok) << result.error;
    auto* table = world.find("Table")->get<ComponentExampleConfiguration>();
    auto* counter = world.find("Counter")->get<ModeCounter>();

    struct Case {
        const char* mode;
        std::vector<std::string> raised;
    };
    // The scene lists aim before Aim, so a match that ignored case would raise the wrong entry for
    // Aim. AIM and Run match nothing, yet the mode is still logged.
    const Case cases[] = {{"Aim", {"Aim"}}, {"aim", {"aim lower"}}, {"AIM", {}}, {"Run", {}}};
    for (const Case& c : cases) {
        counter->raised.clear();
        log.clear();
        table->OnActiveModeSwitched.invoke(c.mode);
        EXPECT_EQ(counter->raised, c.raised) << c.mode;
        EXPECT_TRUE(log.contains(std::string("Active mode = ") + c.mode)) << c.mode;
    }
}

TEST(ConfigurationModes, ExampleLookupAndActiveMode) {
    engine::World world;
    engine::LogCapture log;
    ASSERT_TRUE(engine::loadSceneText(world, kScene, "modes").ok);
    auto* table = world.find("Table")->get<ComponentExampleConfiguration>();
    // Near is listed twice in the scene; the first entry wins over (9, 9, 9).
    EXPECT_EQ((*table)["Near"], engine::Vector3(0, 1, -2));
    EXPECT_EQ((*table)["Far"], engine::Vector3(0, 3, -8));
    // Counted before the failing lookup below, so it covers just the duplicate key and the two
    // hits.
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    EXPECT_EQ((*table)["near"], engine::Vector3());
    EXPECT_TRUE(log.contains("no entry \"near\""));

    EXPECT_EQ(table->activeMode(), "");
    table->activeMode("Far");
    EXPECT_EQ(table->activeMode(), "Far");
    EXPECT_EQ(table->ActiveMode, "");  // the base keeps its own value
}

}  // namespace
