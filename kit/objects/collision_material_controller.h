// Raises an event chosen by the physics material of the touched surface (footsteps,
// impact sounds). Wire UpdateMaterial to a collision sensor's enter event.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/objects/objects.h"

namespace kit::objects {

class CollisionMaterialController : public engine::Component {
public:
    struct MaterialEvent {
        std::string name;                // the physics material's name
        engine::SceneEvent<> OnCollide;  // raised when that material is applied
    };

    std::string material;               // the last material applied; stored in scene data
    bool InvokeEveryCollision = false;  // false: only when the name changes
    std::vector<MaterialEvent> MaterialEvents;
    static constexpr std::string_view instanceSuffix = " (Instance)";

    const std::string& Material() const { return material; }
    void SetMaterial(std::string value);
    void UpdateMaterial(std::shared_ptr<CollisionData> data);

protected:
    void onCreate() override;

private:
    std::map<std::string, int, std::less<>> eventMap;  // name -> index in MaterialEvents
};

}  // namespace kit::objects
