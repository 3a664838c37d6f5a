// Small utilities of the kit: a colour driver for materials and lines, a camera-to-
// texture link, a sound-variant player, spawning and destruction as event listeners,
// slow motion, and a frame-rate cap.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/render.h"

namespace kit::objects {

// Drives the colours of one material of the renderer on its object (or of a line).
class ObjectColorVisual : public engine::Component {
public:
    int MaterialSlot = 0;
    engine::Color AlbedoColor = engine::Color::white();
    engine::Color EmissionColor = engine::Color::white();
    float EmissionPower = 0;  // 0..1

protected:
    void onFirstFrame() override;
    void onFrame() override;

private:
    engine::Ref<engine::Renderer> renderer;
    engine::Ref<engine::LineRenderer> lineRenderer;
};

// Makes the camera on its object render into a texture shown on another surface.
class CameraTextureVisual : public engine::Component {
public:
    engine::Ref<engine::Renderer> Renderer;  // shows the camera image
    engine::Vector2 Resolution{256, 256};    // pixels

    const std::shared_ptr<engine::RenderTexture>& Texture() const { return texture; }

protected:
    void onFirstFrame() override;

private:
    std::shared_ptr<engine::RenderTexture> texture;
};

// Plays a random clip of a numbered variant, at the pitch of the time scale.
class ObjectOverallAudio : public engine::Component {
public:
    struct SoundVariant {
        std::vector<engine::AudioClip> clips;
        int Length() const { return static_cast<int>(clips.size()); }
    };

    bool PlayOnCreate = false;
    std::vector<SoundVariant> SoundVariants;

    void PlaySound(int index);

protected:
    void onCreate() override;

private:
    engine::Ref<engine::AudioSource> source;
};

class ObjectDestroyController : public engine::Component {
public:
    void Destroy(engine::SceneObject* target);  // at the end of the frame
    void DestroyComponent(engine::Component* target);
    void DestroyChildren();  // every direct child of this object
};

class ObjectSpawnController : public engine::Component {
public:
    // A copy of the template as a child of this object, in the template's local placement.
    void Instantiate(std::string templatePath);
    void InstantiateTemplate(const engine::Template& original);
};

// Slow motion: the wanted time scale, and the physics step that keeps pace with it.
class WorldTimeController : public engine::Component {
public:
    float timeScale = 1;                  // 0..1; stored in scene data
    float initialFixedDeltaTime = 0.02f;  // physics step at time scale 1

    float TimeScale() const { return timeScale; }
    void SetTimeScale(float value);  // clamped to 0..1

protected:
    void onFrame() override;
};

class ApplicationFramerateController : public engine::Component {
public:
    int MaxFPS = 30;

protected:
    void onCreate() override;
};

}  // namespace kit::objects
