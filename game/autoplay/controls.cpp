/*
 * Finds buttons by what their clicks are bound to and tells whether the pointer can reach them.
 * ButtonList::gather takes a snapshot of the world's buttons in hierarchy order, and the two find
 * methods return the first one in that order whose listeners match the operation. The list holds
 * references that may have gone null since the last gather, so the searches skip those.
 */
#include "game/autoplay/controls.h"

#include "platform/events.h"
#include "platform/input.h"
#include "platform/reflection.h"
#include "platform/ui.h"

namespace game::autoplay {
namespace {

bool typeMatches(const engine::Component& c, std::string_view type) {
    if (type.empty()) return true;
    // Climbs from the component's own type through its bases, so an operation naming a base type
    // also matches a listener on a derived component.
    for (const engine::TypeInfo* t = c.typeInfo(); t; t = t->base)
        if (t->name == type) return true;
    return false;
}

}  // namespace

bool callsOperation(const engine::Button& button, const Operation& op) {
    for (const engine::PersistentListener& l : button.onClick.persistentListeners()) {
        if (l.method != op.method) continue;
        const engine::Component* target = l.target.get();
        if (!target || !typeMatches(*target, op.type)) continue;
        if (!op.hasArgument) return true;
        int arg = 0;
        // A missing, unconvertible or different argument only rules out this listener; a later one
        // on the same button may still match.
        if (l.hasArgument && l.argument.toInt(arg) && arg == op.argument) return true;
    }
    return false;
}

bool showsObject(const engine::Button& button, const engine::SceneObject& target) {
    for (const engine::PersistentListener& l : button.onClick.persistentListeners()) {
        const engine::Component* c = l.target.get();
        if (!c || !typeMatches(*c, "ActiveSwitch")) continue;
        bool on = l.method == "Show";
        if (l.method == "SetActive") l.argument.toBool(on);
        if (on && target.transform().isChildOf(c->object().transform())) return true;
    }
    return false;
}

int operationArgument(const engine::Button& button, std::string_view method) {
    for (const engine::PersistentListener& l : button.onClick.persistentListeners()) {
        // A bound argument of -1 gives the same result as no match.
        int arg = -1;
        if (l.method == method && l.hasArgument && l.argument.toInt(arg)) return arg;
    }
    return -1;
}

bool clickable(const engine::Button& button, engine::Vector2& point) {
    if (!button.isRunning() || !button.object().isRunning() || !button.isInteractable())
        return false;
    const auto* rect = button.get<engine::RectTransform>();
    if (!rect) return false;
    const engine::Rect r = rect->screenRect();
    if (r.width < 1 || r.height < 1) return false;
    point = {r.x + r.width / 2, r.y + r.height / 2};
    if (point.x < 0 || point.y < 0 || point.x > engine::input::screenWidth() ||
        point.y > engine::input::screenHeight())
        return false;
    // Without a UI server nothing can be tested for covering the button, so the checks on state
    // and area decide alone.
    auto* ui = button.object().world().findSystem<engine::UiServer>();
    if (!ui) return true;
    const engine::SceneObject* top = ui->hitTest(point);
    return top && top->transform().isChildOf(button.object().transform());
}

void ButtonList::gather(const engine::World& world) {
    buttons_.clear();
    for (const engine::SceneObject* root : world.roots()) walk(root->transform());
}

void ButtonList::walk(const engine::Transform& t) {
    const engine::SceneObject& o = t.object();
    if (o.destroyed()) return;
    for (const auto& c : o.components())
        if (auto* b = dynamic_cast<engine::Button*>(c.get())) buttons_.emplace_back(b);
    for (const engine::Transform* child : t.children()) walk(*child);
}

// The binding is compared first, so the hit test runs only for buttons that match. Rejected
// candidates may also have written to point, so it has meaning only when a button is returned.
engine::Button* ButtonList::findClickable(const Operation& op, engine::Vector2& point) const {
    for (const auto& ref : buttons_)
        if (engine::Button* b = ref.get())
            if (callsOperation(*b, op) && clickable(*b, point)) return b;
    return nullptr;
}

engine::Button* ButtonList::findAny(const Operation& op) const {
    for (const auto& ref : buttons_)
        if (engine::Button* b = ref.get())
            if (callsOperation(*b, op)) return b;
    return nullptr;
}

}  // namespace game::autoplay
