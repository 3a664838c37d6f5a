// A health value between 0 and a maximum, with events on every change, on death and on
// resurrection. Passive: others change it through SetHealth and SetMaxHealth.
#pragma once

#include "kit/objects/objects.h"

namespace kit::objects {

class ObjectHealthController : public engine::Component {
public:
    class HealthEvent : public engine::SceneEvent<float, float> {};  // (old, new)

    // Stored in scene data and taken as loaded, without a check. Public only so that
    // scene data can bind them: change them through the setters.
    float health = 100;
    float maxHealth = 100;
    HealthEvent OnHealthChanged;  // (old health, new health), on every change
    engine::SceneEvent<> OnHealthIncreased;
    engine::SceneEvent<> OnHealthDecreased;
    engine::SceneEvent<> OnDeath;      // health fell to exactly 0
    engine::SceneEvent<> OnResurrect;  // health rose from exactly 0
    HealthEvent OnMaxHealthChanged;    // (old maximum, new maximum)

    float Health() const { return health; }
    void SetHealth(float value);  // clamped to [0, maxHealth]; raises the events
    float MaxHealth() const { return maxHealth; }
    void SetMaxHealth(float value);  // at least 0; health follows a lower maximum
    float NormalizedHealth() const { return health / maxHealth; }  // NaN at a zero maximum
    void SetFullHealth();
};

}  // namespace kit::objects
