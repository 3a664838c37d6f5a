// Tweens and their world system. Records live in one vector; ended ones are swept out
// after each step, so completion calls may start new tweens safely.
#include "platform/tween.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui.h"

namespace engine {

// ---- Eases -----------------------------------------------------------------------------

namespace {

// Four parabolas, each reaching 1 where it meets the next. This works because n1 equals d1
// squared: at t = 1 / d1 the first gives 7.5625 / 7.5625 = 1. The later ones are shifted to their
// own low points of 0.75, 0.9375 and 0.984375, so changing one constant opens a jump.
float outBounce(float t) {
    constexpr float n1 = 7.5625f, d1 = 2.75f;
    if (t < 1 / d1) return n1 * t * t;
    if (t < 2 / d1) {
        t -= 1.5f / d1;
        return n1 * t * t + 0.75f;
    }
    if (t < 2.5f / d1) {
        t -= 2.25f / d1;
        return n1 * t * t + 0.9375f;
    }
    t -= 2.625f / d1;
    return n1 * t * t + 0.984375f;
}

float power(float t, int n, int family) {  // family 0 in, 1 out, 2 in-out
    switch (family) {
        case 0:
            return std::pow(t, static_cast<float>(n));
        case 1:
            return 1 - std::pow(1 - t, static_cast<float>(n));
        default:
            // The factor 2^(n-1) makes the halves meet at 0.5: for n = 2 and t = 0.5 the first
            // half gives 2 * 0.25. The second half is its mirror, so t = 0.75 gives 1 - 0.25 / 2 =
            // 0.875.
            return t < 0.5f ? std::pow(2.0f, static_cast<float>(n - 1)) *
                                  std::pow(t, static_cast<float>(n))
                            : 1 - std::pow(-2 * t + 2, static_cast<float>(n)) / 2;
    }
}

}  // namespace

// Maps progress to a blend factor. The input is clamped to 0..1 but the result isn't: the back and
// elastic eases leave that range on purpose of their shape, so callers must accept values below 0
// and above 1.
float evaluateEase(Ease ease, float t) {
    t = clamp01(t);
    // c3 = c1 + 1 makes InBack end exactly at c3 - c1 = 1, and OutBack start at 1 - c3 + c1 = 0.
    constexpr float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1;
    constexpr float c4 = 2 * kPi / 3, c5 = 2 * kPi / 4.5f;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return power(t, 2, 0);
        case Ease::OutQuad:
            return power(t, 2, 1);
        case Ease::InOutQuad:
            return power(t, 2, 2);
        case Ease::InCubic:
            return power(t, 3, 0);
        case Ease::OutCubic:
            return power(t, 3, 1);
        case Ease::InOutCubic:
            return power(t, 3, 2);
        case Ease::InQuart:
            return power(t, 4, 0);
        case Ease::OutQuart:
            return power(t, 4, 1);
        case Ease::InOutQuart:
            return power(t, 4, 2);
        case Ease::InQuint:
            return power(t, 5, 0);
        case Ease::OutQuint:
            return power(t, 5, 1);
        case Ease::InOutQuint:
            return power(t, 5, 2);
        case Ease::InSine:
            return 1 - std::cos(t * kPi / 2);
        case Ease::OutSine:
            return std::sin(t * kPi / 2);
        case Ease::InOutSine:
            return -(std::cos(kPi * t) - 1) / 2;
        case Ease::InExpo:
            // The curve itself gives 2^-10, about 0.001, at t = 0, so the end point is set by
            // hand. The other exponential and elastic eases pin their ends for the same reason.
            return t == 0 ? 0 : std::pow(2.0f, 10 * t - 10);
        case Ease::OutExpo:
            return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
        case Ease::InOutExpo:
            if (t == 0 || t == 1) return t;
            return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2
                            : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
        case Ease::InCirc:
            return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc:
            return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::InOutCirc:
            return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2
                            : (std::sqrt(1 - (-2 * t + 2) * (-2 * t + 2)) + 1) / 2;
        case Ease::InBack:
            // Dips below zero first: t = 0.5 gives about 0.338 - 0.425 = -0.088.
            return c3 * t * t * t - c1 * t * t;
        case Ease::OutBack: {
            float u = t - 1;
            return 1 + c3 * u * u * u + c1 * u * u;
        }
        case Ease::InOutBack:
            return t < 0.5f ? (4 * t * t * ((c2 + 1) * 2 * t - c2)) / 2
                            : ((2 * t - 2) * (2 * t - 2) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
        case Ease::InElastic:
            if (t == 0 || t == 1) return t;
            return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * c4);
        case Ease::OutElastic:
            if (t == 0 || t == 1) return t;
            return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * c4) + 1;
        case Ease::InOutElastic:
            if (t == 0 || t == 1) return t;
            return t < 0.5f
                       ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c5)) / 2
                       : (std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c5)) / 2 + 1;
        case Ease::InBounce:
            // The bounce is defined once, for the out direction; the in form plays it backwards
            // and upside down, and the in-out form joins both at half size.
            return 1 - outBounce(1 - t);
        case Ease::OutBounce:
            return outBounce(t);
        case Ease::InOutBounce:
            return t < 0.5f ? (1 - outBounce(1 - 2 * t)) / 2 : (1 + outBounce(2 * t - 1)) / 2;
    }
    // An ease value outside the enum behaves as linear.
    return t;
}

// ---- Records ---------------------------------------------------------------------------

namespace {

// Selects what write() changes and which parts of the from and to vectors count: x and y for
// positions, w for the alphas, all four for a colour, x to z for scale, and x alone for Value.
enum class Target : std::uint8_t {
    Anchored,
    AnchoredX,
    AnchoredY,
    Alpha,
    GroupAlpha,
    Colour,
    Scale,
    Value
};

// One tween. Records move when the vector grows or is swept, so the outside refers to them by id
// and a Record pointer must not be kept across anything that may add a tween.
struct Record {
    std::uint32_t id = 0;
    Target kind = Target::Value;
    // Left unset for Scale and Value, which need only the object.
    ComponentHandle component;  // rectangles, graphics, groups
    Ref<SceneObject> object;    // the object the target sits on
    Vector4 from, to;
    // In seconds. elapsed includes the delay, so the tween itself has run for elapsed - delay.
    float duration = 0, delay = 0, elapsed = 0;
    Ease ease = Ease::Linear;
    bool realTime = false;
    bool pingPong = false;
    // Ended or cancelled. The record stays in place until the sweep at the end of endFrame, which
    // keeps indices valid while callbacks run.
    bool dead = false;
    // Runs still to come after the current one: 2 plays three times in all, and a negative count
    // is never used up.
    int repeats = 0;
    // The frame in which the tween was made; endFrame skips it during that frame.
    std::int64_t createdFrame = 0;
    std::function<void()> complete;
    std::function<void(float)> apply;
};

// t is not clamped, which lets overshooting eases carry the value past either end.
Vector4 lerp4(Vector4 a, Vector4 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
            a.w + (b.w - a.w) * t};
}

// False when the target is gone.
bool write(Record& r, Vector4 v) {
    // The owning object is tested first, for all kinds, so even a Value tween ends with its owner.
    if (!r.object) return false;
    Component* c = r.component.get();
    switch (r.kind) {
        case Target::Anchored:
        case Target::AnchoredX:
        case Target::AnchoredY: {
            auto* rect = dynamic_cast<RectTransform*>(c);
            if (!rect) return false;
            // A one-axis tween leaves the other coordinate alone, so separate x and y tweens can
            // run on the same rectangle.
            if (r.kind != Target::AnchoredY) rect->anchoredPosition.x = v.x;
            if (r.kind != Target::AnchoredX) rect->anchoredPosition.y = v.y;
            return true;
        }
        case Target::Alpha:
        case Target::Colour: {
            auto* g = dynamic_cast<Graphic*>(c);
            if (!g) return false;
            // Alpha touches only the fourth channel, so the rgb captured at the start doesn't undo
            // a later colour change.
            if (r.kind == Target::Alpha)
                g->color.a = v.w;
            else
                g->color = {v.x, v.y, v.z, v.w};
            return true;
        }
        case Target::GroupAlpha: {
            auto* g = dynamic_cast<CanvasGroup*>(c);
            if (!g) return false;
            g->alpha = v.w;
            return true;
        }
        case Target::Scale:
            r.object->transform().setLocalScale({v.x, v.y, v.z});
            return true;
        case Target::Value:
            return true;  // the caller runs `apply`: it may start tweens and move `r`
    }
    return false;
}

}  // namespace

struct TweenServer::Internals {
    std::vector<Record> records;
    // Starts at 1 because 0 stands for no tween in a handle.
    std::uint32_t nextId = 1;
    bool stepping = false;

    // Linear search that treats dead records as gone, so a handle stops working as soon as its
    // tween ends, before the sweep. The pointer holds only until the records next change.
    Record* find(std::uint32_t id) {
        for (auto& r : records)
            if (r.id == id && !r.dead) return &r;
        return nullptr;
    }
};

TweenServer::TweenServer() : internals_(std::make_unique<Internals>()) {
    internals_->records.reserve(64);
}
// Defined here because destroying the unique_ptr needs the complete Internals type.
TweenServer::~TweenServer() = default;

// Steps each live tween once: advance the clock, wait out the delay, write the eased value, then
// repeat or finish. Callbacks run in the middle of the loop, so the records may grow under it, and
// nothing is erased until the loop is over.
void TweenServer::endFrame(World& world) {
    Internals& in = *internals_;
    const Time& time = world.time();
    const std::int64_t frame = time.frameCount();
    // Index loop: completion calls may append new records.
    for (std::size_t i = 0; i < in.records.size(); ++i) {
        // Tweens appended by callbacks are reached by this same loop, and the frame test keeps
        // them from being stepped until the next frame.
        if (in.records[i].dead || in.records[i].createdFrame == frame) continue;
        Record* rp = &in.records[i];
        rp->elapsed += rp->realTime ? time.realDeltaTime() : time.deltaTime();
        // Nothing is written during the delay, but the start value was captured when the tween was
        // made; a target changed meanwhile jumps back to it once the delay is over.
        if (rp->elapsed < rp->delay) continue;
        float local = rp->elapsed - rp->delay;
        // With delay 0.5, duration 2 and elapsed 1.5, local is 1 and t is 0.5. A zero duration
        // goes straight to the end value.
        float t = rp->duration > 0 ? std::min(local / rp->duration, 1.0f) : 1.0f;
        Vector4 value = lerp4(rp->from, rp->to, evaluateEase(rp->ease, t));
        if (!write(*rp, value)) {
            rp->dead = true;  // target destroyed: no completion call
            continue;
        }
        if (rp->kind == Target::Value && rp->apply) {
            // Held outside the records while it runs: it may start tweens (moving the
            // records) or cancel this one.
            auto apply = std::move(rp->apply);
            apply(value.x);
            // Fetched again by index, since the call may have reallocated the vector.
            rp = &in.records[i];
            rp->apply = std::move(apply);
            // A tween cancelled by its own apply call neither repeats nor completes.
            if (rp->dead) continue;
        }
        Record& r = *rp;
        if (t < 1) continue;
        if (r.repeats != 0) {
            if (r.repeats > 0) --r.repeats;
            // Carries the overshoot into the next run and doesn't replay the delay: delay 0.5,
            // duration 1 and elapsed 1.6 leave 0.1 over, so elapsed becomes 0.6. At most one run
            // ends per frame.
            r.elapsed = r.delay + (r.duration > 0 ? local - r.duration : 0);
            if (r.pingPong) std::swap(r.from, r.to);
            continue;
        }
        // Set before the completion call, so the tween already counts as finished inside it.
        r.dead = true;
        if (r.complete) {
            auto fn = std::move(r.complete);  // `r` may move when the call adds tweens
            fn();
        }
    }
    std::erase_if(in.records, [](const Record& r) { return r.dead; });
}

// Tweens of objects that survive the load keep running; the others end with their
// objects.
void TweenServer::sceneUnloaded(World&) {
    // Dropped without a completion call, as when a target is found missing in endFrame.
    std::erase_if(internals_->records, [](const Record& r) { return !r.object; });
}

// ---- Making tweens -----------------------------------------------------------------------

namespace {

// Used where a tween is being made; lookups through handles and queries go through existing()
// instead.
TweenServer::Internals& server() {
    return world().system<TweenServer>().internals();
}

// For queries: never adds the server (that could happen while systems run).
TweenServer::Internals* existing() {
    if (!hasWorld()) return nullptr;
    TweenServer* s = world().findSystem<TweenServer>();
    return s ? &s->internals() : nullptr;
}

// Shared by all the makers. It doesn't look for other tweens on the same target: they run side by
// side, and the one added later writes last each frame.
Tween start(Target kind, Component* component, SceneObject& object, Vector4 from, Vector4 to,
            float seconds) {
    auto& in = server();
    Record r;
    r.id = in.nextId++;
    // Skips 0 when the 32-bit counter wraps, so that a real tween never gets the empty id.
    if (in.nextId == 0) in.nextId = 1;
    r.kind = kind;
    if (component) r.component = ComponentHandle{component->handleId()};
    r.object = &object;
    r.from = from;
    r.to = to;
    // A negative time counts as zero, which finishes on the first step after any delay.
    r.duration = std::max(0.0f, seconds);
    r.createdFrame = world().time().frameCount();
    in.records.push_back(std::move(r));
    return Tween(in.records.back().id);
}

Vector4 colourVector(Color c) {
    return {c.r, c.g, c.b, c.a};
}

}  // namespace

Tween tweenAnchoredPosition(RectTransform& rect, Vector2 to, float seconds) {
    Vector2 p = rect.anchoredPosition;
    return start(Target::Anchored, &rect, rect.object(), {p.x, p.y, 0, 0}, {to.x, to.y, 0, 0},
                 seconds);
}
Tween tweenAnchoredX(RectTransform& rect, float to, float seconds) {
    Vector2 p = rect.anchoredPosition;
    // The y values only fill the vector; write() ignores them for this kind.
    return start(Target::AnchoredX, &rect, rect.object(), {p.x, p.y, 0, 0}, {to, p.y, 0, 0},
                 seconds);
}
Tween tweenAnchoredY(RectTransform& rect, float to, float seconds) {
    Vector2 p = rect.anchoredPosition;
    return start(Target::AnchoredY, &rect, rect.object(), {p.x, p.y, 0, 0}, {p.x, to, 0, 0},
                 seconds);
}
Tween tweenAlpha(Graphic& g, float to, float seconds) {
    Vector4 c = colourVector(g.color);
    return start(Target::Alpha, &g, g.object(), c, {c.x, c.y, c.z, to}, seconds);
}
Tween tweenAlpha(CanvasGroup& group, float to, float seconds) {
    return start(Target::GroupAlpha, &group, group.object(), {0, 0, 0, group.alpha}, {0, 0, 0, to},
                 seconds);
}
Tween tweenColor(Graphic& g, Color to, float seconds) {
    return start(Target::Colour, &g, g.object(), colourVector(g.color), colourVector(to), seconds);
}
Tween tweenScale(SceneObject& object, Vector3 to, float seconds) {
    Vector3 s = object.transform().localScale();
    return start(Target::Scale, nullptr, object, {s.x, s.y, s.z, 0}, {to.x, to.y, to.z, 0},
                 seconds);
}
Tween tweenValue(SceneObject& owner, float from, float to, float seconds,
                 std::function<void(float)> apply) {
    Tween t = start(Target::Value, nullptr, owner, {from, 0, 0, 0}, {to, 0, 0, 0}, seconds);
    // start() has just appended the record, so it is the last one; nothing that could add a tween
    // may come between the two lines. The first apply call comes from a later endFrame, not from
    // here.
    server().records.back().apply = std::move(apply);
    return t;
}

// ---- Handles --------------------------------------------------------------------------------

namespace {
// Resolves a handle's id, giving null when there is no world, no server or no live record. The
// setters below therefore do nothing on an ended tween and still chain.
Record* find(std::uint32_t id) {
    TweenServer::Internals* in = existing();
    return in ? in->find(id) : nullptr;
}
}  // namespace

Tween& Tween::ease(Ease e) {
    // May be changed mid-run; the next step applies the new curve to the time already elapsed, so
    // the value can jump.
    if (Record* r = find(id_)) r->ease = e;
    return *this;
}
Tween& Tween::delay(float seconds) {
    if (Record* r = find(id_)) r->delay = std::max(0.0f, seconds);
    return *this;
}
Tween& Tween::realTime(bool on) {
    if (Record* r = find(id_)) r->realTime = on;
    return *this;
}
Tween& Tween::onComplete(std::function<void()> fn) {
    // Replaces an earlier callback. It runs after the last repeat, and not at all if the tween is
    // cancelled or loses its target.
    if (Record* r = find(id_)) r->complete = std::move(fn);
    return *this;
}
Tween& Tween::repeat(int times) {
    if (Record* r = find(id_)) r->repeats = times;
    return *this;
}
Tween& Tween::pingPong(bool on) {
    // Has an effect only together with repeat(): the ends swap when a run is repeated, so one
    // repeat goes there and back and finishes at the start value.
    if (Record* r = find(id_)) r->pingPong = on;
    return *this;
}
bool Tween::running() const {
    return id_ != 0 && find(id_) != nullptr;
}
void Tween::cancel() {
    cancelTween(id_);
}

void cancelTween(std::uint32_t id) {
    // Marked rather than erased, since this may be called from a callback while endFrame is
    // iterating. The target keeps the value last written.
    if (Record* r = find(id)) r->dead = true;
}

// Matches by owning object, so tweens of its components are included, but not those of child
// objects.
void cancelTweens(SceneObject& object) {
    TweenServer::Internals* in = existing();
    if (!in) return;
    for (auto& r : in->records)
        if (r.object.get() == &object) r.dead = true;
}

// Tweens still waiting out their delay count as well.
bool isTweening(const SceneObject& object) {
    TweenServer::Internals* in = existing();
    if (!in) return false;
    for (auto& r : in->records)
        if (!r.dead && r.object.get() == &object) return true;
    return false;
}

int runningTweenCount() {
    TweenServer::Internals* in = existing();
    if (!in) return 0;
    int n = 0;
    // Dead records awaiting the sweep are left out, so the count is right inside callbacks too.
    for (auto& r : in->records) n += r.dead ? 0 : 1;
    return n;
}

}  // namespace engine
