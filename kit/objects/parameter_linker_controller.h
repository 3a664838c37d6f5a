// Copies values between named members of components every frame, without code: a
// speed into an animation parameter, a health value into a label. Each link names both
// sides as an object path, a component type and a member name (or a dotted member
// path, or an animation-controller parameter). Links resolve on the first frame and
// again after each parent change, and copy through the resolved accessors every frame.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/animation.h"
#include "platform/handle.h"
#include "platform/scene.h"

namespace engine {
struct FieldInfo;
}

namespace kit::objects {

class ParameterLinkerController : public engine::Component {
public:
    enum class EntryPointMode { ThisTransform = 0, CustomEntryPoint = 1 };
    enum class AnimatorParameterType { None = 0, Boolean = 1, Integer = 2, Float = 3 };

    struct ParameterLink {
        std::string name;  // label only
        // Source.
        std::string SourceObjectPath;
        std::string SourceComponentType;
        std::string SourceParameterName;
        EntryPointMode SourceEntryPoint = EntryPointMode::ThisTransform;
        // Target.
        std::string TargetObjectPath;
        std::string TargetComponentType;
        std::string TargetParameterName;
        EntryPointMode TargetEntryPoint = EntryPointMode::ThisTransform;
        static constexpr std::string_view FloatToStringFormat = "0.00";

        // One resolved side: the component (or the nested component that holds the
        // last member), and either its member or an animation-controller parameter.
        struct Side {
            engine::ComponentHandle object;
            const engine::FieldInfo* member = nullptr;  // field or property
            AnimatorParameterType animatorType = AnimatorParameterType::None;
            engine::Ref<engine::AnimationController> animator;
        };
        Side source, target;
        bool refused = false;  // a value could not be written: skipped until resolved again

        void Init(engine::Transform* thisTransform, engine::Transform* customEntryPoint,
                  const engine::Component& owner);
        void Update(const engine::Component& owner);
        bool resolved() const { return source.object.get() && target.object.get(); }
    };

    engine::Ref<engine::Component> CustomEntryComponent;  // holds the custom entry point
    std::string CustomEntryParameter;                     // its member whose value is a component
    std::vector<ParameterLink> Links;                     // processed in order

    engine::Transform* CustomEntryPoint() const { return customEntryPoint.get(); }

protected:
    void onFirstFrame() override;
    void onFrame() override;
    void onParentChanged() override;

private:
    void initLinks();

    engine::Ref<engine::Transform> customEntryPoint;
    bool started = false;
};

}  // namespace kit::objects
