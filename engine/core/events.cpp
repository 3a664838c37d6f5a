// Scene-data listeners of scene events.
#include "platform/events.h"
#include "engine/core/guarded_call.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace engine {
namespace {

// Turns a JSON constant into an argument value; false for null, objects and lists that are not two
// to four numbers. The comma expressions assign `out` and then yield true.
bool valueFromData(const DataNode& n, Value& out) {
    if (n.isBool()) return out = Value(n.boolean()), true;
    if (n.isNumber()) {
        // Whole numbers become ints; an int converts to a float parameter when called.
        if (n.isInteger()) return out = Value(static_cast<int>(n.integer())), true;
        return out = Value(n.number()), true;
    }
    if (n.isString()) return out = Value(std::string(n.string())), true;
    // The length picks the vector type: [1, 2, 3] becomes a Vector3. One element that is not a
    // number refuses the list and leaves `out` untouched.
    if (n.isArray() && n.size() >= 2 && n.size() <= 4) {
        float f[4] = {};
        for (std::size_t i = 0; i < n.size(); ++i) {
            if (!n.at(i).isNumber()) return false;
            f[i] = static_cast<float>(n.at(i).number());
        }
        if (n.size() == 2)
            out = Value(Vector2{f[0], f[1]});
        else if (n.size() == 3)
            out = Value(Vector3{f[0], f[1], f[2]});
        else
            out = Value(Vector4{f[0], f[1], f[2], f[3]});
        return true;
    }
    return false;
}

}  // namespace

// The method is looked up once, here, and before its name is moved into the listener. A name the
// type doesn't have leaves `resolved` null, and invokePersistent() passes over such a listener.
void SceneEventBase::addPersistentListener(Component& target, std::string method) {
    PersistentListener l;
    l.target = ComponentHandle{target.handleId()};
    const TypeInfo* t = target.typeInfo();
    l.resolved = t ? t->method(method) : nullptr;
    l.method = std::move(method);
    persistent_.push_back(std::move(l));
}

// Relies on the other overload appending exactly one listener, which back() then completes with
// its constant.
void SceneEventBase::addPersistentListener(Component& target, std::string method, Value constant) {
    addPersistentListener(target, std::move(method));
    persistent_.back().hasArgument = true;
    persistent_.back().argument = std::move(constant);
}

// No option is known at this level, so a key that arrives here is a fault. The result is false,
// but read() goes by ctx.ok() instead.
bool SceneEventBase::readOption(std::string_view key, const DataNode&, BindContext& ctx) {
    ctx.failAt(key, "unknown event option \"" + std::string(key) + "\"");
    return false;
}

// Accepts a bare list of listeners, or an object holding "listeners" beside option keys. Targets
// are only noted here and are bound later through the deferred references.
void SceneEventBase::read(const DataNode& node, BindContext& ctx) {
    DataNode list = node;
    if (node.isObject()) {
        list = node.member("listeners");
        node.forEachMember([&](std::string_view key, const DataNode& value) {
            if (ctx.ok() && key != "listeners") readOption(key, value, ctx);
        });
        if (!ctx.ok()) return;
        // An object with options alone is valid and leaves the present listeners as they are.
        if (!list.exists()) return;
        // From here on each way out must pop this key again, or later faults would be reported
        // under the wrong path.
        ctx.pushKey("listeners");
    }
    if (!list.isArray()) {
        ctx.fail("expected a list of listeners");
        if (node.isObject()) ctx.pop();
        return;
    }
    persistent_.clear();
    // Sized in full before the loop: the resolvers below keep references to elements, which
    // growing the vector would invalidate. For the same reason the list must not be resized until
    // they have run.
    persistent_.resize(list.size());
    for (std::size_t i = 0; i < list.size() && ctx.ok(); ++i) {
        ctx.pushIndex(i);
        DataNode entry = list.at(i);
        DataNode target = entry.member("target"), method = entry.member("method");
        if (!entry.isObject() || !target.isString() || !method.isString()) {
            ctx.fail("a listener needs \"target\": \"#id/Type\" and \"method\": \"Name\"");
        } else {
            entry.forEachMember([&](std::string_view key, const DataNode&) {
                if (key != "target" && key != "method" && key != "arg")
                    ctx.failAt(key, "unknown listener key \"" + std::string(key) + "\"");
            });
            PersistentListener& l = persistent_[i];
            l.method = std::string(method.string());
            if (DataNode arg = entry.member("arg"); arg.exists()) {
                l.hasArgument = true;
                if (!valueFromData(arg, l.argument))
                    ctx.failAt("arg", "unsupported constant argument");
            }
            // The target may not be built yet, so binding waits until references are resolved. The
            // callback holds `l` and `ctx` by reference, so the event and the context must both
            // live until then.
            ctx.deferReference(
                std::string(target.string()), [&l, &ctx](SceneObject* o, Component* c) {
                    (void)o;
                    if (!c)
                        return ctx.fail("a listener's target must name a component: \"#id/Type\"");
                    l.target = ComponentHandle{c->handleId()};
                    const TypeInfo* t = c->typeInfo();
                    // Looked up on the type of the component found, so a misspelt method is
                    // reported at load rather than when the event fires.
                    l.resolved = t ? t->method(l.method) : nullptr;
                    if (!l.resolved) ctx.fail("no method \"" + l.method + "\" on " + c->typeName());
                });
        }
        ctx.pop();
    }
    if (node.isObject()) ctx.pop();
}

void SceneEventBase::invokePersistent(std::span<const Value> args) const {
    // A listener may add listeners (called from the next time on): index the list.
    for (std::size_t i = 0, n = persistent_.size(); i < n && i < persistent_.size(); ++i) {
        const PersistentListener& l = persistent_[i];
        Component* target = l.target.get();
        const MethodInfo* method = l.resolved;
        if (!target || !method) continue;  // destroyed listeners are skipped
        std::span<const Value> use = args;
        // A constant from the scene data replaces whatever the event passes.
        if (l.hasArgument) use = std::span<const Value>(&l.argument, 1);
        // Comes last so that it wins over both: a method without parameters can listen to an event
        // that sends a value, or have a constant set, and is called with nothing.
        if (method->arity == 0) use = {};
        std::string error;
        // Starts true so that a call that throws, which guardedCall() has already logged, isn't
        // logged again as an argument mismatch.
        bool fits = true;
        guardedCall(*target, "event listener", method->name,
                    [&] { fits = method->invoke(*target, use, &error); });
        if (!fits)
            logError("event listener " + target->typeName() + "." + method->name + ": " + error);
    }
}

// Handles go through the clone map so that a listener on a component inside the cloned tree points
// at its copy. `resolved` needs no such step: it describes the type's method, not an object.
void SceneEventBase::copyPersistent(const SceneEventBase& src, CloneContext& ctx) {
    persistent_ = src.persistent_;
    for (auto& l : persistent_) l.target.id = ctx.remap(l.target.id);
}

}  // namespace engine
