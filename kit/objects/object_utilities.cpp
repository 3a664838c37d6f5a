/*
 * Holds small components that work independently and pass their settings to the engine. Colours
 * and the time scale are written again every frame, while the camera texture and the frame-rate
 * cap are set up once. Sounds, spawning and destruction happen on a call, except for the optional
 * sound at creation. One link runs through the engine's clock: the time scale written by
 * WorldTimeController is the pitch that PlaySound reads.
 */
#include "kit/objects/object_utilities.h"

#include "platform/app.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace kit::objects {

// ---- Colour ----------------------------------------------------------------------------

void ObjectColorVisual::onFirstFrame() {
    engine::Renderer* r = get<engine::Renderer>();
    renderer = r;
    // The cast gives null when the renderer is of another kind or absent, and onFrame then takes
    // the material path.
    lineRenderer = dynamic_cast<engine::LineRenderer*>(r);
}

void ObjectColorVisual::onFrame() {
    if (engine::LineRenderer* line = lineRenderer.get()) {
        // A line has one colour along its whole length here; the material slot and the emission
        // settings are not used for it.
        line->startColor = line->endColor = AlbedoColor;
        return;
    }
    engine::Renderer* r = renderer.get();
    // The slot is checked every frame because both it and the renderer's material list can change
    // while the object lives.
    if (!r || MaterialSlot < 0 || MaterialSlot >= static_cast<int>(r->materials.size())) return;
    engine::Material* m = r->material(MaterialSlot);
    if (!m) return;
    m->color = AlbedoColor;
    // The power scales the emission colour, so the default of 0 gives black, which adds no glow,
    // and 0.5 gives half the colour.
    m->setColor("_EmissionColor", EmissionColor * EmissionPower);
}

// ---- Camera texture --------------------------------------------------------------------

void CameraTextureVisual::onFirstFrame() {
    // One texture serves as the camera's target and the other surface's main texture, so it must
    // exist before either is linked. Fractions of a pixel are cut off: 256.9 becomes 256.
    texture = engine::RenderTexture::create(static_cast<int>(Resolution.x),
                                            static_cast<int>(Resolution.y), 16);
    if (auto* camera = get<engine::Camera>()) camera->targetTexture = texture;
    if (engine::Renderer* r = Renderer.get())
        if (engine::Material* m = r->material()) m->setTexture("_MainTex", texture);
}

// ---- Sound -----------------------------------------------------------------------------

void ObjectOverallAudio::onCreate() {
    // The source has to be looked up first, since PlaySound returns silently without one.
    source = get<engine::AudioSource>();
    if (PlayOnCreate && !SoundVariants.empty()) PlaySound(0);
}

void ObjectOverallAudio::PlaySound(int index) {
    engine::AudioSource* s = source.get();
    if (!s || index < 0 || index >= static_cast<int>(SoundVariants.size())) return;
    const SoundVariant& variant = SoundVariants[index];
    if (variant.clips.empty()) return;
    // The time scale is read once per call, so a later change reaches the pitch only with the next
    // sound.
    s->pitch = engine::time().timeScale();  // slow motion lowers the pitch
    s->playOneShot(variant.clips[engine::random().range(0, variant.Length())]);
}

// ---- Spawning and destruction ----------------------------------------------------------

void ObjectDestroyController::Destroy(engine::SceneObject* target) {
    if (target) engine::destroy(*target);
}

void ObjectDestroyController::DestroyComponent(engine::Component* target) {
    if (target) engine::destroy(*target);
}

void ObjectDestroyController::DestroyChildren() {
    // The list changes only at the end of the frame, but copy it: a child may be detached.
    const std::vector<engine::Transform*> children = transform().children();
    for (engine::Transform* child : children) engine::destroy(child->object());
}

void ObjectSpawnController::Instantiate(std::string templatePath) {
    std::string error;
    engine::Template original = engine::loadTemplate(templatePath, &error);
    if (!original)
        return engine::logError("ObjectSpawnController on \"" + object().name() + "\": " + error);
    InstantiateTemplate(original);
}

void ObjectSpawnController::InstantiateTemplate(const engine::Template& original) {
    if (original) engine::instantiate(original, &transform());
}

// ---- World time ------------------------------------------------------------------------

void WorldTimeController::SetTimeScale(float value) {
    // Only the wanted value is stored here; the engine's clock gets it in the next onFrame.
    timeScale = engine::clamp01(value);
}

void WorldTimeController::onFrame() {
    engine::Time& t = engine::time();
    t.setTimeScale(timeScale);
    // The physics step shrinks with time so that slow motion stays smooth: 0.02 at scale 0.5 gives
    // 0.01. At scale 0.1 the product 0.002 is raised to 0.004, and the same floor keeps the step
    // above zero when time stands still.
    t.setPhysicsStep(engine::clamp(initialFixedDeltaTime * timeScale, 0.004f, 0.1f));
}

// ---- Frame rate ------------------------------------------------------------------------

void ApplicationFramerateController::onCreate() {
    // The cap is handed over once, so changing MaxFPS after creation has no effect from here.
    engine::setTargetFrameRate(MaxFPS);
}

ENGINE_COMPONENT(ObjectColorVisual, (engine::Component),
                 (MaterialSlot, AlbedoColor, EmissionColor, EmissionPower))
ENGINE_COMPONENT(CameraTextureVisual, (engine::Component), (Renderer, Resolution))
ENGINE_RECORD(ObjectOverallAudio::SoundVariant, (clips))
ENGINE_COMPONENT(ObjectOverallAudio, (engine::Component), (PlayOnCreate, SoundVariants, PlaySound))
ENGINE_COMPONENT(ObjectDestroyController, (engine::Component),
                 (Destroy, DestroyComponent, DestroyChildren))
ENGINE_COMPONENT(ObjectSpawnController, (engine::Component), (Instantiate))
ENGINE_COMPONENT(WorldTimeController, (engine::Component),
                 (timeScale, initialFixedDeltaTime, SetTimeScale))
ENGINE_PROPERTY(WorldTimeController, TimeScale, TimeScale, SetTimeScale)
ENGINE_COMPONENT(ApplicationFramerateController, (engine::Component), (MaxFPS))

}  // namespace kit::objects
