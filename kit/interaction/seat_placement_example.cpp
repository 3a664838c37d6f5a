/*
 * Moves the seat's first living child to SitOffset when it becomes the occupant, and the
 * remembered one to ExitOffset once no living child is left.
 */
#include "kit/interaction/seat_placement_example.h"

#include "platform/reflection.h"

namespace kit::interaction {

void SeatPlacementExample::onChildrenChanged() {
    engine::Transform& seat = transform();
    engine::Transform* now = nullptr;
    for (engine::Transform* child : seat.children())
        if (!child->object().destroyed()) {
            now = child;
            break;
        }
    if (now && now != seated.get()) {
        now->setPosition(seat.position() + seat.rotation() * SitOffset);
        seated = now;
    } else if (!now) {
        // Whoever left is no longer among the children, so only seated still leads to them.
        if (engine::Transform* left = seated.get())
            left->setPosition(seat.position() + seat.rotation() * ExitOffset);
        seated = nullptr;
    }
}

ENGINE_COMPONENT(SeatPlacementExample, (engine::Component), (SitOffset, ExitOffset))

}  // namespace kit::interaction
