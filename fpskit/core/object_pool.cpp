/*
 * Recycles template copies so that play needs no new objects, and runs surface marks that return
 * themselves. Creation fills one slot per pool entry with inactive copies, and the active flag
 * alone tells whether a copy is free. Spawn picks a copy, places it and switches it on; GiveBack
 * switches it off and puts it back under the pool. A placed mark ages each frame, fades out and
 * then releases itself.
 */
#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/render.h"

namespace fpskit {

namespace {
engine::Ref<KitObjectPool> currentPool;
}

// No pool is created here, so callers must handle null.
KitObjectPool* KitObjectPool::instance() {
    if (KitObjectPool* p = currentPool.get()) return p;
    if (!engine::hasWorld()) return nullptr;
    if (KitObjectPool* p = engine::findComponent<KitObjectPool>()) return currentPool = p, p;
    return nullptr;
}

void KitObjectPool::onCreate() {
    currentPool = this;
    slots_.assign(pools.size(), Slot{});
    // Slots match pools index for index, so an entry without a template leaves an empty slot and
    // later indices still hold. Entry 0 is not filled, and Spawn and CountActive turn index 0
    // away.
    for (std::size_t i = 1; i < pools.size(); ++i) {
        KitPoolEntry& e = pools[i];
        if (!e.prefab) {
            engine::logError("KitObjectPool on \"" + object().name() + "\": pool " +
                             std::to_string(i) + " has no template");
            continue;
        }
        if (e.size < 1) e.size = 1;
        for (int k = 0; k < e.size; ++k) {
            engine::SceneObject& o = object().world().instantiate(e.prefab, &transform());
            o.setActive(false);
            if (auto* d = o.get<KitDecal>()) d->poolIndex = static_cast<int>(i);
            slots_[i].objects.push_back(&o);
        }
    }
}

void KitObjectPool::onDestroy() {
    // Another pool may have taken the place since; its registration must survive this one's end.
    if (currentPool.get() == this) currentPool = nullptr;
}

engine::SceneObject* KitObjectPool::Spawn(int index, engine::Vector3 position,
                                          engine::Quaternion rotation, engine::Transform* parent) {
    if (index <= 0 || index >= static_cast<int>(slots_.size())) return nullptr;
    Slot& slot = slots_[index];
    const int n = static_cast<int>(slot.objects.size());
    // Prefer a free one; else the one handed out longest ago.
    engine::SceneObject* chosen = nullptr;
    // One lap at most. With three copies, next at 1, copy 1 active and copy 2 free, copy 2 is
    // chosen and next becomes 0. An empty slot skips both loops, so there is no modulo by zero.
    for (int tries = 0; tries < n && !chosen; ++tries) {
        engine::SceneObject* o = slot.objects[slot.next].get();
        slot.next = (slot.next + 1) % n;
        if (o && !o->activeFlag()) chosen = o;
    }
    if (!chosen) {
        // A full lap brought next back to its start, so the copy there is taken even though it is
        // active; only freed references are stepped over.
        for (int tries = 0; tries < n && !chosen; ++tries) {
            chosen = slot.objects[slot.next].get();
            slot.next = (slot.next + 1) % n;
        }
    }
    if (!chosen) return nullptr;
    // A copy still in use is switched off first, so it starts its new use through the same off and
    // on change as a free one. Parent and pose are set while it is off, so it does not show at its
    // old place.
    chosen->setActive(false);
    chosen->transform().setParent(parent ? parent : &transform(), true);
    chosen->transform().setPositionAndRotation(position, rotation);
    chosen->setActive(true);
    return chosen;
}

// Moving the object back under the pool undoes the parent given by Spawn or Place, so it no longer
// hangs on the surface it marked.
void KitObjectPool::GiveBack(int index, engine::SceneObject& o) {
    o.setActive(false);
    o.transform().setParent(&transform(), true);
    (void)index;
}

int KitObjectPool::CountActive(int index) const {
    if (index <= 0 || index >= static_cast<int>(slots_.size())) return 0;
    int n = 0;
    for (auto& r : slots_[index].objects)
        if (auto* o = r.get(); o && o->activeFlag()) ++n;
    return n;
}

void KitDecal::Place(engine::Vector3 point, engine::Vector3 normal, engine::Transform* surface,
                     engine::Color color) {
    if (!renderer_) renderer_ = get<engine::MeshRenderer>();
    // A normal too short to normalize is replaced by up.
    engine::Vector3 n = normal.lengthSquared() > 1e-6f ? normal.normalized() : engine::Vector3::up();
    // A small lift keeps the mark off the surface it lies on.
    transform().setPositionAndRotation(point + n * 0.01f, engine::Quaternion::facing(-n));
    if (surface) transform().setParent(surface, true);
    born_ = engine::time().time();
    // The fade works from this stored alpha, because the material's own alpha is overwritten every
    // frame.
    color_ = color;
    if (auto* r = renderer_.get())
        if (engine::Material* m = r->material(0)) m->color = color;
}

void KitDecal::Release() {
    if (KitObjectPool* pool = KitObjectPool::instance()) {
        pool->GiveBack(poolIndex, object());
    } else {
        object().setActive(false);
    }
}

void KitDecal::onFrame() {
    float age = engine::time().time() - born_;
    if (age < lifetime) return;
    // With lifetime 10 and fadeTime 2, age 11 gives t = 0.5 and half the alpha, and age 12
    // releases the mark. A fadeTime of zero or less releases it as soon as lifetime is reached.
    float t = fadeTime > 0 ? (age - lifetime) / fadeTime : 1;
    if (t >= 1) return Release();
    if (auto* r = renderer_.get())
        if (engine::Material* m = r->material(0)) m->color.a = color_.a * (1 - t);
}

void FreePooledObjects(engine::SceneObject& o) {
    // The list is complete before the first release, since releasing can move marks out of the
    // hierarchy being searched.
    std::vector<KitDecal*> decals = o.getAllInChildren<KitDecal>(true);
    for (KitDecal* d : decals) d->Release();
}

ENGINE_RECORD(KitPoolEntry, (prefab, size))
ENGINE_COMPONENT(KitObjectPool, (engine::Component), (pools))
ENGINE_COMPONENT(KitDecal, (engine::Component), (lifetime, fadeTime, poolIndex, Release))

}  // namespace fpskit
