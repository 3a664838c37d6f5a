// Logic pieces for scene events: a list of named states with one active index
// (ObjectStateController), and a switch for its own object's active flag
// (ObjectActiveController).
#pragma once

#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/scene.h"

namespace kit::objects {

class ObjectStateController : public engine::Component {
public:
    struct State {
        std::string name;
        engine::SceneEvent<> OnSelect;  // raised when the state becomes the active one
    };

    int stateIndex = 0;                        // the active state; stored in scene data
    engine::SceneEvent<> OnBeforeStateChange;  // the old index is still in place
    std::vector<State> States;

    int StateIndex() const { return stateIndex; }
    void SetStateIndex(int value);         // clamped to the list; raises nothing when unchanged
    std::string StateName() const;         // "" when the index names no state
    void SetStateName(std::string value);  // the first state of that name
    void SelectNext();                     // wraps to the first
    void SelectPrevious();                 // wraps to the last

private:
    bool hasStates();
};

class ObjectActiveController : public engine::Component {
public:
    bool Active() const { return object().activeFlag(); }  // its own flag, not its parents'
    void SetActive(bool value);
};

}  // namespace kit::objects
