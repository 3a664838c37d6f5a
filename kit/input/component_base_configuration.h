// Base of named mode tables: one parameter set per mode name, one mode active.
#pragma once

#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace kit::input {

template <class T>
struct ConfigurationBase {
    std::string key;  // the mode's name
    T value{};        // the mode's parameters
};

using ModeSwitchedEvent = engine::SceneEvent<std::string>;

class ComponentBaseConfiguration : public engine::Component {
public:
    template <class T>
    using ConfigurationBase = kit::input::ConfigurationBase<T>;
    using ModeSwitchedEvent = kit::input::ModeSwitchedEvent;

    ModeSwitchedEvent OnActiveModeSwitched;
    std::string ActiveMode;  // stored mode name, for tables that keep it in scene data

    virtual std::string activeMode() const { return activeModeValue; }
    virtual void activeMode(const std::string& mode) { activeModeValue = mode; }

private:
    std::string activeModeValue;
};

// Raises a scene event per mode name when the watched table announces a switch.
struct ConfigurationEvent {
    std::string name;
    engine::SceneEvent<> Event;
};

class ConfigurationEventController : public engine::Component {
public:
    using ConfigurationEvent = kit::input::ConfigurationEvent;

    engine::Ref<ComponentBaseConfiguration> Configuration;
    std::vector<ConfigurationEvent> ModeEvents;

protected:
    void onCreate() override;

private:
    void ModeSwitched(const std::string& mode);
};

// A minimal table: one 3D vector per mode.
struct ComponentExampleConfigurationEntry : ConfigurationBase<engine::Vector3> {};

class ComponentExampleConfiguration : public ComponentBaseConfiguration {
public:
    using Entry = ComponentExampleConfigurationEntry;

    std::vector<Entry> Configurations;

    // The first entry with exactly this key; an unknown key logs an error and gives zero.
    engine::Vector3 operator[](const std::string& key) const;
};

}  // namespace kit::input
