// Types a text out letter by letter each time its object is shown.
#pragma once

#include <string>

#include "platform/scene.h"
#include "platform/ui.h"

namespace game::frontend {

class UITextTypeWriter : public engine::Component {
public:
    engine::Ref<engine::SceneObject> okButton;  // free for the scene
    float time = 0.01f;                         // seconds per letter
    std::string Detail;                         // the text to type

    engine::Sequence PlayText();

protected:
    void onActivate() override;

private:
    engine::Ref<engine::Text> txt;
    std::string story;
};

}  // namespace game::frontend
