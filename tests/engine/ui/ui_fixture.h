// A world with a screen of known size, scripted input and helpers to build UI in code.
#pragma once

#include <gtest/gtest.h>

#include "platform/input.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace engine::testing {

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        input::reset();
        in.setScreenSize(1280, 720);
        frame();
    }
    void TearDown() override { input::reset(); }
    void frame(float dt = 1.0f / 60) { world.step(dt); }

    // A root canvas; with a scaler when a reference resolution is given.
    SceneObject& canvas(int sortOrder = 0, Vector2 reference = {}) {
        SceneObject& o = world.createObject("Canvas");
        o.add<RectTransform>();
        o.add<Canvas>().sortOrder = sortOrder;
        if (reference.x > 0) {
            auto& s = o.add<CanvasScaler>();
            s.referenceResolution = reference;
        } else {
            o.add<CanvasScaler>().mode = ScaleMode::ConstantPixelSize;
        }
        return o;
    }
    // A rectangle of `size` centred at `position` (anchors and pivot in the middle).
    RectTransform& rect(SceneObject& parent, Vector2 position, Vector2 size,
                        const char* name = "Element") {
        SceneObject& o = world.createObject(name, &parent.transform());
        auto& r = o.add<RectTransform>();
        r.anchoredPosition = position;
        r.sizeDelta = size;
        return r;
    }
    Image& image(SceneObject& parent, Vector2 position, Vector2 size, const char* name = "Image") {
        return rect(parent, position, size, name).object().add<Image>();
    }
    UiServer& ui() { return world.system<UiServer>(); }

    World world;
    ScriptedInput in{world};
};

inline void expectNear(Vector2 a, Vector2 b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}
inline void expectRect(Rect a, Rect b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.width, b.width, eps);
    EXPECT_NEAR(a.height, b.height, eps);
}

}  // namespace engine::testing
