/*
 * Keeps the scene's input and vibration components in step with the stored settings. Each frame
 * compares the settings revision with the one last applied, and a difference runs a full pass:
 * load, set the mixer and renderer, then rewrite each component found. The pass works from
 * remembered scene values, never from the component's current ones, so it can run any number of
 * times with the same result.
 */
#include "game/frontend/settings_applier.h"

#include "game/frontend/player_settings.h"
#include "kit/input/input_extras.h"
#include "platform/fpskit.h"
#include "platform/reflection.h"

namespace game::frontend {

void SettingsApplier::onFirstFrame() {
    ApplySettings();
}

// One integer compared a frame; the work is done only when the player changed something.
void SettingsApplier::onFrame() {
    if (applied_ != PlayerSettings::Revision()) ApplySettings();
}

void SettingsApplier::ApplySettings() {
    applied_ = PlayerSettings::Revision();
    const PlayerSettings s = PlayerSettings::Load();
    applyEngineSettings(s);

    engine::World& world = object().world();
    for (fpskit::KitInput* input : world.findComponents<fpskit::KitInput>(true)) {
        LookBase* base = nullptr;
        for (LookBase& b : looks_)
            if (b.input.get() == input) base = &b;
        if (!base) {
            // Recorded only at first sight, before anything is scaled. Reading the component again
            // on a later pass would compound the factor: 2 at 1.5 gives 3, then 4.5.
            looks_.push_back({input, input->mouseSensitivity, input->gamepadLookSpeed,
                              input->touchSensitivity, input->invertY});
            base = &looks_.back();
        }
        input->mouseSensitivity = base->mouse * s.lookSensitivity;
        input->gamepadLookSpeed = base->gamepad * s.lookSensitivity;
        input->touchSensitivity = base->touch * s.lookSensitivity;
        // Inversion is relative to the scene: a mapping that is already inverted turns normal when
        // the player asks for inversion.
        input->invertY = base->invertY != s.invertLook;
    }
    for (kit::input::InputVibrationController* v :
         world.findComponents<kit::input::InputVibrationController>(true)) {
        VibrationBase* base = nullptr;
        for (VibrationBase& b : vibrations_)
            if (b.controller.get() == v) base = &b;
        // A new controller's power is noted before it can be zeroed, so that switching vibration
        // back on has a value to restore.
        if (!base) {
            vibrations_.push_back({v, v->Power});
            base = &vibrations_.back();
        }
        v->Power = s.vibration ? base->power : 0.0f;
    }
    // Entries whose component is gone are dropped only here, after the loops have finished with
    // their pointers into the vectors.
    std::erase_if(looks_, [](const LookBase& b) { return !b.input; });
    std::erase_if(vibrations_, [](const VibrationBase& b) { return !b.controller; });
}

ENGINE_COMPONENT(SettingsApplier, (engine::Component), (ApplySettings))

}  // namespace game::frontend
