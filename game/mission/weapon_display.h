// Which weapon model shows, and the weapon clips: driven by scene controls, animation
// states and keys, never called by the game's own code.
//   GunActive        swaps the shown model part-way through its switch animation
//   gunavtivation    on the switch state: does that swap once the state is far enough in
//   Gun_Selection    shows one child model at a time for next and previous controls
//   WeaponAnimation  plays the fire, reload and draw clips from keys
#pragma once

#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/input.h"
#include "platform/scene.h"

namespace engine {
class Button;
}

namespace game::mission {

class GunActive : public engine::Component {
public:
    static engine::Ref<GunActive> instance;  // set on creation

    std::vector<engine::Ref<engine::SceneObject>> gun;  // the weapon models

    void ActiveGun(int index);  // the model to show next; starts the switch animation
    void ActiveGun2();          // shows that model only
    void DeActiveGuns() {}
    engine::Sequence startanimation();

    int nextIndex() const { return index2; }

protected:
    void onCreate() override;

private:
    engine::Ref<engine::AnimationController> anim;  // its own
    int index2 = 0;
};

// Belongs to the switch state of an animator: on every update of that state past 0.28
// of its length it shows GunActive's next model, so the call repeats until the state
// is left.
class gunavtivation : public engine::Component {
public:
    static constexpr float kSwapPoint = 0.28f;  // normalised time of the swap

    engine::Ref<engine::AnimationController> animator;  // empty: on this object or above
    std::string state = "switch";                       // the state it belongs to

    void OnStateMove(const engine::StateInfo& info);

protected:
    void onActivate() override;
    void onDeactivate() override;

private:
    engine::Ref<engine::AnimationController> attachedTo_;
    int callbacks_ = -1;
    bool reportedNoState_ = false;
};

class Gun_Selection : public engine::Component {
public:
    engine::Ref<engine::Button> Next_button, Prev_button;  // wired in scene data

    void Select_Gun(int x);  // shows child x only; none when x is outside the children
    void Change_Gun(int y);  // steps the selection by y, with no bound

    int currentGun() const { return current_gun; }

protected:
    void onCreate() override;

private:
    int current_gun = 0;
};

class WeaponAnimation : public engine::Component {
public:
    engine::Ref<engine::ClipPlayer> anim;
    engine::AnimationClip fire, reload, draw;
    engine::KeyCode reloadKey = engine::KeyCode::R;
    engine::KeyCode fireKey = engine::KeyCode::Mouse0;
    engine::KeyCode drawKey = engine::KeyCode::D;

protected:
    void onCreate() override;
    void onFrame() override;
};

}  // namespace game::mission
