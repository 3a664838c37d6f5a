// The small components around a control layout: cursor mode keeper, device-kind layout
// switch, key-prompt label, rectangle follower and phone vibration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/input/input_hub_controller.h"
#include "kit/input/input_postprocess_controller.h"
#include "platform/handle.h"
#include "platform/input.h"
#include "platform/sequence.h"
#include "platform/ui.h"

namespace kit::input {

// Re-applies the wanted cursor mode every 0.3 s of game time.
class CursorModeInput : public engine::Component {
public:
    static engine::CursorLock lockMode;  // the wanted mode, for the whole app
    engine::Sequence CursorUpdater();

protected:
    void onActivate() override;
    void onDeactivate() override;

private:
    static constexpr float refreshRate = 0.3f;  // seconds between two applications
    engine::SequenceHandle updater;
};

// Tells the user interface which kind of device is in use.
class LayoutSwitchUI : public engine::Component {
public:
    engine::SceneEvent<> OnKeyboardMouseInput;
    engine::SceneEvent<> OnGamepadInput;
    engine::SceneEvent<> OnTouchscreenInput;

protected:
    void onFirstFrame() override;
};

// Lists the mechanical bindings of the layout's inputs in a text label.
class MechanicalPromptsUI : public engine::Component {
public:
    void UpdatePrompts(const std::vector<std::string>& filters);

protected:
    void onCreate() override;

    std::vector<engine::Ref<InputPostprocessController>> postprocessors;
    engine::Ref<engine::Text> label;
};

// Copies another rectangle's layout onto its own, every frame.
class ConstraintRectUI : public engine::Component {
public:
    engine::Ref<engine::RectTransform> Source;

protected:
    void onCreate() override;
    void onFrame() override;

    engine::Ref<engine::RectTransform> target;
};

// Phone vibration while the hub's device is the touch screen.
class InputVibrationController : public engine::Component {
public:
    int DeviceIndex = 0;  // read by nothing
    float Power = 1;      // 0 .. 1; 0 switches vibration off
    engine::Ref<InputHubController> Hub;

    void Vibrate(float lowFrequency, float highFrequency);

    // The device's vibrator service through the Android bridge, fetched once.
    struct AndroidVibration {
        static void Vibrate();  // no such call on the service: vibrates for one frame
        static void Vibrate(std::int64_t milliseconds);
        static void Vibrate(const std::vector<std::int64_t>& pattern, int repeat);
        static void Cancel();
        static bool HasVibrator() { return true; }
        static bool isAndroid() { return true; }
    };
};

}  // namespace kit::input
