// SDL events as the window's pump hands them over, turned into input state.
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/input/sdl_events.h"
#include "platform/input.h"

namespace engine {
namespace {

// Builds SDL_Event structs by hand and passes them to input::handleEvent, so no window is needed;
// as with scripted input, the results are read after a frame.
class SdlEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        input::reset();
        world.system<InputServer>();
        // A known 800 x 600 window, on which the flipped mouse y and the touch pixel positions
        // below depend.
        SDL_Event size{};
        size.type = SDL_WINDOWEVENT;
        size.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        size.window.data1 = 800;
        size.window.data2 = 600;
        input::handleEvent(&size);
    }
    void TearDown() override { input::reset(); }
    void frame() { world.step(1.0f / 60); }

    World world;
};

TEST_F(SdlEventsTest, KeysByPhysicalPositionIgnoringRepeats) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    // Only the scancode is filled in, so the key has to be found by its position and not by the
    // layout's symbol.
    e.key.keysym.scancode = SDL_SCANCODE_W;
    input::handleEvent(&e);
    frame();
    EXPECT_TRUE(input::pressed(KeyCode::W));
    // W is still down; if the repeat counted as a new press, pressed would be true again.
    e.key.repeat = 1;
    input::handleEvent(&e);
    frame();
    EXPECT_FALSE(input::pressed(KeyCode::W));
    e.type = SDL_KEYUP;
    e.key.repeat = 0;
    input::handleEvent(&e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_0;
    input::handleEvent(&e);
    frame();
    EXPECT_TRUE(input::released(KeyCode::W));
    EXPECT_TRUE(input::pressed(KeyCode::Alpha0));
}

TEST_F(SdlEventsTest, MouseYIsFlippedAndTouchMadeMouseIsIgnored) {
    frame();
    EXPECT_EQ(input::screenSize(), (Vector2{800, 600}));
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.x = 100;
    m.motion.y = 50;  // 50 from the top
    m.motion.xrel = 4;
    m.motion.yrel = 2;  // down on screen
    input::handleEvent(&m);
    // A copy marked as made from touch. If it counted, the mouse would end at x = 700.
    SDL_Event fake = m;
    fake.motion.which = SDL_TOUCH_MOUSEID;
    fake.motion.x = 700;
    input::handleEvent(&fake);
    frame();
    // SDL counts y from the top, the input state from the bottom: 600 - 50 = 550, and yrel 2
    // becomes -2.
    EXPECT_EQ(input::mousePosition(), (Vector2{100, 550}));
    EXPECT_EQ(input::mouseDelta(), (Vector2{4, -2}));
    EXPECT_TRUE(input::mousePresent());
}

TEST_F(SdlEventsTest, FingersBecomeTouchesInPixels) {
    input::setSimulateMouseWithTouches(false);
    SDL_Event f{};
    f.type = SDL_FINGERDOWN;
    f.tfinger.touchId = 1;
    f.tfinger.fingerId = 42;
    f.tfinger.x = 0.25f;
    f.tfinger.y = 0.25f;
    input::handleEvent(&f);
    frame();
    ASSERT_EQ(input::touchCount(), 1);
    // Finger positions are fractions of the window: 0.25 * 800 = 200, and (1 - 0.25) * 600 = 450.
    EXPECT_EQ(input::touch(0).position, (Vector2{200, 450}));
    f.type = SDL_FINGERUP;
    input::handleEvent(&f);
    frame();
    EXPECT_EQ(input::touch(0).phase, TouchPhase::Ended);
}

}  // namespace
}  // namespace engine
