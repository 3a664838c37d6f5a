// Mirrors the inputs two avatars share, one way: this avatar to a partner or back.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kit/input/avatar_overall_input.h"
#include "platform/handle.h"

namespace kit::input {

class InputTransferController : public engine::Component {
public:
    enum class TransferMode { Send = 0, Receive = 1 };

    engine::Ref<AvatarOverallInput> OtherAvatar;  // shown only; set through otherAvatar
    TransferMode mode = TransferMode::Send;

    AvatarOverallInput* otherAvatar() const { return OtherAvatar.get(); }
    // Releases the old partner's receiving side, then connects the inputs both have.
    void otherAvatar(AvatarOverallInput* v);

protected:
    void onCreate() override;
    void onFirstFrame() override;
    void onFrame() override;

    engine::Ref<AvatarOverallInput> thisAvatar;
    std::vector<std::string> ConnectedInputs;

private:
    void connect();
    // Records of the connected names, this avatar's first, taken when the partner is set.
    std::vector<std::pair<VirtualInputRef, VirtualInputRef>> connectedRecords;
};

}  // namespace kit::input
