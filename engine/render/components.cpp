// Renderers, cameras, lights, particles, level of detail and blood pieces: the parts
// that work without a GL context. Drawing lives in render_gl.cpp.
#include <algorithm>
#include <cmath>

#include "engine/core/guarded_call.h"
#include "engine/core/lifecycle_calls.h"
#include "engine/render/render_internal.h"
#include "engine/render/window.h"
#include "platform/blood.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace engine {

namespace {

// Only the onDeactivate methods use this. It can give null, so each of them tests the result
// before removing itself, while onActivate goes through system<RenderServer>() and uses the result
// directly.
RenderServer* serverOf(const Component& c) {
    return c.object().world().findSystem<RenderServer>();
}

// Gives an axis-aligned box that encloses the transformed one. It is often looser than the real
// shape: a box with extents 1, 1, 1 turned 45 degrees about y gets an x extent of 0.71 + 0.71 =
// 1.41. The absolute values also keep the extents positive under a mirrored (negative) scale.
Bounds transformBounds(const Bounds& local, const Matrix4x4& m) {
    Vector3 c = m.mapPointAffine(local.center);
    Vector3 e = local.extents;
    // Extents of the rotated box: sum of the absolute axis contributions.
    Vector3 out{
        std::fabs(m.m[0][0]) * e.x + std::fabs(m.m[1][0]) * e.y + std::fabs(m.m[2][0]) * e.z,
        std::fabs(m.m[0][1]) * e.x + std::fabs(m.m[1][1]) * e.y + std::fabs(m.m[2][1]) * e.z,
        std::fabs(m.m[0][2]) * e.x + std::fabs(m.m[1][2]) * e.y + std::fabs(m.m[2][2]) * e.z};
    return {c, out};
}

// Matrices are indexed m[column][row]. Unlike mapPointAffine this keeps the resulting w, which
// worldToViewport needs for the perspective divide.
Vector4 mul4(const Matrix4x4& m, Vector4 p) {
    return {m.m[0][0] * p.x + m.m[1][0] * p.y + m.m[2][0] * p.z + m.m[3][0] * p.w,
            m.m[0][1] * p.x + m.m[1][1] * p.y + m.m[2][1] * p.z + m.m[3][1] * p.w,
            m.m[0][2] * p.x + m.m[1][2] * p.y + m.m[2][2] * p.z + m.m[3][2] * p.w,
            m.m[0][3] * p.x + m.m[1][3] * p.y + m.m[2][3] * p.z + m.m[3][3] * p.w};
}

}  // namespace

// ---- Renderer ----------------------------------------------------------------------

Material* Renderer::sharedMaterial(int index) const {
    if (index < 0 || index >= static_cast<int>(materials.size())) return nullptr;
    return materials[index].get();
}

// Puts a material in a slot without copying it, growing the list with empty slots if needed.
// Clearing the own_ flag makes the next material() call copy the new one instead of editing a
// material that others may share. own_ can be shorter than materials; a missing entry counts as
// not owned.
void Renderer::setSharedMaterial(std::shared_ptr<Material> m, int index) {
    if (index < 0) return;
    if (index >= static_cast<int>(materials.size())) materials.resize(index + 1);
    materials[index] = std::move(m);
    if (index < static_cast<int>(own_.size())) own_[index] = false;
}

// Copy on first use: the first call for a slot swaps the shared material for a private copy, or
// for a fresh one if the slot is empty, and later calls return that same object. The caller may
// therefore change it without affecting other renderers. The renderer keeps ownership of the
// returned pointer.
Material* Renderer::material(int index) {
    if (index < 0) return nullptr;
    if (index >= static_cast<int>(materials.size())) materials.resize(index + 1);
    // Must follow the growth of materials above, so that own_[index] exists for the test below.
    if (own_.size() < materials.size()) own_.resize(materials.size(), false);
    if (!own_[index]) {
        materials[index] = materials[index] ? materials[index]->copy() : Material::create();
        own_[index] = true;
    }
    return materials[index].get();
}

// Calling this makes a private copy of each slot that is still shared, even if the caller only
// reads the result.
std::vector<Material*> Renderer::ownMaterials() {
    std::vector<Material*> out;
    for (int i = 0; i < static_cast<int>(materials.size()); ++i) out.push_back(material(i));
    return out;
}

void Renderer::setPropertyBlock(const PropertyBlock& block) {
    block_ = block;
}
void Renderer::getPropertyBlock(PropertyBlock& out) const {
    out = block_;
}

Bounds Renderer::worldBounds() const {
    // Fallback for renderers with no shape of their own: a box one unit wide around the object,
    // whatever its scale or rotation.
    return {transform().position(), {0.5f, 0.5f, 0.5f}};
}

void Renderer::onActivate() {
    object().world().system<RenderServer>().add(this);
}
void Renderer::onDeactivate() {
    if (auto* s = serverOf(*this)) s->remove(this);
}

Bounds MeshRenderer::worldBounds() const {
    if (!mesh) return Renderer::worldBounds();
    return transformBounds(mesh->bounds(), transform().localToWorld());
}

Bounds SkinnedMeshRenderer::worldBounds() const {
    if (!mesh) return Renderer::worldBounds();
    // Bones move the mesh: take the bind-pose bounds around the root bone, padded.
    const Transform* root = rootBone ? rootBone.get() : &transform();
    Bounds b = transformBounds(mesh->bounds(), transform().localToWorld());
    // Without a root bone, root is this transform and the shift is zero.
    b.center = b.center + (root->position() - transform().position());
    // The factor covers limbs that reach beyond the bind pose, and the constant keeps very thin
    // meshes from getting almost no margin. An extent of 1 becomes 1.5.
    b.extents = b.extents * 1.3f + Vector3{0.2f, 0.2f, 0.2f};
    return b;
}

// Writes the current pose into out as a plain, unskinned mesh in this renderer's local space. With
// no mesh, out is left untouched. out must not be the renderer's own mesh, because src is only a
// reference and clearing the weights below would empty it too.
void SkinnedMeshRenderer::bakeMesh(Mesh& out) const {
    if (!mesh) return;
    const Mesh& src = *mesh;
    out.name = src.name;
    out.uvs = src.uvs;
    out.colors = src.colors;
    out.subMeshes = src.subMeshes;
    out.boneWeights.clear();
    out.bindPoses.clear();
    out.positions.resize(src.positions.size());
    out.normals.resize(src.normals.size());
    Matrix4x4 toLocal = transform().worldToLocal();
    std::vector<Matrix4x4> skin(src.bindPoses.size());
    for (std::size_t i = 0; i < skin.size(); ++i) {
        const Transform* bone = i < bones.size() ? bones[i].get() : nullptr;
        // Read from right to left: the bind pose takes a vertex into the bone's space, the bone
        // takes it to the world in its current pose, and toLocal brings it back to this renderer.
        // A slot with no bone gets a default matrix.
        skin[i] = bone ? toLocal * bone->localToWorld() * src.bindPoses[i] : Matrix4x4{};
    }
    for (std::size_t v = 0; v < src.positions.size(); ++v) {
        Vector3 p{}, n{};
        if (v < src.boneWeights.size() && !skin.empty()) {
            const BoneWeight& w = src.boneWeights[v];
            for (int k = 0; k < 4; ++k) {
                // Unused or out-of-range influences are skipped and the others are not rescaled,
                // so the remaining weights are expected to add up to 1.
                if (w.weights[k] <= 0 || w.bones[k] < 0 || w.bones[k] >= int(skin.size())) continue;
                // Weighted sum of where each bone would carry the vertex. If one bone lifts it by
                // 4 with weight 0.75 and another leaves it in place with weight 0.25, it rises by
                // 3.
                p += skin[w.bones[k]].mapPointAffine(src.positions[v]) * w.weights[k];
                if (v < src.normals.size())
                    n += skin[w.bones[k]].mapVector(src.normals[v]) * w.weights[k];
            }
        } else {
            p = src.positions[v];
            if (v < src.normals.size()) n = src.normals[v];
        }
        out.positions[v] = p;
        // Blending differently turned normals shortens them, and a scaled bone changes their
        // length, so the length is restored here.
        if (v < out.normals.size()) out.normals[v] = n.normalized();
    }
    out.markChanged();
}

// An index outside the list is ignored; this never adds points.
void LineRenderer::setPosition(int index, Vector3 p) {
    if (index >= 0 && index < positionCount()) positions[index] = p;
}

Bounds LineRenderer::worldBounds() const {
    if (positions.empty()) return {transform().position(), {}};
    // Starts at the first point rather than at an empty box, which would pull the world origin
    // into the bounds. Points are converted to world space unless they are stored that way.
    Bounds b{useWorldSpace ? positions[0] : transform().toWorldPoint(positions[0]), {}};
    for (Vector3 p : positions) b.encapsulate(useWorldSpace ? p : transform().toWorldPoint(p));
    float w = std::max(startWidth, endWidth);
    // Pads by the wider end's full width, since the points describe only the centre of the line.
    b.extents += Vector3{w, w, w};
    return b;
}

// ---- Particles ---------------------------------------------------------------------

namespace {
// Shared by all emitters. It must never become zero: the xorshift steps below would then return
// zero for ever. From a non-zero value they cannot reach it.
std::uint32_t particleSeed = 0x9e3779b9u;
float particleRandom() {  // own stream: visuals never shift the game's random numbers
    particleSeed ^= particleSeed << 13;
    particleSeed ^= particleSeed >> 17;
    particleSeed ^= particleSeed << 5;
    // Keeps the top 24 bits and divides by 2^24, giving 0 up to but not including 1. A float holds
    // 24 bits exactly, so the result can't round up to 1.
    return (particleSeed >> 8) * (1.0f / 16777216.0f);
}
}  // namespace

void ParticleEmitter::onActivate() {
    // Registers with the server, which also puts this in its list of emitters. Without this call,
    // simulateParticles would not reach it.
    Renderer::onActivate();
    if (playOnActivate) play();
}

// Starts from the beginning, also when already playing: the timer and the fractional emission are
// reset and the burst fires again. Particles already in the air stay.
void ParticleEmitter::play() {
    playing_ = true;
    loopTime_ = 0;
    emitDebt_ = 0;
    if (burst > 0) spawn(burst);
}

// Ends emission only. Unless cleared, live particles keep moving and ageing, because simulate
// updates them whether or not playing_ is set.
void ParticleEmitter::stop(bool clearParticles) {
    playing_ = false;
    if (clearParticles) clear();
}

// Works on a stopped emitter as well, since spawn does not look at playing_.
void ParticleEmitter::emit(int count) {
    spawn(count);
}
void ParticleEmitter::clear() {
    particles_.clear();
}

void ParticleEmitter::spawn(int count) {
    // Reserves the full limit once, so that adding particles up to the cap does not reallocate.
    if (particles_.capacity() < std::size_t(maxParticles)) particles_.reserve(maxParticles);
    Vector3 origin = transform().position();
    Quaternion rot = transform().rotation();
    // Once the cap is reached, the rest of the request is dropped without being remembered for
    // later.
    for (int i = 0; i < count && particleCount() < maxParticles; ++i) {
        Vector3 dir;
        Vector3 offset;
        if (shape == EmitShape::Cone) {
            // The square root spreads directions evenly across the cone's opening instead of
            // crowding them at the axis. With an angle of 20 degrees, a random value of 0.25 gives
            // 10 degrees, so a quarter of the particles fall within half the angle. The axis is
            // the object's local z.
            float a = shapeAngle * kDegToRad * std::sqrt(particleRandom());
            float phi = 2 * kPi * particleRandom();
            dir = rot *
                  Vector3{std::sin(a) * std::cos(phi), std::sin(a) * std::sin(phi), std::cos(a)};
            float r = shapeRadius * std::sqrt(particleRandom());
            // Uses the same phi as the direction, so a particle starts on the side it leans
            // towards and the stream flares outwards instead of crossing itself.
            offset = rot * Vector3{r * std::cos(phi), r * std::sin(phi), 0};
        } else {
            Vector3 d{particleRandom() * 2 - 1, particleRandom() * 2 - 1, particleRandom() * 2 - 1};
            // A vector too short to normalise reliably is replaced by straight up.
            dir = d.lengthSquared() > 1e-6f ? d.normalized() : Vector3::up();
            if (shape == EmitShape::Sphere) offset = dir * (shapeRadius * particleRandom());
        }
        Particle p;
        p.position = origin + offset;
        // A speed of 5 with a variation of 2 gives values from 3 to 7. A variation larger than the
        // speed can send some particles backwards.
        float speed = startSpeed + speedVariation * (particleRandom() * 2 - 1);
        p.velocity = dir * speed;
        // The lower limit keeps the division by lifetime in simulate away from zero.
        p.lifetime = std::max(0.01f, lifetime);
        p.size = startSize;
        particles_.push_back(p);
    }
}

Bounds ParticleEmitter::worldBounds() const {
    // Starts at the emitter, so the bounds are valid with no particles and include the emitter
    // even when they have drifted away.
    Bounds b{transform().position(), {}};
    for (const Particle& p : particles_) b.encapsulate(p.position);
    float s = std::max(startSize, endSize);
    b.extents += Vector3{s, s, s};
    return b;
}

namespace {
// A hit waiting for delivery. Emitter and other object are held as Ref and looked up again at
// delivery, because a listener called for an earlier hit may have destroyed either.
struct PendingHit {
    Ref<ParticleEmitter> emitter;
    Ref<SceneObject> other;
    ParticleHit hit;
};
// One queue for all emitters: simulate appends to it and simulateParticles delivers and empties
// it. It keeps its memory between frames.
std::vector<PendingHit>& pendingHits() {
    static std::vector<PendingHit> v;
    return v;
}
}  // namespace

// Advances one step: emits new particles, then moves, collides and ages the live ones. Particles
// spawned here are also moved in the same step.
void ParticleEmitter::simulate(float dt) {
    if (playing_) {
        loopTime_ += dt;
        // A one-shot emitter stops when its duration has passed, but the particles it has already
        // made live on.
        if (!looping && loopTime_ > duration) {
            playing_ = false;
        } else {
            // Carries the fraction over between frames. At a rate of 30 and 60 frames a second,
            // the debt grows by 0.5 each frame, so one particle appears every second frame; plain
            // truncation would emit none.
            emitDebt_ += rate * dt;
            int n = static_cast<int>(emitDebt_);
            emitDebt_ -= n;
            if (n > 0) spawn(n);
            if (looping && loopTime_ > duration) {
                // Subtracting keeps the overshoot, so loops don't drift. At most one loop is
                // wrapped per call, so a very long step gives a single burst.
                loopTime_ -= duration;
                if (burst > 0) spawn(burst);
            }
        }
    }
    Vector3 g = sceneSettings().gravity * gravity;
    // Drag of 2 over 0.1 s keeps 80% of the velocity. The clamp stops a long step or strong drag
    // from making the factor negative and reversing the motion.
    float keep = std::max(0.0f, 1.0f - drag * dt);
    auto& query = particleCollisionQuery();
    // Survivors are packed to the front in place, in their old order. w never passes i, so no
    // unread particle is overwritten.
    std::size_t w = 0;
    for (std::size_t i = 0; i < particles_.size(); ++i) {
        Particle p = particles_[i];
        p.age += dt;
        if (p.age >= p.lifetime) continue;
        Vector3 from = p.position;
        // Velocity is updated before position, so this step's move already includes gravity and
        // drag.
        p.velocity = (p.velocity + g * dt) * keep;
        Vector3 to = from + p.velocity * dt;
        if (collision) {
            ParticleHit hit;
            bool hitSomething = false;
            CastHit cast;
            // An installed query replaces the physics line cast completely; the cast is tried only
            // when there is none. With neither, the ground plane below can still stop particles.
            if (query) {
                hitSomething = query(from, to, collisionLayers, hit);
            } else if (auto* phys = object().world().findSystem<PhysicsWorld>();
                       phys &&
                       phys->castLine(from, to, cast, collisionLayers, TriggerHits::Ignore)) {
                hit.point = cast.point;
                hit.normal = cast.normal;
                hit.collider = cast.collider;
                hit.other = cast.collider ? &cast.collider->object() : nullptr;
                hitSomething = true;
            }
            // The plane catches only downward crossings, so a particle already below it is left
            // alone. Other hits take precedence.
            if (!hitSomething && collideWithGround && from.y >= groundHeight &&
                to.y < groundHeight) {
                // Share of the step covered before contact: from height 0.3 to -0.1 with the
                // ground at 0, t = 0.3 / 0.4 = 0.75.
                float t = (from.y - groundHeight) / std::max(1e-6f, from.y - to.y);
                hit.point = Vector3::lerp(from, to, t);
                hit.point.y = groundHeight;
                hit.normal = Vector3::up();
                hitSomething = true;
            }
            if (hitSomething) {
                // Stored before the bounce changes it, so listeners get the impact velocity.
                hit.velocity = p.velocity;
                hit.emitter = this;
                Vector3 vn = hit.normal * Vector3::dot(p.velocity, hit.normal);
                // vn is the part going into the surface. The part along it keeps 80%, and vn is
                // turned round and scaled by bounce. With velocity (3, -4, 0), an upward normal
                // and a bounce of 0.5, the result is (2.4, 2, 0).
                p.velocity = (p.velocity - vn) * 0.8f - vn * bounce;
                // Lifts the particle slightly off the surface. Left exactly on it or below it
                // through rounding, the next step could start on the wrong side and pass through.
                to = hit.point + hit.normal * 0.01f;
                p.age += p.lifetime * lifetimeLoss;
                if (reportHits) pendingHits().push_back({this, hit.other, hit});
            }
        }
        p.position = to;
        float t = p.age / p.lifetime;
        p.size = startSize + (endSize - startSize) * t;
        // Tested again because lifetimeLoss may have used up the rest of its life. The hit was
        // queued all the same.
        if (p.age < p.lifetime) particles_[w++] = p;
    }
    particles_.resize(w);
}

// ---- Lights and cameras ------------------------------------------------------------

void Light::onActivate() {
    object().world().system<RenderServer>().add(this);
}
void Light::onDeactivate() {
    if (auto* s = serverOf(*this)) s->remove(this);
}

void Camera::onActivate() {
    object().world().system<RenderServer>().add(this);
}
void Camera::onDeactivate() {
    if (auto* s = serverOf(*this)) s->remove(this);
}

// Clamps the edges rather than the size, so a viewport reaching past the target is cut off there.
// On a target 800 wide, x 0.75 with width 0.5 gives pixels 600 to 800. The size comes from the
// target texture if set, otherwise from the window.
Rect Camera::pixelRect() const {
    Vector2 size = targetTexture
                       ? Vector2{float(targetTexture->width()), float(targetTexture->height())}
                       : window().screenSize();
    Rect v = viewport;
    float x0 = clamp01(v.x), y0 = clamp01(v.y);
    float x1 = clamp01(v.x + v.width), y1 = clamp01(v.y + v.height);
    return {x0 * size.x, y0 * size.y, (x1 - x0) * size.x, (y1 - y0) * size.y};
}

float Camera::aspect() const {
    Rect r = pixelRect();
    // An empty rectangle gives 1 instead of dividing by zero.
    return r.height > 0 ? r.width / r.height : 1.0f;
}

// The camera looks along +z, and depth comes out as -1 at the near plane and 1 at the far one, as
// OpenGL expects.
Matrix4x4 Camera::projectionMatrix() const {
    Matrix4x4 p;
    // Keeps near above zero and far beyond near, because both branches divide by f - n.
    float n = std::max(1e-4f, nearClip), f = std::max(n + 1e-3f, farClip);
    float a = aspect();
    if (orthographic) {
        float s = std::max(1e-4f, orthographicSize);
        p.m[0][0] = 1.0f / (s * a);
        p.m[1][1] = 1.0f / s;
        p.m[2][2] = 2.0f / (f - n);
        p.m[3][2] = -(f + n) / (f - n);
    } else {
        // The field of view is the vertical one: 60 degrees gives 1 / tan(30) = 1.73. The clamp
        // avoids angles where the tangent is zero or runs off to infinity.
        float t = 1.0f / std::tan(clamp(fieldOfView, 0.1f, 179.0f) * 0.5f * kDegToRad);
        p.m[0][0] = t / a;
        p.m[1][1] = t;
        p.m[2][2] = (f + n) / (f - n);
        p.m[2][3] = 1;
        p.m[3][2] = -2 * f * n / (f - n);
        // With [2][3] at 1 and this cleared, w equals the distance along the view axis, which
        // makes far things smaller after the divide.
        p.m[3][3] = 0;
    }
    return p;
}

Matrix4x4 Camera::viewMatrix() const {
    // Built with unit scale, so a scaled camera object or parent does not distort the view.
    // viewportToWorld likewise uses only position and rotation.
    return Matrix4x4::compose(transform().position(), transform().rotation(), {1, 1, 1}).inverse();
}

// x and y run from 0 to 1 across the view, and z is the distance along the camera's axis in world
// units, not a depth buffer value. For a point behind the camera z is negative and, in
// perspective, x and y come out mirrored, so check z before using them.
Vector3 Camera::worldToViewport(Vector3 world) const {
    Vector4 c = mul4(projectionMatrix() * viewMatrix(), {world.x, world.y, world.z, 1});
    float z = viewMatrix().mapPointAffine(world).z;
    float w = std::fabs(c.w) > 1e-8f ? c.w : 1e-8f;
    return {(c.x / w + 1) * 0.5f, (c.y / w + 1) * 0.5f, z};
}

Vector3 Camera::worldToScreen(Vector3 world) const {
    Vector3 v = worldToViewport(world);
    Rect r = pixelRect();
    return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

// Reverses worldToViewport without inverting a matrix; vp.z is the distance along the view axis.
// With a 60 degree view, the top edge (y = 1) at distance 10 lies 10 * 0.577 = 5.77 above the
// axis.
Vector3 Camera::viewportToWorld(Vector3 vp) const {
    float nx = vp.x * 2 - 1, ny = vp.y * 2 - 1;
    Vector3 local;
    if (orthographic) {
        local = {nx * orthographicSize * aspect(), ny * orthographicSize, vp.z};
    } else {
        float t = std::tan(fieldOfView * 0.5f * kDegToRad);
        local = {nx * vp.z * t * aspect(), ny * vp.z * t, vp.z};
    }
    return transform().position() + transform().rotation() * local;
}

Vector3 Camera::screenToWorld(Vector3 s) const {
    Rect r = pixelRect();
    return viewportToWorld(
        {r.width > 0 ? (s.x - r.x) / r.width : 0, r.height > 0 ? (s.y - r.y) / r.height : 0, s.z});
}

Ray Camera::rayFromViewport(Vector2 vp) const {
    // Two points at the same viewport position, one unit apart in depth, give the direction. In
    // perspective the rays spread out from the camera; in orthographic view they are parallel.
    // Either way the ray starts on the near plane.
    Vector3 a = viewportToWorld({vp.x, vp.y, nearClip});
    Vector3 b = viewportToWorld({vp.x, vp.y, nearClip + 1});
    return Ray(a, b - a);
}

Ray Camera::rayFromScreen(Vector2 s) const {
    Rect r = pixelRect();
    return rayFromViewport(
        {r.width > 0 ? (s.x - r.x) / r.width : 0, r.height > 0 ? (s.y - r.y) / r.height : 0});
}

Camera* mainCamera() {
    // Tested first because world() is only meaningful while there is one. Callers must also expect
    // null when no main camera is set.
    if (!hasWorld()) return nullptr;
    SceneObject* o = world().mainCameraObject();
    return o ? o->get<Camera>() : nullptr;
}

// ---- Level of detail ---------------------------------------------------------------

void LodGroup::onActivate() {
    for (auto& l : levels)
        for (auto& r : l.renderers)
            if (r) r->lodManaged = true;
    object().world().system<RenderServer>().add(this);
}

void LodGroup::onDeactivate() {
    for (auto& l : levels)
        for (auto& r : l.renderers)
            if (r) r->lodHidden = false;
    if (auto* s = serverOf(*this)) s->remove(this);
}

void LodGroup::computeBounds() {
    bool any = false;
    Bounds b;
    for (auto& l : levels)
        for (auto& r : l.renderers) {
            if (!r) continue;
            Bounds rb = r->worldBounds();
            if (!any)
                b = rb, any = true;
            else
                b.encapsulate(rb.min()), b.encapsulate(rb.max());
        }
    // With no renderers, the existing centre and size are kept.
    if (!any) return;
    localCenter = transform().toLocalPoint(b.center);
    Vector3 s = b.size();
    size = std::max(s.x, std::max(s.y, s.z));
}

// Estimates how much of the view's height the group fills and shows the matching level. Size 2 at
// distance 10 with a 60 degree view gives 2 / (2 * 10 * 0.577) = 0.17.
void LodGroup::update(const Camera& camera) {
    Vector3 centre = transform().toWorldPoint(localCenter);
    Vector3 sc = transform().worldScale();
    float worldSize = size * std::max(std::fabs(sc.x), std::max(std::fabs(sc.y), std::fabs(sc.z)));
    float h;
    if (camera.orthographic) {
        h = worldSize / (2 * std::max(1e-4f, camera.orthographicSize));
    } else {
        float d = std::max(1e-3f, Vector3::distance(camera.transform().position(), centre));
        h = worldSize / (2 * d * std::tan(camera.fieldOfView * 0.5f * kDegToRad));
    }
    int pick = -1;
    // The first level whose threshold is met wins, so levels must be listed from the largest
    // screenHeight to the smallest. If none matches, pick stays -1 and all of the group's
    // renderers are hidden.
    for (int i = 0; i < static_cast<int>(levels.size()); ++i)
        if (h >= levels[i].screenHeight) {
            pick = i;
            break;
        }
    current_ = pick;
    for (int i = 0; i < static_cast<int>(levels.size()); ++i)
        for (auto& r : levels[i].renderers)
            if (r) r->lodHidden = (i != pick), r->lodManaged = true;
    // A renderer listed in the chosen level and another one shows.
    if (pick >= 0)
        for (auto& r : levels[pick].renderers)
            if (r) r->lodHidden = false;
}

// ---- Blood -------------------------------------------------------------------------

namespace {
// Painted on first use and then shared by all decals that need it. The fixed seed gives the same
// blot on each run. Its outline is a circle whose radius varies between seven random values.
std::shared_ptr<Texture> bloodStainTexture() {
    static std::shared_ptr<Texture> t;
    if (t) return t;
    const int n = 64;
    t = Texture::create(n, n, Color::clear());
    std::uint32_t seed = 7;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) * (1.0f / 16777216.0f);
    };
    float lobes[7];
    for (float& l : lobes) l = 0.6f + 0.4f * rnd();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float dx = (x + 0.5f) / n * 2 - 1, dy = (y + 0.5f) / n * 2 - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            float a = std::atan2(dy, dx) / (2 * kPi) * 7;
            // The angle runs from -3.5 to 3.5, and % keeps the sign in C++, so 7 is added before
            // the second %. For a = -3.2 the floor is -4, which becomes lobe 3, blended 80%
            // towards lobe 4. Both ends of the range meet at the same blend, so the outline has no
            // seam.
            int i0 = (int(std::floor(a)) % 7 + 7) % 7, i1 = (i0 + 1) % 7;
            float f = a - std::floor(a);
            float edge = lobes[i0] * (1 - f) + lobes[i1] * f;
            // Full opacity is reached 1/12 inside the edge, which gives a soft rim.
            float alpha = clamp01((edge - r) * 12.0f);
            // Darkest in the middle, at 55%, rising to full colour at the rim. edge is at least
            // 0.6, so the division is fine.
            float dark = 0.55f + 0.45f * clamp01(r / edge);
            t->setPixel(x, y, {0.45f * dark, 0.02f, 0.02f, alpha});
        }
    t->repeat = false;
    return t;
}
}  // namespace

std::shared_ptr<Material> makeBloodSplashMaterial(std::shared_ptr<Texture> sheet, int columns,
                                                  int rows) {
    auto m = Material::create({0.6f, 0.03f, 0.03f, 1}, ShaderKind::Blood);
    m->name = "BloodSplash";
    m->blend = BlendMode::Transparent;
    m->texture = std::move(sheet);
    // At least one column and one row, so that a zero from the caller can't describe an empty
    // sheet.
    m->flipbookColumns = std::max(1, columns);
    m->flipbookRows = std::max(1, rows);
    m->doubleSided = true;
    return m;
}

// Fills in a mesh and a material only where none was supplied, so scene data can bring its own.
void BloodDecal::onCreate() {
    if (!mesh) {
        auto q = std::make_shared<Mesh>();
        q->name = "BloodDecal";
        float h = 0.5f;
        // A flat square of side 1 facing up, so the scale set at the end gives the decal its size
        // directly.
        q->positions = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}};
        q->normals.assign(4, Vector3::up());
        q->uvs = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
        q->subMeshes = {{0, 1, 2, 0, 2, 3}};
        q->markChanged();
        mesh = q;
    }
    if (materials.empty() || !materials[0]) {
        auto m = Material::create(Color::white(), ShaderKind::Lit);
        m->name = "BloodDecal";
        m->blend = BlendMode::Transparent;
        m->texture = bloodStainTexture();
        m->smoothness = 0.6f;
        m->renderQueue = -1;  // before other transparent things
        setSharedMaterial(m, 0);
    }
    castShadows = false;
    // Read after the block above, which guarantees a material in slot 0. showColor works from this
    // unchanged colour each time, so light and fade don't build up over the frames.
    base_ = materials[0]->color;
    transform().setLocalScale({decalSize, 1, decalSize});
}

void BloodDecal::onFrame() {
    BloodSettings* settings = getInParents<BloodSettings>();
    const float light = settings ? clamp(settings->lightIntensityMultiplier, 0.01f, 1.0f) : 1.0f;
    // Acts only on a change, so a decal in normal light keeps using the shared material.
    if (light != light_) {
        light_ = light;
        showColor();
    }
    // Age stands still while this is on; switching it off continues from where it stopped. The
    // light is handled above, so it still applies.
    if (settings && settings->infiniteDecalLifetime) return;
    age_ += time().deltaTime();
    if (age_ <= lifetime) return;
    // With a lifetime of 10 and a fadeTime of 4, age 11 gives 1 - 1/4 = 0.75. Without a fade time
    // the decal goes as soon as its lifetime is over.
    float f = fadeTime > 0 ? 1 - (age_ - lifetime) / fadeTime : 0;
    if (f <= 0) {
        object().world().destroy(object());
        return;
    }
    fade_ = f;
    showColor();
}

void BloodDecal::showColor() {
    // Its own copy of the material, made only once it looks different from the shared one.
    if (Material* m = material(0))
        m->color = {base_.r * light_, base_.g * light_, base_.b * light_, base_.a * fade_};
}

// ---- The server's registry ----------------------------------------------------------

RenderServer& renderServer() {
    return world().system<RenderServer>();
}

// Returned by reference so that other code can install a query. While it is empty, simulate uses
// the physics world.
ParticleCollisionQuery& particleCollisionQuery() {
    static ParticleCollisionQuery q;
    return q;
}

// Stores plain pointers, so a renderer has to be removed before it is destroyed. Emitters get a
// second list, which spares simulateParticles a cast per renderer. staticVersion goes up when the
// set of static meshes changes, so its value can be compared to notice that.
void RenderServer::add(Renderer* r) {
    renderers.push_back(r);
    if (auto* e = dynamic_cast<ParticleEmitter*>(r)) emitters.push_back(e);
    if (auto* m = dynamic_cast<MeshRenderer*>(r); m && m->isStatic) ++staticVersion;
}

// Must run while the object is still whole: called from a base class destructor, the casts would
// fail and leave a dangling pointer in emitters.
void RenderServer::remove(Renderer* r) {
    std::erase(renderers, r);
    if (auto* e = dynamic_cast<ParticleEmitter*>(r)) std::erase(emitters, e);
    if (auto* m = dynamic_cast<MeshRenderer*>(r); m && m->isStatic) ++staticVersion;
}

void RenderServer::sceneUnloaded(World&) {
    ++staticVersion;
}

void RenderServer::simulateParticles(World& world) {
    float dt = world.time().deltaTime();
    auto& hits = pendingHits();
    hits.clear();
    for (std::size_t i = 0; i < emitters.size(); ++i) emitters[i]->simulate(dt);
    // Delivered after the loop: a listener may add or remove emitters.
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // A copy, so the hit stays valid if the queue changes while listeners run.
        PendingHit h = hits[i];
        if (ParticleEmitter* e = h.emitter.get()) {
            h.hit.emitter = e;
            SceneObject& own = e->object();
            // Counted by index with the size read afresh each time, because a listener may add
            // components to the object.
            for (std::size_t c = 0; c < own.components().size(); ++c) {
                Component& comp = *own.components()[c];
                guardedCall(comp, "onParticleHit",
                            [&] { LifecycleCalls::particleHit(comp, h.hit); });
            }
        }
        // A particle that hits its own emitter's object is reported there once.
        SceneObject* own = h.emitter.get() ? &h.emitter.get()->object() : nullptr;
        if (SceneObject* o = h.other.get(); o && o != own) {
            h.hit.other = o;
            for (std::size_t c = 0; c < o->components().size(); ++c) {
                Component& comp = *o->components()[c];
                guardedCall(comp, "onParticleHit",
                            [&] { LifecycleCalls::particleHit(comp, h.hit); });
            }
        }
    }
    hits.clear();
}

void RenderServer::updateLods() {
    Camera* cam = mainCamera();
    // Without a main camera, the groups keep the level they last chose.
    if (!cam) return;
    for (LodGroup* g : lods) g->update(*cam);
}

// The order matters: particles move and hit listeners run first, so levels and drawing see the
// result of both, and debug lines are gathered before the frame that shows them.
void RenderServer::endFrame(World& world) {
    simulateParticles(world);
    updateLods();
    collectDebugDrawing(world);
    drawFrame(world, *this);
}

// ---- Scene data fields -------------------------------------------------------------

namespace {
float rollingHills(float x, float z) {
    float h = 2.2f * std::sin(x * 0.045f + 0.7f) * std::cos(z * 0.038f) +
              0.9f * std::sin(x * 0.13f + z * 0.09f) + 0.35f * std::cos(x * 0.31f - z * 0.27f);
    // Flatter in the middle, where levels put their buildings.
    float d = std::sqrt(x * x + z * z);
    // Level ground up to 28 units from the centre, half height at 58 and full hills from 88 on.
    return h * clamp01((d - 28.0f) / 60.0f);
}
// Grass in two tones with dry patches and dirt on the slopes, in vertex colours, so a
// white material shows it as it is and a tinted one tints it.
std::shared_ptr<Mesh> defaultTerrainMesh() {
    // Built on first use and then shared, so changing the returned mesh changes it for all its
    // users.
    static std::shared_ptr<Mesh> m = [] {
        auto t = makeTerrainMesh(400, 128, rollingHills);
        t->colors.resize(t->positions.size());
        for (std::size_t i = 0; i < t->positions.size(); ++i) {
            Vector3 p = t->positions[i];
            // Two waves of 0.25 around 0.5 keep n between 0 and 1.
            float n = 0.5f + 0.25f * std::sin(p.x * 0.21f + std::cos(p.z * 0.17f) * 2.0f) +
                      0.25f * std::sin(p.z * 0.29f - p.x * 0.07f);
            Color grass = Color::lerp({0.30f, 0.46f, 0.20f, 1}, {0.42f, 0.52f, 0.24f, 1}, n);
            Color dry{0.55f, 0.52f, 0.32f, 1};
            // Dryness starts at n = 0.8 and reaches at most 80%, at n = 1.
            grass = Color::lerp(grass, dry, clamp01((n - 0.8f) * 4));
            // 0 on level ground. Full dirt is reached at 1/6, a slope of about 34 degrees.
            float slope = 1 - t->normals[i].y;
            t->colors[i] = Color::lerp(grass, {0.45f, 0.38f, 0.28f, 1}, clamp01(slope * 6));
        }
        t->markChanged();
        return t;
    }();
    return m;
}
}  // namespace

// Accepts null, "primitive:name", or a model path with an optional mesh name after '#'. For
// example, "crate.model#Lid" picks the mesh Lid, and the path alone picks the model's first mesh.
void FieldTraits<std::shared_ptr<Mesh>, void>::read(std::shared_ptr<Mesh>& out, const DataNode& n,
                                                    BindContext& ctx) {
    if (n.isNull()) return void(out = nullptr);
    if (!n.isString()) return ctx.fail("expected a mesh path or \"primitive:...\"");
    std::string_view s = n.string();
    if (s.starts_with("primitive:")) {
        std::string_view k = s.substr(10);
        static const std::pair<std::string_view, Primitive> names[] = {
            {"cube", Primitive::Cube},         {"sphere", Primitive::Sphere},
            {"plane", Primitive::Plane},       {"capsule", Primitive::Capsule},
            {"cylinder", Primitive::Cylinder}, {"quad", Primitive::Quad}};
        for (auto& [name, kind] : names)
            if (k == name) return void(out = primitiveMesh(kind));
        if (k == "terrain") return void(out = defaultTerrainMesh());
        return ctx.fail("unknown primitive \"" + std::string(k) + "\"");
    }
    std::string_view path = s, meshName;
    if (auto hash = s.find('#'); hash != std::string_view::npos)
        path = s.substr(0, hash), meshName = s.substr(hash + 1);
    std::string err;
    auto model = loadModel(path, &err);
    if (!model) return ctx.fail(err);
    if (!meshName.empty()) {
        out = model->findMesh(meshName);
        // By now out is already null, whereas the failures above return before touching it.
        if (!out) ctx.fail("no mesh \"" + std::string(meshName) + "\" in " + std::string(path));
        return;
    }
    if (model->meshes.empty()) return ctx.fail(std::string(path) + " holds no mesh");
    out = model->meshes[0];
}
Value FieldTraits<std::shared_ptr<Mesh>, void>::toValue(const std::shared_ptr<Mesh>& m) {
    return m ? Value(m->name) : Value();
}
// Meshes can't be assigned through a Value: toValue gives only the name, which does not say where
// to load the mesh from.
bool FieldTraits<std::shared_ptr<Mesh>, void>::fromValue(std::shared_ptr<Mesh>&, const Value&) {
    return false;
}

// A string loads a material by path; any other non-null node is read as an inline description and
// makes a new material for this field alone.
void FieldTraits<std::shared_ptr<Material>, void>::read(std::shared_ptr<Material>& out,
                                                        const DataNode& n, BindContext& ctx) {
    if (n.isNull()) return void(out = nullptr);
    if (n.isString()) {
        std::string err;
        out = Material::load(n.string(), &err);
        if (!out) ctx.fail(err);
        return;
    }
    auto m = std::make_shared<Material>();
    readMaterialData(*m, n, ctx);
    out = m;
}
Value FieldTraits<std::shared_ptr<Material>, void>::toValue(const std::shared_ptr<Material>& m) {
    return m ? Value(m->name) : Value();
}
bool FieldTraits<std::shared_ptr<Material>, void>::fromValue(std::shared_ptr<Material>& out,
                                                             const Value& v) {
    if (auto* s = v.as<std::string>()) {
        // A failed load returns false but has already cleared the old material.
        out = Material::load(*s);
        return out != nullptr;
    }
    return false;
}

void FieldTraits<std::shared_ptr<Texture>, void>::read(std::shared_ptr<Texture>& out,
                                                       const DataNode& n, BindContext& ctx) {
    if (n.isNull()) return void(out = nullptr);
    if (!n.isString()) return ctx.fail("expected a texture path");
    std::string err;
    out = Texture::load(n.string(), &err);
    if (!out) ctx.fail(err);
}
// Gives the path rather than a name, so the value can be passed back to fromValue.
Value FieldTraits<std::shared_ptr<Texture>, void>::toValue(const std::shared_ptr<Texture>& t) {
    return t ? Value(t->path()) : Value();
}
bool FieldTraits<std::shared_ptr<Texture>, void>::fromValue(std::shared_ptr<Texture>& out,
                                                            const Value& v) {
    if (auto* s = v.as<std::string>()) {
        out = Texture::load(*s);
        return out != nullptr;
    }
    return false;
}

void FieldTraits<std::shared_ptr<RenderTexture>, void>::read(std::shared_ptr<RenderTexture>& out,
                                                             const DataNode& n, BindContext& ctx) {
    if (n.isNull()) return void(out = nullptr);
    float f[3] = {256, 256, 16};
    if (!readFloats(n, f, 2, 3, ctx)) return;
    // Checked while still floats, because converting a value too large for int is undefined.
    if (f[0] < 1 || f[1] < 1 || f[0] > 8192 || f[1] > 8192)
        return ctx.fail("render texture size must be 1..8192 pixels");
    out = RenderTexture::create(int(f[0]), int(f[1]), int(f[2]));
}
Value FieldTraits<std::shared_ptr<RenderTexture>, void>::toValue(
    const std::shared_ptr<RenderTexture>&) {
    // An empty value even when a texture is set, and fromValue refuses all input, so through these
    // traits only scene data can fill the field.
    return Value();
}
bool FieldTraits<std::shared_ptr<RenderTexture>, void>::fromValue(std::shared_ptr<RenderTexture>&,
                                                                  const Value&) {
    return false;
}

// ---- Registration ------------------------------------------------------------------

ENGINE_ENUM(LightType, Directional, Point)
ENGINE_ENUM(CameraClear, Sky, Color, DepthOnly, Nothing)
ENGINE_ENUM(EmitShape, Point, Sphere, Cone)
ENGINE_RECORD(LodLevel, (screenHeight, renderers))

ENGINE_COMPONENT(Renderer, (engine::Component), (materials, castShadows, receiveShadows))
ENGINE_COMPONENT(MeshRenderer, (engine::Renderer), (mesh, isStatic))
ENGINE_COMPONENT(SkinnedMeshRenderer, (engine::Renderer), (mesh, bones, rootBone))
ENGINE_COMPONENT(LineRenderer, (engine::Renderer),
                 (positions, useWorldSpace, loop, startWidth, endWidth, startColor, endColor))
ENGINE_COMPONENT(ParticleEmitter, (engine::Renderer),
                 (playOnActivate, looping, duration, rate, burst, maxParticles, lifetime,
                  startSpeed, speedVariation, startSize, endSize, startColor, endColor, gravity,
                  drag, shape, shapeAngle, shapeRadius, collision, collideWithGround, groundHeight,
                  collisionLayers, bounce, lifetimeLoss, reportHits))
ENGINE_COMPONENT(Light, (engine::Component),
                 (kind, color, intensity, range, shadows, shadowStrength, shadowDistance))
ENGINE_COMPONENT(Camera, (engine::Component),
                 (fieldOfView, nearClip, farClip, orthographic, orthographicSize, viewport, depth,
                  clear, clearColor, skyTop, skyHorizon, skyGround, cullingMask, targetTexture))
ENGINE_COMPONENT(LodGroup, (engine::Component), (levels, localCenter, size))
ENGINE_COMPONENT(BloodSettings, (engine::Component),
                 (lightIntensityMultiplier, infiniteDecalLifetime))
ENGINE_COMPONENT(BloodDecal, (engine::MeshRenderer), (lifetime, fadeTime, decalSize))
ENGINE_COMPONENT(ModelInstance, (engine::Component), (model, isStatic))

}  // namespace engine
