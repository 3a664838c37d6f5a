#include "game/mission/kit_links.h"

#include <string>

#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace game::mission::kit {
namespace {

constexpr std::string_view kCameraControl = "CameraControl";
constexpr std::string_view kKitPlayer = "KitPlayer";
constexpr std::string_view kKitWalker = "KitWalker";
constexpr std::string_view kKitWeapon = "KitWeapon";
constexpr std::string_view kKitWeaponManager = "KitWeaponManager";
constexpr std::string_view kKitObjectPool = "KitObjectPool";
constexpr std::string_view kKitClipPlayer = "KitClipPlayer";
constexpr std::string_view kKitDecal = "KitDecal";

engine::SceneObject* objectField(const engine::Component& c, std::string_view field) {
    engine::Value v;
    if (!engine::readField(c, field, v)) return nullptr;
    if (const auto* h = v.as<engine::ObjectHandle>()) return h->get();
    return nullptr;
}

engine::Component* componentField(const engine::Component& c, std::string_view field) {
    engine::Value v;
    if (!engine::readField(c, field, v)) return nullptr;
    if (const auto* h = v.as<engine::ComponentHandle>()) return h->get();
    return nullptr;
}

void collectInChildren(engine::SceneObject& o, std::string_view type,
                       std::vector<engine::Component*>& out) {
    const engine::TypeInfo* wanted = engine::findType(type);
    if (!wanted) return;
    for (const auto& c : o.components())
        if (c->typeInfo() && c->typeInfo()->isA(*wanted) && !o.destroyed()) out.push_back(c.get());
    for (engine::Transform* child : o.transform().children())
        collectInChildren(child->object(), type, out);
}

engine::Component* firstInScene(std::string_view type, bool includeInactive) {
    const engine::TypeInfo* wanted = engine::hasWorld() ? engine::findType(type) : nullptr;
    if (!wanted) return nullptr;
    for (engine::Component* c : engine::findComponents<engine::Component>(includeInactive))
        if (c->typeInfo() && c->typeInfo()->isA(*wanted) && (includeInactive || c->isRunning()))
            return c;
    return nullptr;
}

engine::Component* cameraControl() {
    if (!engine::hasWorld()) return nullptr;
    engine::SceneObject* camera = engine::world().mainCameraObject();
    return camera ? camera->getByTypeName(kCameraControl) : nullptr;
}

}  // namespace

engine::Component* inParents(engine::SceneObject& object, std::string_view type) {
    for (engine::Transform* t = &object.transform(); t; t = t->parent())
        if (engine::Component* c = t->object().getByTypeName(type)) return c;
    return nullptr;
}

engine::Component* inChildren(engine::SceneObject& object, std::string_view type) {
    std::vector<engine::Component*> found;
    collectInChildren(object, type, found);
    return found.empty() ? nullptr : found.front();
}

engine::Component* inScene(std::string_view type) {
    return firstInScene(type, false);
}

bool readInt(const engine::Component& c, std::string_view field, int& out) {
    engine::Value v;
    return engine::readField(c, field, v) && v.toInt(out);
}
bool writeInt(engine::Component& c, std::string_view field, int value) {
    return engine::writeField(c, field, engine::Value(value));
}
bool readBool(const engine::Component& c, std::string_view field, bool& out) {
    engine::Value v;
    return engine::readField(c, field, v) && v.toBool(out);
}
bool writeBool(engine::Component& c, std::string_view field, bool value) {
    return engine::writeField(c, field, engine::Value(value));
}

engine::SceneObject* cameraPlayerObject() {
    engine::Component* control = cameraControl();
    return control ? objectField(*control, "playerObj") : nullptr;
}

engine::SceneObject* cameraWeaponObject() {
    engine::Component* control = cameraControl();
    return control ? objectField(*control, "weaponObj") : nullptr;
}

engine::Component* kitPlayerOf(engine::SceneObject& user) {
    return inParents(user, kKitPlayer);
}

engine::Collider* walkerCapsule(engine::SceneObject& playerRoot) {
    engine::Component* walker = playerRoot.getByTypeName(kKitWalker);
    return walker ? dynamic_cast<engine::Collider*>(componentField(*walker, "capsule")) : nullptr;
}

engine::Component* kitWeaponOn(engine::SceneObject& object) {
    return object.getByTypeName(kKitWeapon);
}

engine::Component* kitWeaponByNumber(engine::SceneObject& weaponsRoot, int weaponNumber) {
    std::vector<engine::Component*> weapons;
    collectInChildren(weaponsRoot, kKitWeapon, weapons);
    for (engine::Component* w : weapons) {
        int number = 0;
        if (readInt(*w, "weaponNumber", number) && number == weaponNumber) return w;
    }
    return nullptr;
}

engine::Component* firstActiveKitWeapon() {
    return inScene(kKitWeapon);
}

engine::Component* kitWeaponManagerIn(engine::SceneObject& weaponsRoot) {
    return inChildren(weaponsRoot, kKitWeaponManager);
}

void selectWeapon(engine::Component& weaponManager, int weaponNumber) {
    const engine::Value args[] = {engine::Value(weaponNumber)};
    weaponManager.call("SelectWeapon", args);
}

void restartMap() {
    if (engine::Component* player = inScene(kKitPlayer); player && player->call("RestartMap"))
        return;
    // As the kit's restart does it: never at once, so the caller finishes first.
    engine::World& world = engine::world();
    world.time().setTimeScale(1);
    if (world.sceneIndex() < 0 && world.scenePath().empty()) {
        engine::logError("no kit player to restart the map, and no scene file to reload");
        return;
    }
    engine::logInfo("no kit player to restart the map: the scene is reloaded");
    if (world.sceneIndex() >= 0)
        engine::loadSceneInBackground(world, world.sceneIndex());
    else
        engine::loadSceneInBackground(world, world.scenePath());
}

void playClipAt(const engine::AudioClip& clip, engine::Vector3 position, float volume,
                float spatialBlend, float pitch, float minDistance, float maxDistance) {
    if (!clip || !engine::hasWorld()) return;
    if (engine::Component* player = inScene(kKitClipPlayer)) {
        // The clip goes by reference: clips made in code have no file to be named by.
        const engine::Value args[] = {
            engine::Value(engine::OpaquePointer{const_cast<engine::AudioClip*>(&clip),
                                                typeid(engine::AudioClip)}),
            engine::Value(position),
            engine::Value(volume),
            engine::Value(spatialBlend),
            engine::Value(pitch),
            engine::Value(minDistance),
            engine::Value(maxDistance)};
        if (player->call("PlayClipAt", args)) return;
    }
    engine::World& world = engine::world();
    engine::SceneObject& o = world.createObject("Pickup Sound");
    o.transform().setPosition(position);
    auto& source = o.add<engine::AudioSource>();
    source.clip = clip;
    source.volume = volume;
    source.spatialBlend = spatialBlend;
    source.pitch = pitch;
    source.minDistance = minDistance;
    source.maxDistance = maxDistance;
    source.play();
    world.destroy(o, clip.length() / (pitch > 0.01f ? pitch : 0.01f) + 0.1f);
}

void freePooledObjects(engine::SceneObject& object) {
    std::vector<engine::Component*> decals;
    collectInChildren(object, kKitDecal, decals);
    std::vector<engine::ComponentHandle> handles;
    for (engine::Component* d : decals) handles.push_back({d->handleId()});
    for (const auto& h : handles)
        if (engine::Component* d = h.get()) d->call("Release");
}

void giveBackToPool(int poolIndex, engine::SceneObject& object) {
    engine::Component* pool = firstInScene(kKitObjectPool, true);
    object.setActive(false);
    if (!pool) {
        engine::logError("\"" + object.name() + "\" belongs to object pool " +
                         std::to_string(poolIndex) +
                         " but the scene has no object pool: it is only deactivated");
        return;
    }
    object.transform().setParent(&pool->transform(), true);
}

void setAutoFire(engine::Component* autoFire, bool on) {
    if (autoFire) writeBool(*autoFire, "isAutoFire", on);
}

}  // namespace game::mission::kit
