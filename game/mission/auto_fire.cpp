#include "game/mission/auto_fire.h"

#include "platform/reflection.h"
#include "platform/ui.h"

namespace game::mission {

namespace {
constexpr engine::Color kOverTarget{1, 0, 0, 1};
constexpr engine::Color kClear{0, 1, 0, 1};
}  // namespace

fpskit::KitInput* AutoFire::kitInput() {
    if (!input_) {
        fpskit::KitPlayer* player = kitPlayer.get();
        if (!player) player = getInParents<fpskit::KitPlayer>();
        if (player) input_ = player->object().get<fpskit::KitInput>();
    }
    return input_.get();
}

void AutoFire::colourCrossHair(bool overTarget) {
    for (const auto& image : CrossHair)
        if (engine::Image* i = image.get()) i->color = overTarget ? kOverTarget : kClear;
}

// The dead keep their bodies on the target layers; they are no longer worth a shot.
bool AutoFire::hitsTheDead() const {
    fpskit::Damageable* d = hit.collider ? fpskit::findDamageable(hit.collider->object()) : nullptr;
    return d && !d->alive();
}

void AutoFire::onPhysicsStep() {
    const engine::Ray ray(transform().position(), transform().forward());
    onTarget_ = engine::physics().castRay(ray, hit, kRange, layerMask) && !hitsTheDead();
    if (isAutoFire) {
        if (fpskit::KitInput* input = kitInput()) input->fireHold = onTarget_;
        holding_ = onTarget_;
    } else if (holding_) {
        // Switched off over a target: let go once, or the weapon would fire on by
        // itself. From then on the trigger is the player's.
        if (fpskit::KitInput* input = kitInput()) input->fireHold = false;
        holding_ = false;
    }
    colourCrossHair(onTarget_);
}

ENGINE_COMPONENT(AutoFire, (engine::Component), (isAutoFire, kitPlayer, layerMask, CrossHair))

}  // namespace game::mission
