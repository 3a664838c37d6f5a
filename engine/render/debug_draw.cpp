// The debug-draw layer: a frame's lines and texts, filled by components' onDebugDraw
// while it is switched on.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/guarded_call.h"
#include "engine/core/lifecycle_calls.h"
#include "engine/render/render_internal.h"

namespace engine {

namespace {
// Holds one frame's debug lines and texts in two shared lists that the renderer reads. While the
// layer is on, collectDebugDrawing empties both lists and walks the object tree, and the
// components' callbacks refill them through debugLine, debugSphere, debugCircle and debugText.
// With the layer off those four calls return without storing anything.
bool gOn = false;
std::vector<DebugLine> gLines;
std::vector<DebugText> gTexts;

// Approximates a circle by 24 chords of 15 degrees each in the plane of u and v. The two have to
// be perpendicular unit vectors, or the shape comes out as a skewed ellipse.
void circle(Vector3 c, float r, Vector3 u, Vector3 v, Color color) {
    constexpr int kSegments = 24;
    Vector3 prev = c + u * r;
    for (int i = 1; i <= kSegments; ++i) {
        const float a = float(i) / kSegments * 2 * kPi;
        const Vector3 p = c + (u * std::cos(a) + v * std::sin(a)) * r;
        gLines.push_back({prev, p, color});
        prev = p;
    }
}

// An object that is not running hides its whole subtree, since the walk returns before it reaches
// the children.
void drawComponents(const Transform& t) {
    if (!t.object().isRunning()) return;
    for (const auto& c : t.object().components())
        if (c->isRunning()) guardedCall(*c, "onDebugDraw", [&] { LifecycleCalls::debugDraw(*c); });
    for (const Transform* child : t.children()) drawComponents(*child);
}
}  // namespace

void setDebugDrawing(bool on) {
    gOn = on;
    if (on) {
        gLines.reserve(8192);
        gTexts.reserve(512);
    } else {
        gLines.clear();
        gTexts.clear();
    }
}

bool debugDrawing() {
    return gOn;
}

void debugLine(Vector3 from, Vector3 to, Color color) {
    if (gOn) gLines.push_back({from, to, color});
}

void debugSphere(Vector3 c, float r, Color color) {
    if (!gOn) return;
    circle(c, r, Vector3::right(), Vector3::up(), color);
    circle(c, r, Vector3::right(), Vector3::forward(), color);
    circle(c, r, Vector3::forward(), Vector3::up(), color);
}

void debugCircle(Vector3 c, float r, Color color) {
    if (gOn) circle(c, r, Vector3::right(), Vector3::forward(), color);
}

void debugText(Vector3 at, std::string_view text, Color color) {
    if (!gOn) return;
    DebugText t;
    t.at = at;
    // Longer text is cut to the fixed buffer, with one byte kept for the closing zero.
    const std::size_t n = std::min(text.size(), sizeof(t.text) - 1);
    std::memcpy(t.text, text.data(), n);
    t.text[n] = 0;
    t.color = color;
    gTexts.push_back(t);
}

const std::vector<DebugLine>& debugLines() {
    return gLines;
}
const std::vector<DebugText>& debugTexts() {
    return gTexts;
}

// Called by the render server each frame before drawing.
void collectDebugDrawing(World& world) {
    if (!gOn) return;
    gLines.clear();
    gTexts.clear();
    for (SceneObject* root : world.roots()) drawComponents(root->transform());
}

}  // namespace engine
