// Every SDL event the window pumps goes to the input devices.
#include "engine/input/sdl_events.h"
#include "engine/render/window.h"

namespace engine::input {
namespace {

const bool hooked = [] {
    auto& hook = sdlEventHook();
    if (!hook) hook = [](const void* event) { handleEvent(event); };
    return true;
}();

}  // namespace
}  // namespace engine::input
