// The ads demo scene's panel: a rewarded video with the cash reward pending, and the
// cash label it pays into.
#pragma once

#include "platform/handle.h"
#include "platform/scene.h"

namespace engine {
class Text;
}

namespace game::services {

class AdsDemoPanel : public engine::Component {
public:
    engine::Ref<engine::Text> cashText;  // "Cash 500"

    void WatchVideo();  // a rewarded video with the cash reward pending
    void UpdateCash();  // the label from the stored cash

protected:
    void onFirstFrame() override { UpdateCash(); }

private:
    engine::Sequence RefreshAfterVideo();
};

}  // namespace game::services
