// Engine-internal pieces shared by the render module's files.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/render/ui_draw_list.h"
#include "platform/render.h"

namespace engine {

inline std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(clamp01(v) * 255.0f + 0.5f);
}

void readMaterialData(Material& m, const DataNode& n, BindContext& ctx);

// The render server of a world: the registry of what draws, and the frame's drawing.
class RenderServer : public WorldSystem {
public:
    RenderServer();
    ~RenderServer() override;
    int order() const override { return kRenderSystemOrder; }
    void endFrame(World& world) override;
    void sceneUnloaded(World& world) override;

    void add(Renderer* r);
    void remove(Renderer* r);
    void add(Light* l) { lights.push_back(l); }
    void remove(Light* l) { std::erase(lights, l); }
    void add(Camera* c) { cameras.push_back(c); }
    void remove(Camera* c) { std::erase(cameras, c); }
    // Renderers in a level-of-detail group leave the static batches.
    void add(LodGroup* g) { lods.push_back(g), ++staticVersion; }
    void remove(LodGroup* g) { std::erase(lods, g), ++staticVersion; }
    void add(ParticleEmitter* e) { emitters.push_back(e); }
    void remove(ParticleEmitter* e) { std::erase(emitters, e); }

    std::vector<Renderer*> renderers;
    std::vector<Light*> lights;
    std::vector<Camera*> cameras;
    std::vector<LodGroup*> lods;
    std::vector<ParticleEmitter*> emitters;
    std::uint64_t staticVersion = 1;  // bumped when the set of static renderers changes
    std::uint64_t batchedVersion = 0;
    struct Batches;
    std::unique_ptr<Batches> batches;

private:
    void simulateParticles(World& world);
    void updateLods();
};

RenderServer& renderServer();  // of the current world, created on demand

// Replaces the physics casts of emitters when set (tests, tools).
// Returns true with hit filled (point, normal, other, collider) when the segment hits.
using ParticleCollisionQuery =
    std::function<bool(Vector3 from, Vector3 to, LayerMask layers, ParticleHit& hit)>;
ParticleCollisionQuery& particleCollisionQuery();

// GL side (render_gl.cpp). All of these are no-ops without a context.
void drawFrame(World& world, RenderServer& server);
bool readFramePixels(std::vector<std::uint8_t>& rgba, int& width, int& height);  // rows from top
bool readRenderTexture(const RenderTexture& t, std::vector<std::uint8_t>& rgba);
void setRenderingContext(bool available);  // the window reports its context
RenderStats& mutableRenderStats();

// The debug-draw layer (debug_draw.cpp): runs onDebugDraw of every running component
// when it is switched on.
void collectDebugDrawing(World& world);

}  // namespace engine
