/*
 * Merges the input hubs of the control layouts into one set of player inputs, such as move, look
 * and the fire, aim and jump flags. onCreate instantiates the layouts and groups their hubs by
 * input name; onFrame polls each group, copies the result to the avatar's inputs and derives the
 * public fields through button, edge and direction. It also manages the mouse lock, which gives
 * way while a KitCursorRelease is active; those components share one counter.
 */
#include <cmath>

#include "kit/input/input_hub_controller.h"
#include "kit/input/input_postprocess_controller.h"
#include "platform/fpskit.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/ui.h"

namespace fpskit {

// One named input, fed by the hubs that share the name. held and wasHeld are the state in this
// frame and the one before, which edge compares.
struct KitInput::Binding {
    std::string name;
    std::vector<engine::Ref<kit::input::InputHubController>> hubs;
    bool held = false, wasHeld = false;
    engine::Vector2 direction;
    kit::input::InputHubController::Mode mode = kit::input::InputHubController::Mode::None;  // of the winning hub
};

namespace {
constexpr const char* kWeaponNames[] = {"Weapon1", "Weapon2", "Weapon3", "Weapon4", "Weapon5",
                                        "Weapon6", "Weapon7", "Weapon8", "Weapon9"};
}

const KitInput::Binding* KitInput::find(std::string_view name) const {
    for (auto& b : bindings_)
        if (b->name == name) return b.get();
    return nullptr;
}

bool KitInput::button(std::string_view name) const {
    const Binding* b = find(name);
    return b && b->held;
}

engine::Vector2 KitInput::direction(std::string_view name) const {
    const Binding* b = find(name);
    return b ? b->direction : engine::Vector2{};
}

bool KitInput::edge(std::string_view name) {
    // True for the one frame in which the button goes down, since onFrame moves held into wasHeld
    // once a frame.
    const Binding* b = find(name);
    return b && b->held && !b->wasHeld;
}

void KitInput::onCreate() {
    for (const engine::Template& layout : controlLayouts) {
        if (!layout) {
            engine::logError("KitInput on \"" + object().name() +
                             "\": a control layout is missing");
            continue;
        }
        engine::SceneObject& root = object().world().instantiate(layout, &transform());
        root.transform().setLocalPosition({});
        // On-screen controls show only once a touch screen is in use.
        if (root.get<engine::Canvas>()) {
            touchLayouts_.push_back(&root);
            root.setActive(engine::input::touchSupported());
        }
        for (kit::input::InputPostprocessController* post :
             root.getAllInChildren<kit::input::InputPostprocessController>(true)) {
            auto* hub = post->get<kit::input::InputHubController>();
            if (!hub) continue;
            Binding* b = nullptr;
            // Hubs with the same AvatarInputName share one binding even across layouts, so
            // different controls can drive the same input.
            for (auto& existing : bindings_)
                if (existing->name == post->AvatarInputName) b = existing.get();
            if (!b) {
                bindings_.push_back(std::make_unique<Binding>());
                b = bindings_.back().get();
                b->name = post->AvatarInputName;
            }
            b->hubs.push_back(hub);
        }
    }
    if (bindings_.empty())
        engine::logError("KitInput on \"" + object().name() +
                         "\": no control layout gives any input; the player cannot be moved");
}

void KitInput::onFrame() {
    // Touch may be detected later than onCreate. touchShown_ is not reset, so the layouts are
    // switched on here once and the cursor lock below stays off from then on.
    if (!touchShown_ && engine::input::touchSupported()) {
        touchShown_ = true;
        for (auto& r : touchLayouts_)
            if (auto* o = r.get()) o->setActive(true);
    }
    kit::input::AvatarOverallInput* avatar = get<kit::input::AvatarOverallInput>();
    for (auto& bp : bindings_) {
        Binding& b = *bp;
        // Saved before held is rebuilt, or edge would have no earlier state to compare with.
        b.wasHeld = b.held;
        b.held = false;
        b.direction = {};
        float best = 0;
        for (auto& hr : b.hubs) {
            kit::input::InputHubController* hub = hr.get();
            if (!hub || !hub->isRunning()) continue;
            hub->Process();
            const kit::input::VirtualInputComponent* in = hub->Input.get();
            if (!in) continue;
            b.held = b.held || in->isPressed();
            engine::Vector2 d = in->Direction;
            // A one-axis input counts as a horizontal direction, so it can compete by length with
            // the two-axis ones.
            if (in->Axis != 0 && d.x == 0 && d.y == 0) d = {in->Axis, 0};
            float m = d.x * d.x + d.y * d.y;
            // The longest direction wins; they are not added up. (0.3, 0) against (0, 0.5)
            // compares 0.09 with 0.25, so the second is taken along with its hub's mode.
            if (m > best) best = m, b.direction = d, b.mode = hub->inputMode();
        }
        // The avatar's inputs of the same names see what the player sees.
        if (avatar)
            if (kit::input::VirtualInputComponent* target = avatar->inputs().find(b.name)) {
                if (target->Type == kit::input::InputType::Button)
                    target->isPressed(b.held);
                else if (target->Type == kit::input::InputType::Direction)
                    target->Direction = b.direction;
                else
                    target->Axis = b.direction.x;
            }
    }

    const float dt = engine::time().realDeltaTime();
    move = direction("Movement");
    // Caps diagonals: (1, 1) has length 1.41 and becomes about (0.71, 0.71), while a half-pushed
    // stick keeps its smaller length.
    if (float m = move.length(); m > 1) move = move / m;
    look = {};
    if (const Binding* v = find("ViewDelta")) {
        engine::Vector2 d = v->direction;
        switch (v->mode) {
            case kit::input::InputHubController::Mode::Gamepad:
                // A stick gives a rate, so it is multiplied by the frame time, while touch and
                // mouse values are used as amounts already moved. With a speed of 180, a full push
                // lasting 0.02 s gives 3.6.
                d = d * (gamepadLookSpeed * dt);
                break;
            case kit::input::InputHubController::Mode::Touchscreen:
                d = d * touchSensitivity;
                break;
            default:
                d = d * mouseSensitivity;
                break;
        }
        // KitLook adds look to its stored angles, where a single NaN would stay.
        if (!std::isfinite(d.x) || !std::isfinite(d.y)) d = {};
        look = {d.x, invertY ? -d.y : d.y};
    }
    fireHeld = button("Fire") || fireHold;
    firePressed = edge("Fire");
    aimHeld = button("Aim");
    jumpPressed = edge("Jump");
    crouchPressed = edge("Crouch");
    pronePressed = edge("Prone");
    sprintHeld = button("Sprint");
    leanLeftHeld = button("LeanLeft");
    leanRightHeld = button("LeanRight");
    reloadPressed = edge("Reload");
    grenadeHeld = button("Grenade");
    grenadePressed = edge("Grenade");
    meleePressed = edge("Melee");
    usePressed = edge("Use");
    switchPressed = edge("SwitchWeapon");
    cameraToggleHeld = button("CameraToggle");
    cameraTogglePressed = edge("CameraToggle");
    weaponNumberPressed = -1;
    // The result counts from 0, so Weapon3 gives 2, and -1 means none. If several go down in one
    // frame, the highest number wins.
    for (int i = 0; i < 9; ++i)
        if (edge(kWeaponNames[i])) weaponNumberPressed = i;

    const bool panelShown = KitCursorRelease::shownCount() > 0;
    if (panelShown) {
        look = {};
        // A panel stops looking, aiming and the fire button, but firing asked for through fireHold
        // goes on.
        fireHeld = fireHold;
        firePressed = aimHeld = false;
    }
    if (lockCursor) {
        if (panelShown) {
            cursorFree_ = false;  // the view takes the mouse back once the panel goes
        } else {
            if (engine::input::pressed(engine::KeyCode::Escape)) cursorFree_ = !cursorFree_;
            // Comes after the Escape check, so a click in the same frame takes the mouse back.
            if (engine::input::mousePressed(0)) cursorFree_ = false;
        }
        const bool lock = !panelShown && !cursorFree_ && !touchShown_;
        if ((engine::input::cursorLock() == engine::CursorLock::Locked) != lock) {
            engine::input::setCursorLock(lock ? engine::CursorLock::Locked
                                              : engine::CursorLock::Free);
            engine::input::setCursorVisible(!lock);
        }
    }
}

namespace {
int panelsShown = 0;
}

int KitCursorRelease::shownCount() { return panelsShown; }

void KitCursorRelease::onActivate() {
    // counted_ limits each instance to one count, so deactivation, onDestroy and the destructor
    // can all run without lowering the total twice.
    if (!counted_) ++panelsShown, counted_ = true;
}

void KitCursorRelease::onDeactivate() {
    if (counted_) --panelsShown, counted_ = false;
}

void KitCursorRelease::onDestroy() { onDeactivate(); }

KitCursorRelease::~KitCursorRelease() { onDeactivate(); }

ENGINE_COMPONENT(KitCursorRelease, (engine::Component), ())

ENGINE_COMPONENT(KitInput, (engine::Component),
                 (controlLayouts, mouseSensitivity, gamepadLookSpeed, touchSensitivity, invertY,
                  lockCursor, fireHold))

}  // namespace fpskit
