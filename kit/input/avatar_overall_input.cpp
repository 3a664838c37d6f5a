/*
 * Stores named virtual inputs and tells listeners about presses and player changes. Both setters
 * compare with the stored state first, so repeating a value raises nothing, and a listener that
 * reads the state during the event still gets the old one. The name map is built from the Inputs
 * list on first request and shares its records, so a value written through one is read through the
 * other.
 */
#include "kit/input/avatar_overall_input.h"

#include "kit/input/input_records.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::input {

void VirtualInputComponent::isPressed(bool v) {
    if (v && !lastIsPressed)
        OnPress.invoke();
    else if (!v && lastIsPressed)
        OnRelease.invoke();
    lastIsPressed = v;
}

VirtualInputComponent* InputMap::find(std::string_view name) const {
    auto it = map_.find(name);
    return it == map_.end() ? nullptr : it->second.get();
}

const VirtualInputRef* InputMap::findRef(std::string_view name) const {
    auto it = map_.find(name);
    return it == map_.end() ? nullptr : &it->second;
}

bool InputMap::add(const std::string& name, VirtualInputRef record) {
    // emplace leaves the record of a taken name alone; returning before the push keeps order_ and
    // map_ holding the same names.
    if (!map_.emplace(name, std::move(record)).second) return false;
    order_.push_back(name);
    return true;
}

std::atomic<int> AvatarOverallInput::live{0};

int AvatarOverallInput::liveCount() {
    return live.load(std::memory_order_relaxed);
}

AvatarOverallInput::AvatarOverallInput() {
    // Relaxed order is enough for a bare count that publishes no other data.
    live.fetch_add(1, std::memory_order_relaxed);
}

AvatarOverallInput::~AvatarOverallInput() {
    live.fetch_sub(1, std::memory_order_relaxed);
}

void AvatarOverallInput::HasPlayer(bool v) {
    if (v == hasPlayer) return;
    if (v)
        OnPlayerEnter.invoke();
    else
        OnPlayerExit.invoke();
    hasPlayer = v;
}

const InputMap& AvatarOverallInput::inputs() {
    if (inputsMap) return *inputsMap;
    inputsMap = std::make_unique<InputMap>();
    for (auto& entry : Inputs) {
        // A null record is replaced in the list itself, so list and map end up with the same
        // object.
        if (!entry.value) entry.value = std::make_shared<VirtualInputComponent>();
        // A duplicate stops the build; the inputs after it stay out of the map.
        if (!inputsMap->add(entry.key, entry.value)) {
            engine::logError("AvatarOverallInput on \"" + object().name() +
                             "\": duplicate input name \"" + entry.key + "\"");
            // Keys A, B, A, C leave A and B in the map; that partial map is kept, so the error is
            // logged once.
            break;
        }
    }
    return *inputsMap;
}

ENGINE_COMPONENT(AvatarOverallInput, (engine::Component),
                 (hasPlayer, OnPlayerEnter, OnPlayerExit, CameraPosition, LookRotation,
                  LookPosition, AvatarLayoutTemplate, Inputs))

}  // namespace kit::input
