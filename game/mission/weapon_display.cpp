/*
 * Switches weapon models and plays weapon clips. For an animated switch, ActiveGun records an
 * index and fires the animator's "go" trigger; gunavtivation watches the switch state and, past
 * the swap point, calls ActiveGun2 through the shared GunActive::instance to show the recorded
 * model. Gun_Selection and WeaponAnimation stand apart from that path: one toggles its child
 * objects directly, the other maps keys to clips.
 */
#include "game/mission/weapon_display.h"

#include <string>

#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/ui.h"

namespace game::mission {

// ---- GunActive ---------------------------------------------------------------------

engine::Ref<GunActive> GunActive::instance;

void GunActive::onCreate() {
    instance = this;
    anim = get<engine::AnimationController>();
    index2 = 0;
    if (engine::AnimationController* a = anim.get()) a->setTrigger("go");
}

// Only the index changes here; the old model stays visible until ActiveGun2 runs. The index is
// stored before the trigger so the swap finds the new one.
void GunActive::ActiveGun(int index) {
    index2 = index;
    if (engine::AnimationController* a = anim.get()) a->setTrigger("go");
}

// Hiding all models before showing one makes repeated calls with the same index harmless, which
// matters because gunavtivation calls this on every update past the swap point.
void GunActive::ActiveGun2() {
    for (const auto& model : gun)
        if (engine::SceneObject* o = model.get()) o->setActive(false);
    // An index past the list shows no model rather than failing half-way.
    if (index2 >= 0 && index2 < static_cast<int>(gun.size()))
        if (engine::SceneObject* o = gun[static_cast<std::size_t>(index2)].get())
            o->setActive(true);
    engine::logInfo(std::to_string(index2));
}

engine::Sequence GunActive::startanimation() {
    co_await engine::waitSeconds(0.9f);
}

// ---- gunavtivation -----------------------------------------------------------------

void gunavtivation::onActivate() {
    engine::AnimationController* a = animator.get();
    // The animator found above is not written back to the field, so an empty field is looked up
    // afresh on each activation.
    if (!a) a = getInParents<engine::AnimationController>();
    if (!a) return;
    callbacks_ = a->addStateCallbacks(
        state, {.update = [this](const engine::StateInfo& info) { OnStateMove(info); }}, this);
    // A negative id means the state was not found. The flag keeps the error to one line however
    // often the component is activated again.
    if (callbacks_ < 0) {
        if (!reportedNoState_)
            engine::logError("gunavtivation on \"" + object().name() +
                             "\": the animator has no \"" + state + "\" state");
        reportedNoState_ = true;
        return;
    }
    attachedTo_ = a;
}

// Uses the animator the callbacks were really added to, since the animator field may be empty.
// Both members are reset, so a later activation starts clean.
void gunavtivation::onDeactivate() {
    if (engine::AnimationController* a = attachedTo_.get(); a && callbacks_ >= 0)
        a->removeStateCallbacks(callbacks_);
    callbacks_ = -1;
    attachedTo_ = nullptr;
}

void gunavtivation::OnStateMove(const engine::StateInfo& info) {
    // The comparison is strict: 0.28 itself does nothing, 0.29 swaps. In a state lasting 2 seconds
    // that is just after 0.56 seconds.
    if (!(info.normalizedTime > kSwapPoint)) return;
    if (GunActive* guns = GunActive::instance.get()) guns->ActiveGun2();
    engine::logInfo("Call me");
}

// ---- Gun_Selection -----------------------------------------------------------------

void Gun_Selection::onCreate() {
    Select_Gun(0);
}

void Gun_Selection::Select_Gun(int x) {
    const engine::Transform& t = transform();
    // With three children, x = 1 leaves only the middle one active, and x = 3 or -1 hides them
    // all.
    for (int i = 0; i < t.childCount(); ++i) t.child(i).object().setActive(i == x);
}

void Gun_Selection::Change_Gun(int y) {
    current_gun += y;
    Select_Gun(current_gun);
}

// ---- WeaponAnimation ---------------------------------------------------------------

void WeaponAnimation::onCreate() {
    if (!fire) engine::logError("Please assign a fire aimation in the inspector!");
    if (!reload) engine::logError("Please assign a reload animation in the inspector!");
    if (!draw) engine::logError("Please assign a draw animation in the inspector!");
}

void WeaponAnimation::onFrame() {
    // One clip a frame: reload before fire before draw.
    const engine::AnimationClip* clip = nullptr;
    if (engine::input::pressed(reloadKey))
        clip = &reload;
    else if (engine::input::pressed(fireKey))
        clip = &fire;
    else if (engine::input::pressed(drawKey))
        clip = &draw;
    // The key picks the clip before the clip is tested, so pressing reload with no reload clip
    // plays nothing that frame, even if fire is pressed too.
    if (!clip || !*clip) return;
    if (engine::ClipPlayer* player = anim.get()) player->play(clip->name());
}

ENGINE_COMPONENT(GunActive, (engine::Component),
                 (gun, ActiveGun, ActiveGun2, DeActiveGuns, startanimation))
ENGINE_COMPONENT(gunavtivation, (engine::Component), (animator, state))
ENGINE_COMPONENT(Gun_Selection, (engine::Component),
                 (Next_button, Prev_button, Select_Gun, Change_Gun))
ENGINE_COMPONENT(WeaponAnimation, (engine::Component),
                 (anim, fire, reload, draw, reloadKey, fireKey, drawKey))

}  // namespace game::mission
