// Engine-internal: the window's event pump hands every SDL_Event to handleEvent, which
// queues what input needs; the queued events apply at the start of the next frame.
#pragma once

namespace engine::input {

void handleEvent(const void* sdlEvent);  // an SDL_Event*
// Opens the game controllers already connected (SDL's controller subsystem is started
// on the first call if needed). handleEvent calls it on its first event.
void openControllers();

}  // namespace engine::input
