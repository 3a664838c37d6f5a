/*
 * Keeps the grenade count in the preference store and finds the object that takes a hit.
 */
#include "platform/fpskit.h"
#include "platform/prefs.h"

namespace fpskit {

namespace progress {
int grenades(int fallback) {
    return engine::preferences().getInt("TotalGrenade", fallback);
}
void addGrenades(int amount) {
    engine::PreferenceStore& store = engine::preferences();
    // With nothing stored yet, the sum starts from 0, not from a reader's fallback.
    store.setInt("TotalGrenade", store.getInt("TotalGrenade", 0) + amount);
}
}  // namespace progress

Damageable* findDamageable(engine::SceneObject& object) {
    // The nearest running receiver wins; a stopped one is passed over and the climb goes on.
    for (engine::Transform* t = &object.transform(); t; t = t->parent()) {
        if (t->object().destroyed()) continue;
        for (auto& c : t->object().components())
            if (auto* d = dynamic_cast<Damageable*>(c.get()); d && c->isRunning())
                return d;
    }
    return nullptr;
}

}  // namespace fpskit
