// What the bot sees of the user interface: the buttons of the world and what their
// clicks are bound to in scene data, so it can find "the control that starts play" the
// way a person finds it by its label, whatever the layout.
#pragma once

#include <string_view>
#include <vector>

#include "platform/handle.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace engine {
class Button;
}

namespace game::autoplay {

// One operation a click may be bound to: a method name, optionally on a component type
// and with a constant whole-number argument.
struct Operation {
    std::string_view method;
    std::string_view type;  // empty: any component type
    bool hasArgument = false;
    int argument = 0;

    Operation(std::string_view m, std::string_view t = {}) : method(m), type(t) {}
    Operation(std::string_view m, int arg) : method(m), hasArgument(true), argument(arg) {}
};

// Whether one of the button's click listeners from scene data calls the operation.
bool callsOperation(const engine::Button& button, const Operation& op);

// Whether a click on the button shows `target` or one of its ancestors: a listener
// calling Show (or SetActive with true) on an ActiveSwitch above or at `target`.
bool showsObject(const engine::Button& button, const engine::SceneObject& target);

// The whole-number argument of the first listener that calls `method`, or -1.
int operationArgument(const engine::Button& button, std::string_view method);

// A button the pointer can click now: shown, interactable, with an area on screen, and
// the topmost element at its centre (no panel over it). `point` is its centre, pixels.
bool clickable(const engine::Button& button, engine::Vector2& point);

// Every button of the world, shown or not, gathered by walking the hierarchy. The list
// keeps its capacity, so gathering again allocates nothing once it has grown.
class ButtonList {
public:
    ButtonList() { buttons_.reserve(512); }
    void gather(const engine::World& world);
    const std::vector<engine::Ref<engine::Button>>& buttons() const { return buttons_; }

    // The first clickable button bound to the operation; null when none.
    engine::Button* findClickable(const Operation& op, engine::Vector2& point) const;
    // The first button bound to it, clickable or not.
    engine::Button* findAny(const Operation& op) const;

private:
    void walk(const engine::Transform& t);
    std::vector<engine::Ref<engine::Button>> buttons_;
};

}  // namespace game::autoplay
