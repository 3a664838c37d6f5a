// A collision sensor driven by the contacts of its object's colliders.
#pragma once

#include "kit/objects/objects.h"

namespace kit::objects {

class ObjectColliderPhysics : public ObjectCollisionPhysics {
protected:
    void onContactEnter(const engine::Collision& collision) override;
    void onContactStay(const engine::Collision& collision) override;
    void onContactExit(const engine::Collision& collision) override;

private:
    void UpdateCollisionData(const engine::Collision& collision);
};

}  // namespace kit::objects
