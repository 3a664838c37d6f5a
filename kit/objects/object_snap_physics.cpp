#include "kit/objects/object_snap_physics.h"

#include "platform/reflection.h"

namespace kit::objects {

void ObjectSnapPhysics::Attach(std::shared_ptr<CollisionData> data) {
    if (!data) return;
    engine::Collider* other = data->OtherCollider.get();
    if (!other || children.contains(data->OtherCollider)) return;
    // The outermost body of the chain above the collider is the one that moves as a whole.
    engine::Rigidbody* outermost = nullptr;
    for (engine::Transform* t = &other->transform(); t; t = t->parent())
        for (engine::Rigidbody* body : t->object().getAll<engine::Rigidbody>()) outermost = body;
    if (!outermost) return;
    engine::Transform& carried = outermost->transform();
    if (&carried == &transform() || transform().isChildOf(carried)) return;  // never a loop
    children.emplace(data->OtherCollider, &carried);
    carried.setParent(&transform(), true);
}

void ObjectSnapPhysics::Detach(std::shared_ptr<CollisionData> data) {
    if (!data) return;
    // By identity: a destroyed collider's entry is still found and removed.
    auto it = children.find(data->OtherCollider);
    if (it == children.end()) return;
    engine::Transform* carried = it->second.get();
    // One that another script re-parented meanwhile stays where it is.
    if (carried && carried->parent() == &transform())
        carried->setParent(transform().parent(), true);
    children.erase(it);
}

ENGINE_COMPONENT(ObjectSnapPhysics, (engine::Component), (Attach, Detach))

}  // namespace kit::objects
