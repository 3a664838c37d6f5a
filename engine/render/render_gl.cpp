// The forward renderer on OpenGL ES 3.0: shadow map, sky, lit and unlit meshes, GPU
// skinning, static batches, particles, lines, render textures and the UI overlay.
// Nothing in this file runs without a context.
#include <GLES3/gl3.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/render/gl_text.h"
#include "engine/render/render_internal.h"
#include "engine/render/window.h"
#include "platform/blood.h"
#include "platform/log.h"
#include "platform/scenes.h"

namespace engine {

namespace {

// Draws a frame with OpenGL ES from the scene's renderers, lights and cameras into an offscreen
// target and copies that to the window. drawFrame sets the order: stale static batches are
// rebuilt, the other renderers are gathered once, their bones go into a texture, the cameras draw
// shadows, opaque meshes, effects and transparent meshes, and the UI and overlays follow. The
// steps share global scratch lists and GL state, so they depend on that order and on the thread
// that holds the context. GPU objects carry a context generation, by which copies from an earlier
// context are recognised and made again.
bool gContext = false;
// Grows by one with each setRenderingContext(true). A GPU copy with another generation comes from
// an earlier context, and its ids mean nothing in the present one. It starts at 1 while Gl and the
// GPU copies start at 0, so nothing counts as current before it is built.
std::uint64_t gContextGeneration = 1;
// Reset at the start of drawFrame and counted up while it runs, so between frames it holds the
// figures of the last complete one.
RenderStats gStats;
RenderQuality gQuality;

// Time spent inside the calls where a driver does its heavy work (with Mesa's software
// rasterizer that is the rasterizing itself); reported apart from the engine's own time.
double gDriverMs = 0;
// Adds the lifetime of its scope to gDriverMs, so the braces around a GL call decide what is
// measured. Nesting two of them would count the inner time twice.
struct DriverTime {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    ~DriverTime() {
        gDriverMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
    }
};

// What a draw call drew, for the figures of renderStats() and the frame-stats overlay.
enum class DrawKind { Level, Mesh, Skinned, Effect, Ui };

// The counter of each kind, in the order of DrawKind.
constexpr int RenderStats::*kDrawCounters[] = {
    &RenderStats::levelDrawCalls, &RenderStats::meshDrawCalls, &RenderStats::skinnedDrawCalls,
    &RenderStats::effectDrawCalls, &RenderStats::uiDrawCalls};

// Every call raises the total and the counter of its kind, and a shadow draw raises
// shadowDrawCalls on top. Drawing the static casters into the shadow map therefore adds one to
// drawCalls, shadowDrawCalls and levelDrawCalls, and the kinds alone sum to the total.
void countDraw(DrawKind kind, int triangles, bool shadow = false) {
    ++gStats.drawCalls;
    if (shadow) ++gStats.shadowDrawCalls;
    gStats.triangles += triangles;
    ++(gStats.*kDrawCounters[static_cast<int>(kind)]);
}

// ---- GPU copies of meshes and textures -----------------------------------------------

struct GpuVertex {
    // One vertex as it lies in the buffer, 56 bytes: 12 for the position, 12 for the normal, 8 for
    // the uv, 4 colour bytes, 4 bone bytes and 16 for the weights. setupVertexLayout describes
    // this layout to GL, and the shader's inputs follow the same order of locations.
    float pos[3];
    float normal[3];
    float uv[2];
    std::uint8_t color[4];
    std::uint8_t bones[4];
    float weights[4];
};

// The GPU side of a mesh, owned by the mesh through its gpu pointer and filled by gpuMesh. The
// version tells which state of the mesh data was uploaded last.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> subs;  // first index, count
    std::uint64_t version = 0, generation = 0;
    ~GpuMesh() {
        // Ids are small numbers that a new context hands out again, so deleting ids of an earlier
        // context could destroy live objects. Without a context no GL call may be made at all.
        if (!gContext || generation != gContextGeneration) return;
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &vbo);
        glDeleteBuffers(1, &ibo);
    }
};

// The GPU side of a texture. fbo and depth stay 0 for plain images; a render target gets an fbo,
// and a depth buffer if it asks for depth bits.
struct GpuTexture {
    GLuint tex = 0, fbo = 0, depth = 0;
    std::uint64_t version = 0, generation = 0;
    int w = 0, h = 0;
    ~GpuTexture() {
        if (!gContext || generation != gContextGeneration) return;
        glDeleteTextures(1, &tex);
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (depth) glDeleteRenderbuffers(1, &depth);
    }
};

// Describes GpuVertex to whichever vertex array and GL_ARRAY_BUFFER are bound at the time, so both
// have to be bound before the call. The vertex array remembers the buffer, and later draws need to
// bind the vertex array alone.
void setupVertexLayout() {
    GLsizei s = sizeof(GpuVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, s, (void*)offsetof(GpuVertex, pos));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, s, (void*)offsetof(GpuVertex, normal));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, s, (void*)offsetof(GpuVertex, uv));
    glEnableVertexAttribArray(3);
    // Normalised, so byte 255 arrives in the shader as 1.0.
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, s, (void*)offsetof(GpuVertex, color));
    glEnableVertexAttribArray(4);
    // Not normalised, so bone 12 arrives as 12.0 and the shader can turn it back into an index.
    glVertexAttribPointer(4, 4, GL_UNSIGNED_BYTE, GL_FALSE, s, (void*)offsetof(GpuVertex, bones));
    glEnableVertexAttribArray(5);
    glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, s, (void*)offsetof(GpuVertex, weights));
}

// Kept between uploads to reuse their memory. Their contents mean something only inside one
// gpuMesh call.
std::vector<GpuVertex> gVertexScratch;
std::vector<std::uint32_t> gIndexScratch;
void setupInstanceLayout();  // per-instance model matrices, locations 6..9

// Returns the mesh's GPU copy, uploading it first when the mesh has changed or the context is new.
// A change of version reuses the same buffers and replaces their contents, while a change of
// generation makes new ones. The pointer belongs to the mesh and lasts until its copy is replaced.
GpuMesh* gpuMesh(const Mesh& m) {
    auto* g = static_cast<GpuMesh*>(m.gpu.get());
    if (g && g->version == m.version() && g->generation == gContextGeneration) return g;
    if (!g || g->generation != gContextGeneration) {
        auto owned = std::make_shared<GpuMesh>();
        g = owned.get();
        m.gpu = owned;
        g->generation = gContextGeneration;
        glGenVertexArrays(1, &g->vao);
        glGenBuffers(1, &g->vbo);
        glGenBuffers(1, &g->ibo);
        // The vertex array records the index buffer binding and the sources of the attributes, so
        // it has to be bound before they are set. setupInstanceLayout reads buffer ids from gl,
        // which is why ensureGl must have run by now.
        glBindVertexArray(g->vao);
        glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->ibo);
        setupVertexLayout();
        setupInstanceLayout();
        glBindVertexArray(0);
    }
    std::size_t n = m.positions.size();
    gVertexScratch.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        GpuVertex& v = gVertexScratch[i];
        std::memcpy(v.pos, &m.positions[i], 12);
        // Attribute lists shorter than the positions are filled up with defaults here. The static
        // shadow casters rely on this, since their mesh has positions and indices alone.
        Vector3 nn = i < m.normals.size() ? m.normals[i] : Vector3{0, 1, 0};
        std::memcpy(v.normal, &nn, 12);
        Vector2 uv = i < m.uvs.size() ? m.uvs[i] : Vector2{};
        v.uv[0] = uv.x, v.uv[1] = uv.y;
        Color c = i < m.colors.size() ? m.colors[i] : Color::white();
        v.color[0] = toByte(c.r), v.color[1] = toByte(c.g), v.color[2] = toByte(c.b),
        v.color[3] = toByte(c.a);
        if (i < m.boneWeights.size()) {
            for (int k = 0; k < 4; ++k) {
                // The shader's uniform array holds 64 matrices, so a bone index outside 0 to 63 is
                // pulled to the nearest end instead of reading beyond it.
                v.bones[k] =
                    static_cast<std::uint8_t>(std::clamp(m.boneWeights[i].bones[k], 0, 63));
                v.weights[k] = m.boneWeights[i].weights[k];
            }
        } else {
            // Full weight on bone 0 keeps the weights at a sum of 1. With four zeros a skinning
            // shader would collapse the vertex to the origin.
            std::memset(v.bones, 0, 4);
            v.weights[0] = 1, v.weights[1] = v.weights[2] = v.weights[3] = 0;
        }
    }
    gIndexScratch.clear();
    g->subs.clear();
    for (auto& s : m.subMeshes) {
        // The sub-meshes are laid end to end in one index buffer. Two of 30 and 12 indices are
        // stored as (0, 30) and (30, 12), and indexRange relies on there being no gaps.
        g->subs.push_back({static_cast<std::uint32_t>(gIndexScratch.size()),
                           static_cast<std::uint32_t>(s.size())});
        // An index past the last vertex is pointed at vertex 0, so the GPU does not read outside
        // the vertex buffer.
        for (std::uint32_t idx : s) gIndexScratch.push_back(idx < n ? idx : 0);
    }
    // The index buffer binding belongs to the vertex array, so with the array bound the second
    // glBufferData reaches this mesh's index buffer and no other.
    glBindVertexArray(g->vao);
    glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
    glBufferData(GL_ARRAY_BUFFER, n * sizeof(GpuVertex), gVertexScratch.data(), GL_STATIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, gIndexScratch.size() * 4, gIndexScratch.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    g->version = m.version();
    return g;
}

// Returns the texture's GPU copy and creates or refreshes it as needed. The call leaves the
// texture bound on the active unit when it uploads, and creating a render target also leaves its
// framebuffer bound.
GpuTexture* gpuTexture(const Texture& t) {
    auto* g = static_cast<GpuTexture*>(t.gpu.get());
    bool fresh = !g || g->generation != gContextGeneration;
    // A render target gets its contents from drawing, so once made it is returned whatever its
    // version says; uploading again would wipe the picture. Plain images are refreshed when their
    // version moves.
    if (!fresh && (t.isRenderTarget() || g->version == t.version())) return g;
    if (fresh) {
        auto owned = std::make_shared<GpuTexture>();
        g = owned.get();
        t.gpu = owned;
        g->generation = gContextGeneration;
        glGenTextures(1, &g->tex);
    }
    glBindTexture(GL_TEXTURE_2D, g->tex);
    GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    g->w = t.width(), g->h = t.height();
    if (t.isRenderTarget()) {
        // Storage without contents; the cameras that target the texture fill it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, g->w, g->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenFramebuffers(1, &g->fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g->tex, 0);
        // More than 16 bits select the 24-bit format, 1 to 16 select the 16-bit one, and 0 leaves
        // the target without a depth buffer.
        int bits = static_cast<const RenderTexture&>(t).depthBits();
        if (bits > 0) {
            glGenRenderbuffers(1, &g->depth);
            glBindRenderbuffer(GL_RENDERBUFFER, g->depth);
            glRenderbufferStorage(GL_RENDERBUFFER,
                                  bits > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16, g->w,
                                  g->h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                      g->depth);
        }
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, g->w, g->h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     t.pixels().empty() ? nullptr : t.pixels().data());
        // The default minifying filter of GL expects mipmaps, and a texture without them would
        // count as incomplete. So smooth textures get mipmaps made and the others get a filter
        // that needs none.
        if (t.smooth) {
            glGenerateMipmap(GL_TEXTURE_2D);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        } else {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    }
    g->version = t.version();
    return g;
}

// ---- Shaders -----------------------------------------------------------------------

const char* kVertex = R"(
layout(location=0) in vec3 aPos;
layout(location=1) in vec3 aNormal;
layout(location=2) in vec2 aUv;
layout(location=3) in vec4 aColor;
layout(location=4) in vec4 aBones;
layout(location=5) in vec4 aWeights;
uniform mat4 uModel;
uniform mat3 uNormalMat;
#ifdef INSTANCED
layout(location=6) in mat4 aModel;
#endif
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
#ifdef BONE_TEXTURE
// Every skinned renderer's bones of this frame, one row each, four texels a matrix.
uniform highp sampler2D uBoneTex;
layout(location=10) in float aPaletteRow;
mat4 bone(float b) {
    ivec2 at = ivec2(int(b) * 4, int(aPaletteRow));
    return mat4(texelFetch(uBoneTex, at, 0), texelFetch(uBoneTex, at + ivec2(1, 0), 0),
                texelFetch(uBoneTex, at + ivec2(2, 0), 0), texelFetch(uBoneTex, at + ivec2(3, 0), 0));
}
#define BONE(b) bone(b)
#elif defined(SKINNED)
uniform mat4 uBones[64];
#define BONE(b) uBones[int(b)]
#endif
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec4 vShadow;
void main() {
    vec4 p = vec4(aPos, 1.0);
    vec3 n = aNormal;
#ifdef SKINNED
    mat4 s = BONE(aBones.x) * aWeights.x + BONE(aBones.y) * aWeights.y +
             BONE(aBones.z) * aWeights.z + BONE(aBones.w) * aWeights.w;
    p = s * p;
    n = mat3(s) * n;
#endif
#ifdef INSTANCED
    mat4 model = aModel;
    mat3 normalMat = transpose(inverse(mat3(aModel)));
#else
    mat4 model = uModel;
    mat3 normalMat = uNormalMat;
#endif
    vec4 w = model * p;
    vWorld = w.xyz;
    vNormal = normalMat * n;
    vUv = aUv;
    vColor = aColor;
    vShadow = uLightViewProj * w;
    gl_Position = uViewProj * w;
}
)";

// Shared by the lit, unlit, blood and particle programs; the defines that link puts in front
// choose the branch. Colours are taken to linear space, lit there, faded into fog, and sent
// through the filmic curve and back to gamma in finish. shadowAt averages nine comparisons around
// the point and treats points outside the map as lit. If a third of them pass at strength 0.8, the
// light is scaled to 0.2 + 0.8 / 3, about 0.47.
const char* kFragment = R"(
precision highp float;
precision highp sampler2DShadow;
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec4 vShadow;
uniform vec4 uColor;
uniform sampler2D uTex;
uniform vec4 uTexST;
uniform vec3 uEmission;
uniform float uCutoff;
uniform vec3 uAmbient;
uniform vec3 uSkyAmbient;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform float uShadowStrength;
uniform sampler2DShadow uShadowMap;
uniform float uShadowTexel;
uniform int uReceiveShadow;
uniform vec3 uCameraPos;
uniform vec4 uPointPos[8];
uniform vec4 uPointColor[8];
uniform int uPointCount;
uniform vec4 uFog;
uniform vec3 uFogColor;
uniform float uSmoothness;
uniform vec4 uFlip;   // columns, rows, frame position, light intensity
uniform int uProcedural;
out vec4 outColor;

vec3 toLinear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }
vec3 finish(vec3 c) {
    c = c * (2.51 * c + 0.03) / (c * (2.43 * c + 0.59) + 0.14);  // filmic curve
    return pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2));
}
float shadowAt(vec3 n) {
    if (uReceiveShadow == 0 || uShadowStrength <= 0.0) return 1.0;
    vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
    float bias = 0.0015 + 0.002 * (1.0 - abs(dot(n, -uLightDir)));
    float s = 0.0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            s += texture(uShadowMap, vec3(p.xy + vec2(float(x), float(y)) * uShadowTexel, p.z - bias));
    s /= 9.0;
    return mix(1.0, s, uShadowStrength);
}
vec3 fog(vec3 c) {
    if (uFog.z < 0.5) return c;
    float d = length(vWorld - uCameraPos);
    float f = clamp((d - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
    return mix(c, toLinear(uFogColor), f);
}
void main() {
    vec2 uv = vUv * uTexST.xy + uTexST.zw;
#ifdef BLOOD
    float frames = uFlip.x * uFlip.y;
    float pos = fract(-uFlip.z);
    float frame = floor(pos * frames + 0.0001);
    vec2 cell = vec2(mod(frame, uFlip.x), floor(frame / uFlip.x));
    vec4 tex;
    if (uProcedural == 1) {
        // No sheet: a splash that spreads and thins out over the play-through.
        vec2 d = vUv * 2.0 - 1.0;
        float r = length(d);
        float a = atan(d.y, d.x);
        float grow = 0.25 + 0.75 * sqrt(pos);
        float edge = grow * (0.75 + 0.25 * sin(a * 7.0 + 1.3) * sin(a * 3.0));
        tex = vec4(1.0, 1.0, 1.0, smoothstep(edge, edge - 0.08, r) * (1.0 - pos * pos));
    } else {
        tex = texture(uTex, (cell + uv) / uFlip.xy);
    }
    vec4 base = uColor * tex * vColor;
    vec3 n = normalize(vNormal);
    float lit = uFlip.w * (0.35 + 0.65 * max(dot(n, -uLightDir), 0.0));
    vec3 c = toLinear(base.rgb) * (toLinear(uAmbient) + toLinear(uLightColor) * lit);
    outColor = vec4(finish(fog(c)), base.a);
#elif defined(PARTICLE)
    vec4 tex = texture(uTex, uv);
    if (uProcedural == 1) {
        float r = length(vUv * 2.0 - 1.0);
        tex = vec4(1.0, 1.0, 1.0, smoothstep(1.0, 0.2, r));
    }
    vec4 base = uColor * tex * vColor;
    outColor = vec4(finish(fog(toLinear(base.rgb))), base.a);
#else
    vec4 base = uColor * texture(uTex, uv) * vColor;
    if (base.a < uCutoff) discard;
    vec3 albedo = toLinear(base.rgb);
#ifdef UNLIT
    vec3 c = albedo + toLinear(uEmission);
#else
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 v = normalize(uCameraPos - vWorld);
    float hemi = 0.5 + 0.5 * n.y;
    vec3 ambient = mix(toLinear(uAmbient) * 0.6, toLinear(uSkyAmbient), hemi * 0.5) + toLinear(uAmbient) * 0.4;
    vec3 l = -uLightDir;
    float ndl = max(dot(n, l), 0.0);
    float sh = shadowAt(n);
    vec3 h = normalize(l + v);
    float specular = pow(max(dot(n, h), 0.0), 8.0 + 120.0 * uSmoothness) * uSmoothness;
    vec3 light = toLinear(uLightColor) * (ndl * sh);
    vec3 c = albedo * (ambient + light) + toLinear(uLightColor) * specular * sh * ndl;
    for (int i = 0; i < 8; ++i) {
        if (i >= uPointCount) break;
        vec3 d = uPointPos[i].xyz - vWorld;
        float dist = length(d);
        float att = clamp(1.0 - dist / uPointPos[i].w, 0.0, 1.0);
        att *= att;
        c += albedo * toLinear(uPointColor[i].rgb) * uPointColor[i].a * att * max(dot(n, d / max(dist, 0.0001)), 0.0);
    }
    c += toLinear(uEmission);
#endif
    outColor = vec4(finish(fog(c)), base.a);
#endif
}
)";

// The shadow framebuffer has no colour attachment, so the output goes nowhere and depth is the
// real result. The shader has to exist because a program in OpenGL ES needs a fragment stage.
const char* kShadowFragment = R"(
precision mediump float;
out vec4 outColor;
void main() { outColor = vec4(1.0); }
)";

// Passes the corner positions through as clip coordinates, so no matrix is needed, and hands them
// on for the fragment shader to find its view ray.
const char* kSkyVertex = R"(
layout(location=0) in vec3 aPos;
out vec2 vNdc;
void main() { vNdc = aPos.xy; gl_Position = vec4(aPos.xy, 0.9999, 1.0); }
)";
// Finds the view ray of a pixel by taking its points on the near and far planes back into world
// space and subtracting them. The height of the ray then blends horizon to top above and horizon
// to ground below, and two powers of the angle to the sun draw a sharp disc and a wide glow.
const char* kSkyFragment = R"(
precision highp float;
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec3 uTop, uHorizon, uGround;
uniform vec3 uSunDir, uSunColor;
out vec4 outColor;
void main() {
    vec4 a = uInvViewProj * vec4(vNdc, -1.0, 1.0);
    vec4 b = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 d = normalize(b.xyz / b.w - a.xyz / a.w);
    vec3 c = d.y > 0.0 ? mix(uHorizon, uTop, pow(d.y, 0.6)) : mix(uHorizon, uGround, pow(-d.y, 0.4));
    float sun = max(dot(d, -uSunDir), 0.0);
    c += uSunColor * (pow(sun, 600.0) * 1.5 + pow(sun, 12.0) * 0.15);
    outColor = vec4(c, 1.0);
}
)";

// Takes pixels with the origin at the top left and y pointing down. On a 1920 by 1080 screen (0,
// 0) becomes (-1, 1) and (960, 540) becomes the centre (0, 0).
const char* kUiVertex = R"(
layout(location=0) in vec2 aPos;
layout(location=1) in vec2 aUv;
layout(location=2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";
// Plain quads carry u = -2, set by drawUi, and the test against -1.5 catches them. That lets them
// share a call with text or images. The texture is sampled before the test, so the lookup runs on
// every path and its result is just replaced.
const char* kUiFragment = R"(
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
uniform int uMode;  // 0 image, 1 text atlas (alpha in red)
out vec4 outColor;
void main() {
    vec4 t = texture(uTex, vUv);
    if (vUv.x < -1.5) t = vec4(1.0);  // a plain quad, whatever texture its call binds
    outColor = uMode == 1 ? vec4(vColor.rgb, vColor.a * t.r) : vColor * t;
}
)";

// Logs the driver's message on failure and still returns the shader id. The failure then shows up
// again when link checks the program.
GLuint compile(GLenum kind, const std::string& src) {
    GLuint s = glCreateShader(kind);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        logError(std::string("render: shader does not compile: ") + log);
    }
    return s;
}

// A linked program with the uniform locations asked for so far. The ids belong to one context, and
// ensureGl replaces the whole set for a new one.
struct Program {
    GLuint id = 0;
    std::map<std::string, GLint, std::less<>> cache;
    // Asks the driver once per name and keeps the answer, including -1 for a uniform the program
    // does not have or that was optimised away. GL ignores uploads to location -1, so the same
    // drawing code can serve programs that lack some of the uniforms.
    GLint loc(std::string_view n) {
        auto it = cache.find(n);
        if (it != cache.end()) return it->second;
        GLint l = glGetUniformLocation(id, std::string(n).c_str());
        cache.emplace(std::string(n), l);
        return l;
    }
};

Program link(const std::string& defines, const char* vs, const char* fs) {
    // The version directive has to be the first line of a GLSL ES 3.00 shader, so the defines go
    // after it and before the source.
    std::string head = "#version 300 es\n" + defines;
    GLuint v = compile(GL_VERTEX_SHADER, head + vs), f = compile(GL_FRAGMENT_SHADER, head + fs);
    Program p;
    p.id = glCreateProgram();
    glAttachShader(p.id, v);
    glAttachShader(p.id, f);
    glLinkProgram(p.id);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
        logError(std::string("render: shader does not link: ") + log);
    }
    // Attached shaders are merely marked here and go away together with the program, so deleting
    // them right after linking is allowed.
    glDeleteShader(v);
    glDeleteShader(f);
    return p;
}

// ---- GL state of the context ---------------------------------------------------------

// The bone texture: a row of up to 64 bones for each of up to 256 skinned renderers a
// frame; renderers beyond that upload their bones as uniforms, one call each.
constexpr int kPaletteBones = 64, kPaletteRows = 256;

// Everything the renderer keeps in the context apart from the meshes and textures of the scene.
// The zero generation of a fresh value never equals gContextGeneration, so assigning Gl{} is
// enough to make ensureGl build it all again.
struct Gl {
    std::uint64_t generation = 0;
    // Variants: 0 one object, 1 skinned, 2 instanced, 3 skinned from the bone texture
    // (one or many copies in a call).
    Program lit[4], unlit[4], blood[4], particle, shadow[4], sky, ui;
    // instanceVbo holds the model matrices of one instanced call and paletteRowVbo the bone
    // texture rows. Every mesh's vertex array points at these two buffers, so they are refilled in
    // place and not replaced while the context lives.
    GLuint instanceVbo = 0, paletteRowVbo = 0, boneTex = 0;
    GLuint white = 0, shadowTex = 0, shadowFbo = 0;
    int shadowSize = 2048;
    GLuint frameFbo = 0, frameColor = 0, frameDepth = 0;
    int frameW = 0, frameH = 0;
    // The 3D scene below full resolution (quality setting), scaled up into the frame.
    GLuint sceneFbo = 0, sceneColor = 0, sceneDepth = 0;
    int sceneW = 0, sceneH = 0;
    GLuint skyVao = 0, skyVbo = 0;
    GLuint dynVao = 0, dynVbo = 0, dynIbo = 0;
    GLuint uiVao = 0, uiVbo = 0;
    // The UI atlas: the font on the left half, small images packed on the right, so that
    // a canvas of texts, icons and panels draws in one call.
    struct UiPlace {
        // Set at the first attempt, whether it succeeded or not, so an image that does not fit is
        // not tried again each frame.
        bool tried = false;
        int x = -1, y = 0, w = 0, h = 0;  // x < 0: not in the atlas
        std::uint64_t version = 0;
    };
    GLuint uiAtlas = 0;
    bool uiAtlasOk = false, uiAtlasDirty = false;
    // The packing position in the right half of the atlas: the next free x, the top of the current
    // shelf and the height of its tallest cell so far.
    int shelfX = 0, shelfY = 0, shelfH = 0;
    std::vector<UiPlace> uiPlaces;  // by UiTextureId
    // False until drawFrame has finished a frame in this context; readFramePixels refuses to read
    // before that.
    bool frameValid = false;
};
Gl gl;

// A mat4 attribute takes four locations of one vec4 each, so column c sits at location 6 + c and
// 16 * c bytes into the matrix. Location 10 carries the bone texture row. Like setupVertexLayout
// it writes into the bound vertex array.
void setupInstanceLayout() {
    glBindBuffer(GL_ARRAY_BUFFER, gl.instanceVbo);
    for (int c = 0; c < 4; ++c) {
        glEnableVertexAttribArray(6 + c);
        glVertexAttribPointer(6 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Matrix4x4),
                              (void*)(std::uintptr_t(c) * 16));
        // A divisor of 1 moves the attribute on once per instance and not once per vertex.
        glVertexAttribDivisor(6 + c, 1);
    }
    glBindBuffer(GL_ARRAY_BUFFER, gl.paletteRowVbo);
    glEnableVertexAttribArray(10);
    glVertexAttribPointer(10, 1, GL_FLOAT, GL_FALSE, sizeof(float), nullptr);
    glVertexAttribDivisor(10, 1);
}

// Builds programs, buffers and fixed textures the first time a context is used and returns at once
// afterwards. It has to run before gpuMesh, which stores ids from gl in the vertex arrays it
// makes.
void ensureGl() {
    if (gl.generation == gContextGeneration) return;
    // Ids left from an earlier context are dropped without deleting them, as they no longer name
    // anything of ours.
    gl = Gl{};
    gl.generation = gContextGeneration;
    glGenBuffers(1, &gl.instanceVbo);
    glGenBuffers(1, &gl.paletteRowVbo);
    glGenTextures(1, &gl.boneTex);
    glBindTexture(GL_TEXTURE_2D, gl.boneTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kPaletteBones * 4, kPaletteRows, 0, GL_RGBA,
                 GL_FLOAT, nullptr);
    // The shader fetches exact texels, and 32-bit float textures cannot be filtered in plain
    // OpenGL ES 3.0. Nearest also avoids the default filter that asks for mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (int s = 0; s < 4; ++s) {
        // The index s is the variant number that variantFor returns and programFor uses, so the
        // order of these cases has to stay in step with both.
        std::string d = s == 1   ? "#define SKINNED\n"
                        : s == 2 ? "#define INSTANCED\n"
                        : s == 3 ? "#define SKINNED\n#define BONE_TEXTURE\n"
                                 : "";
        gl.lit[s] = link(d, kVertex, kFragment);
        gl.unlit[s] = link(d + "#define UNLIT\n", kVertex, kFragment);
        gl.blood[s] = link(d + "#define BLOOD\n", kVertex, kFragment);
        gl.shadow[s] = link(d, kVertex, kShadowFragment);
    }
    gl.particle = link("#define PARTICLE\n", kVertex, kFragment);
    gl.sky = link("", kSkyVertex, kSkyFragment);
    gl.ui = link("", kUiVertex, kUiFragment);

    // A single white texel stands in where a material or a plain UI quad has no texture.
    // Multiplying by it changes nothing, so the shaders need no case of their own.
    std::uint8_t w[4] = {255, 255, 255, 255};
    glGenTextures(1, &gl.white);
    glBindTexture(GL_TEXTURE_2D, gl.white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, w);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    glGenTextures(1, &gl.shadowTex);
    glBindTexture(GL_TEXTURE_2D, gl.shadowTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, gl.shadowSize, gl.shadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // sampler2DShadow returns comparison results and requires this mode on the texture. With
    // less-or-equal a point counts as lit when it is no deeper than the stored depth.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &gl.shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, gl.shadowTex, 0);
    // The draw and read buffer settings belong to the bound framebuffer. This one has depth alone,
    // so both are switched off for it.
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // One triangle reaching to 3 on both axes covers the whole clip square from -1 to 1, and the
    // parts outside are clipped away.
    float tri[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    glGenVertexArrays(1, &gl.skyVao);
    glGenBuffers(1, &gl.skyVbo);
    glBindVertexArray(gl.skyVao);
    glBindBuffer(GL_ARRAY_BUFFER, gl.skyVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof tri, tri, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);

    // The target of drawDynamic, refilled for every effect. It has no instance attributes, so it
    // has to be drawn with the variants that do not read them.
    glGenVertexArrays(1, &gl.dynVao);
    glGenBuffers(1, &gl.dynVbo);
    glGenBuffers(1, &gl.dynIbo);
    glBindVertexArray(gl.dynVao);
    glBindBuffer(GL_ARRAY_BUFFER, gl.dynVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl.dynIbo);
    setupVertexLayout();

    glGenVertexArrays(1, &gl.uiVao);
    glGenBuffers(1, &gl.uiVbo);
    glBindVertexArray(gl.uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, gl.uiVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), (void*)offsetof(UiVertex, x));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), (void*)offsetof(UiVertex, u));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                          (void*)offsetof(UiVertex, color));
    glBindVertexArray(0);
}

// A colour and depth target of w x h; the ids are replaced when the size changes.
void ensureTarget(GLuint& fbo, GLuint& color, GLuint& depth, int& tw, int& th, int w, int h) {
    // fbo is 0 until the first call, so a new target is made even if the stored size should match.
    // On return from a rebuild the new framebuffer is bound, and callers bind what they need next.
    if (fbo && tw == w && th == h) return;
    if (fbo) {
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &color);
        glDeleteRenderbuffers(1, &depth);
    }
    tw = w, th = h;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &color);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
}

void ensureFrameTarget(int w, int h) {
    ensureTarget(gl.frameFbo, gl.frameColor, gl.frameDepth, gl.frameW, gl.frameH, w, h);
}

// ---- Frustum -----------------------------------------------------------------------

struct Frustum {
    // The six planes as ax + by + cz + w, positive on the inner side. They are not normalised,
    // which is enough for visible because it looks at the sign alone.
    Vector4 planes[6];
    void fromMatrix(const Matrix4x4& m) {
        // Matrices are stored by columns, m[column][row], so a row is gathered across the four
        // columns.
        auto row = [&](int r) { return Vector4{m.m[0][r], m.m[1][r], m.m[2][r], m.m[3][r]}; };
        Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        auto add = [](Vector4 a, Vector4 b, float s) {
            return Vector4{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, a.w + b.w * s};
        };
        // A clip point is inside when -w <= x <= w, and likewise for y and z. Written with the
        // matrix rows this is r3 + r0 >= 0 and r3 - r0 >= 0, so the six planes come straight from
        // sums and differences of rows.
        planes[0] = add(r3, r0, 1), planes[1] = add(r3, r0, -1);
        planes[2] = add(r3, r1, 1), planes[3] = add(r3, r1, -1);
        planes[4] = add(r3, r2, 1), planes[5] = add(r3, r2, -1);
    }
    // Tests the box corner that lies farthest along each plane's inner side. For the plane x + 5
    // >= 0, a box at x = -7 with extent 1 gives -2 + 1 < 0 and is hidden, while extent 3 gives 1
    // and stays. A box near a corner of the view may pass although it is outside, which costs a
    // draw but loses nothing.
    bool visible(const Bounds& b) const {
        for (const Vector4& p : planes) {
            float d = p.x * b.center.x + p.y * b.center.y + p.z * b.center.z + p.w;
            float r = std::fabs(p.x) * b.extents.x + std::fabs(p.y) * b.extents.y +
                      std::fabs(p.z) * b.extents.z;
            if (d + r < 0) return false;
        }
        return true;
    }
};

// ---- Draw lists --------------------------------------------------------------------

struct DrawItem {
    // One entry of a pass. The pointers borrow from the scene, the batches and the scratch
    // materials, so an item is good for the pass it was collected for and not beyond.
    const Mesh* mesh = nullptr;
    int sub = 0;                         // -1: every sub-mesh (shadow casters)
    std::uint32_t first = 0, count = 0;  // when count > 0: this range of indices instead
    const Material* material = nullptr;
    const Material* look = nullptr;  // the frame's first material that draws like it
    Renderer* renderer = nullptr;    // null for static batches
    Matrix4x4 model;
    bool skinned = false;
    bool castShadows = true, receiveShadows = true;
    // Squared distance from the camera; it is used for ordering alone, where the root would change
    // nothing.
    float distance = 0;
};

}  // namespace

// The merged geometry of the static renderers, made by rebuildBatches. Each batch has one mesh
// with a single sub-mesh, and its chunks are neighbouring ranges of that index list, which is what
// allows visibleSpan to join them.
struct RenderServer::Batches {
    // A cell of the level inside a batch: its triangles are one range of the index list.
    struct Chunk {
        Bounds bounds;
        std::uint32_t first = 0, count = 0;
    };
    struct Batch {
        std::shared_ptr<Mesh> mesh;
        std::shared_ptr<Material> material;  // null for the shadow casters
        Bounds bounds;
        bool receiveShadows = true;
        int layer = 0;
        std::vector<Chunk> chunks;  // in cell order
    };
    std::vector<Batch> list;  // one per look, for the camera passes
    Batch casters;            // every static shadow caster, whatever it looks like
};

// Defaulted at this point, after Batches is a complete type, because destroying the smart pointer
// to it needs the full definition.
RenderServer::RenderServer() = default;
RenderServer::~RenderServer() = default;

namespace {

// Decides which renderers may be merged for good into world-space geometry. Whatever can change
// the look or presence of a single piece keeps it out: level-of-detail switching and a property
// block of its own.
bool batchable(const Renderer* r) {
    auto* m = dynamic_cast<const MeshRenderer*>(r);
    if (!m || !m->isStatic || !m->mesh || m->lodManaged || !m->propertyBlock().isEmpty())
        return false;
    if (dynamic_cast<const BloodDecal*>(r)) return false;
    // Blended pieces have to be drawn back to front one by one, which a merged mesh cannot do, and
    // a null material has nothing to compare. One such material keeps the whole renderer out.
    for (auto& mat : m->materials)
        if (!mat || mat->blend == BlendMode::Transparent || mat->blend == BlendMode::Additive)
            return false;
    return true;
}

// A plain opaque colour can ride in the vertex colours (which the shader multiplies in
// anyway), so that static pieces differing only in colour share one batch.
bool colourInVertices(const Material& m) {
    // Vertex colours reach the GPU as normalised bytes, which can hold 0 to 1 and nothing
    // brighter. A colour with a component of 1.5 therefore stays in the material and gets a batch
    // of its own.
    auto unit = [](float v) { return v >= 0 && v <= 1; };
    return unit(m.color.r) && unit(m.color.g) && unit(m.color.b) && m.color.a == 1 &&
           !(m.texture && m.texture->isRenderTarget());
}

// Covers the material fields that bindMaterial and programFor read. A new field used there has to
// be compared here as well, or materials that differ in it would be merged and drawn with the
// first one's value. rebuildBatches passes ignoreColour when the colour travels in the vertices.
bool drawsAlike(const Material& a, const Material& b, bool ignoreColour) {
    return a.shader == b.shader && a.blend == b.blend && (ignoreColour || a.color == b.color) &&
           a.texture == b.texture && a.textureOffset == b.textureOffset &&
           a.textureScale == b.textureScale && a.emission == b.emission &&
           a.alphaCutoff == b.alphaCutoff && a.doubleSided == b.doubleSided &&
           a.smoothness == b.smoothness && a.renderQueue == b.renderQueue &&
           a.flipbookColumns == b.flipbookColumns && a.flipbookRows == b.flipbookRows &&
           a.framesPerSecond == b.framesPerSecond && a.useCustomTime == b.useCustomTime &&
           a.timeInFrames == b.timeInFrames && a.lightIntensity == b.lightIntensity;
}

// One sub-mesh of a static renderer as it goes into a batch.
struct Piece {
    // The renderer is borrowed and the piece lives no longer than rebuildBatches.
    const MeshRenderer* renderer;
    int sub;
    Color tint;
};
using Cells = std::map<std::pair<int, int>, std::vector<Piece>>;

// Appends the vertices a piece uses, in world space, with its triangles.
void appendPiece(Mesh& out, const Piece& p, bool positionsOnly, std::vector<std::int64_t>& remap) {
    const Mesh& mesh = *p.renderer->mesh;
    const Matrix4x4& m = p.renderer->transform().localToWorld();
    const Matrix4x4 nm = m.inverse();
    // Maps a vertex of the source mesh to its place in the batch, with -1 for not copied yet. It
    // is reset per piece, so vertices are shared inside a piece and not between pieces, whose
    // transforms differ.
    remap.assign(mesh.positions.size(), -1);
    for (std::uint32_t idx : mesh.subMeshes[p.sub]) {
        if (idx >= mesh.positions.size()) continue;
        // Copies a vertex at its first use. If the batch holds 100 vertices, the indices 7, 8, 7
        // give 100, 101, 100, and vertices that this sub-mesh does not use are left out.
        if (remap[idx] < 0) {
            remap[idx] = static_cast<std::int64_t>(out.positions.size());
            out.positions.push_back(m.mapPointAffine(mesh.positions[idx]));
            // Shadow casters need depth alone, so their normals, uvs and colours are skipped;
            // gpuMesh fills in defaults at upload.
            if (!positionsOnly) {
                Vector3 n = idx < mesh.normals.size() ? mesh.normals[idx] : Vector3::up();
                // Normals go through the inverse transpose.
                Vector3 wn{nm.m[0][0] * n.x + nm.m[0][1] * n.y + nm.m[0][2] * n.z,
                           nm.m[1][0] * n.x + nm.m[1][1] * n.y + nm.m[1][2] * n.z,
                           nm.m[2][0] * n.x + nm.m[2][1] * n.y + nm.m[2][2] * n.z};
                out.normals.push_back(wn.normalized());
                out.uvs.push_back(idx < mesh.uvs.size() ? mesh.uvs[idx] : Vector2{});
                Color c = idx < mesh.colors.size() ? mesh.colors[idx] : Color::white();
                out.colors.push_back(c * p.tint);
            }
        }
        out.subMeshes[0].push_back(static_cast<std::uint32_t>(remap[idx]));
    }
}

// Fills a batch's mesh cell by cell, so that each cell is one range of its indices.
void fillBatch(RenderServer::Batches::Batch& b, const Cells& cells, bool positionsOnly) {
    // A new mesh is made each time instead of changing the old one, and the old GPU copy is
    // released with it.
    b.mesh = std::make_shared<Mesh>();
    b.mesh->name = positionsOnly ? "StaticShadowCasters" : "StaticBatch";
    b.mesh->subMeshes.emplace_back();
    b.chunks.clear();
    std::vector<std::int64_t> remap;
    for (const auto& [cell, pieces] : cells) {
        RenderServer::Batches::Chunk c;
        c.first = static_cast<std::uint32_t>(b.mesh->subMeshes[0].size());
        const std::size_t firstVertex = b.mesh->positions.size();
        for (const Piece& p : pieces) appendPiece(*b.mesh, p, positionsOnly, remap);
        c.count = static_cast<std::uint32_t>(b.mesh->subMeshes[0].size()) - c.first;
        // A cell without triangles may have added no vertices, and the next line would then read
        // past the end of the positions.
        if (c.count == 0) continue;
        // Starts from the cell's own first vertex with no size. Starting from an empty box at the
        // origin would stretch every cell's bounds to include the origin.
        c.bounds = {b.mesh->positions[firstVertex], {}};
        for (std::size_t v = firstVertex; v < b.mesh->positions.size(); ++v)
            c.bounds.encapsulate(b.mesh->positions[v]);
        b.chunks.push_back(c);
    }
    b.mesh->markChanged();
    b.bounds = b.mesh->bounds();
}

void rebuildBatches(RenderServer& s) {
    // Rebuilds everything from scratch; drawFrame calls it when staticVersion has moved. Pieces
    // are sorted by look and by cell, where a look means the same material fields, layer and
    // shadow reception, and each look becomes one batch.
    if (!s.batches) s.batches = std::make_unique<RenderServer::Batches>();
    auto& b = *s.batches;
    b.list.clear();
    const float cell = 64.0f;
    // Materials that draw alike are merged, so scene files with inline materials batch as
    // well as shared ones.
    struct Look {
        const Material* material;
        bool tinted;
        bool receive;
        int layer;
        Cells cells;
    };
    std::vector<Look> looks;
    Cells casters;
    for (Renderer* r : s.renderers) {
        // Cleared first, so a renderer that no longer qualifies returns to gatherLoose, which
        // passes over the batched ones.
        r->batched = false;
        if (!batchable(r)) continue;
        auto* mr = static_cast<MeshRenderer*>(r);
        const Vector3 c = mr->worldBounds().center;
        // Rounds down and not towards zero, so the cells keep their size across the origin: x = 70
        // falls into cell 1, x = 10 into 0 and x = -10 into -1. Height is ignored.
        const std::pair<int, int> at{int(std::floor(c.x / cell)), int(std::floor(c.z / cell))};
        const int layer = mr->object().layer();
        for (int sub = 0; sub < mr->mesh->subMeshCount(); ++sub) {
            // Sub-meshes beyond the material list take the last material, the same rule that
            // collect applies to loose renderers.
            const Material& mat =
                *mr->materials[std::min<std::size_t>(sub, mr->materials.size() - 1)];
            const bool tinted = colourInVertices(mat);
            Look* look = nullptr;
            // A plain search is enough here, as the list grows with the number of different looks
            // and not with the number of pieces. The pointer found is used before the next
            // emplace_back can move the entries.
            for (Look& l : looks)
                if (l.tinted == tinted && l.receive == mr->receiveShadows && l.layer == layer &&
                    drawsAlike(*l.material, mat, tinted)) {
                    look = &l;
                    break;
                }
            if (!look)
                look = &looks.emplace_back(Look{&mat, tinted, mr->receiveShadows, layer, {}});
            // Where the colour rides in the vertices it is stored per piece; otherwise the tint is
            // white and the material keeps its colour.
            look->cells[at].push_back({mr, sub, tinted ? mat.color : Color::white()});
            if (mr->castShadows) casters[at].push_back({mr, sub, Color::white()});
        }
        r->batched = true;
    }
    for (Look& l : looks) {
        RenderServer::Batches::Batch& nb = b.list.emplace_back();
        // Works on a copy because the next line changes the colour, and the original is still in
        // use by its renderers.
        nb.material = l.material->copy();
        // The shader multiplies material and vertex colour. With the tint already in the vertices
        // a grey of 0.5 would otherwise come out as 0.25.
        if (l.tinted) nb.material->color = Color::white();
        nb.receiveShadows = l.receive;
        nb.layer = l.layer;
        fillBatch(nb, l.cells, false);
    }
    fillBatch(b.casters, casters, true);
    // Marks the batches as current, so drawFrame skips the rebuild until staticVersion moves
    // again.
    s.batchedVersion = s.staticVersion;
}

// The index range of a batch's visible cells: from the first to the last, so that one
// call draws them (the few hidden cells between cost less than a call each).
bool visibleSpan(const RenderServer::Batches::Batch& b, const Frustum& fr, std::uint32_t& first,
                 std::uint32_t& count) {
    // Tests the bounds of the whole batch before the cells, which rejects a batch out of view with
    // one test.
    if (b.chunks.empty() || !fr.visible(b.bounds)) return false;
    // lo starts beyond the last cell and hi at the first, so lo > hi holds exactly when no cell
    // was visible.
    std::size_t lo = b.chunks.size(), hi = 0;
    for (std::size_t i = 0; i < b.chunks.size(); ++i)
        if (fr.visible(b.chunks[i].bounds)) {
            lo = std::min(lo, i);
            hi = i;
        }
    if (lo > hi) return false;
    // With cells at (0, 300), (300, 120) and (420, 60), of which the first and third are visible,
    // the span is 0 to 480 and the middle cell is drawn along. This needs the cells to follow one
    // another without gaps, as fillBatch lays them.
    first = b.chunks[lo].first;
    count = b.chunks[hi].first + b.chunks[hi].count - first;
    return true;
}

// The lists of the current pass. They are global to keep their memory from frame to frame and are
// cleared before each use.
std::vector<DrawItem> gOpaque, gTransparent, gShadowItems;
std::vector<Matrix4x4> gBoneScratch;
std::vector<GpuVertex> gDynVerts;
std::vector<std::uint32_t> gDynIdx;

// The lights as one camera sees them: gatherLights fills in the sun and the nearest point lights,
// and shadowPass adds the matrix and the shadow flag. In pointPos w is the range and in pointColor
// w is the intensity. sunDir has a default, so shaders get a usable direction even without a sun.
struct FrameLights {
    const Light* sun = nullptr;
    Vector3 sunDir{0.3f, -0.8f, 0.5f};
    Matrix4x4 lightViewProj;
    bool shadow = false;
    Vector4 pointPos[8], pointColor[8];
    int pointCount = 0;
};

// Normals need the inverse transpose to stay perpendicular under uneven scale. A scale of 2 along
// x multiplies the x part of a normal by 0.5, and the shader normalises the length afterwards.
Matrix4x4 normalMatrix3(const Matrix4x4& m, float out[9]) {
    Matrix4x4 inv = m.inverse();
    // (M^-1)^T upper 3x3, column-major.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[c * 3 + r] = inv.m[r][c];
    return inv;
}

// Sets the uniforms and the fixed state of one material. The program must already be in use,
// because glUniform writes to the current one. Culling, blending and the depth mask stay as set
// here until the next material or an explicit change.
void bindMaterial(Program& p, const Material& m, const FrameLights& L) {
    glUniform4f(p.loc("uColor"), m.color.r, m.color.g, m.color.b, m.color.a);
    Vector2 sc = m.textureScale, of = m.textureOffset;
    glActiveTexture(GL_TEXTURE0);
    GLuint tex = gl.white;
    if (m.texture) {
        tex = gpuTexture(*m.texture)->tex;
        // Negating the scale and mirroring the offset turns v into 1 - v of the original mapping:
        // scale 1 and offset 0 give -v + 1. Stored images are uploaded top row first and are left
        // as they are.
        if (m.texture->isRenderTarget()) sc.y = -sc.y, of.y = 1 - of.y;  // GL rows run bottom-up
    }
    glBindTexture(GL_TEXTURE_2D, tex);
    glUniform1i(p.loc("uTex"), 0);
    glUniform4f(p.loc("uTexST"), sc.x, sc.y, of.x, of.y);
    glUniform3f(p.loc("uEmission"), m.emission.r, m.emission.g, m.emission.b);
    // Alpha is 0 or more, so a cutoff of -1 lets every fragment through and turns the discard off
    // for other blend modes.
    glUniform1f(p.loc("uCutoff"), m.blend == BlendMode::Cutout ? m.alphaCutoff : -1.0f);
    glUniform1f(p.loc("uSmoothness"), m.smoothness);
    // The blood shader takes fract(-frame) as the position in the sheet, hence the minus sign on
    // the running time. For a 4 by 4 sheet at 16 frames per second, 0.5 seconds give -0.5,
    // position 0.5, frame 8 and so column 0 of row 2. The max guards against a sheet with no
    // cells.
    float frame = m.useCustomTime > 0.5f ? m.timeInFrames
                                         : -float(time().time() * m.framesPerSecond /
                                                  std::max(1, m.flipbookColumns * m.flipbookRows));
    float li = m.lightIntensity * (L.sun ? L.sun->intensity : 1.0f);
    glUniform4f(p.loc("uFlip"), float(m.flipbookColumns), float(m.flipbookRows), frame, li);
    glUniform1i(p.loc("uProcedural"), m.texture ? 0 : 1);
    if (m.doubleSided)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    // Blended materials test depth but do not write it, so surfaces behind them that are drawn
    // later still appear. As the depth mask also governs glClear, passes that clear depth have to
    // switch it back on first.
    switch (m.blend) {
        case BlendMode::Opaque:
        case BlendMode::Cutout:
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
            break;
        case BlendMode::Transparent:
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            break;
        case BlendMode::Additive:
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            glDepthMask(GL_FALSE);
            break;
    }
}

// Picks the program by shader kind and variant. The particle program exists once, so it ignores
// the variant, and drawList sends its items through drawItem for that reason.
Program& programFor(const Material& m, int s) {
    switch (m.shader) {
        case ShaderKind::Unlit:
            return gl.unlit[s];
        case ShaderKind::Blood:
            return gl.blood[s];
        case ShaderKind::Particle:
            return gl.particle;
        default:
            return gl.lit[s];
    }
}

// Uploads what stays the same for all draws of a camera. It has to run after glUseProgram and
// again after each change of program, since uniforms belong to the program.
void setFrameUniforms(Program& p, const Matrix4x4& viewProj, Vector3 camPos, const FrameLights& L,
                      const Camera& cam) {
    glUniformMatrix4fv(p.loc("uViewProj"), 1, GL_FALSE, &viewProj.m[0][0]);
    glUniformMatrix4fv(p.loc("uLightViewProj"), 1, GL_FALSE, &L.lightViewProj.m[0][0]);
    const SceneSettings& ss = sceneSettings();
    glUniform3f(p.loc("uAmbient"), ss.ambient.r, ss.ambient.g, ss.ambient.b);
    glUniform3f(p.loc("uSkyAmbient"), cam.skyTop.r, cam.skyTop.g, cam.skyTop.b);
    glUniform3f(p.loc("uLightDir"), L.sunDir.x, L.sunDir.y, L.sunDir.z);
    Color lc = L.sun ? L.sun->color * L.sun->intensity : Color{0, 0, 0, 1};
    glUniform3f(p.loc("uLightColor"), lc.r, lc.g, lc.b);
    // shadowPass sets the flag after checking that a sun exists, so the sun can be read here
    // without a test of its own. Strength 0 makes the shader skip the shadow lookup.
    glUniform1f(p.loc("uShadowStrength"), L.shadow ? L.sun->shadowStrength : 0.0f);
    // The shadow map keeps unit 1 even when shadows are off. Samplers of different types may not
    // share a unit within a program, and uTex is on unit 0.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, gl.shadowTex);
    glUniform1i(p.loc("uShadowMap"), 1);
    glUniform1f(p.loc("uShadowTexel"), 1.0f / gl.shadowSize);
    glUniform3f(p.loc("uCameraPos"), camPos.x, camPos.y, camPos.z);
    // All eight entries are sent from the address of the first x, which requires Vector4 to be
    // four floats without padding. The shader reads as many as uPointCount says.
    glUniform4fv(p.loc("uPointPos"), 8, &L.pointPos[0].x);
    glUniform4fv(p.loc("uPointColor"), 8, &L.pointColor[0].x);
    glUniform1i(p.loc("uPointCount"), L.pointCount);
    glUniform4f(p.loc("uFog"), ss.fogStart, ss.fogEnd, ss.fog ? 1.0f : 0.0f, 0);
    glUniform3f(p.loc("uFogColor"), ss.fogColor.r, ss.fogColor.g, ss.fogColor.b);
    glActiveTexture(GL_TEXTURE0);
}

// The range of the GPU index list a draw item covers; false when there is none.
bool indexRange(const GpuMesh& g, const DrawItem& d, std::uint32_t& first, std::uint32_t& count) {
    // A count above 0 is the range that visibleSpan chose for a static batch and takes precedence
    // over the sub-mesh.
    if (d.count > 0) {
        first = d.first, count = d.count;
        return true;
    }
    // The cast to int matters: compared as an unsigned number, sub = -1 would look larger than any
    // size and reject the shadow casters.
    if (g.subs.empty() || d.sub >= static_cast<int>(g.subs.size())) return false;
    if (d.sub >= 0) {
        first = g.subs[d.sub].first, count = g.subs[d.sub].second;
    } else {  // sub-meshes lie one after another
        // With sub-meshes (0, 30) and (30, 12) the whole mesh is first 0 and count 42.
        first = g.subs.front().first;
        count = g.subs.back().first + g.subs.back().second - first;
    }
    return count > 0;
}

// Bone i of a skinned renderer as the shader applies it: world pose times bind pose.
void boneMatrices(const SkinnedMeshRenderer& sr, const Mesh& mesh, Matrix4x4* out, std::size_t n) {
    // n must not exceed the number of bind poses, and out must have room for n matrices; both
    // callers take the minimum first. A missing bone falls back to the renderer's own transform,
    // so its vertices move with the object rigidly.
    for (std::size_t i = 0; i < n; ++i) {
        const Transform* bone = i < sr.bones.size() ? sr.bones[i].get() : nullptr;
        out[i] = bone ? bone->localToWorld() * mesh.bindPoses[i] : sr.transform().localToWorld();
    }
}

// The frame's renderers outside the static batches, with what they are, found once for
// every pass: a level's many static pieces are not looked at again.
struct Loose {
    // The renderer and mesh are borrowed. The list is refilled by gatherLoose at the start of each
    // frame.
    Renderer* r;
    const Mesh* mesh;  // null for effects
    bool skinned;
    bool effect;  // particles, lines
};
std::vector<Loose> gLoose;

std::vector<Matrix4x4> gPalette;

// Once a frame: the bones of every skinned renderer into the bone texture, so that each
// pass draws all copies of a body in one call and no pass computes them again.
void preparePalettes(RenderServer& s) {
    // Sized for the full texture at once, so the rows can be written by position. After the first
    // frame the size is the same and nothing is allocated.
    gPalette.resize(std::size_t(kPaletteRows) * kPaletteBones);
    int rows = 0;
    std::size_t widest = 0;
    for (const Loose& l : gLoose) {
        if (!l.skinned) continue;
        auto* sr = static_cast<SkinnedMeshRenderer*>(l.r);
        // Cleared before the limit is checked, so a renderer beyond the last row does not keep a
        // row from the previous frame that now belongs to another body.
        sr->paletteRow = -1;
        if (rows == kPaletteRows) continue;
        std::size_t n = std::min<std::size_t>(kPaletteBones, sr->mesh->bindPoses.size());
        boneMatrices(*sr, *sr->mesh, &gPalette[std::size_t(rows) * kPaletteBones], n);
        widest = std::max(widest, n);
        sr->paletteRow = rows++;
    }
    if (rows == 0) return;
    glBindTexture(GL_TEXTURE_2D, gl.boneTex);
    // In memory a row is always 64 bones, or 256 texels, long, while the upload is as wide as the
    // largest skeleton. With 30 bones at most, 120 texels of each row are copied, and the row
    // length tells GL to skip the rest. It is set back to 0 because other uploads expect tight
    // rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, kPaletteBones * 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(widest * 4), rows, GL_RGBA, GL_FLOAT,
                    gPalette.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

int paletteRow(const DrawItem& d) {
    return d.skinned ? static_cast<const SkinnedMeshRenderer*>(d.renderer)->paletteRow : -1;
}

// Which program variant draws an item (see Gl), when `run` copies of it share a call.
int variantFor(const DrawItem& d, std::size_t run) {
    // A skinned item uses the bone texture if it was given a row, and the uniform array otherwise.
    // The instanced variant is for rigid meshes, as skinned copies are told apart by their row.
    if (d.skinned) return paletteRow(d) >= 0 ? 3 : 1;
    return run > 1 ? 2 : 0;
}

// Draws one item by uniforms alone: static batches, single meshes, and skinned ones without a
// palette row. The caller has put the matching program variant in use and, outside the shadow
// pass, bound the material.
void drawItem(Program& p, const DrawItem& d, bool shadowPass) {
    GpuMesh* g = gpuMesh(*d.mesh);
    std::uint32_t first = 0, count = 0;
    if (!indexRange(*g, d, first, count)) return;
    if (d.skinned) {
        auto* sr = static_cast<SkinnedMeshRenderer*>(d.renderer);
        std::size_t n = std::min<std::size_t>(kPaletteBones, d.mesh->bindPoses.size());
        gBoneScratch.resize(n);
        boneMatrices(*sr, *d.mesh, gBoneScratch.data(), n);
        // An empty bone list has no first element to take the address of, so the upload is
        // skipped.
        if (n) glUniformMatrix4fv(p.loc("uBones"), GLsizei(n), GL_FALSE, &gBoneScratch[0].m[0][0]);
        Matrix4x4 id;
        float nm[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // The bone matrices lead straight into world space, so the model matrix has nothing left
        // to do.
        glUniformMatrix4fv(p.loc("uModel"), 1, GL_FALSE, &id.m[0][0]);
        glUniformMatrix3fv(p.loc("uNormalMat"), 1, GL_FALSE, nm);
    } else {
        float nm[9];
        normalMatrix3(d.model, nm);
        glUniformMatrix4fv(p.loc("uModel"), 1, GL_FALSE, &d.model.m[0][0]);
        glUniformMatrix3fv(p.loc("uNormalMat"), 1, GL_FALSE, nm);
    }
    glUniform1i(p.loc("uReceiveShadow"), d.receiveShadows ? 1 : 0);
    glBindVertexArray(g->vao);
    {
        DriverTime dt;
        // With an index buffer bound the last argument is a byte offset. Index 300 at four bytes
        // each starts at byte 1200.
        glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
                       (void*)(std::uintptr_t(first) * 4));
    }
    // Static batches are the items without a renderer, which is how they are told from loose
    // meshes in the figures.
    countDraw(!d.renderer ? DrawKind::Level
              : d.skinned ? DrawKind::Skinned
                          : DrawKind::Mesh,
              int(count / 3), shadowPass);
}

// Copies of one mesh with one material draw in one call, each with its own matrix.
constexpr std::size_t kMaxInstances = 256;
std::vector<Matrix4x4> gInstanceScratch;
std::vector<float> gRowScratch;

// A static batch is already one call for many pieces and its geometry is in world space, so it is
// drawn alone. Skinned items need a palette row, because that row is what tells the copies apart.
bool instanceable(const DrawItem& d) {
    if (!d.renderer) return false;
    if (d.skinned && paletteRow(d) < 0) return false;
    if (!d.material) return true;  // shadow casters
    return d.material->shader != ShaderKind::Particle;
}

// Length of the run of items from `i` that can share one instanced draw.
std::size_t instanceRun(const std::vector<DrawItem>& list, std::size_t i) {
    // Compares neighbours, so it depends on the list having been sorted to place equal items side
    // by side. For the meshes A, A, A, B it returns 3 at the first item. Shadow items have no
    // look, and their null pointers compare as equal. An item that cannot be shared gives 1, so
    // the caller always moves on.
    const DrawItem& a = list[i];
    if (!instanceable(a)) return 1;
    std::size_t j = i + 1;
    while (j < list.size() && j - i < kMaxInstances) {
        const DrawItem& b = list[j];
        if (!instanceable(b) || b.mesh != a.mesh || b.sub != a.sub || b.look != a.look ||
            b.skinned != a.skinned || b.receiveShadows != a.receiveShadows)
            break;
        ++j;
    }
    return j - i;
}

// Draws n items that instanceRun found equal, taking mesh, range and shadow reception from the
// first. It also serves single skinned items with a palette row, because their row reaches the
// shader through the attribute filled here.
void drawInstanced(Program& p, const DrawItem* items, std::size_t n, bool shadowPass) {
    GpuMesh* g = gpuMesh(*items[0].mesh);
    std::uint32_t first = 0, count = 0;
    if (!indexRange(*g, items[0], first, count)) return;
    if (items[0].skinned) {
        // Bones are in world space already; each copy finds its own by its row.
        gRowScratch.resize(n);
        for (std::size_t i = 0; i < n; ++i) gRowScratch[i] = float(paletteRow(items[i]));
        // Replacing the buffer's contents keeps its id, so the vertex arrays that point at it stay
        // correct and need no new setup.
        glBindBuffer(GL_ARRAY_BUFFER, gl.paletteRowVbo);
        glBufferData(GL_ARRAY_BUFFER, n * sizeof(float), gRowScratch.data(), GL_STREAM_DRAW);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, gl.boneTex);
        glActiveTexture(GL_TEXTURE0);
        glUniform1i(p.loc("uBoneTex"), 2);
        // The bone texture variant is compiled without INSTANCED and therefore reads uModel, which
        // has to be set to leave the positions alone.
        Matrix4x4 id;
        float nm[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        glUniformMatrix4fv(p.loc("uModel"), 1, GL_FALSE, &id.m[0][0]);
        glUniformMatrix3fv(p.loc("uNormalMat"), 1, GL_FALSE, nm);
    } else {
        gInstanceScratch.resize(n);
        // Gathers the matrices into one tight block, as the attributes from setupInstanceLayout
        // step by the size of one matrix.
        for (std::size_t i = 0; i < n; ++i) gInstanceScratch[i] = items[i].model;
        glBindBuffer(GL_ARRAY_BUFFER, gl.instanceVbo);
        glBufferData(GL_ARRAY_BUFFER, n * sizeof(Matrix4x4), gInstanceScratch.data(),
                     GL_STREAM_DRAW);
    }
    glUniform1i(p.loc("uReceiveShadow"), items[0].receiveShadows ? 1 : 0);
    glBindVertexArray(g->vao);
    {
        DriverTime dt;
        glDrawElementsInstanced(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
                                (void*)(std::uintptr_t(first) * 4), GLsizei(n));
    }
    // Counts the triangles of all copies: 36 indices and 10 copies make 120.
    countDraw(items[0].skinned ? DrawKind::Skinned : DrawKind::Mesh, int(count / 3 * n),
              shadowPass);
    if (n > 1) ++gStats.instancedDrawCalls;
}

// Returns the base itself when there is nothing to patch. Otherwise the result points at scratch,
// which has to outlive every use of it.
const Material* effective(const Renderer& r, const Material* base, Material& scratch) {
    if (r.propertyBlock().isEmpty()) return base;
    scratch = *base;
    r.propertyBlock().applyTo(scratch);
    return &scratch;
}

// The mesh a renderer draws, and whether it is skinned; null for renderers without one.
const Mesh* meshOf(Renderer* r, bool& skinned) {
    // skinned stays false for a skinned renderer whose mesh has no skinning data, and it is then
    // drawn like a rigid one.
    skinned = false;
    if (auto* mr = dynamic_cast<MeshRenderer*>(r)) return mr->mesh.get();
    if (auto* sr = dynamic_cast<SkinnedMeshRenderer*>(r)) {
        const Mesh* mesh = sr->mesh.get();
        skinned = mesh && mesh->isSkinned();
        return mesh;
    }
    return nullptr;
}

void gatherLoose(RenderServer& s) {
    gLoose.clear();
    for (Renderer* r : s.renderers) {
        // Batched renderers are drawn by their batch. This is why rebuildBatches has to run before
        // this function in a frame.
        if (r->batched || !r->isRunning() || r->lodHidden) continue;
        Loose l{r, nullptr, false, false};
        // Effects are kept even without a mesh, as drawEffects builds their geometry; other
        // renderers without a mesh have nothing to draw.
        l.effect = dynamic_cast<ParticleEmitter*>(r) || dynamic_cast<LineRenderer*>(r);
        if (!l.effect) l.mesh = meshOf(r, l.skinned);
        if (l.effect || l.mesh) gLoose.push_back(l);
    }
}

std::vector<Material> gScratchMaterials;

// Renderers made from one template each hold their own copy of the same material: the
// copies that draw alike share instanced calls.
std::vector<const Material*> gLooks;
const Material* lookOf(const Material* m) {
    // Returns the first material of this pass that draws the same, so equal looks can later be
    // compared by pointer. The list holds pointers into the scratch materials and is cleared by
    // collect together with them.
    for (const Material* l : gLooks)
        if (l == m || drawsAlike(*l, *m, false)) return l;
    gLooks.push_back(m);
    return m;
}

// Fills the opaque and transparent lists for one camera, leaving out what its mask or frustum
// excludes, and sorts them. The items stay valid until the next camera's collect, which reuses the
// lists and the scratch materials.
void collect(RenderServer& s, const Camera& cam, const Frustum& fr, Vector3 camPos) {
    gOpaque.clear();
    gTransparent.clear();
    gLooks.clear();
    // Renderers with a property block draw with a patched copy of their material; the
    // copies are reserved up front so that pointers to them stay valid.
    std::size_t copies = 0;
    // Counts one copy for each sub-mesh of each patched renderer, before culling, so the number is
    // an upper limit.
    for (const Loose& l : gLoose)
        if (l.mesh && !l.r->propertyBlock().isEmpty())
            copies += std::size_t(l.mesh->subMeshCount());
    gScratchMaterials.clear();
    if (gScratchMaterials.capacity() < copies) gScratchMaterials.reserve(copies * 2);
    static Material fallback;
    // Batches are culled by cell and enter the opaque list with an index range and no renderer.
    // Transparent materials were kept out of them by batchable.
    if (s.batches)
        for (auto& b : s.batches->list) {
            if (!cam.cullingMask.contains(b.layer)) continue;
            DrawItem d;
            if (!visibleSpan(b, fr, d.first, d.count)) {
                ++gStats.culledRenderers;
                continue;
            }
            d.mesh = b.mesh.get();
            d.material = d.look = b.material.get();
            d.receiveShadows = b.receiveShadows;
            gOpaque.push_back(d);
        }
    // Batched renderers have no draw item of their own, so they are stamped with the frame here by
    // layer, without a frustum test of each.
    for (Renderer* r : s.renderers)
        if (r->batched && r->isRunning() && !r->lodHidden &&
            cam.cullingMask.contains(r->object().layer()))
            r->visibleFrame_ = time().frameCount();
    for (const Loose& l : gLoose) {
        Renderer* r = l.r;
        if (l.effect || !cam.cullingMask.contains(r->object().layer())) continue;
        const bool skinned = l.skinned;
        const Mesh* mesh = l.mesh;
        if (mesh->positions.empty()) continue;
        Bounds wb = r->worldBounds();
        if (!fr.visible(wb)) {
            ++gStats.culledRenderers;
            continue;
        }
        ++gStats.visibleRenderers;
        r->visibleFrame_ = time().frameCount();
        float dist = (wb.center - camPos).lengthSquared();
        for (int sub = 0; sub < mesh->subMeshCount(); ++sub) {
            // A renderer without materials gets the default one, and a sub-mesh beyond the list
            // takes the last entry.
            const Material* base =
                r->materials.empty()
                    ? &fallback
                    : r->materials[std::min<std::size_t>(sub, r->materials.size() - 1)].get();
            if (!base) base = &fallback;
            const Material* m = base;
            // Items and looks already point into this vector. Growing past the capacity would move
            // its elements and leave those pointers dangling, so a copy is made only while there
            // is room.
            if (!r->propertyBlock().isEmpty() &&
                gScratchMaterials.size() < gScratchMaterials.capacity()) {
                gScratchMaterials.emplace_back();
                m = effective(*r, base, gScratchMaterials.back());
            }
            DrawItem d;
            d.mesh = mesh;
            d.sub = sub;
            d.material = m;
            d.look = lookOf(m);
            d.renderer = r;
            d.model = r->transform().localToWorld();
            d.skinned = skinned;
            d.castShadows = r->castShadows, d.receiveShadows = r->receiveShadows;
            d.distance = dist;
            bool transparent =
                m->blend == BlendMode::Transparent || m->blend == BlendMode::Additive;
            (transparent ? gTransparent : gOpaque).push_back(d);
        }
    }
    // The keys go from the most to the least costly change: program first, then skinning, which
    // picks another variant, then material, then mesh. Pointers are compared just to bring equal
    // items together, and their order has no meaning.
    std::sort(gOpaque.begin(), gOpaque.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.material->shader != b.material->shader)
            return a.material->shader < b.material->shader;
        if (a.skinned != b.skinned) return a.skinned < b.skinned;
        if (a.look != b.look) return a.look < b.look;
        if (a.mesh != b.mesh) return a.mesh < b.mesh;  // equal neighbours draw instanced
        return a.sub < b.sub;
    });
    // The render queue overrides distance. Within a queue the farthest comes first, so nearer
    // surfaces blend over those behind them.
    std::sort(gTransparent.begin(), gTransparent.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.material->renderQueue != b.material->renderQueue)
            return a.material->renderQueue < b.material->renderQueue;
        return a.distance > b.distance;
    });
}

// Sets up the sun's projection for this camera and draws the casters into the shadow map. The
// result goes into L, which setFrameUniforms reads afterwards, so this has to run before the
// camera's own draws. The single map is filled anew for each camera.
void shadowPass(RenderServer& s, FrameLights& L, const Camera& cam) {
    L.shadow = false;
    if (!gQuality.shadows) return;
    if (!L.sun || !L.sun->shadows || L.sun->shadowStrength <= 0) return;
    // The map covers a box reaching from the camera to the shadow distance. For a distance of 80
    // the radius is 40 and the box is centred 40 units ahead of the camera.
    float dist = std::min(L.sun->shadowDistance, cam.farClip);
    float radius = dist * 0.5f;
    Vector3 centre = cam.transform().position() + cam.transform().forward() * radius;
    // The up vector must not be parallel to the view direction, or the rotation would be
    // undefined. For a sun almost straight overhead, forward takes its place.
    Quaternion rot = Quaternion::facing(
        L.sunDir, std::fabs(L.sunDir.y) > 0.99f ? Vector3::forward() : Vector3::up());
    Matrix4x4 view = Matrix4x4::compose(Vector3{}, rot, {1, 1, 1}).inverse();
    // Snap the centre to shadow texels so the shadows do not crawl as the camera moves.
    Vector3 lc = view.mapPointAffine(centre);
    // The world size of one texel: radius 40 and a map of 2048 give 80 / 2048, about 0.039 units.
    // The centre moves in whole steps of that size.
    float texel = 2 * radius / gl.shadowSize;
    lc.x = std::floor(lc.x / texel) * texel;
    lc.y = std::floor(lc.y / texel) * texel;
    Matrix4x4 proj;
    // The box reaches this far both towards the sun and away from it. The extra 100 units bring in
    // casters that stand outside the view but throw their shadow into it.
    float depth = radius + 100;
    proj.m[0][0] = 1 / radius;
    proj.m[1][1] = 1 / radius;
    proj.m[2][2] = 1 / depth;
    // The last column moves the centre to 0 before scaling: a point radius units right of lc.x
    // gives (lc.x + radius) / radius - lc.x / radius = 1, the edge of the map.
    proj.m[3][0] = -lc.x / radius;
    proj.m[3][1] = -lc.y / radius;
    proj.m[3][2] = -lc.z / depth;
    L.lightViewProj = proj * view;
    L.shadow = true;

    Frustum fr;
    fr.fromMatrix(L.lightViewProj);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.shadowFbo);
    glViewport(0, 0, gl.shadowSize, gl.shadowSize);
    // Transparent materials leave the depth mask off, and glClear would then leave the old depths
    // in place.
    glDepthMask(GL_TRUE);
    {
        DriverTime dt;
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);  // back faces into the map: less acne
    auto use = [&](Program& p) {
        glUseProgram(p.id);
        glUniformMatrix4fv(p.loc("uViewProj"), 1, GL_FALSE, &L.lightViewProj.m[0][0]);
        return &p;
    };
    Program* p = use(gl.shadow[0]);
    if (s.batches) {
        // The renderer stays null and the model matrix at its default, since batch vertices are in
        // world space already. Cells outside the sun's box are cut off by the same span logic as
        // in the camera passes.
        DrawItem d;
        d.mesh = s.batches->casters.mesh.get();
        if (visibleSpan(s.batches->casters, fr, d.first, d.count)) drawItem(*p, d, true);
    }
    gShadowItems.clear();
    for (const Loose& l : gLoose) {
        Renderer* r = l.r;
        if (l.effect || !r->castShadows) continue;
        const bool skinned = l.skinned;
        const Mesh* mesh = l.mesh;
        // The first material decides for the whole object, which goes into the map as a single
        // draw of all its sub-meshes.
        if (!r->materials.empty() && r->materials[0] &&
            (r->materials[0]->blend == BlendMode::Transparent ||
             r->materials[0]->blend == BlendMode::Additive))
            continue;
        if (!fr.visible(r->worldBounds())) continue;
        // The depth map does not care about materials: one call for every sub-mesh.
        DrawItem d;
        d.mesh = mesh;
        d.sub = -1;
        d.renderer = r;
        d.model = r->transform().localToWorld();
        d.skinned = skinned;
        gShadowItems.push_back(d);
    }
    // Skinned after rigid to change program rarely, then by mesh so that copies lie next to each
    // other for instanceRun.
    std::sort(gShadowItems.begin(), gShadowItems.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.skinned != b.skinned) return a.skinned < b.skinned;
        if (a.mesh != b.mesh) return a.mesh < b.mesh;
        return a.sub < b.sub;
    });
    for (std::size_t i = 0; i < gShadowItems.size();) {
        const DrawItem& d = gShadowItems[i];
        std::size_t run = instanceRun(gShadowItems, i);
        const int variant = variantFor(d, run);
        Program& want = gl.shadow[variant];
        // Uniforms are per program, so use uploads the light matrix again at each switch, and
        // staying on the same program costs nothing.
        if (&want != p) p = use(want);
        // Variant 3 takes its palette row from the instance attribute, which drawInstanced fills,
        // so even a single copy goes that way.
        if (run > 1 || variant == 3)
            drawInstanced(*p, &gShadowItems[i], run, true);
        else
            drawItem(*p, d, true);
        i += run;
    }
    // Back to the usual culling side for the draws that follow.
    glCullFace(GL_BACK);
}

// Uploads gDynVerts and gDynIdx and draws them as one call. The caller has filled both, chosen the
// program and bound the material. The positions are in world space, hence the identity matrices.
void drawDynamic(Program& p, int triangles) {
    glBindVertexArray(gl.dynVao);
    glBindBuffer(GL_ARRAY_BUFFER, gl.dynVbo);
    glBufferData(GL_ARRAY_BUFFER, gDynVerts.size() * sizeof(GpuVertex), gDynVerts.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl.dynIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, gDynIdx.size() * 4, gDynIdx.data(), GL_STREAM_DRAW);
    Matrix4x4 id;
    float nm[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    glUniformMatrix4fv(p.loc("uModel"), 1, GL_FALSE, &id.m[0][0]);
    glUniformMatrix3fv(p.loc("uNormalMat"), 1, GL_FALSE, nm);
    {
        DriverTime dt;
        glDrawElements(GL_TRIANGLES, GLsizei(gDynIdx.size()), GL_UNSIGNED_INT, nullptr);
    }
    countDraw(DrawKind::Effect, triangles);
}

// Appends a quad whose corners go round in order, with uvs running from (0, 1) over (0, 0) and (1,
// 0) to (1, 1). For particles a is the lower left corner, so the top edge of the image, v = 0,
// lies along the camera's up.
void pushQuad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Color ca, Color cb, Color cc, Color cd) {
    std::uint32_t base = static_cast<std::uint32_t>(gDynVerts.size());
    const Vector3 ps[4] = {a, b, c, d};
    const Color cs[4] = {ca, cb, cc, cd};
    const float uvs[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        GpuVertex v{};
        std::memcpy(v.pos, &ps[i], 12);
        v.normal[1] = 1;
        v.uv[0] = uvs[i][0], v.uv[1] = uvs[i][1];
        v.color[0] = toByte(cs[i].r), v.color[1] = toByte(cs[i].g), v.color[2] = toByte(cs[i].b),
        v.color[3] = toByte(cs[i].a);
        v.weights[0] = 1;
        gDynVerts.push_back(v);
    }
    // Two triangles that share the diagonal from a to c. For the second quad in the list base is 4
    // and the indices are 4, 5, 6, 4, 6, 7.
    for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) gDynIdx.push_back(base + k);
}

void drawEffects(RenderServer& s, const Camera& cam, const Frustum& fr, const Matrix4x4& viewProj,
                 const FrameLights& L) {
    // Builds particles and lines as quads that face the camera, one draw call for each renderer.
    // It runs between the opaque and transparent lists, so effects are hidden by solid geometry.
    // The dynamic buffers are refilled for each renderer.
    Vector3 right = cam.transform().right(), up = cam.transform().up(),
            fwd = cam.transform().forward();
    Vector3 camPos = cam.transform().position();
    static Material defaultParticle = [] {
        Material m;
        m.shader = ShaderKind::Particle;
        m.blend = BlendMode::Transparent;
        return m;
    }();
    for (const Loose& l : gLoose) {
        Renderer* r = l.r;
        if (!l.effect || !cam.cullingMask.contains(r->object().layer())) continue;
        auto* pe = dynamic_cast<ParticleEmitter*>(r);
        auto* lr = pe ? nullptr : static_cast<LineRenderer*>(r);
        if (!fr.visible(r->worldBounds())) continue;
        gDynVerts.clear();
        gDynIdx.clear();
        if (pe) {
            for (const auto& p : pe->particles()) {
                // Runs from 0 at birth to 1 at the end of life and blends from the start to the
                // end colour.
                float t = p.age / p.lifetime;
                Color c = Color::lerp(pe->startColor, pe->endColor, t);
                float h = p.size * 0.5f;
                Vector3 rr = right * h, uu = up * h;
                pushQuad(p.position - rr - uu, p.position - rr + uu, p.position + rr + uu,
                         p.position + rr - uu, c, c, c, c);
            }
        } else {
            int n = lr->positionCount();
            // An open line of 4 points has 3 segments and a loop has 4, the last one leading back
            // through the modulo to point 0. With no points the result is 0 or -1, and the loop
            // does not run.
            int segs = lr->loop ? n : n - 1;
            for (int i = 0; i < segs; ++i) {
                Vector3 a = lr->positions[i], b = lr->positions[(i + 1) % n];
                if (!lr->useWorldSpace)
                    a = lr->transform().toWorldPoint(a), b = lr->transform().toWorldPoint(b);
                // Width and colour are spread by segment number and not by length: with 3 segments
                // the joints lie at 0, 1/3, 2/3 and 1.
                float ta = float(i) / std::max(1, segs), tb = float(i + 1) / std::max(1, segs);
                // A vector at right angles to both the segment and the view ray turns the strip
                // towards the camera. If the segment points straight at the camera or has no
                // length, the product is zero and the camera's right is used.
                Vector3 side = Vector3::cross(b - a, camPos - a).normalized();
                if (side.lengthSquared() < 1e-8f) side = right;
                Vector3 wa =
                    side * (0.5f * (lr->startWidth + (lr->endWidth - lr->startWidth) * ta));
                Vector3 wb =
                    side * (0.5f * (lr->startWidth + (lr->endWidth - lr->startWidth) * tb));
                Color ca = Color::lerp(lr->startColor, lr->endColor, ta),
                      cb = Color::lerp(lr->startColor, lr->endColor, tb);
                pushQuad(a - wa, b - wb, b + wb, a + wa, ca, cb, cb, ca);
            }
        }
        if (gDynIdx.empty()) continue;
        (void)fwd;
        const Material* base =
            r->materials.empty() || !r->materials[0] ? &defaultParticle : r->materials[0].get();
        Material scratch;
        const Material* m = effective(*r, base, scratch);
        // The quads carry no real surface normal, so a lit material is drawn with the unlit
        // program. The false converts to variant 0, one object without skinning.
        Program& p = m->shader == ShaderKind::Lit ? gl.unlit[0] : programFor(*m, false);
        glUseProgram(p.id);
        setFrameUniforms(p, viewProj, camPos, L, cam);
        bindMaterial(p, *m, L);
        // Has to follow bindMaterial, which switches culling on for materials that are not
        // double-sided. The winding of these quads depends on the view.
        glDisable(GL_CULL_FACE);
        glUniform1i(p.loc("uReceiveShadow"), 0);
        ++gStats.visibleRenderers;
        r->visibleFrame_ = time().frameCount();
        drawDynamic(p, int(gDynIdx.size() / 3));
    }
}

// The debug-draw layer's lines, on top of everything the camera drew.
void drawDebugLines(const Camera& cam, const Matrix4x4& viewProj, const FrameLights& L) {
    static Material lineMaterial = [] {
        Material m;
        m.shader = ShaderKind::Particle;
        m.blend = BlendMode::Transparent;
        return m;
    }();
    const Vector3 camPos = cam.transform().position();
    const Vector3 right = cam.transform().right();
    gDynVerts.clear();
    gDynIdx.clear();
    for (const DebugLine& l : debugLines()) {
        Vector3 side = Vector3::cross(l.to - l.from, camPos - l.from).normalized();
        if (side.lengthSquared() < 1e-8f) side = right;
        // Half the width of the line in world units. Up to 8 units from the camera it stays 0.015
        // and beyond that it grows with distance, so at 24 units it is 0.045 and the line keeps
        // about the same width on screen.
        const float width = 0.015f * std::max(1.0f, Vector3::distance(camPos, l.from) / 8);
        const Vector3 w = side * width;
        pushQuad(l.from - w, l.to - w, l.to + w, l.from + w, l.color, l.color, l.color, l.color);
    }
    if (gDynIdx.empty()) return;
    Program& p = programFor(lineMaterial, false);
    glUseProgram(p.id);
    setFrameUniforms(p, viewProj, camPos, L, cam);
    bindMaterial(p, lineMaterial, L);
    glDisable(GL_CULL_FACE);
    // Without the depth test the lines show through geometry. It is switched on again after the
    // draw for whatever comes next.
    glDisable(GL_DEPTH_TEST);
    glUniform1i(p.loc("uReceiveShadow"), 0);
    drawDynamic(p, int(gDynIdx.size() / 3));
    glEnable(GL_DEPTH_TEST);
}

// `pixelScale` shrinks a screen camera's rectangle into a scene target below full size.
void renderCamera(RenderServer& s, Camera& cam, GLuint fbo, int targetW, int targetH,
                  FrameLights& L, float pixelScale = 1) {
    // Draws one camera into fbo. The shadow map comes first because shadowPass binds its own
    // framebuffer and viewport, which are then replaced by the camera's.
    Vector3 camPos = cam.transform().position();
    shadowPass(s, L, cam);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    Rect pr = cam.pixelRect();
    pr = {pr.x * pixelScale, pr.y * pixelScale, pr.width * pixelScale, pr.height * pixelScale};
    // A camera with a target texture takes its viewport as fractions of that texture, and the
    // screen rectangle does not apply. A viewport width of 0.5 on a 512 texture gives 256 pixels.
    if (cam.targetTexture)
        pr = {cam.viewport.x * targetW, cam.viewport.y * targetH, cam.viewport.width * targetW,
              cam.viewport.height * targetH};
    GLint x = GLint(pr.x), y = GLint(pr.y);
    GLsizei w = GLsizei(pr.width), h = GLsizei(pr.height);
    // An empty rectangle ends the call before the scissor test is switched on, so no state has to
    // be undone.
    if (w <= 0 || h <= 0) return;
    glViewport(x, y, w, h);
    glEnable(GL_SCISSOR_TEST);
    // glClear ignores the viewport but respects the scissor rectangle, so this keeps the clear
    // inside the camera's part of the target.
    glScissor(x, y, w, h);
    glDepthMask(GL_TRUE);
    Matrix4x4 viewProj = cam.projectionMatrix() * cam.viewMatrix();
    switch (cam.clear) {
        case CameraClear::Color:
            glClearColor(cam.clearColor.r, cam.clearColor.g, cam.clearColor.b, cam.clearColor.a);
            {
                DriverTime dt;
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            }
            break;
        case CameraClear::Sky: {
            {
                DriverTime dt;
                glClear(GL_DEPTH_BUFFER_BIT);
            }
            // With the depth test off GL writes no depth either, so the depth just cleared stays
            // in place and everything drawn later covers the sky.
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
            glDisable(GL_CULL_FACE);
            glUseProgram(gl.sky.id);
            Matrix4x4 inv = viewProj.inverse();
            glUniformMatrix4fv(gl.sky.loc("uInvViewProj"), 1, GL_FALSE, &inv.m[0][0]);
            glUniform3f(gl.sky.loc("uTop"), cam.skyTop.r, cam.skyTop.g, cam.skyTop.b);
            glUniform3f(gl.sky.loc("uHorizon"), cam.skyHorizon.r, cam.skyHorizon.g,
                        cam.skyHorizon.b);
            glUniform3f(gl.sky.loc("uGround"), cam.skyGround.r, cam.skyGround.g, cam.skyGround.b);
            glUniform3f(gl.sky.loc("uSunDir"), L.sunDir.x, L.sunDir.y, L.sunDir.z);
            Color sc = L.sun ? L.sun->color : Color::black();
            glUniform3f(gl.sky.loc("uSunColor"), sc.r, sc.g, sc.b);
            glBindVertexArray(gl.skyVao);
            {
                DriverTime dt;
                glDrawArrays(GL_TRIANGLES, 0, 3);
            }
            countDraw(DrawKind::Effect, 1);
            break;
        }
        case CameraClear::DepthOnly:
            glClear(GL_DEPTH_BUFFER_BIT);
            break;
        case CameraClear::Nothing:
            break;
    }
    Frustum fr;
    fr.fromMatrix(viewProj);
    // Must come before drawList, which walks the lists it fills, and uses the frustum of this
    // camera's own matrix.
    collect(s, cam, fr, camPos);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Sets which winding on screen counts as the front; culling and gl_FrontFacing in the shader
    // both follow it.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    Program* current = nullptr;
    const Material* bound = nullptr;
    // Walks a sorted list in steps of one run and skips program and material changes that would
    // repeat the last one. A new program also forgets the bound material, because uniforms set on
    // the old program do not carry over.
    auto drawList = [&](std::vector<DrawItem>& list, bool allowInstances) {
        for (std::size_t i = 0; i < list.size();) {
            const DrawItem& d = list[i];
            std::size_t run = allowInstances ? instanceRun(list, i) : 1;
            const int variant = variantFor(d, run);
            Program& p = programFor(*d.material, variant);
            if (&p != current) {
                glUseProgram(p.id);
                setFrameUniforms(p, viewProj, camPos, L, cam);
                current = &p;
                bound = nullptr;
            }
            // Materials that look the same share one binding. Transparent ones are bound for each
            // item.
            if (d.look != bound || d.material->blend == BlendMode::Transparent) {
                bindMaterial(p, *d.material, L);
                bound = d.look;
            }
            // Items with a palette row go through drawInstanced even alone, as it supplies the
            // row. The particle program has no skinning, so its items take the simple path.
            if (run > 1 || (variant == 3 && &p != &gl.particle))
                drawInstanced(p, &list[i], run, false);
            else
                drawItem(p, d, false);
            i += run;
        }
    };
    drawList(gOpaque, true);
    drawEffects(s, cam, fr, viewProj, L);
    // drawEffects has changed the program, the material state and the culling, so the cached
    // program no longer describes the GL state.
    current = nullptr;
    drawList(gTransparent, false);  // back to front, one by one
    if (debugDrawing() && !cam.targetTexture) drawDebugLines(cam, viewProj, L);
    // Puts back what transparent materials changed, so later clears write depth and the next
    // camera clears its whole rectangle.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
}

// Picks the lights for one camera position. The first running directional light becomes the sun
// and later ones are ignored; every other kind is treated as a point light.
FrameLights gatherLights(RenderServer& s, Vector3 camPos) {
    FrameLights L;
    struct P {
        const Light* l;
        float d;
    };
    P points[64];
    int np = 0;
    for (Light* l : s.lights) {
        if (!l->isRunning()) continue;
        if (l->kind == LightType::Directional) {
            if (!L.sun) L.sun = l, L.sunDir = l->transform().forward();
        } else if (np < 64) {
            // The array on the stack takes 64 candidates in registration order, and further lights
            // are passed over without allocating.
            points[np++] = {l, (l->transform().position() - camPos).lengthSquared()};
        }
    }
    std::sort(points, points + np, [](const P& a, const P& b) { return a.d < b.d; });
    // The shaders have room for eight, so the nearest eight are kept.
    L.pointCount = std::min(np, 8);
    for (int i = 0; i < L.pointCount; ++i) {
        Vector3 p = points[i].l->transform().position();
        // The shader divides by the range, so it is kept at 0.01 or more.
        L.pointPos[i] = {p.x, p.y, p.z, std::max(0.01f, points[i].l->range)};
        Color c = points[i].l->color;
        L.pointColor[i] = {c.r, c.g, c.b, points[i].l->intensity};
    }
    return L;
}

std::vector<UiVertex> gUiVerts;

// The atlas has the font in its left 1024 columns and packed images in the right 1024.
constexpr int kUiAtlasW = 2048, kUiAtlasH = 1024, kFontSide = 1024;
constexpr int kUiPad = 16;       // edge pixels repeated around each image: mipmaps stay clean
constexpr int kUiLargest = 512;  // larger images keep their own texture

// Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32. Cells then begin and end on such
// multiples, so averaging blocks of up to 16 texels for the mipmaps does not mix neighbouring
// cells.
int align16(int v) {
    return (v + 15) / 16 * 16;
}

// Made once per context: the font's coverage as white with alpha, which draws text the
// same in the image mode.
bool ensureUiAtlas() {
    // The texture id is made before the font is checked, so a failed attempt is remembered too:
    // uiAtlasOk stays false and drawUi falls back to separate textures for this context.
    if (gl.uiAtlas) return gl.uiAtlasOk;
    glGenTextures(1, &gl.uiAtlas);
    const Texture* font = textAtlasImage();
    if (!font || font->width() != kFontSide || font->height() != kFontSide) return false;
    std::vector<std::uint8_t> px(std::size_t(kUiAtlasW) * kUiAtlasH * 4, 0);
    for (int y = 0; y < kFontSide; ++y)
        for (int x = 0; x < kFontSide; ++x) {
            std::uint8_t* d = &px[(std::size_t(y) * kUiAtlasW + x) * 4];
            d[0] = d[1] = d[2] = 255;
            // The coverage is read from the first channel of the font image, the same one that the
            // text mode of the shader uses.
            d[3] = font->pixels()[(std::size_t(y) * kFontSide + x) * 4];
        }
    glBindTexture(GL_TEXTURE_2D, gl.uiAtlas);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kUiAtlasW, kUiAtlasH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Image packing starts right of the font at the top.
    gl.shelfX = kFontSide, gl.shelfY = 0, gl.shelfH = 0;
    gl.uiAtlasOk = gl.uiAtlasDirty = true;
    return true;
}

// Copies an image into its cell of the atlas, its edge pixels repeated around it.
void uploadUiPlace(const Gl::UiPlace& p, const Texture& t) {
    static std::vector<std::uint8_t> cell;
    // A 50 by 20 image takes a cell of 64 + 32 by 32 + 32, that is 96 by 64. uiPlace computes the
    // same size when it reserves the space, and the two have to agree.
    const int cw = align16(p.w) + 2 * kUiPad, ch = align16(p.h) + 2 * kUiPad;
    cell.resize(std::size_t(cw) * ch * 4);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            // Clamping repeats the edge: columns 0 to 15 of the cell all read image column 0, and
            // columns past the image read its last one.
            const int sx = std::clamp(x - kUiPad, 0, p.w - 1),
                      sy = std::clamp(y - kUiPad, 0, p.h - 1);
            std::memcpy(&cell[(std::size_t(y) * cw + x) * 4],
                        &t.pixels()[(std::size_t(sy) * p.w + sx) * 4], 4);
        }
    glBindTexture(GL_TEXTURE_2D, gl.uiAtlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, p.x - kUiPad, p.y - kUiPad, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE,
                    cell.data());
    // Changing the base level leaves the smaller levels out of date; drawUi makes them again
    // before it draws.
    gl.uiAtlasDirty = true;
}

// Where image `id` lies in the atlas; null when it keeps its own texture.
const Gl::UiPlace* uiPlace(UiTextureId id, const Texture& t) {
    if (!gl.uiAtlasOk) return nullptr;
    // Ids are used as indices, so the list grows to the highest one seen. Growing can move the
    // entries, which means a returned pointer is good until the next call.
    if (gl.uiPlaces.size() <= id) gl.uiPlaces.resize(id + 1);
    Gl::UiPlace& p = gl.uiPlaces[id];
    if (!p.tried) {
        p.tried = true;
        // Nearest-filtered images are left out because the atlas is filtered smoothly, and render
        // targets because their pixels exist on the GPU alone. The size of the pixel data is
        // checked since uploadUiPlace reads all of it.
        const bool fits = t.smooth && !t.isRenderTarget() && t.width() > 0 && t.height() > 0 &&
                          t.width() <= kUiLargest && t.height() <= kUiLargest &&
                          t.pixels().size() == std::size_t(t.width()) * t.height() * 4;
        if (!fits) return nullptr;
        const int cw = align16(t.width()) + 2 * kUiPad, ch = align16(t.height()) + 2 * kUiPad;
        // When a row is full the next shelf begins below its tallest cell. Cells 96 wide fit ten
        // times, up to x = 1984, and the eleventh starts a new shelf at x = 1024.
        if (gl.shelfX + cw > kUiAtlasW)
            gl.shelfX = kFontSide, gl.shelfY += gl.shelfH, gl.shelfH = 0;
        if (gl.shelfY + ch > kUiAtlasH) return nullptr;
        // The stored position is that of the image itself, inside its border, and is what toAtlas
        // needs.
        p.x = gl.shelfX + kUiPad, p.y = gl.shelfY + kUiPad, p.w = t.width(), p.h = t.height();
        gl.shelfX += cw;
        gl.shelfH = std::max(gl.shelfH, ch);
        p.version = t.version();
        uploadUiPlace(p, t);
    }
    if (p.x < 0) return nullptr;
    // An image that changed its pixels and kept its size is copied again into the same cell.
    if (p.version != t.version() && t.width() == p.w && t.height() == p.h) {
        p.version = t.version();
        uploadUiPlace(p, t);
    }
    // After a change of size the version still differs, so the image no longer uses its cell and
    // the caller takes its own texture.
    return p.version == t.version() ? &p : nullptr;
}

// Texture coordinates of the vertices from `first` on, from their image into the atlas.
void toAtlas(std::size_t first, float x0, float y0, float w, float h) {
    // An image of width 64 stored at x = 1040 maps u = 0.5 to (1040 + 32) / 2048, about 0.523.
    // Vertices before first belong to earlier items and are converted already.
    for (std::size_t i = first; i < gUiVerts.size(); ++i) {
        gUiVerts[i].u = (x0 + gUiVerts[i].u * w) / kUiAtlasW;
        gUiVerts[i].v = (y0 + gUiVerts[i].v * h) / kUiAtlasH;
    }
}

// Screen-space drawing with the UI program, over the 3D scene.
void beginScreenDraw(int w, int h) {
    // Binds the full-size frame target, so it must come after a scaled scene has been copied
    // there. The functions that fill the UI buffer rely on the program, vertex array and buffer
    // bound here.
    glBindFramebuffer(GL_FRAMEBUFFER, gl.frameFbo);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(gl.ui.id);
    glUniform2f(gl.ui.loc("uScreen"), float(w), float(h));
    glUniform1i(gl.ui.loc("uTex"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(gl.uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, gl.uiVbo);
}

// Draws the text vertices built into gUiVerts over the whole screen, and empties them.
void drawScreenText() {
    // A clipping rectangle left from earlier drawing would cut off the text. beginScreenDraw has
    // to run before this function, since it uploads into the buffer bound there.
    glDisable(GL_SCISSOR_TEST);
    glBindTexture(GL_TEXTURE_2D, textAtlasTexture());
    glUniform1i(gl.ui.loc("uMode"), 1);
    glBufferData(GL_ARRAY_BUFFER, gUiVerts.size() * sizeof(UiVertex), gUiVerts.data(),
                 GL_STREAM_DRAW);
    {
        DriverTime dt;
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(gUiVerts.size()));
    }
    countDraw(DrawKind::Ui, int(gUiVerts.size() / 3));
    // The next user of the shared list appends to it and expects to find it empty.
    gUiVerts.clear();
    glDisable(GL_BLEND);
}

// A scene without a camera would show an empty screen; say why instead.
void drawNoCameraMessage(int w, int h) {
    beginScreenDraw(w, h);
    UiDrawItem item;
    item.kind = UiDrawItem::Kind::Text;
    item.quad.rect = {0, 0, float(w), float(h)};
    item.quad.color = {0.92f, 0.92f, 0.92f, 1};
    // Grows with the window: 60 pixels at a height of 1080, and never below 18.
    item.fontSize = std::max(18.0f, float(h) / 18.0f);
    item.horizontal = item.vertical = UiAlign::Center;
    buildTextVertices(item, "no camera in this scene", gUiVerts);
    drawScreenText();
}

// The debug-draw layer's texts, at their world points as the main camera sees them.
void drawDebugTexts(int w, int h) {
    const Camera* cam = mainCamera();
    // Leaves before any GL state is touched when there is nothing to show.
    if (!debugDrawing() || !cam || debugTexts().empty()) return;
    beginScreenDraw(w, h);
    for (const DebugText& t : debugTexts()) {
        const Vector3 sp = cam->worldToScreen(t.at);
        // Points behind the camera would be projected too, mirrored onto the screen.
        if (sp.z <= 0) continue;
        UiDrawItem item;
        item.kind = UiDrawItem::Kind::Text;
        // A box of 240 by 20 centred on the point. Screen y runs upwards and UI y downwards, hence
        // h - y: for the point (400, 300) and h = 720 the box starts at (280, 410).
        item.quad.rect = {sp.x - 120, float(h) - sp.y - 10, 240, 20};
        item.quad.color = t.color;
        item.fontSize = 14;
        item.horizontal = UiAlign::Center;
        item.vertical = UiAlign::Center;
        item.wrap = false;
        buildTextVertices(item, t.text, gUiVerts);
    }
    drawScreenText();
}

bool gFrameStatsOverlay = false;

// Frame time, frames per second and draw calls in the top-right corner, where scenes
// keep their own help texts out of the way. A dark copy one pixel off keeps it readable
// on any background, in the same draw call. The draw calls are the last complete frame's:
// this frame's are still being counted.
void drawFrameStats(World& world, int w, int h, const RenderStats& last) {
    if (!gFrameStatsOverlay) return;
    const float dt = world.time().smoothedDeltaTime();
    char text[96], kinds[128];
    // A smoothed time of 0.02 seconds reads as 20.00 ms and 50 fps. A time of 0, as before the
    // first step, shows 0 fps instead of dividing by it. snprintf cuts a line that is too long for
    // the buffer.
    std::snprintf(text, sizeof text, "%.2f ms  %.0f fps  %d draw calls", dt * 1000.0f,
                  dt > 0 ? 1.0f / dt : 0.0f, last.drawCalls);
    std::snprintf(kinds, sizeof kinds,
                  "shadow %d  level %d  meshes %d  bodies %d  effects %d  ui %d  cpu %.2f ms",
                  last.shadowDrawCalls, last.levelDrawCalls, last.meshDrawCalls,
                  last.skinnedDrawCalls, last.effectDrawCalls, last.uiDrawCalls,
                  last.cpuMilliseconds);
    beginScreenDraw(w, h);
    UiDrawItem item;
    item.kind = UiDrawItem::Kind::Text;
    item.fontSize = 18;
    item.horizontal = UiAlign::End;
    item.vertical = UiAlign::Center;
    item.wrap = false;
    // The dark copy first, one pixel right and down, then the line itself.
    auto line = [&](float x, float y, float width, float height, std::string_view s) {
        item.quad.rect = {x + 1, y + 1, width, height};
        item.quad.color = {0, 0, 0, 0.8f};
        buildTextVertices(item, s, gUiVerts);
        item.quad.rect = {x, y, width, height};
        item.quad.color = {1.0f, 0.95f, 0.4f, 1};
        buildTextVertices(item, s, gUiVerts);
    };
    // Both boxes end 8 pixels from the right edge, at w - 428 + 420 and w - 628 + 620, and the
    // text is aligned to that end.
    line(float(w) - 428, 6, 420, 24, text);
    item.fontSize = 14;
    line(float(w) - 628, 30, 620, 20, kinds);
    drawScreenText();
}

void drawUi(int w, int h) {
    const UiDrawList& list = uiDrawList();
    // A list that was not filled in this frame is left out, so an old UI does not stay on the
    // screen.
    if (list.empty() || !list.filledThisFrame()) return;
    beginScreenDraw(w, h);
    // Canvases by sort order, ties in list order (std::stable_sort would allocate).
    static std::vector<int> order;
    // Sorts indices and leaves the list itself untouched.
    order.resize(list.canvases().size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        int sa = list.canvases()[a].sortOrder, sb = list.canvases()[b].sortOrder;
        return sa != sb ? sa < sb : a < b;
    });
    // Images first into the atlas, so that its mipmaps are made once, before drawing.
    const bool atlas = ensureUiAtlas();
    if (atlas) {
        // After this pass the calls to uiPlace in the drawing loop just look cells up, so nothing
        // is uploaded between draws.
        for (const UiDrawItem& item : list.items())
            if (item.kind == UiDrawItem::Kind::Quad && item.quad.texture)
                if (const Texture* t = uiTextureObject(item.quad.texture))
                    uiPlace(item.quad.texture, *t);
        if (gl.uiAtlasDirty) {
            glBindTexture(GL_TEXTURE_2D, gl.uiAtlas);
            glGenerateMipmap(GL_TEXTURE_2D);
            gl.uiAtlasDirty = false;
        }
    }
    // A run of items that share one call: one texture and mode, one clipping rectangle.
    // Plain quads draw alike under any texture, so they join whatever run they meet.
    struct Run {
        // The state of the vertices waiting in gUiVerts. It has to match them at all times, so the
        // loop flushes before it changes a field that the waiting vertices depend on.
        GLuint tex;
        int mode;
        bool clipped;
        Rect clip;
        bool anyTexture;  // plain quads only so far
    } run{0, 0, false, {}, true};
    auto flush = [&] {
        if (gUiVerts.empty()) return;
        // A run of plain quads alone needs no particular texture, and the white texel serves.
        glBindTexture(GL_TEXTURE_2D, run.anyTexture || !run.tex ? gl.white : run.tex);
        glUniform1i(gl.ui.loc("uMode"), run.mode);
        if (run.clipped) {
            glEnable(GL_SCISSOR_TEST);
            // The scissor rectangle counts from the bottom of the target. A clip at y = 100 with
            // height 50 on a screen of 720 starts at 570. Negative sizes are an error in GL, so
            // they become 0 and clip everything.
            glScissor(GLint(run.clip.x), GLint(h - run.clip.y - run.clip.height),
                      GLsizei(std::max(0.0f, run.clip.width)),
                      GLsizei(std::max(0.0f, run.clip.height)));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        glBufferData(GL_ARRAY_BUFFER, gUiVerts.size() * sizeof(UiVertex), gUiVerts.data(),
                     GL_STREAM_DRAW);
        {
            DriverTime dt;
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(gUiVerts.size()));
        }
        countDraw(DrawKind::Ui, int(gUiVerts.size() / 3));
        gUiVerts.clear();
        // The waiting list is empty again, so the next textured item may set any texture without
        // another flush.
        run.anyTexture = true;
    };
    // Coordinates outside 0 to 1 rely on the texture repeating or clamping at its edges. Inside
    // the atlas they would run into neighbouring images, so such quads use the image's own
    // texture.
    auto inUnitSquare = [](const Rect& uv) {
        return uv.x >= 0 && uv.y >= 0 && uv.x + uv.width <= 1 && uv.y + uv.height <= 1 &&
               uv.width >= 0 && uv.height >= 0;
    };
    for (int ci : order) {
        const UiCanvasRange& c = list.canvases()[ci];
        // Also bounded by the length of the item list, in case a canvas names more items than
        // exist.
        for (std::uint32_t i = c.firstItem;
             i < c.firstItem + c.itemCount && i < list.items().size(); ++i) {
            const UiDrawItem& item = list.items()[i];
            GLuint tex = 0;
            int mode = 0;
            const Gl::UiPlace* place = nullptr;
            bool plain = false;
            if (item.kind == UiDrawItem::Kind::Text) {
                // The atlas stores the font as white with alpha, so text can use the image mode
                // and share calls with icons. Without it the separate font texture needs mode 1.
                tex = atlas ? gl.uiAtlas : textAtlasTexture();
                mode = atlas ? 0 : 1;
            } else if (const Texture* t =
                           item.quad.texture ? uiTextureObject(item.quad.texture) : nullptr) {
                if (atlas && inUnitSquare(item.quad.uv)) place = uiPlace(item.quad.texture, *t);
                tex = place ? gl.uiAtlas : gpuTexture(*t)->tex;
            } else {
                plain = true;
            }
            // The scissor rectangle holds for a whole call, so a different clip ends the run, even
            // for plain quads. The new run starts open to any texture.
            if (item.clipped != run.clipped || (item.clipped && !(item.clip == run.clip))) {
                flush();
                run = {0, 0, item.clipped, item.clip, true};
            }
            // A run of plain quads takes on the texture of the first item that needs one, without
            // a flush. A panel, its text and an icon in the atlas make one call, and a large image
            // with its own texture after them starts a second.
            if (!plain && (run.anyTexture || tex != run.tex || mode != run.mode)) {
                if (!run.anyTexture) flush();
                run.tex = tex, run.mode = mode, run.anyTexture = false;
            }
            const std::size_t first = gUiVerts.size();
            if (item.kind == UiDrawItem::Kind::Text) {
                buildTextVertices(item, list.text(item), gUiVerts);
                // The font fills the left half of the atlas and its full height, so this halves u
                // and leaves v as it is.
                if (atlas) toAtlas(first, 0, 0, kFontSide, kFontSide);
            } else {
                buildQuadVertices(item.quad, gUiVerts);
                if (place)
                    toAtlas(first, float(place->x), float(place->y), float(place->w),
                            float(place->h));
                // Marks the vertices for the shader, which then draws the bare colour whatever
                // texture is bound.
                if (plain)
                    for (std::size_t k = first; k < gUiVerts.size(); ++k)
                        gUiVerts[k].u = gUiVerts[k].v = -2;
            }
        }
    }
    flush();
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
}

}  // namespace

// ---- Entry points ------------------------------------------------------------------

void setRenderQuality(RenderQuality quality) {
    // A clamp lets NaN through, because comparisons with it are false, so values that are not
    // finite are replaced first. A request for 0.1 ends up as 0.25.
    if (!std::isfinite(quality.resolutionScale)) quality.resolutionScale = 1;
    quality.resolutionScale = std::clamp(quality.resolutionScale, 0.25f, 1.0f);
    gQuality = quality;
}

const RenderQuality& renderQuality() {
    return gQuality;
}

void setRenderingContext(bool available) {
    if (available) {
        // Call this with the new context current. Raising the generation makes every GPU copy
        // stale at once, and each is made again when it is next drawn.
        ++gContextGeneration;
        gContext = true;
    } else {
        // From here on the destructors of GPU copies make no GL calls. The ids in gl are dropped
        // without deletion, since the objects end with their context.
        gContext = false;
        gl = Gl{};
    }
}

bool renderingAvailable() {
    return gContext;
}
void setFrameStatsOverlay(bool on) {
    gFrameStatsOverlay = on;
}
bool frameStatsOverlay() {
    return gFrameStatsOverlay;
}
const RenderStats& renderStats() {
    return gStats;
}
RenderStats& mutableRenderStats() {
    return gStats;
}
// Goes through gpuTexture and so shares the copy that the 3D scene uses.
GLuint uploadTextureForUi(const Texture& t) {
    return gpuTexture(t)->tex;
}

// Draws one complete frame and is the entry to everything above. It does nothing without a
// context, so headless runs may call it.
void drawFrame(World& world, RenderServer& s) {
    if (!gContext) return;
    auto start = std::chrono::steady_clock::now();
    // Copied before the reset because the overlay shows the finished figures of the previous
    // frame.
    const RenderStats last = gStats;
    gStats = {};
    gDriverMs = 0;
    ensureGl();
    Vector2 size = window().screenSize();
    // A minimised window may report size 0, which GL does not accept for the storage of a target.
    int w = std::max(1, int(size.x)), h = std::max(1, int(size.y));
    ensureFrameTarget(w, h);
    // The next three steps build on one another: rebuildBatches decides which renderers are
    // batched, gatherLoose collects the rest, and preparePalettes assigns bone rows to the skinned
    // ones among them.
    if (s.batchedVersion != s.staticVersion) rebuildBatches(s);
    gatherLoose(s);
    preparePalettes(s);
    gStats.staticBatches = s.batches ? int(s.batches->list.size()) : 0;

    static std::vector<Camera*> cams;
    cams.clear();
    for (Camera* c : s.cameras)
        if (c->isRunning()) cams.push_back(c);
    // Cameras that feed textures first, then by depth, ties in registration order. An
    // insertion sort: the list is short and std::stable_sort would allocate every frame.
    auto before = [](Camera* a, Camera* b) {
        // Texture cameras come first so that screen cameras show this frame's picture and not the
        // last one's.
        if (bool(a->targetTexture) != bool(b->targetTexture)) return bool(a->targetTexture);
        return a->depth < b->depth;
    };
    // Swaps only when the later camera strictly belongs before the earlier one, so equal cameras
    // keep their order.
    for (std::size_t i = 1; i < cams.size(); ++i)
        for (std::size_t j = i; j > 0 && before(cams[j], cams[j - 1]); --j)
            std::swap(cams[j], cams[j - 1]);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.frameFbo);
    glViewport(0, 0, w, h);
    // glClear skips the depth buffer while the mask is off, so it is switched on whatever the last
    // frame left.
    glDepthMask(GL_TRUE);
    glClearColor(0.1f, 0.1f, 0.12f, 1);
    {
        DriverTime dt;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Below full resolution the screen cameras draw into a smaller target that is
    // scaled up before the UI, which always stays sharp.
    const float scale = gQuality.resolutionScale;
    // Scales of 0.999 and above count as full size and draw straight into the frame target.
    const bool scaled = scale < 0.999f;
    GLuint sceneFbo = gl.frameFbo;
    int sw = w, sh = h;
    if (scaled) {
        // Rounds down and keeps at least one pixel. The clear below uses the same background
        // colour that was just set for the frame.
        sw = std::max(1, int(float(w) * scale)), sh = std::max(1, int(float(h) * scale));
        ensureTarget(gl.sceneFbo, gl.sceneColor, gl.sceneDepth, gl.sceneW, gl.sceneH, sw, sh);
        sceneFbo = gl.sceneFbo;
        glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
        glViewport(0, 0, sw, sh);
        DriverTime dt;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    bool screenCamera = false;
    for (Camera* c : cams) {
        // Lights are chosen for each camera, since the nearest point lights depend on where it
        // stands.
        FrameLights L = gatherLights(s, c->transform().position());
        if (c->targetTexture) {
            GpuTexture* t = gpuTexture(*c->targetTexture);
            renderCamera(s, *c, t->fbo, t->w, t->h, L);
        } else {
            // Passes the ratio of the real sizes and not the setting, because sw was rounded: a
            // width of 1001 at 0.5 gives 500, and 500 / 1001 makes a full-width camera fit the
            // target.
            renderCamera(s, *c, sceneFbo, sw, sh, L, float(sw) / float(w));
            screenCamera = true;
        }
    }
    // If no camera drew to the screen there is nothing to scale up, and the frame keeps its
    // background for the message.
    if (scaled && screenCamera) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.sceneFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl.frameFbo);
        DriverTime dt;
        // Copies colour alone, as GL allows linear filtering for colour and not for depth. The UI
        // comes later at full size.
        glBlitFramebuffer(0, 0, sw, sh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    if (!screenCamera) drawNoCameraMessage(w, h);
    drawUi(w, h);
    drawDebugTexts(w, h);
    drawFrameStats(world, w, h, last);
    // Show it: copy the frame target to the window.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.frameFbo);
    // Framebuffer 0 is the window. Source and destination have the same size, so nearest copies
    // pixel for pixel.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    {
        DriverTime dt;
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFlush();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.frameValid = true;
    double total =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    gStats.driverMilliseconds = gDriverMs;
    // What remains after the measured driver calls is the engine's own share.
    gStats.cpuMilliseconds = total - gDriverMs;
}

bool readFramePixels(std::vector<std::uint8_t>& rgba, int& width, int& height) {
    // Reads the frame target and not the window, so the picture is still there after the frame was
    // shown. It fails before the first complete frame of a context.
    if (!gContext || !gl.frameValid) return false;
    width = gl.frameW, height = gl.frameH;
    rgba.resize(std::size_t(width) * height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.frameFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL rows run bottom-up; callers want them top-down.
    std::vector<std::uint8_t> row(std::size_t(width) * 4);
    // Swaps rows from the outside in. With 5 rows, 0 and 4 and then 1 and 3 change places, and the
    // middle row stays.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = &rgba[std::size_t(y) * width * 4];
        std::uint8_t* b = &rgba[std::size_t(height - 1 - y) * width * 4];
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
    return true;
}

bool readRenderTexture(const RenderTexture& t, std::vector<std::uint8_t>& rgba) {
    if (!gContext) return false;
    auto* g = static_cast<GpuTexture*>(t.gpu.get());
    // The GPU copy is made when a camera first draws into the texture or a material first shows
    // it, so before that there is nothing to read. An old copy from another context is refused as
    // well.
    if (!g || g->generation != gContextGeneration || !g->fbo) return false;
    rgba.resize(std::size_t(g->w) * g->h * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, g->w, g->h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // One spare row is enough to turn the picture over in place.
    std::vector<std::uint8_t> row(std::size_t(g->w) * 4);
    for (int y = 0; y < g->h / 2; ++y) {
        std::uint8_t* a = &rgba[std::size_t(y) * g->w * 4];
        std::uint8_t* b = &rgba[std::size_t(g->h - 1 - y) * g->w * 4];
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
    return true;
}

bool RenderTexture::readPixels(std::vector<std::uint8_t>& rgba) const {
    return readRenderTexture(*this, rgba);
}

// Writes the last frame as a PNG file. On failure it returns false and, if error is given, stores
// the reason there.
bool saveScreenshot(std::string_view file, std::string* error) {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    if (!readFramePixels(px, w, h)) {
        if (error) *error = "no frame was drawn (running headless?)";
        return false;
    }
    // The alpha left in the frame comes from blending and would make parts of the picture
    // see-through in a viewer.
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    // Encoded in memory first, so a failed write can say why.
    std::vector<unsigned char> png;
    // The encoder may hand over its output in pieces, so each one is added at the end. The lambda
    // captures nothing and so converts to the plain function pointer that the library takes, with
    // the vector passed as context.
    auto append = [](void* out, void* data, int size) {
        auto* bytes = static_cast<unsigned char*>(data);
        static_cast<std::vector<unsigned char>*>(out)->insert(
            static_cast<std::vector<unsigned char>*>(out)->end(), bytes, bytes + size);
    };
    std::string path(file);
    if (!stbi_write_png_to_func(append, &png, w, h, 4, px.data(), w * 4)) {
        if (error) *error = path + ": the frame could not be encoded as PNG";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A failed open leaves written false without touching the null file, and a short write counts
    // as a failure too.
    bool written = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Saved at once, because fclose may overwrite errno with a value of its own.
    int why = errno;
    // The file is closed whether or not the write succeeded. Closing flushes buffered data, so a
    // full disk may show up only here; the reason is replaced only if nothing had failed before.
    if (f && std::fclose(f) != 0 && written) written = false, why = errno;
    if (!written) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(why);
        return false;
    }
    return true;
}

}  // namespace engine
