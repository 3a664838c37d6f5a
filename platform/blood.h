// Blood effects: the settings of an effect, stains that lie on surfaces and fade, and
// the flip-book splash material. Drawn by the renderer of platform/render.h.
#pragma once

#include <memory>

#include "platform/render.h"

namespace engine {

// Settings of a blood effect (on the effect's root object).
class BloodSettings : public Component {
public:
    float lightIntensityMultiplier = 1;  // 0..1, scales the blood's lighting
    bool infiniteDecalLifetime = false;  // decals never fade
};

// A blood stain lying on a surface: a quad in the object's x/z plane (its up is the
// surface normal), fading out over `fadeTime` after `lifetime` seconds unless the
// BloodSettings above it ask for infinite decals; the object is destroyed then. Their
// light intensity multiplier (0.01..1) darkens it as it does the splash.
class BloodDecal : public MeshRenderer {
public:
    float lifetime = 10;
    float fadeTime = 2;
    float decalSize = 0.5f;

protected:
    void onCreate() override;
    void onFrame() override;

private:
    float age_ = 0;
    float light_ = 1, fade_ = 1;
    Color base_ = Color::white();  // of its material as scene data gave it
    void showColor();
};

// The material of the package's flip-book splash: a Blood material over an 8 x 8 (or
// columns x rows) sheet; null texture draws a procedural splash.
std::shared_ptr<Material> makeBloodSplashMaterial(std::shared_ptr<Texture> sheet = nullptr,
                                                  int columns = 8, int rows = 8);

}  // namespace engine
