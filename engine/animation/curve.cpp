// Animation curves: Hermite segments between keys, wrap modes, and scene data.
#include <algorithm>

#include "platform/animation.h"
#include "platform/reflection.h"

namespace engine {

// Sorted by time because addKey and evaluate both binary search the keys. The stable sort keeps
// keys with equal times in the order given, which decides the values on either side of a jump.
AnimationCurve::AnimationCurve(std::vector<CurveKey> k) : keys(std::move(k)) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const CurveKey& a, const CurveKey& b) { return a.time < b.time; });
}

AnimationCurve AnimationCurve::linear(float t0, float v0, float t1, float v1) {
    // With both inner tangents equal to this slope the Hermite blend becomes a straight line: from
    // (0, 1) to (2, 5) the slope is 2 and time 1 gives 3. Equal times take slope 0 instead of
    // dividing by zero.
    float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
    return AnimationCurve({{t0, v0, 0, slope}, {t1, v1, slope, 0}});
}

AnimationCurve AnimationCurve::constant(float t0, float t1, float value) {
    return AnimationCurve({{t0, value, 0, 0}, {t1, value, 0, 0}});
}

AnimationCurve AnimationCurve::easeInOut(float t0, float v0, float t1, float v1) {
    // Zero tangents leave v0 + (v1 - v0) * (3s² - 2s³), so a quarter of the way through time
    // covers about 0.156 of the change.
    return AnimationCurve({{t0, v0, 0, 0}, {t1, v1, 0, 0}});
}

int AnimationCurve::addKey(CurveKey key) {
    // A key with a time already present goes after the existing ones, the same order the
    // constructor keeps. The index is taken before insert, which may invalidate the iterator.
    auto it = std::upper_bound(keys.begin(), keys.end(), key.time,
                               [](float t, const CurveKey& k) { return t < k.time; });
    auto index = it - keys.begin();
    keys.insert(it, key);
    return static_cast<int>(index);
}

float AnimationCurve::evaluate(float time) const {
    if (keys.empty()) return 0.0f;
    if (keys.size() == 1) return keys.front().value;
    float start = keys.front().time, end = keys.back().time, span = end - start;
    // Repeating modes work on the offset from the first key, then shift back, so a curve need not
    // begin at time 0. A zero span returns early, as there is no length to repeat over.
    auto wrap = [&](CurveWrap mode, float t) {
        if (span <= 0.0f) return start;
        switch (mode) {
            case CurveWrap::Loop:
                return start + repeat(t - start, span);
            case CurveWrap::PingPong:
                return start + pingPong(t - start, span);
            case CurveWrap::Clamp:
                break;
        }
        return clamp(t, start, end);
    };
    // A time exactly on the last key is not wrapped, so a looping curve still yields its last
    // value there.
    if (time < start)
        time = wrap(before, time);
    else if (time > end)
        time = wrap(after, time);

    // Finds the first key strictly later than time. A time exactly on a key therefore starts that
    // key's segment, and of several keys with one time the last wins.
    auto hi = std::upper_bound(keys.begin(), keys.end(), time,
                               [](float t, const CurveKey& k) { return t < k.time; });
    if (hi == keys.end()) return keys.back().value;
    if (hi == keys.begin()) return keys.front().value;
    const CurveKey& a = *(hi - 1);
    const CurveKey& b = *hi;
    float dt = b.time - a.time;
    if (dt <= 0.0f) return b.value;
    // An infinite tangent on either side makes the segment a step: a's value holds until b's time.
    // It has to be caught here, since the blend below would turn it into infinity or NaN.
    if (std::isinf(a.outTangent) || std::isinf(b.inTangent)) return a.value;
    float s = (time - a.time) / dt;
    float s2 = s * s, s3 = s2 * s;
    float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s;
    float h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    // Tangents are slopes per unit of time, while s runs from 0 to 1 over the segment; multiplying
    // by dt converts them.
    return h00 * a.value + h10 * a.outTangent * dt + h01 * b.value + h11 * b.inTangent * dt;
}

// ---- Scene data ------------------------------------------------------------------------

namespace {

bool readWrap(const DataNode& n, CurveWrap& out, BindContext& ctx) {
    // A missing member counts as success and leaves the mode as it was. A member that is not a
    // string becomes an empty view, matches no name and fails.
    if (!n.exists()) return true;
    std::string_view s = n.isString() ? n.string() : std::string_view{};
    if (s == "clamp")
        out = CurveWrap::Clamp;
    else if (s == "loop")
        out = CurveWrap::Loop;
    else if (s == "pingPong")
        out = CurveWrap::PingPong;
    else
        return ctx.fail("expected \"clamp\", \"loop\" or \"pingPong\""), false;
    return true;
}

}  // namespace

void FieldTraits<AnimationCurve, void>::read(AnimationCurve& out, const DataNode& n,
                                             BindContext& ctx) {
    // Takes either a bare list of keys or an object holding "keys" with optional wrap modes.
    // Everything is built in a local curve, so out is untouched on failure.
    DataNode list = n;
    AnimationCurve curve;
    if (n.isObject()) {
        list = n.member("keys");
        ctx.pushKey("before");
        bool ok = readWrap(n.member("before"), curve.before, ctx);
        ctx.pop();
        if (!ok) return;
        ctx.pushKey("after");
        ok = readWrap(n.member("after"), curve.after, ctx);
        ctx.pop();
        if (!ok) return;
        // Stays pushed while the keys are read, so errors carry the path; the last line of the
        // function pops it. The early returns above have already popped their own entry.
        ctx.pushKey("keys");
    }
    if (!list.isArray()) {
        ctx.fail("expected a list of keys [time, value] or [time, value, in, out]");
    } else {
        std::vector<CurveKey> keys;
        for (std::size_t i = 0; i < list.size() && ctx.ok(); ++i) {
            ctx.pushIndex(i);
            // Zeros are the tangents of a key that gives only time and value.
            float f[4] = {0, 0, 0, 0};
            if (readFloats(list.at(i), f, 2, 4, ctx)) keys.push_back({f[0], f[1], f[2], f[3]});
            ctx.pop();
        }
        if (ctx.ok()) {
            std::vector<CurveKey> sorted = keys;
            // The constructor is used for its sort. Only its keys are taken, so the wrap modes
            // read above survive.
            curve.keys = AnimationCurve(std::move(sorted)).keys;
            out = std::move(curve);
        }
    }
    if (n.isObject()) ctx.pop();
}

Value FieldTraits<AnimationCurve, void>::toValue(const AnimationCurve& c) {
    // Holds the address of c and no copy, so c must outlive the returned value.
    return Value(OpaquePointer{const_cast<AnimationCurve*>(&c), typeid(AnimationCurve)});
}

bool FieldTraits<AnimationCurve, void>::fromValue(AnimationCurve& out, const Value& v) {
    // The exact type is checked before the cast; the curve is then copied out.
    if (auto* p = v.as<OpaquePointer>(); p && p->type == typeid(AnimationCurve))
        return out = *static_cast<const AnimationCurve*>(p->pointer), true;
    return false;
}

}  // namespace engine
