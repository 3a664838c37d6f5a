/*
 * A controller subscribes to a mode table's switch event on creation, logs each announced mode and
 * raises the scene event listed under its name; the example table looks its vectors up by key.
 */
#include "kit/input/component_base_configuration.h"

#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::input {

void ConfigurationEventController::onCreate() {
    ComponentBaseConfiguration* table = Configuration.get();
    if (!table) return;
    // The listener holds a Ref and checks it, so an announcement that comes after this controller
    // is gone does nothing.
    engine::Ref<ConfigurationEventController> self(this);
    table->OnActiveModeSwitched.addListener([self](std::string mode) {
        if (ConfigurationEventController* c = self.get()) c->ModeSwitched(mode);
    });
}

void ConfigurationEventController::ModeSwitched(const std::string& mode) {
    engine::logInfo("Active mode = " + mode);
    for (const ConfigurationEvent& e : ModeEvents) {
        if (e.name == mode) {
            e.Event.invoke();
            // The first entry with the name wins; a later one of the same name does not fire.
            return;
        }
    }
}

engine::Vector3 ComponentExampleConfiguration::operator[](const std::string& key) const {
    for (const Entry& e : Configurations)
        if (e.key == key) return e.value;
    engine::logError("ComponentExampleConfiguration on \"" + object().name() + "\": no entry \"" +
                     key + "\"");
    return {};
}

ENGINE_RECORD(ConfigurationEvent, (name, Event))
ENGINE_RECORD(ComponentExampleConfigurationEntry, (key, value))
ENGINE_COMPONENT(ComponentBaseConfiguration, (engine::Component),
                 (OnActiveModeSwitched, ActiveMode))
ENGINE_COMPONENT(ConfigurationEventController, (engine::Component), (Configuration, ModeEvents))
ENGINE_COMPONENT(ComponentExampleConfiguration, (ComponentBaseConfiguration), (Configurations))

}  // namespace kit::input
