/*
 * Surrounds a control layout with cursor handling, device-kind events, key prompts, rectangle
 * copying and vibration. When a hub changes mode, the layout switch turns that into one of three
 * events, and the prompt label rebuilds its text on two of them. Vibration reads the hub's mode at
 * the moment of the call instead of listening. The cursor keeper and the rectangle follower work
 * on their own, one on a timer and one on every frame.
 */
#include "kit/input/input_extras.h"

#include "kit/input/mechanical_controls.h"
#include "platform/android.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scene.h"

namespace kit::input {

// ---- Cursor ----------------------------------------------------------------------------

engine::CursorLock CursorModeInput::lockMode = engine::CursorLock::Locked;

void CursorModeInput::onActivate() {
    // The handle is kept so that deactivation can stop this run; without that, each new activation
    // would add another loop.
    updater = startSequence(CursorUpdater(), "CursorUpdater");
}

void CursorModeInput::onDeactivate() {
    stopSequence(updater);
}

// Runs until stopped: applies a mode, sleeps for refreshRate and starts over. A new lockMode
// therefore takes effect at the next pass, and a mode set elsewhere in the meantime is
// overwritten.
engine::Sequence CursorModeInput::CursorUpdater() {
    while (true) {
        // Locked straight to confined passes through one period of free.
        engine::CursorLock applied = engine::input::cursorLock() == engine::CursorLock::Locked &&
                                             lockMode == engine::CursorLock::Confined
                                         ? engine::CursorLock::Free
                                         : lockMode;
        engine::input::setCursorLock(applied);
        // Visibility follows the mode applied in this pass, not the wanted one, so the cursor
        // already shows during the free period between locked and confined.
        engine::input::setCursorVisible(applied != engine::CursorLock::Locked);
        co_await engine::waitSeconds(refreshRate);
    }
}

// ---- Layout switch ------------------------------------------------------------------------

void LayoutSwitchUI::onFirstFrame() {
    // Touchscreen is the assumed starting state, announced before any hub is watched. A listener
    // added after this point misses the announcement.
    OnTouchscreenInput.invoke();
    engine::Ref<LayoutSwitchUI> self(this);
    for (InputHubController* hub : getAllInChildren<InputHubController>()) {
        if (!hub->isRunning()) continue;
        engine::Ref<InputHubController> watched(hub);
        // The listener captures references instead of bare pointers and checks both on every call,
        // so an event that arrives after either object is gone does nothing.
        hub->OnInputModeChanged.addListener([self, watched] {
            LayoutSwitchUI* s = self.get();
            InputHubController* h = watched.get();
            if (!s || !h) return;
            // Each hub reports separately, so with several hubs the interface follows whichever
            // changed last. None is treated as keyboard and mouse.
            switch (h->inputMode()) {
                case InputHubController::Mode::None:
                case InputHubController::Mode::Keyboard:
                case InputHubController::Mode::Mouse:
                    s->OnKeyboardMouseInput.invoke();
                    break;
                case InputHubController::Mode::Gamepad:
                    s->OnGamepadInput.invoke();
                    break;
                case InputHubController::Mode::Touchscreen:
                    s->OnTouchscreenInput.invoke();
                    break;
            }
        });
    }
}

// ---- Prompts ----------------------------------------------------------------------------

void MechanicalPromptsUI::onCreate() {
    label = get<engine::Text>();
    LayoutSwitchUI* layout = getInParents<LayoutSwitchUI>();
    if (!layout) {
        engine::logError("MechanicalPromptsUI on \"" + object().name() +
                         "\": no LayoutSwitchUI on it or above it");
        return;
    }
    // Collected once, at creation: an input added to the layout later gets no line in the prompts.
    for (InputPostprocessController* p : layout->getAllInChildren<InputPostprocessController>())
        if (p->isRunning()) postprocessors.emplace_back(p);
    engine::Ref<MechanicalPromptsUI> self(this);
    // The touchscreen event has no listener here, so the label keeps its last text when touch
    // takes over.
    layout->OnGamepadInput.addListener([self] {
        if (auto* s = self.get()) s->UpdatePrompts({"Gamepad"});
    });
    layout->OnKeyboardMouseInput.addListener([self] {
        if (auto* s = self.get()) s->UpdatePrompts({"Keyboard", "Mouse"});
    });
}

// Writes one line per post-processor: the avatar input's name, an equals sign, then the bindings
// of the child objects named in filters, in filter order. An input named Jump whose Keyboard child
// is a button bound to Space gives "Jump = Space" when the Mouse child is absent.
void MechanicalPromptsUI::UpdatePrompts(const std::vector<std::string>& filters) {
    std::string text;
    for (auto& ref : postprocessors) {
        InputPostprocessController* p = ref.get();
        if (!p) continue;
        text += p->AvatarInputName + " =";
        for (const std::string& name : filters) {
            // Only direct children are searched, and the first one with the name wins.
            engine::Transform* child = nullptr;
            for (engine::Transform* c : p->transform().children())
                if (c->object().name() == name) {
                    child = c;
                    break;
                }
            if (!child) continue;
            InputComponentController* control = child->object().get<InputComponentController>();
            if (!control) continue;
            // Exact types only: a derived control lists nothing.
            const std::type_info& type = typeid(*control);
            if (type == typeid(MechanicalButtonController)) {
                auto* b = static_cast<MechanicalButtonController*>(control);
                if (!b->Name.empty()) text += " " + b->Name;
            } else if (type == typeid(MechanicalAxisController)) {
                auto* a = static_cast<MechanicalAxisController*>(control);
                // Both ends must be named, or nothing is listed. A and D give "A/D", while the
                // same name on both ends is printed once, as in "Mouse X".
                if (a->NegativeName.empty() || a->PositiveName.empty()) continue;
                text += a->NegativeName == a->PositiveName
                            ? " " + a->PositiveName
                            : " " + a->NegativeName + "/" + a->PositiveName;
            } else if (type == typeid(MechanicalDirection2DController)) {
                auto* d = static_cast<MechanicalDirection2DController*>(control);
                // All four names are needed. A, D, S and W give "A/D/S/W"; Mouse X on both
                // horizontal ends and Mouse Y on both vertical ones give "Mouse X/Mouse Y".
                if (d->HorizontalNegativeName.empty() || d->HorizontalPositiveName.empty() ||
                    d->VerticalNegativeName.empty() || d->VerticalPositiveName.empty())
                    continue;
                text += " ";
                text += d->HorizontalNegativeName == d->HorizontalPositiveName
                            ? d->HorizontalPositiveName + "/"
                            : d->HorizontalNegativeName + "/" + d->HorizontalPositiveName + "/";
                text += d->VerticalNegativeName == d->VerticalPositiveName
                            ? d->VerticalPositiveName
                            : d->VerticalNegativeName + "/" + d->VerticalPositiveName;
            }
        }
        text += "\n";
    }
    if (engine::Text* l = label.get()) l->text = text;
}

// ---- Rectangle follower -----------------------------------------------------------------

void ConstraintRectUI::onCreate() {
    target = get<engine::RectTransform>();
}

void ConstraintRectUI::onFrame() {
    engine::RectTransform* s = Source.get();
    engine::RectTransform* t = target.get();
    if (!s || !t) return;
    // Anchors, position and rotation are copied as they stand, relative to each rectangle's own
    // parent, so the two line up only under matching parents. Pivot and scale are not copied.
    t->setAnchoredPosition3D(s->anchoredPosition3D());
    t->anchorMin = s->anchorMin;
    t->anchorMax = s->anchorMax;
    t->sizeDelta = s->sizeDelta;
    t->transform().setLocalRotation(s->transform().localRotation());
}

// ---- Vibration --------------------------------------------------------------------------

void InputVibrationController::Vibrate(float lowFrequency, float highFrequency) {
    // The two strengths act only as an on switch, since no amplitude is passed on. The pulse lasts
    // one frame, so a lasting vibration needs a call on every frame.
    InputHubController* hub = Hub.get();
    if (!hub || hub->inputMode() != InputHubController::Mode::Touchscreen) return;
    // Testing for greater than zero and negating the result also turns NaN away: a NaN Power fails
    // the test and the method returns.
    if (!(lowFrequency > 0 || highFrequency > 0) || !(Power > 0)) return;
    // Seconds become whole milliseconds, cut off and not rounded: a 0.0167 s frame gives 16.
    AndroidVibration::Vibrate(static_cast<std::int64_t>(engine::time().deltaTime() * 1000));
}

namespace {

// Filled once, on first use: the app's activity and its vibrator service.
struct VibratorService {
    engine::android::JavaObject player, currentActivity, vibrator;
    VibratorService() {
        namespace a = engine::android;
        // Each step needs the result of the one before: the class, its current activity, then that
        // activity's service.
        player = a::findClass(a::kPlayerClass);
        currentActivity = a::staticObjectField(player, "currentActivity");
        vibrator = a::callObject(currentActivity, "getSystemService", {std::string("vibrator")});
    }
};

// The local static is built on the first call, so no Java lookup runs while the program loads, and
// the language guarantees a single construction even if threads arrive together.
const VibratorService& service() {
    static const VibratorService s;
    return s;
}

}  // namespace

void InputVibrationController::AndroidVibration::Vibrate() {
    Vibrate(static_cast<std::int64_t>(engine::time().deltaTime() * 1000));
}

void InputVibrationController::AndroidVibration::Vibrate(std::int64_t milliseconds) {
    engine::android::call(service().vibrator, "vibrate", {milliseconds});
}

// Android reads the pattern as alternating pauses and pulses in milliseconds, pause first, and
// repeat as the index to loop from, with -1 for no loop. {0, 100, 50, 100} with -1 gives two 100
// ms pulses 50 ms apart.
void InputVibrationController::AndroidVibration::Vibrate(const std::vector<std::int64_t>& pattern,
                                                         int repeat) {
    engine::android::call(service().vibrator, "vibrate", {pattern, std::int32_t{repeat}});
}

// Needed to end a pattern started with a repeat index of zero or more, which otherwise keeps
// looping.
void InputVibrationController::AndroidVibration::Cancel() {
    engine::android::call(service().vibrator, "cancel");
}

ENGINE_COMPONENT(CursorModeInput, (engine::Component), (CursorUpdater))
ENGINE_COMPONENT(LayoutSwitchUI, (engine::Component),
                 (OnKeyboardMouseInput, OnGamepadInput, OnTouchscreenInput))
ENGINE_COMPONENT(MechanicalPromptsUI, (engine::Component), ())
ENGINE_COMPONENT(ConstraintRectUI, (engine::Component), (Source))
ENGINE_COMPONENT(InputVibrationController, (engine::Component), (DeviceIndex, Power, Hub))

}  // namespace kit::input
