// Value types and math helpers of the engine's conventions.
//
// Left-handed, y up, z forward; angles in degrees. A quaternion product a * b applies b
// first. Euler(x, y, z) turns z degrees about forward, then x about right, then y about
// up. Everything here is header-only and allocation-free: it runs in every hot path.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace engine {

// Trig calls in this header work in radians while its angles are in degrees, so degrees are
// multiplied by kDegToRad before std::sin or std::cos and results of std::acos, std::asin and
// std::atan2 by kRadToDeg.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegToRad = kPi / 180.0f;
constexpr float kRadToDeg = 180.0f / kPi;
// Serves as a cut-off for quaternion lengths that are too small to divide by, and scaled by 8 as
// the absolute tolerance in nearlyEqual().
constexpr float kEpsilon = 1e-6f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The very same value, bit for bit: a -0 differs from a 0, a NaN may equal itself.
template <class T>
bool sameBits(const T& a, const T& b) {
    // memcmp reads the raw object, padding included, so T should be trivially copyable and free of
    // padding; otherwise two values with equal members can still compare different.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// ---- Scalars -----------------------------------------------------------------------
inline float clamp(float v, float lo, float hi) {
    // A NaN fails both comparisons and comes back unchanged. When lo is greater than hi there is
    // no error: a value below lo gives lo, a value from lo upwards gives hi.
    return v < lo ? lo : (v > hi ? hi : v);
}
// Keeps integer clamping exact instead of going through float. With both overloads present, mixing
// an int value with float bounds is ambiguous and does not compile, so the arguments must share a
// type.
inline int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
inline float clamp01(float v) {
    return clamp(v, 0.0f, 1.0f);
}
// t is clamped, so the result stays between a and b. Because the sum is a + (b - a), t = 1 can
// differ from b by float rounding when the two magnitudes are far apart.
inline float lerp(float a, float b, float t) {
    return a + (b - a) * clamp01(t);
}
inline float lerpUnclamped(float a, float b, float t) {
    return a + (b - a) * t;
}
// Equal ends would divide by zero, so they give 0. The range may run backwards: a = 10, b = 0, v =
// 7.5 gives -2.5 / -10 = 0.25.
inline float inverseLerp(float a, float b, float v) {
    return a == b ? 0.0f : clamp01((v - a) / (b - a));
}
inline float sign(float v) {
    return v >= 0.0f ? 1.0f : -1.0f;
}  // 0 counts as positive
// The tolerance is relative for large values and has a floor of 8e-6 near zero; the two meet at
// magnitude 8. Around 1000 the values may differ by just under 0.001. Two equal infinities give a
// NaN difference and so compare unequal.
inline bool nearlyEqual(float a, float b) {
    return std::fabs(b - a) <
           std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), kEpsilon * 8.0f);
}
// Returning target itself once it is within reach makes the value land exactly instead of swinging
// around it. A negative maxDelta moves away from the target.
inline float stepTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + sign(target - current) * maxDelta;
}
// t wrapped into [0, length).
inline float repeat(float t, float length) {
    // floor rather than truncation makes negative input wrap upwards: t = -30 with length 360
    // gives -30 + 360 = 330. The clamp catches rounding, which for a tiny negative t can land on
    // length itself. length must be positive.
    return clamp(t - std::floor(t / length) * length, 0.0f, length);
}
// Folds a sawtooth of twice the length into a triangle wave. With length 2, t = 3 stays 3 in the
// period of 4 and gives 2 - |3 - 2| = 1, on the way back down.
inline float pingPong(float t, float length) {
    t = repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
}
inline float smoothStep(float from, float to, float t) {
    t = clamp01(t);
    t = -2.0f * t * t * t + 3.0f * t * t;
    return to * t + from * (1.0f - t);
}
// Shortest signed difference between two angles, in (-180, 180].
inline float angleDifference(float current, float target) {
    // Wrapping first makes whole turns irrelevant: from 350 to 10 the raw -340 becomes 20, and
    // from 10 to 350 the raw 340 becomes -20 after the subtraction.
    float d = repeat(target - current, 360.0f);
    return d > 180.0f ? d - 360.0f : d;
}
// The result continues from a and is not wrapped: halfway from 350 to 10 is 360, not 0. Callers
// that need a fixed range must pass it through repeat() or wrapAngle().
inline float lerpAngle(float a, float b, float t) {
    return a + angleDifference(a, b) * clamp01(t);
}
inline float stepTowardsAngle(float current, float target, float maxDelta) {
    float d = angleDifference(current, target);
    // Within reach, target is returned in the turn the caller gave it. Otherwise the step aims at
    // current + d, which lies on the short side: 350 towards 10 by at most 5 gives 355, where a
    // plain stepTowards would go down to 345.
    if (-maxDelta < d && d < maxDelta) return target;
    return stepTowards(current, current + d, maxDelta);
}
// Angle folded into (-180, 180].
inline float wrapAngle(float a) {
    // fmod keeps the sign of its input, leaving a value between -360 and 360, so a single
    // correction either way is enough. 540 becomes 180 and stays; -180 moves to 180, which keeps
    // one name for the half turn.
    a = std::fmod(a, 360.0f);
    if (a > 180.0f) a -= 360.0f;
    if (a <= -180.0f) a += 360.0f;
    return a;
}
// Clamp an angle given in any turn to [lo, hi] degrees, both within [-360, 360].
// The turn of `a` inside the range is kept as it is; outside, the nearer bound.
inline float clampAngle(float a, float lo, float hi) {
    float mid = (lo + hi) * 0.5f;
    a = mid + wrapAngle(a - mid);  // the turn nearest the middle of the range
    // With bounds -30 and 30, an input of 350 has already become -10 and passes here. An input of
    // 100 fails and is compared by angular distance: 130 to lo against 70 to hi, so it gives 30.
    if (a >= lo && a <= hi) return a;
    return std::fabs(angleDifference(a, lo)) < std::fabs(angleDifference(a, hi)) ? lo : hi;
}

// Critically damped spring towards target; velocity carries state between calls.
inline float smoothDamp(float current, float target, float& velocity, float smoothTime,
                        float deltaTime, float maxSpeed = kInfinity) {
    // The floor keeps omega finite when a caller passes zero or a negative smoothing time.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    // A rational approximation of e^-x, cheaper than the real exponential. It stays between 0 and
    // 1 for x of zero or more, so large time steps decay instead of blowing up.
    float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float originalTarget = target;
    // Limits speed by pulling the aim point closer: the spring never sees a gap wider than
    // maxSpeed * smoothTime. The untouched goal is kept in originalTarget for the overshoot test
    // below.
    float maxChange = maxSpeed * smoothTime;
    change = clamp(change, -maxChange, maxChange);
    target = current - change;
    // From 0 towards 10 at rest, with smoothTime 1 and deltaTime 0.5, omega is 2 and exp about
    // 0.368. Then change is -10, temp is -10, velocity becomes about 7.37 and output 10 - 20 *
    // 0.368, about 2.63.
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * exp;
    float output = target + (change + temp) * exp;
    // Never overshoot the target.
    if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
        output = originalTarget;
        // output has just been set to the goal, so this stores 0 and the spring comes to rest. The
        // test on deltaTime avoids 0 / 0, which would leave a NaN in the caller's velocity for
        // later calls.
        velocity = deltaTime > 0.0f ? (output - originalTarget) / deltaTime : 0.0f;
    }
    return output;
}
inline float smoothDampAngle(float current, float target, float& velocity, float smoothTime,
                             float deltaTime, float maxSpeed = kInfinity) {
    // Moves the target to the turn nearest current, so the spring takes the short way round. The
    // returned angle follows current and can leave [0, 360).
    target = current + angleDifference(current, target);
    return smoothDamp(current, target, velocity, smoothTime, deltaTime, maxSpeed);
}

// ---- Vector2 -----------------------------------------------------------------------
struct Vector2 {
    float x = 0, y = 0;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    Vector2 operator-() const { return {-x, -y}; }
    Vector2 operator*(float s) const { return {x * s, y * s}; }
    Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2& operator+=(Vector2 o) { return *this = *this + o; }
    Vector2& operator-=(Vector2 o) { return *this = *this - o; }
    Vector2& operator*=(float s) { return *this = *this * s; }
    bool operator==(const Vector2&) const = default;

    float length() const { return std::sqrt(x * x + y * y); }
    float lengthSquared() const { return x * x + y * y; }
    Vector2 normalized() const {
        float m = length();
        // Vectors of length 1e-5 or less become zero rather than a direction made of rounding
        // noise. Callers can test for a zero result to detect that there was no direction.
        return m > 1e-5f ? *this / m : Vector2{};
    }
    static float dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static float distance(Vector2 a, Vector2 b) { return (a - b).length(); }
    static Vector2 lerp(Vector2 a, Vector2 b, float t) { return a + (b - a) * clamp01(t); }
    static Vector2 scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    static Vector2 clampLength(Vector2 v, float max) {
        float m = v.length();
        return m > max && m > 0.0f ? v * (max / m) : v;
    }
    static Vector2 stepTowards(Vector2 current, Vector2 target, float maxDelta) {
        Vector2 d = target - current;
        float m = d.length();
        // The zero-length test matters when maxDelta is negative: there the first test fails and
        // the division would be 0 / 0.
        return m <= maxDelta || m == 0.0f ? target : current + d / m * maxDelta;
    }
    static float angle(Vector2 from, Vector2 to) {  // unsigned, degrees
        float denom = std::sqrt(from.lengthSquared() * to.lengthSquared());
        if (denom < 1e-15f) return 0.0f;
        // Rounding can push the cosine of two parallel vectors just past 1, where acos returns
        // NaN, hence the clamp.
        return std::acos(engine::clamp(dot(from, to) / denom, -1.0f, 1.0f)) * kRadToDeg;
    }
};
inline Vector2 operator*(float s, Vector2 v) {
    return v * s;
}

// ---- Vector3 -----------------------------------------------------------------------
struct Vector3 {
    float x = 0, y = 0, z = 0;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Not explicit, so a Vector2 converts silently to a Vector3 with z = 0 wherever one is
    // expected.
    constexpr Vector3(Vector2 v, float z_ = 0) : x(v.x), y(v.y), z(z_) {}

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    static constexpr Vector3 up() { return {0, 1, 0}; }
    static constexpr Vector3 down() { return {0, -1, 0}; }
    static constexpr Vector3 right() { return {1, 0, 0}; }
    static constexpr Vector3 left() { return {-1, 0, 0}; }
    static constexpr Vector3 forward() { return {0, 0, 1}; }
    static constexpr Vector3 back() { return {0, 0, -1}; }

    Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(Vector3 o) { return *this = *this + o; }
    Vector3& operator-=(Vector3 o) { return *this = *this - o; }
    Vector3& operator*=(float s) { return *this = *this * s; }
    Vector3& operator/=(float s) { return *this = *this / s; }
    bool operator==(const Vector3&) const = default;
    // Indices other than 0 and 1 all select z; nothing checks the range.
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    Vector2 xy() const { return {x, y}; }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float lengthSquared() const { return x * x + y * y + z * z; }
    Vector3 normalized() const {
        float m = length();
        return m > 1e-5f ? *this / m : Vector3{};
    }

    static float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Vector3 cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static Vector3 scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static float distance(Vector3 a, Vector3 b) { return (a - b).length(); }
    static Vector3 lerp(Vector3 a, Vector3 b, float t) { return a + (b - a) * clamp01(t); }
    static Vector3 lerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
    static Vector3 min(Vector3 a, Vector3 b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    }
    static Vector3 max(Vector3 a, Vector3 b) {
        return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    }
    // Dividing by the squared length means onNormal need not be unit: v = (3, 4, 0) onto (2, 0, 0)
    // gives 6 / 4 of it, (3, 0, 0). A near-zero onNormal gives zero, which makes projectOnPlane()
    // return v unchanged.
    static Vector3 project(Vector3 v, Vector3 onNormal) {
        float sq = dot(onNormal, onNormal);
        return sq < 1e-15f ? Vector3{} : onNormal * (dot(v, onNormal) / sq);
    }
    static Vector3 projectOnPlane(Vector3 v, Vector3 planeNormal) {
        return v - project(v, planeNormal);
    }
    // normal must be unit length, since nothing here divides by its size. v = (1, -1, 0) against
    // (0, 1, 0) has dot -1 and becomes (1, 1, 0).
    static Vector3 reflect(Vector3 v, Vector3 normal) {
        return v - normal * (2.0f * dot(v, normal));
    }
    static Vector3 clampLength(Vector3 v, float max) {
        float m = v.length();
        return m > max && m > 0.0f ? v * (max / m) : v;
    }
    static Vector3 stepTowards(Vector3 current, Vector3 target, float maxDelta) {
        Vector3 d = target - current;
        float m = d.length();
        return m <= maxDelta || m == 0.0f ? target : current + d / m * maxDelta;
    }
    // Unsigned angle in degrees.
    static float angle(Vector3 from, Vector3 to) {
        float denom = std::sqrt(from.lengthSquared() * to.lengthSquared());
        if (denom < 1e-15f) return 0.0f;
        return std::acos(engine::clamp(dot(from, to) / denom, -1.0f, 1.0f)) * kRadToDeg;
    }
    // Angle from `from` to `to`, signed by the turn about `axis` (left-handed: positive
    // turns clockwise seen from the axis tip, as yaw to the right about up).
    static float signedAngle(Vector3 from, Vector3 to, Vector3 axis) {
        float a = angle(from, to);
        // The sign comes from which side of axis the cross product falls. Forward to right about
        // up crosses to (0, 1, 0), so the answer is +90; swapping the two gives -90. When the
        // cross product is at right angles to axis the angle stays positive.
        return dot(axis, cross(from, to)) < 0.0f ? -a : a;
    }
    // The same spring as the scalar smoothDamp, but worked on the whole vector: the speed limit
    // applies to the length of the gap, so a diagonal move is no faster than one along an axis.
    static Vector3 smoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime,
                              float deltaTime, float maxSpeed = kInfinity) {
        smoothTime = std::max(0.0001f, smoothTime);
        float omega = 2.0f / smoothTime;
        float x = omega * deltaTime;
        float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
        Vector3 change = current - target;
        Vector3 originalTarget = target;
        change = clampLength(change, maxSpeed * smoothTime);
        target = current - change;
        Vector3 temp = (velocity + change * omega) * deltaTime;
        velocity = (velocity - temp * omega) * exp;
        Vector3 output = target + (change + temp) * exp;
        // A positive dot means output lies beyond the goal along the direction of travel. It then
        // lands on the goal and the stored velocity becomes zero.
        if (dot(originalTarget - current, output - originalTarget) > 0.0f) {
            output = originalTarget;
            velocity = deltaTime > 0.0f ? (output - originalTarget) / deltaTime : Vector3{};
        }
        return output;
    }
};
inline Vector3 operator*(float s, Vector3 v) {
    return v * s;
}

// ---- Vector4 -----------------------------------------------------------------------
struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const Vector4&) const = default;
};

// ---- Quaternion --------------------------------------------------------------------
struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

    // a * b applies b first, then a.
    Quaternion operator*(Quaternion b) const {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y + y * b.w + z * b.x - x * b.z,
                w * b.z + z * b.w + x * b.y - y * b.x, w * b.w - x * b.x - y * b.y - z * b.z};
    }
    // Holds for unit quaternions, as the formula has no division by the length. It needs two cross
    // products and avoids building q * v * inverse.
    Vector3 operator*(Vector3 v) const {
        // v' = v + 2w(q x v) + 2 q x (q x v)
        Vector3 q{x, y, z};
        Vector3 t = Vector3::cross(q, v) * 2.0f;
        return v + t * w + Vector3::cross(q, t);
    }
    // Compares components, so q and -q, which are the same rotation, count as different. Use
    // angle() to compare rotations.
    bool operator==(const Quaternion&) const = default;

    static float dot(Quaternion a, Quaternion b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    Quaternion normalized() const {
        float m = std::sqrt(dot(*this, *this));
        return m < kEpsilon ? identity() : Quaternion{x / m, y / m, z / m, w / m};
    }
    // The conjugate divided by the squared length, so it also undoes a quaternion that is not unit
    // length. The cut-off applies to the squared length, that is to lengths below about 0.001.
    Quaternion inverse() const {
        float n = dot(*this, *this);
        if (n < kEpsilon) return identity();
        return {-x / n, -y / n, -z / n, w / n};
    }

    static Quaternion fromAxisAngle(float degrees, Vector3 axis) {
        // The axis may have any length, but one too short to normalize gives no rotation at all.
        Vector3 a = axis.normalized();
        if (a.lengthSquared() == 0.0f) return identity();
        // A quaternion holds the sine and cosine of half the angle: 90 degrees about up uses 45
        // and gives about (0, 0.707, 0, 0.707), which carries forward to right.
        float h = degrees * kDegToRad * 0.5f;
        float s = std::sin(h);
        return {a.x * s, a.y * s, a.z * s, std::cos(h)};
    }
    // Turns z about forward, then x about right, then y about up.
    static Quaternion fromEuler(float xDeg, float yDeg, float zDeg) {
        return fromAxisAngle(yDeg, Vector3::up()) * fromAxisAngle(xDeg, Vector3::right()) *
               fromAxisAngle(zDeg, Vector3::forward());
    }
    static Quaternion fromEuler(Vector3 e) { return fromEuler(e.x, e.y, e.z); }

    // Euler angles in [0, 360) that fromEuler() turns back into this rotation.
    Vector3 euler() const {
        Quaternion q = normalized();
        // Rotation matrix entries needed for the y-x-z decomposition.
        float m12 = 2.0f * (q.y * q.z - q.w * q.x);  // row 1, col 2
        // For the y-x-z order this matrix entry is minus the sine of the x angle. Rounding can
        // take it slightly past 1, which asin would turn into NaN.
        float sx = engine::clamp(-m12, -1.0f, 1.0f);
        float ex, ey, ez;
        // Above this limit x is within about 0.26 degrees of straight up or down. The entries used
        // below all carry a factor cos x, so near there both atan2 calls would work on noise.
        if (std::fabs(sx) < 0.99999f) {
            ex = std::asin(sx);
            float m02 = 2.0f * (q.x * q.z + q.w * q.y);
            float m22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
            float m10 = 2.0f * (q.x * q.y + q.w * q.z);
            float m11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
            ey = std::atan2(m02, m22);
            ez = std::atan2(m10, m11);
        } else {
            // Gimbal lock: put the whole turn into y.
            ex = sx > 0 ? kPi * 0.5f : -kPi * 0.5f;
            float m01 = 2.0f * (q.x * q.y - q.w * q.z);
            float m00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
            // At x = 90 these entries hold the sine and cosine of y - z, at x = -90 those of y + z
            // with the sine negated, which the factor sx undoes. Just that combined angle can be
            // recovered, so z is set to 0.
            ey = std::atan2(m01 * sx, m00);
            ez = 0.0f;
        }
        auto wrap360 = [](float r) {
            float d = r * kRadToDeg;
            d = std::fmod(d, 360.0f);
            if (d < 0) d += 360.0f;
            // Adding 360 to a tiny negative angle can round to exactly 360, which would break the
            // half-open range.
            if (d >= 360.0f) d -= 360.0f;
            return d;
        };
        return {wrap360(ex), wrap360(ey), wrap360(ez)};
    }

    // Rotation whose forward is `forward` and whose up is as close to `up` as it can be.
    static Quaternion facing(Vector3 forward, Vector3 up = Vector3::up()) {
        Vector3 f = forward.normalized();
        if (f.lengthSquared() == 0.0f) return identity();
        // In this left-handed frame up x forward gives right, and forward x right then gives the
        // true up. Swapping the operands would mirror the basis, and a mirrored basis has no
        // quaternion.
        Vector3 r = Vector3::cross(up, f);
        if (r.lengthSquared() < 1e-12f) {
            // forward parallel to up: choose any right axis
            r = Vector3::cross(std::fabs(f.y) < 0.9f ? Vector3::up() : Vector3::right(), f);
        }
        r = r.normalized();
        Vector3 u = Vector3::cross(f, r);
        return fromBasis(r, u, f);
    }
    // Rotation with the given orthonormal columns as its right, up and forward.
    static Quaternion fromBasis(Vector3 r, Vector3 u, Vector3 f) {
        float m00 = r.x, m01 = u.x, m02 = f.x;
        float m10 = r.y, m11 = u.y, m12 = f.y;
        float m20 = r.z, m21 = u.z, m22 = f.z;
        // The trace equals 4w² - 1, so a positive one means w is large enough to divide by.
        // Otherwise the branches pick the largest of x, y and z. In each case s is four times the
        // chosen component, which keeps the divisor well away from zero.
        float trace = m00 + m11 + m22;
        Quaternion q;
        if (trace > 0) {
            float s = std::sqrt(trace + 1.0f) * 2.0f;
            q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
        } else if (m00 > m11 && m00 > m22) {
            float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
            q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
        } else if (m11 > m22) {
            // A half turn about up has the diagonal -1, 1, -1 and trace -1, so it comes here: s =
            // sqrt(4) * 2 = 4, y = 1 and the rest are 0.
            float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
            q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
        } else {
            float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
            q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
        }
        return q.normalized();
    }
    static Quaternion rotationBetween(Vector3 from, Vector3 to) {
        Vector3 a = from.normalized(), b = to.normalized();
        float d = Vector3::dot(a, b);
        if (d > 0.999999f) return identity();
        // Opposite directions have a zero cross product and no unique axis, so any perpendicular
        // one will do. Crossing with right fails when a lies along right itself, and up is used
        // then.
        if (d < -0.999999f) {
            Vector3 axis = Vector3::cross(Vector3::right(), a);
            if (axis.lengthSquared() < 1e-6f) axis = Vector3::cross(Vector3::up(), a);
            return fromAxisAngle(180.0f, axis);
        }
        Vector3 c = Vector3::cross(a, b);
        // The cross product has length sin and w is 1 + cos; normalizing that pair yields the half
        // angle without any trig call. For perpendicular inputs both are 1, giving a half angle of
        // 45 degrees. A zero input leaves (0, 0, 0, 1), the identity.
        return Quaternion{c.x, c.y, c.z, 1.0f + d}.normalized();
    }
    // Angle in degrees between two rotations.
    static float angle(Quaternion a, Quaternion b) {
        // The absolute value treats q and -q as the same rotation, so the answer lies between 0
        // and 180.
        float d = std::min(std::fabs(dot(a.normalized(), b.normalized())), 1.0f);
        // acos is imprecise this close to 1, so differences below about 0.16 degrees read as
        // exactly 0. turnTowards() relies on that 0 to finish.
        return d > 1.0f - 1e-6f ? 0.0f : 2.0f * std::acos(d) * kRadToDeg;
    }
    static Quaternion slerp(Quaternion a, Quaternion b, float t) {
        return slerpUnclamped(a, b, clamp01(t));
    }
    // Expects unit quaternions, because the dot product is used directly as the cosine of the
    // angle between them. t outside [0, 1] continues the turn past either end.
    static Quaternion slerpUnclamped(Quaternion a, Quaternion b, float t) {
        float d = dot(a, b);
        if (d < 0.0f) {  // take the short way round
            b = {-b.x, -b.y, -b.z, -b.w};
            d = -d;
        }
        // For nearly equal rotations sin(theta) approaches zero and the weights below would divide
        // by it; a straight blend followed by normalizing is practically the same there.
        if (d > 0.9995f) return lerpUnclamped(a, b, t);
        float theta = std::acos(engine::clamp(d, -1.0f, 1.0f));
        float s = std::sin(theta);
        float wa = std::sin((1.0f - t) * theta) / s, wb = std::sin(t * theta) / s;
        return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb,
                          a.w * wa + b.w * wb}
            .normalized();
    }
    static Quaternion lerp(Quaternion a, Quaternion b, float t) {
        return lerpUnclamped(a, b, clamp01(t));
    }
    // Blends components and normalizes, so the path is the same arc as slerp but the turning speed
    // is not constant. b is negated when the dot is negative to take the short way.
    static Quaternion lerpUnclamped(Quaternion a, Quaternion b, float t) {
        if (dot(a, b) < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
        return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                          a.w + (b.w - a.w) * t}
            .normalized();
    }
    // Turns the step limit into a fraction of the remaining angle: 90 degrees apart with a limit
    // of 30 gives t = 1/3. The cap at 1 prevents turning past `to`, and the early return avoids
    // dividing by zero.
    static Quaternion turnTowards(Quaternion from, Quaternion to, float maxDegrees) {
        float a = angle(from, to);
        if (a == 0.0f) return to;
        return slerpUnclamped(from, to, std::min(1.0f, maxDegrees / a));
    }
};

// ---- Matrix4x4 (column-major, m[column][row]) ---------------------------------------
struct Matrix4x4 {
    // Default-constructed matrices are the identity. Translation sits in m[3][0] to m[3][2], the
    // fourth column.
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Matrix4x4 identity() { return {}; }
    // Scales first, then rotates, then translates. The columns are the scaled axes after rotation,
    // so r should be unit length for the scale to come out as given.
    static Matrix4x4 compose(Vector3 t, Quaternion r, Vector3 s) {
        Matrix4x4 out;
        Vector3 cx = r * Vector3{s.x, 0, 0}, cy = r * Vector3{0, s.y, 0},
                cz = r * Vector3{0, 0, s.z};
        out.m[0][0] = cx.x, out.m[0][1] = cx.y, out.m[0][2] = cx.z, out.m[0][3] = 0;
        out.m[1][0] = cy.x, out.m[1][1] = cy.y, out.m[1][2] = cy.z, out.m[1][3] = 0;
        out.m[2][0] = cz.x, out.m[2][1] = cz.y, out.m[2][2] = cz.z, out.m[2][3] = 0;
        out.m[3][0] = t.x, out.m[3][1] = t.y, out.m[3][2] = t.z, out.m[3][3] = 1;
        return out;
    }
    // The product applies b first, so a parent matrix goes on the left: parent * child.
    Matrix4x4 operator*(const Matrix4x4& b) const {
        Matrix4x4 out;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += m[k][r] * b.m[c][k];
                out.m[c][r] = s;
            }
        return out;
    }
    Vector3 mapPoint(Vector3 p) const {
        float x = m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0];
        float y = m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1];
        float z = m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2];
        float w = m[0][3] * p.x + m[1][3] * p.y + m[2][3] * p.z + m[3][3];
        // Performs the perspective divide. A w of 1 needs none, and a w of 0 has no finite point,
        // so in that case the undivided coordinates are returned.
        return w != 0.0f && w != 1.0f ? Vector3{x / w, y / w, z / w} : Vector3{x, y, z};
    }
    // Skips w altogether, which matches mapPoint() for matrices whose last row is 0, 0, 0, 1, such
    // as those from compose() and their products. Do not use it with a projection.
    Vector3 mapPointAffine(Vector3 p) const {
        return {m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
                m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
                m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]};
    }
    // Leaves out the translation column, as directions and offsets have no position. Scale still
    // applies, so a unit vector may not stay unit length.
    Vector3 mapVector(Vector3 v) const {
        return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
                m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
    }
    Matrix4x4 inverse() const;  // general inverse; identity when singular
};

inline Matrix4x4 Matrix4x4::inverse() const {
    // Views the matrix as 16 floats in memory order, so a[4 * column + row] is m[column][row]. The
    // inv array uses the same layout.
    const float* a = &m[0][0];
    float inv[16];
    // inv collects the adjugate: signed 3x3 determinants, already transposed. Dividing by the
    // determinant at the end turns it into the inverse.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
             a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
             a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
             a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
              a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
             a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
             a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
             a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
              a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
             a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
              a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
              a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
             a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along the first column, reusing the four cofactors already computed for it.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Matrix4x4 out;
    // out is still the identity here, so callers get no error for a singular matrix. The
    // determinant is a volume: a uniform scale of 1e-6 gives 1e-18 and is inverted, while 1e-7
    // gives 1e-21 and counts as singular.
    if (std::fabs(det) < 1e-20f) return out;
    float* o = &out.m[0][0];
    for (int i = 0; i < 16; ++i) o[i] = inv[i] / det;
    return out;
}

// ---- Colour, rectangles, rays, bounds, masks -----------------------------------------
struct Color {
    // The default colour is opaque white, which leaves another colour unchanged when the two are
    // multiplied.
    float r = 1, g = 1, b = 1, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color yellow() { return {1, 0.92f, 0.016f, 1}; }
    // Alpha is scaled along with the colour channels, and no operator here clamps, so results can
    // leave [0, 1].
    Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    bool operator==(const Color&) const = default;
    static Color lerp(Color x, Color y, float t) {
        t = clamp01(t);
        return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
                x.a + (y.a - x.a) * t};
    }
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool contains(Vector2 p) const {
        // The left and lower-value edges belong to the rectangle and the far ones do not, so a
        // point on the border shared by two adjoining rectangles falls in one of them. A zero
        // width or height contains nothing.
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
    Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    bool operator==(const Rect&) const = default;
};

struct Ray {
    Vector3 origin;
    Vector3 direction{0, 0, 1};  // unit length
    Ray() = default;
    // Normalizing makes the argument of point() a true distance. A direction too short to
    // normalize becomes zero, and point() then returns the origin for any finite distance.
    // Assigning direction later bypasses this step.
    Ray(Vector3 o, Vector3 d) : origin(o), direction(d.normalized()) {}
    Vector3 point(float distance) const { return origin + direction * distance; }
};

struct Bounds {
    Vector3 center, extents;  // extents: half the size
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    Vector3 size() const { return extents * 2.0f; }
    // Both faces are included, so bounds with zero extents still contain their own centre.
    bool contains(Vector3 p) const {
        Vector3 lo = min(), hi = max();
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z &&
               p.z <= hi.z;
    }
    // Default bounds are a point at the origin, so growing them keeps the origin inside; set
    // center to the first point to avoid that. Both corners are read before either member changes.
    // On one axis, centre 0 and extent 1 with p = 3 give corners -1 and 3, hence centre 1 and
    // extent 2.
    void encapsulate(Vector3 p) {
        Vector3 lo = Vector3::min(min(), p), hi = Vector3::max(max(), p);
        center = (lo + hi) * 0.5f;
        extents = (hi - lo) * 0.5f;
    }
};

// A set of layers 0..31.
struct LayerMask {
    // A default mask holds all 32 layers; an empty one has to be asked for with nothing().
    std::uint32_t bits = 0xffffffffu;
    constexpr LayerMask() = default;
    constexpr explicit LayerMask(std::uint32_t b) : bits(b) {}
    static constexpr LayerMask everything() { return LayerMask{0xffffffffu}; }
    static constexpr LayerMask nothing() { return LayerMask{0u}; }
    // Layer 3 gives bits 8. layer must lie in 0..31, as a shift by any other amount is undefined;
    // the unsigned 1u keeps layer 31 valid.
    static constexpr LayerMask only(int layer) { return LayerMask{1u << layer}; }
    constexpr bool contains(int layer) const {
        // The range tests come first so that the shift is not evaluated for a layer outside 0..31,
        // which simply counts as not contained.
        return layer >= 0 && layer < 32 && (bits & (1u << layer)) != 0;
    }
    bool operator==(const LayerMask&) const = default;
};

}  // namespace engine
