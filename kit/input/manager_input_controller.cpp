/*
 * Looks up a template control in a tree of named child objects and copies its described fields
 * onto a live control. The lookup goes down one level per key, and the copy relies on the
 * reflection data of both controls.
 */
#include "kit/input/manager_input_controller.h"

#include <string>

#include "platform/reflection.h"

namespace kit::input {

engine::Ref<ManagerInputController> ManagerInputController::instance_;

namespace {

engine::Transform* childNamed(const engine::Transform& parent, std::string_view name) {
    for (engine::Transform* c : parent.children())
        if (c->object().name() == name) return c;
    return nullptr;
}

}  // namespace

bool ManagerInputController::ApplyInputConfiguration(InputComponentController* target,
                                                     int playerIndex, std::string_view inputName,
                                                     std::string_view deviceName) {
    if (!target) return false;
    // Player 0's Jump on Keyboard is read from Player0, then Jump, then Keyboard, each a direct
    // child of the one before. A missing level returns false with target untouched.
    engine::Transform* node = childNamed(transform(), "Player" + std::to_string(playerIndex));
    if (node) node = childNamed(*node, inputName);
    if (node) node = childNamed(*node, deviceName);
    if (!node) return false;
    InputComponentController* source = node->object().get<InputComponentController>();
    if (!source) return false;

    const engine::TypeInfo* targetType = target->typeInfo();
    const engine::TypeInfo* sourceType = source->typeInfo();
    // The template exists, so this counts as applied although there is no description to copy by,
    // and the caller logs no error.
    if (!targetType || !sourceType) return true;
    // Field by field through each side's own description: a template of another type
    // passes on the fields both types have and leaves the rest alone.
    for (const engine::FieldInfo& f : targetType->fields) {
        const engine::FieldInfo* from = sourceType->field(f.name);
        if (!from || !from->get || !f.set) continue;
        engine::Value v = from->get(*source);
        // An empty value is skipped so that target keeps its own.
        if (!v.empty()) f.set(*target, v);
    }
    return true;
}

ENGINE_COMPONENT(ManagerInputController, (engine::Component), ())

}  // namespace kit::input
