// The object behaviour kit's shared types: lockable events, the contact record that
// collision sensors report, and the base of every collision sensor.
#pragma once

#include <map>
#include <memory>
#include <string_view>

#include "platform/data.h"
#include "platform/events.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace kit::objects {

// ---- Lockable events -----------------------------------------------------------------
// A scene event that can be locked: while Locked is true, invoking calls no listener and
// nothing is queued. Write BaseEvent<> for the event without arguments. Scene data sets
// the lock with the object form {"Locked": true, "listeners": [...]}.
template <class... Args>
class BaseEvent : public engine::SceneEvent<Args...> {
    using Base = engine::SceneEvent<Args...>;

public:
    bool Locked = false;

    void Invoke(Args... args) const {
        if (Locked) return;
        Base::invoke(args...);
    }
    // Hides the engine's call, so a BaseEvent cannot be raised past its lock.
    void invoke(Args... args) const { Invoke(args...); }

    // Cloning keeps the lock along with the listeners.
    void copyListeners(const BaseEvent& src, engine::CloneContext& ctx) {
        Base::copyListeners(src, ctx);
        Locked = src.Locked;
    }

protected:
    bool readOption(std::string_view key, const engine::DataNode& value,
                    engine::BindContext& ctx) override {
        if (key != "Locked") return Base::readOption(key, value, ctx);
        if (!value.isBool()) {
            ctx.failAt(key, "expected true or false");
            return false;
        }
        Locked = value.boolean();
        return true;
    }
};

// ---- Tables keyed by collider --------------------------------------------------------
// Orders weak handles by identity, so that a destroyed collider stays a key of its own
// (a destroyed handle reads as null, and all nulls would compare equal).
struct HandleOrder {
    template <class T>
    bool operator()(const engine::Ref<T>& a, const engine::Ref<T>& b) const {
        const engine::HandleId x = a.id(), y = b.id();
        return x.index != y.index ? x.index < y.index : x.generation < y.generation;
    }
};
template <class V>
using ColliderMap = std::map<engine::Ref<engine::Collider>, V, HandleOrder>;

// ---- Collision sensors ---------------------------------------------------------------
// Base of every collision sensor: a table of the colliders it touches now, with an enter
// event when a collider becomes a contact and an exit event when the contact ends. The
// same record object goes to the enter event, is updated in place while the contact
// lasts and goes to the exit event; a listener may keep it (it is shared).
class ObjectCollisionPhysics : public engine::Component {
public:
    struct CollisionData {
        engine::Vector3 Point;                        // world position of the contact
        float Distance = 0;                           // from the sensor to Point
        engine::Vector3 Normal;                       // contact normal
        engine::Ref<engine::Collider> OtherCollider;  // the touched collider
    };
    class CollisionEvent : public engine::SceneEvent<std::shared_ptr<CollisionData>> {};

    CollisionEvent OnContactEnterEvent;  // once, when a collider becomes a contact
    CollisionEvent OnContactExitEvent;   // once, when the contact ends
    ColliderMap<std::shared_ptr<CollisionData>> Collisions;  // the current contacts

    bool IsColliding() const { return !Collisions.empty(); }

protected:
    // Shared steps of the record rule.
    std::shared_ptr<CollisionData> addContact(engine::Collider& other);  // stored under it
    // Raises the exit with the stored record, then removes the entry; false if absent.
    bool removeContact(const engine::Ref<engine::Collider>& other);
};

using CollisionData = ObjectCollisionPhysics::CollisionData;

}  // namespace kit::objects
