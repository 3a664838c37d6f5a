// The avatar side of the input kit: named virtual inputs (buttons, axes, directions)
// that avatar behaviours read instead of devices.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace kit::input {

enum class InputType { Button = 0, Axis = 1, Direction = 2 };

// One virtual input's values. Held by shared reference: the hub, the avatar's list and
// its map all point at the same record.
class VirtualInputComponent {
public:
    InputType Type = InputType::Button;
    engine::Vector2 Direction;
    float Axis = 0;
    engine::SceneEvent<> OnPress;
    engine::SceneEvent<> OnRelease;
    bool IsPressed = false;  // stored with the scene; nothing reads it

    bool isPressed() const { return lastIsPressed; }
    // Raises OnPress or OnRelease on a change, before the new state is stored.
    void isPressed(bool v);

private:
    bool lastIsPressed = false;
};

using VirtualInputRef = std::shared_ptr<VirtualInputComponent>;

struct InputEntry {
    std::string key;
    VirtualInputRef value = std::make_shared<VirtualInputComponent>();
};

// Name to record, remembering the order the names were added in.
class InputMap {
public:
    VirtualInputComponent* find(std::string_view name) const;  // null when absent
    const VirtualInputRef* findRef(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    const std::vector<std::string>& names() const { return order_; }  // insertion order
    bool add(const std::string& name, VirtualInputRef record);        // false if taken

private:
    std::map<std::string, VirtualInputRef, std::less<>> map_;
    std::vector<std::string> order_;
};

class AvatarOverallInput : public engine::Component {
public:
    using VirtualInputComponent = kit::input::VirtualInputComponent;
    using InputEntry = kit::input::InputEntry;
    using InputType = kit::input::InputType;

    AvatarOverallInput();
    ~AvatarOverallInput() override;

    bool hasPlayer = false;  // shown only; set through HasPlayer
    engine::SceneEvent<> OnPlayerEnter;
    engine::SceneEvent<> OnPlayerExit;
    engine::Vector3 CameraPosition;
    engine::Quaternion LookRotation;
    engine::Vector3 LookPosition;
    engine::Template AvatarLayoutTemplate;
    std::vector<InputEntry> Inputs;

    bool HasPlayer() const { return hasPlayer; }
    void HasPlayer(bool v);
    // Built from Inputs on the first call; later changes to Inputs are not seen.
    const InputMap& inputs();

    // How many avatars exist, in any world: with none, a search for one cannot succeed
    // and need not walk the scene.
    static int liveCount();

private:
    std::unique_ptr<InputMap> inputsMap;
    static std::atomic<int> live;
};

}  // namespace kit::input
