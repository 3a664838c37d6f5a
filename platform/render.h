// Rendering: textures, meshes, materials, renderers, cameras, lights, line renderers,
// particles, level-of-detail groups and glTF models (blood effects: platform/blood.h).
//
// The renderer is a forward renderer on OpenGL ES 3.0. Everything here works without a
// window too (headless runs and tests): components exist, meshes and materials keep
// their data, particles simulate and report hits, cameras convert coordinates; only
// drawing is skipped. Mesh, texture and material data live on the CPU and can be read
// and written at any time; after writing, call markChanged() and the next frame that
// draws it uploads it again.
//
// Screen coordinates of cameras are pixels with the origin at the BOTTOM-LEFT corner
// of the window, x right, y up; z of a screen point is the distance in front of the
// camera. Viewport coordinates are the same in 0..1 of the camera's viewport.
//
// Assets are shared: std::shared_ptr<Mesh>, <Material>, <Texture>. Scene data names them
// by content path ("models/soldier.gltf", "models/soldier.gltf#Body",
// "textures/brick.png", "materials/blood.json") or by a built-in primitive
// ("primitive:cube", "primitive:sphere", "primitive:plane", "primitive:capsule",
// "primitive:cylinder", "primitive:quad", and "primitive:terrain": 400 x 400 rolling hills,
// flat near the centre); a material may also be written inline as an
// object: {"color": [1,0,0,1], "texture": "textures/x.png", "emission": [0,0,0],
// "blend": "opaque" | "cutout" | "transparent" | "additive", "shader": "lit" | "unlit"
// | "blood" | "particle", "offset": [0,0], "scale": [1,1], "doubleSided": false,
// "flipbook": [columns, rows]}.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data.h"
#include "platform/scene.h"

namespace engine {

class Collider;
class ParticleEmitter;
class Renderer;

// ---- Textures ----------------------------------------------------------------------
// An RGBA8 image. Rows run from the top of the image down (as files store them).
class Texture {
public:
    virtual ~Texture();
    static std::shared_ptr<Texture> create(int width, int height, Color fill = Color::white());
    static std::shared_ptr<Texture> load(std::string_view contentPath,
                                         std::string* error = nullptr);  // cached
    // A texture from an image file's bytes (PNG, JPEG ...), decoded when its pixels are
    // first wanted: a headless run never draws them. Null with `error` when the bytes
    // are no image; `name` stands for the file in messages.
    static std::shared_ptr<Texture> fromImageFile(std::vector<std::uint8_t> bytes, std::string name,
                                                  std::string* error = nullptr);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& path() const { return path_; }
    // width*height*4 bytes; an image file's texture is decoded on the first call.
    std::vector<std::uint8_t>& pixels() { return decoded(); }
    const std::vector<std::uint8_t>& pixels() const { return decoded(); }
    Color pixel(int x, int y) const;  // y from the top
    void setPixel(int x, int y, Color c);
    void markChanged() { ++version_; }  // upload again before the next draw
    bool repeat = true;                 // wrap, else clamp to the edge
    bool smooth = true;                 // linear filter with mipmaps, else nearest
    virtual bool isRenderTarget() const { return false; }

    // Renderer side.
    std::uint64_t version() const { return version_; }
    mutable std::shared_ptr<void> gpu;  // GPU copy, owned by the renderer

protected:
    int width_ = 0, height_ = 0;
    std::string path_;
    mutable std::vector<std::uint8_t> pixels_;
    std::uint64_t version_ = 1;

private:
    struct ImageFile;  // the file's bytes and name, until decoded
    std::vector<std::uint8_t>& decoded() const {
        if (imageFile_) decodeImageFile();
        return pixels_;
    }
    void decodeImageFile() const;
    mutable std::shared_ptr<ImageFile> imageFile_;
};

// A texture that a camera renders into; usable as a material's texture.
class RenderTexture : public Texture {
public:
    static std::shared_ptr<RenderTexture> create(int width, int height, int depthBits = 16);
    int depthBits() const { return depthBits_; }
    bool isRenderTarget() const override { return true; }
    // Reads what was last rendered into it (RGBA8, rows from the top). False headless.
    bool readPixels(std::vector<std::uint8_t>& rgba) const;

private:
    int depthBits_ = 16;
};

// ---- Meshes ------------------------------------------------------------------------
struct BoneWeight {
    int bones[4] = {0, 0, 0, 0};
    float weights[4] = {1, 0, 0, 0};  // sum to 1
};

// Vertex and triangle data. Every per-vertex list is either empty or as long as
// `positions`. Triangles index into the vertex lists, three per triangle, one list per
// sub-mesh (sub-mesh i is drawn with the renderer's material i).
class Mesh {
public:
    std::string name;
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector2> uvs;             // first UV channel, v = 0 at the image's top
    std::vector<Color> colors;            // optional vertex colours
    std::vector<BoneWeight> boneWeights;  // skinned meshes only
    std::vector<Matrix4x4> bindPoses;     // per bone: mesh space to bone space
    std::vector<std::vector<std::uint32_t>> subMeshes;  // triangle lists

    int vertexCount() const { return static_cast<int>(positions.size()); }
    int subMeshCount() const { return static_cast<int>(subMeshes.size()); }
    int triangleCount() const;
    void markChanged();     // recomputes bounds, uploads again
    void computeNormals();  // smooth normals from the triangles
    void computeBounds();
    const Bounds& bounds() const { return bounds_; }  // in mesh space
    std::shared_ptr<Mesh> copy() const;               // deep copy of the CPU data
    bool isSkinned() const { return !boneWeights.empty() && !bindPoses.empty(); }

    // Renderer side.
    std::uint64_t version() const { return version_; }
    mutable std::shared_ptr<void> gpu;

private:
    Bounds bounds_;
    std::uint64_t version_ = 1;
};

// Built-in shapes, centred on the origin: cube of 1, sphere of diameter 1, cylinder and
// capsule of diameter 1 and height 2, plane of 10 x 10 in x/z facing up, quad of 1 x 1
// facing -z (towards a default camera behind it).
enum class Primitive { Cube, Sphere, Plane, Capsule, Cylinder, Quad };
std::shared_ptr<Mesh> primitiveMesh(Primitive kind);  // shared, do not edit: copy() first
std::shared_ptr<Mesh> makePrimitiveMesh(Primitive kind, int detail = 16);  // a new one
// A height-field grid of `cells` x `cells` quads over size x size in x/z, centred.
std::shared_ptr<Mesh> makeTerrainMesh(float size, int cells, float (*height)(float x, float z));

// ---- Materials ---------------------------------------------------------------------
enum class BlendMode : std::uint8_t { Opaque, Cutout, Transparent, Additive };
enum class ShaderKind : std::uint8_t {
    Lit,       // directional + point lights, shadows, ambient, fog
    Unlit,     // colour x texture (+ emission), fog
    Blood,     // flip-book blood splash: "_UseCustomTime", "_TimeInFrames", "_LightIntencity"
    Particle,  // unlit, vertex colour, soft alpha
};

// Properties by name. Known names map onto the fields below:
//   "_Color", "_TintColor" -> color          "_MainTex" -> texture (offset, scale too)
//   "_EmissionColor" -> emission             "_Cutoff" -> alphaCutoff
//   "_UseCustomTime", "_TimeInFrames", "_LightIntencity", "_FramesPerSecond" -> blood
// Any other name is kept as a free value, so get returns what set stored.
class Material {
public:
    std::string name;
    ShaderKind shader = ShaderKind::Lit;
    BlendMode blend = BlendMode::Opaque;
    Color color = Color::white();
    std::shared_ptr<Texture> texture;  // null: plain colour
    Vector2 textureOffset{0, 0}, textureScale{1, 1};
    Color emission = Color::black();  // added after lighting
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    float smoothness = 0.2f;  // specular highlight strength
    int renderQueue = 0;      // later queues draw later among their kind
    // Flip-book (Blood shader): frames in a grid of columns x rows, read left to right,
    // top to bottom.
    int flipbookColumns = 1, flipbookRows = 1;
    float framesPerSecond = 30;  // when "_UseCustomTime" is 0
    float useCustomTime = 0, timeInFrames = 0, lightIntensity = 1;

    static std::shared_ptr<Material> create(Color color = Color::white(),
                                            ShaderKind shader = ShaderKind::Lit);
    static std::shared_ptr<Material> load(std::string_view contentPath,
                                          std::string* error = nullptr);
    std::shared_ptr<Material> copy() const;

    bool hasProperty(std::string_view property) const;
    void setColor(std::string_view property, Color c);
    Color getColor(std::string_view property) const;  // black when unknown
    void setFloat(std::string_view property, float v);
    float getFloat(std::string_view property) const;  // 0 when unknown
    void setVector(std::string_view property, Vector4 v);
    Vector4 getVector(std::string_view property) const;
    void setTexture(std::string_view property, std::shared_ptr<Texture> t);
    std::shared_ptr<Texture> getTexture(std::string_view property) const;
    void setTextureOffset(std::string_view property, Vector2 offset);
    void setTextureScale(std::string_view property, Vector2 scale);

private:
    struct Free {
        std::string name;
        Vector4 value;
        std::shared_ptr<Texture> texture;
    };
    std::vector<Free> free_;
    Free* findFree(std::string_view n);
    const Free* findFree(std::string_view n) const;
};

// Overrides of material properties for one renderer, without copying its materials.
// The same names as Material. Read it from the renderer, change it, write it back.
class PropertyBlock {
public:
    void setColor(std::string_view property, Color c);
    void setFloat(std::string_view property, float v);
    void setVector(std::string_view property, Vector4 v);
    void setTexture(std::string_view property, std::shared_ptr<Texture> t);
    bool getColor(std::string_view property, Color& out) const;
    float getFloat(std::string_view property) const;  // 0 when not set
    bool hasProperty(std::string_view property) const;
    bool isEmpty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    void applyTo(Material& m) const;  // writes every override into m

private:
    struct Entry {
        std::string name;
        Vector4 value;
        std::shared_ptr<Texture> texture;
        bool isTexture = false;
    };
    std::vector<Entry> entries_;
    Entry& entry(std::string_view n);
};

// ---- Renderers ---------------------------------------------------------------------
// Base of everything that draws. Enabling and disabling the component shows and hides it.
class Renderer : public Component {
public:
    std::vector<std::shared_ptr<Material>> materials;  // one per sub-mesh
    bool castShadows = true;
    bool receiveShadows = true;

    // The shared material, as scene data set it (null when there is none).
    Material* sharedMaterial(int index = 0) const;
    void setSharedMaterial(std::shared_ptr<Material> m, int index = 0);
    // This renderer's own copy of material `index`, made on first use; changing it
    // changes only this renderer.
    Material* material(int index = 0);
    std::vector<Material*> ownMaterials();  // own copies of every material

    void setPropertyBlock(const PropertyBlock& block);
    void getPropertyBlock(PropertyBlock& out) const;
    const PropertyBlock& propertyBlock() const { return block_; }

    virtual Bounds worldBounds() const;  // for culling and level of detail
    bool wasVisible() const { return visibleFrame_ == time().frameCount(); }

    // Renderer side.
    bool lodHidden = false;   // set by a LodGroup
    bool lodManaged = false;  // in a LodGroup: never batched
    bool batched = false;     // drawn as part of a static batch
    std::int64_t visibleFrame_ = -1;

protected:
    void onActivate() override;
    void onDeactivate() override;

private:
    PropertyBlock block_;
    std::vector<bool> own_;  // materials[i] is this renderer's copy
};

// A static or moving mesh. `isStatic` meshes are merged into one mesh per look (materials
// that draw alike; a plain colour rides in the vertices) the first frame they are drawn,
// and again when the set of static renderers changes; moving a static object afterwards
// does not move what is drawn. Moving copies of one mesh and look share instanced calls.
class MeshRenderer : public Renderer {
public:
    std::shared_ptr<Mesh> mesh;
    bool isStatic = false;
    Bounds worldBounds() const override;
};

// A mesh deformed by bones on the GPU (up to 64 bones). Bone i moves the vertices
// weighted to it by bones[i].localToWorld() * mesh.bindPoses[i]. Bodies that share a mesh
// and a look draw in one instanced call, each with its own bones.
class SkinnedMeshRenderer : public Renderer {
public:
    std::shared_ptr<Mesh> mesh;
    std::vector<Ref<Transform>> bones;
    Ref<Transform> rootBone;
    Bounds worldBounds() const override;
    // The deformed mesh in this renderer's local space, skinned on the CPU.
    void bakeMesh(Mesh& out) const;

    // Renderer side: its row in this frame's bone texture, -1 when it has none.
    int paletteRow = -1;
};

// A strip of quads through a list of points, facing the camera.
class LineRenderer : public Renderer {
public:
    std::vector<Vector3> positions;
    bool useWorldSpace = true;
    bool loop = false;
    float startWidth = 0.1f, endWidth = 0.1f;
    Color startColor = Color::white(), endColor = Color::white();

    int positionCount() const { return static_cast<int>(positions.size()); }
    void setPositionCount(int n) { positions.resize(n > 0 ? n : 0); }
    void setPosition(int index, Vector3 p);
    Bounds worldBounds() const override;
};

// ---- Particles ---------------------------------------------------------------------
// One particle's collision, delivered to the emitter's object (onParticleHit) and to the
// object it hit, when that has one.
struct ParticleHit {
    Vector3 point;
    Vector3 normal;
    Vector3 velocity;  // of the particle just before the hit
    ParticleEmitter* emitter = nullptr;
    SceneObject* other = nullptr;  // null for the ground plane
    Collider* collider = nullptr;
};

enum class EmitShape : std::uint8_t { Point, Sphere, Cone };

// Camera-facing particles. Simulated every frame after the late frame steps, also
// headless. Positions are in world space.
class ParticleEmitter : public Renderer {
public:
    bool playOnActivate = true;
    bool looping = true;
    float duration = 5;  // of one loop, seconds
    float rate = 10;     // particles per second
    int burst = 0;       // emitted at once when playing starts
    int maxParticles = 500;
    float lifetime = 2;
    float startSpeed = 5, speedVariation = 0;
    float startSize = 0.2f, endSize = 0.2f;
    Color startColor = Color::white(), endColor{1, 1, 1, 0};  // colour over life
    float gravity = 0;                                        // times the scene gravity
    float drag = 0;                                           // velocity lost per second, fraction
    EmitShape shape = EmitShape::Cone;
    float shapeAngle = 25, shapeRadius = 0;  // cone half-angle in degrees; sphere radius
    // Collision: with the physics scene's colliders in `collisionLayers` (triggers are
    // ignored), and with a ground plane at `groundHeight` when `collideWithGround` is set.
    bool collision = false;
    bool collideWithGround = true;
    float groundHeight = 0;
    LayerMask collisionLayers;
    float bounce = 0.2f;     // velocity kept along the normal
    float lifetimeLoss = 1;  // fraction of the lifetime a hit takes away
    bool reportHits = true;  // deliver ParticleHit callbacks

    void play();
    void stop(bool clear = false);  // stops emitting; clear removes live particles
    void emit(int count);
    void clear();
    bool isPlaying() const { return playing_; }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    Bounds worldBounds() const override;

    // Renderer side.
    struct Particle {
        Vector3 position, velocity;
        float age = 0, lifetime = 1, size = 0.2f;
    };
    const std::vector<Particle>& particles() const { return particles_; }
    void simulate(float dt);

protected:
    void onActivate() override;

private:
    std::vector<Particle> particles_;
    bool playing_ = false;
    float emitDebt_ = 0, loopTime_ = 0;
    void spawn(int count);
};

// ---- Lights ------------------------------------------------------------------------
enum class LightType : std::uint8_t { Directional, Point };

// One directional light (the first active one) lights the scene with a shadow map;
// up to 8 point lights (the nearest to the camera) add to it.
class Light : public Component {
public:
    LightType kind = LightType::Directional;  // "kind" in scene data
    Color color = Color::white();
    float intensity = 1;
    float range = 10;     // point lights
    bool shadows = true;  // directional light only
    float shadowStrength = 0.75f;
    float shadowDistance = 60;  // shadowed distance from the camera

protected:
    void onActivate() override;
    void onDeactivate() override;
};

// ---- Cameras -----------------------------------------------------------------------
enum class CameraClear : std::uint8_t { Sky, Color, DepthOnly, Nothing };

class Camera : public Component {
public:
    float fieldOfView = 60;  // vertical, degrees
    float nearClip = 0.3f, farClip = 1000;
    bool orthographic = false;
    float orthographicSize = 5;  // half the view height
    Rect viewport{0, 0, 1, 1};   // of the window or target, 0..1, origin bottom-left
    int depth = 0;               // cameras draw in ascending depth
    CameraClear clear = CameraClear::Sky;
    Color clearColor{0.19f, 0.3f, 0.47f, 1};
    Color skyTop{0.25f, 0.45f, 0.78f, 1}, skyHorizon{0.75f, 0.82f, 0.9f, 1},
        skyGround{0.35f, 0.33f, 0.3f, 1};  // Sky: gradient by view direction
    LayerMask cullingMask;
    std::shared_ptr<RenderTexture> targetTexture;  // null: the window

    float aspect() const;                // of its pixel rectangle
    Rect pixelRect() const;              // pixels of its target, origin bottom-left
    Matrix4x4 projectionMatrix() const;  // GL clip space
    Matrix4x4 viewMatrix() const;        // world to camera (camera looks down +z)

    Vector3 worldToScreen(Vector3 world) const;
    Vector3 screenToWorld(Vector3 screen) const;  // z: distance in front
    Ray rayFromScreen(Vector2 screen) const;
    Vector3 worldToViewport(Vector3 world) const;
    Vector3 viewportToWorld(Vector3 viewport) const;
    Ray rayFromViewport(Vector2 viewport) const;

protected:
    void onActivate() override;
    void onDeactivate() override;
};

// The camera on the active object tagged "MainCamera"; null when there is none.
Camera* mainCamera();

// ---- Level of detail ---------------------------------------------------------------
// Level i shows while the group's height on screen (fraction of the view height) is
// at least levels[i].screenHeight; below the last level nothing shows.
struct LodLevel {
    float screenHeight = 0.5f;
    std::vector<Ref<Renderer>> renderers;
};

class LodGroup : public Component {
public:
    std::vector<LodLevel> levels;  // highest detail first, descending screenHeight
    Vector3 localCenter;
    float size = 1;  // world size of the group, for the screen height

    void setLevels(std::vector<LodLevel> l) { levels = std::move(l); }
    int currentLevel() const { return current_; }  // -1: culled
    void computeBounds();                          // centre and size from the renderers
    void update(const Camera& camera);             // renderer side: picks the level

protected:
    void onActivate() override;
    void onDeactivate() override;

private:
    int current_ = 0;
};

// ---- Models (glTF 2.0) -------------------------------------------------------------
struct ModelNode {
    std::string name;
    int parent = -1;
    Vector3 position;
    Quaternion rotation;
    Vector3 scale{1, 1, 1};
    int mesh = -1;  // index into meshes
    int skin = -1;  // index into skins
};
struct ModelSkin {
    std::vector<int> joints;  // node indices, in bone order
};
struct Model {
    std::string path;
    std::vector<std::shared_ptr<Mesh>> meshes;
    std::vector<std::vector<std::shared_ptr<Material>>> materials;  // per mesh, per sub-mesh
    std::vector<ModelNode> nodes;
    std::vector<ModelSkin> skins;
    std::shared_ptr<Mesh> findMesh(std::string_view name) const;
};
// Loads a .gltf or .glb under the content roots; cached by path.
std::shared_ptr<const Model> loadModel(std::string_view contentPath, std::string* error = nullptr);
// Builds the node hierarchy under `parent` with MeshRenderers and SkinnedMeshRenderers
// wired to their bones; returns the object of the model's root (one object holding
// every top-level node).
SceneObject& instantiateModel(World& world, const Model& model, Transform* parent,
                              bool isStatic = false);

// Instantiates `model` as children of its object on creation.
class ModelInstance : public Component {
public:
    std::string model;  // content path
    bool isStatic = false;

protected:
    void onCreate() override;
};

// ---- Frame results -----------------------------------------------------------------
struct RenderStats {
    int drawCalls = 0;        // every draw submitted, shadow pass included
    int shadowDrawCalls = 0;  // of drawCalls: into the sun's shadow map
    // drawCalls by what they drew (these add up to drawCalls):
    int levelDrawCalls = 0;      // the merged static geometry, shadow pass included
    int meshDrawCalls = 0;       // other meshes: one per call, however many copies it drew
    int skinnedDrawCalls = 0;    // skinned bodies, likewise
    int effectDrawCalls = 0;     // sky, particles, line renderers, debug lines
    int uiDrawCalls = 0;         // canvases, debug texts and the frame-stats overlay
    int instancedDrawCalls = 0;  // of drawCalls: calls that drew several copies of a mesh
    int triangles = 0;
    int visibleRenderers = 0;
    int culledRenderers = 0;        // static batches count as one each
    int staticBatches = 0;          // merged static meshes, one per look (materials that draw
                                    // alike, colour aside); the shadow pass draws every static
                                    // caster from one more
    double cpuMilliseconds = 0;     // the render step's own CPU time, driver calls excluded
    double driverMilliseconds = 0;  // inside draw, clear and blit calls (with a software
                                    // rasterizer this is the rasterizing itself)
};
const RenderStats& renderStats();  // of the last frame drawn
bool renderingAvailable();         // a GL context exists: frames are drawn
// A corner overlay of the frame time, frames per second and the last frame's draw calls
// (with the kinds above and the render step's CPU time on a second line), for a person
// watching how a level runs (the game toggles it on F3). Off by default.
void setFrameStatsOverlay(bool on);
bool frameStatsOverlay();
// Writes the last frame drawn to the window as PNG. False with a message headless.
bool saveScreenshot(std::string_view file, std::string* error = nullptr);

// ---- Quality --------------------------------------------------------------------------
// What the player's graphics setting trades for speed. Takes effect from the next frame.
struct RenderQuality {
    bool shadows = true;           // the sun's shadow map; off skips its pass
    float resolutionScale = 1.0f;  // 0.25..1: the 3D scene's pixels per screen pixel; the
                                   // UI is always drawn at full resolution
};
void setRenderQuality(RenderQuality quality);  // the scale is clamped into 0.25..1
const RenderQuality& renderQuality();

// ---- Debug drawing -------------------------------------------------------------------
// Lines and short texts at world points, drawn over the scene for one frame, for a
// person to watch what components think (the game's --debug-ai). Off unless switched
// on: while off the calls below return at once and no component's onDebugDraw runs.
// While on, the render server calls onDebugDraw of every running component once a
// frame, before drawing (also headless, where nothing is shown).
struct DebugLine {
    Vector3 from, to;
    Color color;
};
struct DebugText {
    Vector3 at;
    char text[48];  // cut to fit
    Color color;
};
void setDebugDrawing(bool on);
bool debugDrawing();
void debugLine(Vector3 from, Vector3 to, Color color);
void debugSphere(Vector3 centre, float radius, Color color);  // three great circles
void debugCircle(Vector3 centre, float radius, Color color);  // flat, about world up
void debugText(Vector3 at, std::string_view text, Color color);
const std::vector<DebugLine>& debugLines();  // of the current frame
const std::vector<DebugText>& debugTexts();

// ---- Scene data fields -------------------------------------------------------------
template <class T, class>
struct FieldTraits;

template <>
struct FieldTraits<std::shared_ptr<Mesh>, void> {
    static constexpr const char* name() { return "mesh"; }
    static void read(std::shared_ptr<Mesh>& out, const DataNode& n, BindContext& ctx);
    static Value toValue(const std::shared_ptr<Mesh>& m);
    static bool fromValue(std::shared_ptr<Mesh>& out, const Value& v);
    static void copy(std::shared_ptr<Mesh>& dst, const std::shared_ptr<Mesh>& src, CloneContext&) {
        dst = src;
    }
};
template <>
struct FieldTraits<std::shared_ptr<Material>, void> {
    static constexpr const char* name() { return "material"; }
    static void read(std::shared_ptr<Material>& out, const DataNode& n, BindContext& ctx);
    static Value toValue(const std::shared_ptr<Material>& m);
    static bool fromValue(std::shared_ptr<Material>& out, const Value& v);
    static void copy(std::shared_ptr<Material>& dst, const std::shared_ptr<Material>& src,
                     CloneContext&) {
        dst = src;
    }
};
template <>
struct FieldTraits<std::shared_ptr<Texture>, void> {
    static constexpr const char* name() { return "texture"; }
    static void read(std::shared_ptr<Texture>& out, const DataNode& n, BindContext& ctx);
    static Value toValue(const std::shared_ptr<Texture>& t);
    static bool fromValue(std::shared_ptr<Texture>& out, const Value& v);
    static void copy(std::shared_ptr<Texture>& dst, const std::shared_ptr<Texture>& src,
                     CloneContext&) {
        dst = src;
    }
};
template <>
struct FieldTraits<std::shared_ptr<RenderTexture>, void> {
    static constexpr const char* name() { return "render texture"; }
    static void read(std::shared_ptr<RenderTexture>& out, const DataNode& n, BindContext& ctx);
    static Value toValue(const std::shared_ptr<RenderTexture>& t);
    static bool fromValue(std::shared_ptr<RenderTexture>& out, const Value& v);
    static void copy(std::shared_ptr<RenderTexture>& dst, const std::shared_ptr<RenderTexture>& src,
                     CloneContext&) {
        dst = src;
    }
};

}  // namespace engine
