#include "kit/objects/object_health_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/reflection.h"

namespace kit::objects {

void ObjectHealthController::SetHealth(float value) {
    if (std::isnan(value)) return;  // would break 0 <= health <= maxHealth
    const float next = value < 0 ? 0.0f : std::min(value, maxHealth);
    if (next == health) return;
    OnHealthChanged.invoke(health, next);
    // Listeners above may have changed health: compare with what it holds now. The new
    // value is stored last, so every listener still reads the old one.
    if (next > health) {
        if (health == 0) OnResurrect.invoke();
        OnHealthIncreased.invoke();
    } else {
        if (next == 0) OnDeath.invoke();
        OnHealthDecreased.invoke();
    }
    health = next;
}

void ObjectHealthController::SetMaxHealth(float value) {
    if (std::isnan(value)) return;
    const float next = std::max(value, 0.0f);
    if (next == maxHealth) return;
    OnMaxHealthChanged.invoke(maxHealth, next);
    maxHealth = next;
    SetHealth(std::clamp(health, 0.0f, maxHealth));
}

void ObjectHealthController::SetFullHealth() {
    SetHealth(maxHealth);
}

ENGINE_COMPONENT(ObjectHealthController, (engine::Component),
                 (health, maxHealth, OnHealthChanged, OnHealthIncreased, OnHealthDecreased, OnDeath,
                  OnResurrect, OnMaxHealthChanged, SetHealth, SetMaxHealth, SetFullHealth))
// By name (parameter links, configuration copies) health goes through its setters.
ENGINE_PROPERTY(ObjectHealthController, Health, Health, SetHealth)
ENGINE_PROPERTY(ObjectHealthController, MaxHealth, MaxHealth, SetMaxHealth)
ENGINE_READ_ONLY_PROPERTY(ObjectHealthController, NormalizedHealth, NormalizedHealth)

}  // namespace kit::objects
