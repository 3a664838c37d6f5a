#include "platform/fpskit.h"

namespace fpskit {

namespace {
// One level runs at a time; its controller fills the slot.
MissionHooks* registeredHooks = nullptr;
}  // namespace

MissionHooks* missionHooks() {
    return registeredHooks;
}
void setMissionHooks(MissionHooks* hooks) {
    registeredHooks = hooks;
}

}  // namespace fpskit
