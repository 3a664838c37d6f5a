// Stand-ins for the kit and game components the mission code reaches by name: the
// camera's player directory, weapons, the weapon manager, the object pool, the clip
// player and the auto-fire switch. They carry the names and fields the mission uses.
#pragma once

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/scene.h"

namespace game::mission::testing {

class CameraControl : public engine::Component {
public:
    engine::Ref<engine::SceneObject> playerObj;
    engine::Ref<engine::SceneObject> weaponObj;
};

class KitWeapon : public engine::Component {
public:
    int weaponNumber = 0;
    int ammo = 0;
    int maxAmmo = 0;
    bool haveWeapon = true;
    bool isGrenade = false;
    bool disposable = false;
};

class KitWeaponManager : public engine::Component {
public:
    std::vector<int> selected;  // every weapon number it was asked to select
    void SelectWeapon(int index) { selected.push_back(index); }
};

class KitObjectPool : public engine::Component {};

class KitClipPlayer : public engine::Component {
public:
    struct Played {
        std::string clip;
        engine::Vector3 position;
        float volume, spatialBlend, pitch, minDistance, maxDistance;
    };
    std::vector<Played> played;
    void PlayClipAt(const engine::AudioClip& clip, engine::Vector3 position, float volume,
                    float spatialBlend, float pitch, float minDistance, float maxDistance) {
        played.push_back(
            {clip.name(), position, volume, spatialBlend, pitch, minDistance, maxDistance});
    }
};

class KitDecal : public engine::Component {
public:
    int released = 0;
    void Release() { ++released; }
};

class TestAutoFire : public engine::Component {
public:
    bool isAutoFire = true;
};

}  // namespace game::mission::testing
