// Turns a kit player's view onto a point by moving the mouse, as a player would: a few
// moves, each followed by a frame, until the view looks there within half a pixel.
#pragma once

#include <cmath>

#include "platform/fpskit.h"
#include "platform/input.h"

template <class Frames>
void aimByMouse(fpskit::KitPlayer& player, engine::ScriptedInput& mouse, engine::Vector3 point,
                Frames frames) {
    auto* in = player.get<fpskit::KitInput>();
    auto* look = player.getInChildren<fpskit::KitLook>();
    engine::Transform& eye = player.cameraObj->transform();
    for (int i = 0; i < 4; ++i) {
        engine::Vector3 f = eye.forward();
        engine::Vector3 d = (point - eye.position()).normalized();
        const float toDeg = 180.0f / 3.14159265f;
        float yawNow = std::atan2(f.x, f.z) * toDeg, yawWant = std::atan2(d.x, d.z) * toDeg;
        float pitchNow = std::asin(engine::clamp(f.y, -1.0f, 1.0f)) * toDeg;
        float pitchWant = std::asin(engine::clamp(d.y, -1.0f, 1.0f)) * toDeg;
        float perPixel =
            in->mouseSensitivity * engine::input::kMouseAxisPerPixel * look->sensitivityScale();
        float dx = engine::angleDifference(yawNow, yawWant) / perPixel;
        float dy = (pitchWant - pitchNow) / perPixel;
        if (std::fabs(dx) < 0.5f && std::fabs(dy) < 0.5f) return;
        mouse.moveMouseBy({dx, dy});
        frames(1);
    }
}
