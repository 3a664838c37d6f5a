/*
 * A practice target that takes damage, tips over when its health runs out and stands up again
 * after a delay. applyDamage records the hit and paints the flash colour; onFrame later restores
 * the colours, turns the object and calls ResetTarget when the delay is over. The running health
 * is kept in health_, so hitPoints stays the value to restore.
 */
#include <cmath>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/render.h"

namespace fpskit {

void KitTarget::onCreate() {
    if (!std::isfinite(hitPoints) || hitPoints <= 0) {
        engine::logError("KitTarget on \"" + object().name() +
                         "\": hitPoints must be above 0; using 50");
        hitPoints = 50;
    }
    health_ = hitPoints;
    // The rest pose: onFrame tilts relative to it, so a target placed at an angle falls from that
    // angle and returns to it.
    standing_ = transform().localRotation();
    renderers_.clear();
    colors_.clear();
    for (auto* r : getAllInChildren<engine::MeshRenderer>(true)) {
        engine::Material* m = r->material(0);
        if (!m) continue;
        // Both lists grow together, so colors_[i] belongs to renderers_[i]; a renderer without a
        // material enters neither.
        renderers_.push_back(r);
        colors_.push_back(m->color);
    }
}

void KitTarget::applyDamage(const Damage& damage) {
    if (down) return;
    // A NaN would make health_ NaN, fail the test health_ > 0 and drop the target at once; a
    // negative amount would heal it.
    if (!std::isfinite(damage.amount) || damage.amount < 0) {
        engine::logError("KitTarget on \"" + object().name() + "\": refused damage of " +
                         std::to_string(damage.amount));
        return;
    }
    ++hits;
    health_ -= damage.amount;
    flashEnd_ = engine::time().time() + 0.08f;
    for (auto& r : renderers_)
        if (auto* mr = r.get())
            if (engine::Material* m = mr->material(0)) m->color = hitColor;
    if (hitSound)
        if (KitClipPlayer* cp = KitClipPlayer::instance())
            cp->PlayClipAt(hitSound, damage.point, 0.6f);
    if (health_ > 0) return;
    down = true;
    ++falls;
    downTime_ = engine::time().time();
    if (fallSound)
        if (KitClipPlayer* cp = KitClipPlayer::instance())
            cp->PlayClipAt(fallSound, transform().position(), 0.8f);
}

void KitTarget::ResetTarget() {
    down = false;
    health_ = hitPoints;
}

void KitTarget::onFrame() {
    const float now = engine::time().time();
    const float dt = engine::time().deltaTime();
    if (flashEnd_ > 0 && now >= flashEnd_) {
        flashEnd_ = 0;
        for (std::size_t i = 0; i < renderers_.size(); ++i)
            if (auto* mr = renderers_[i].get())
                if (engine::Material* m = mr->material(0)) m->color = colors_[i];
    }
    float want = down ? fallAngle : 0;
    if (tilt_ != want) {
        // Degrees per second: with a fallAngle of 84 the fall takes 0.2 s and the rise about 0.53
        // s.
        tilt_ = engine::stepTowards(tilt_, want, (down ? 420.0f : 160.0f) * dt);
        transform().setLocalRotation(standing_ * engine::Quaternion::fromEuler(-tilt_, 0, 0));
    }
    if (down && now > downTime_ + resetTime) ResetTarget();
}

ENGINE_COMPONENT(KitTarget, (engine::Component),
                 (hitPoints, resetTime, fallAngle, hitColor, hitSound, fallSound, hits, falls, down,
                  ResetTarget))

}  // namespace fpskit
