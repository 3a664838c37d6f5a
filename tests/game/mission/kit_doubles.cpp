#include "tests/game/mission/kit_doubles.h"

#include "platform/reflection.h"

namespace game::mission::testing {

ENGINE_COMPONENT(CameraControl, (engine::Component), (playerObj, weaponObj))
ENGINE_COMPONENT(KitWeapon, (engine::Component),
                 (weaponNumber, ammo, maxAmmo, haveWeapon, isGrenade, disposable))
ENGINE_COMPONENT(KitWeaponManager, (engine::Component), (SelectWeapon))
ENGINE_COMPONENT(KitObjectPool, (engine::Component), ())
ENGINE_COMPONENT(KitClipPlayer, (engine::Component), (PlayClipAt))
ENGINE_COMPONENT(KitDecal, (engine::Component), (Release))
ENGINE_COMPONENT(TestAutoFire, (engine::Component), (isAutoFire))

}  // namespace game::mission::testing
