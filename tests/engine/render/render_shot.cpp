// Renders a scene in a hidden 1280x720 window and writes a screenshot: for looking at
// scenes without the game executable.   render_shot SCENE OUT.png [FRAMES]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/render/window.h"
#include "platform/render.h"
#include "platform/scenes.h"

// Opens the hidden window before anything else, loads the scene into a World, steps it 60 times
// unless FRAMES gives another count, prints the statistics of the last frame and saves the
// picture. Returns 2 for missing arguments and 1 when the window, the scene or the screenshot
// fails, with the reason on stderr.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: render_shot SCENE OUT.png [FRAMES]\n");
        return 2;
    }
    engine::WindowOptions o;
    o.hidden = true;
    o.vsync = false;
    std::string err;
    if (!engine::window().open(o, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    engine::World world;
    auto res = engine::loadScene(world, argv[1]);
    if (!res) {
        std::fprintf(stderr, "%s\n", res.error.c_str());
        return 1;
    }
    // The default of 60 steps at 1/60 s makes one second of world time.
    int frames = argc > 3 ? std::atoi(argv[3]) : 60;
    for (int i = 0; i < frames; ++i) world.step(1.0f / 60);
    const auto& s = engine::renderStats();
    std::printf(
        "draw calls %d (shadow %d), batches %d, visible %d, culled %d, triangles %d, cpu %.2f ms\n",
        s.drawCalls, s.shadowDrawCalls, s.staticBatches, s.visibleRenderers, s.culledRenderers,
        s.triangles, s.cpuMilliseconds);
    if (!engine::saveScreenshot(argv[2], &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return 0;
}
