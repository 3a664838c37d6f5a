/*
 * Keeps one active index into a list of states and raises an event on each side of a change. The
 * selecting methods all end in SetStateIndex, which limits the index, drops a request for the
 * state already active and raises the events. ObjectActiveController stands apart and passes on
 * only real changes of its object's flag.
 */
#include "kit/objects/object_state_controller.h"

#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::objects {

bool ObjectStateController::hasStates() {
    if (!States.empty()) return true;
    engine::logError("ObjectStateController on \"" + object().name() + "\": it has no states");
    return false;
}

void ObjectStateController::SetStateIndex(int value) {
    if (!hasStates()) return;
    // The list must not be empty here, or the upper bound would be -1. With three states, 7
    // becomes 2 and -4 becomes 0.
    const int next = engine::clamp(value, 0, static_cast<int>(States.size()) - 1);
    if (next == stateIndex) return;
    OnBeforeStateChange.invoke();
    stateIndex = next;
    States[next].OnSelect.invoke();
}

std::string ObjectStateController::StateName() const {
    if (stateIndex < 0 || stateIndex >= static_cast<int>(States.size())) return {};
    return States[stateIndex].name;
}

void ObjectStateController::SetStateName(std::string value) {
    // An unknown name falls out of the loop, so the state stays and no event is raised.
    for (int i = 0; i < static_cast<int>(States.size()); ++i)
        if (States[i].name == value) return SetStateIndex(i);
}

void ObjectStateController::SelectNext() {
    if (!hasStates()) return;
    // With three states, index 2 gives (2 + 1) % 3 = 0. The check above also keeps the modulo from
    // dividing by zero.
    SetStateIndex((stateIndex + 1) % static_cast<int>(States.size()));
}

void ObjectStateController::SelectPrevious() {
    if (!hasStates()) return;
    const int previous = stateIndex - 1;
    SetStateIndex(previous < 0 ? static_cast<int>(States.size()) - 1 : previous);
}

void ObjectActiveController::SetActive(bool value) {
    if (value != object().activeFlag()) object().setActive(value);
}

ENGINE_RECORD(ObjectStateController::State, (name, OnSelect))
ENGINE_COMPONENT(ObjectStateController, (engine::Component),
                 (stateIndex, OnBeforeStateChange, States, SetStateIndex, SetStateName, SelectNext,
                  SelectPrevious))
ENGINE_PROPERTY(ObjectStateController, StateIndex, StateIndex, SetStateIndex)
ENGINE_PROPERTY(ObjectStateController, StateName, StateName, SetStateName)
ENGINE_COMPONENT(ObjectActiveController, (engine::Component), (SetActive))
ENGINE_PROPERTY(ObjectActiveController, Active, Active, SetActive)

}  // namespace kit::objects
