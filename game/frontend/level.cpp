/*
 * Turns clicks on one level button into menu actions. Listeners added on the first frame pass the
 * 1-based number on: an open level is stored zero-based and highlighted through the menu manager,
 * while a locked one raises the popup and leaves the stored level alone.
 */
#include "game/frontend/level.h"

#include <string>

#include "game/frontend/menu_manager.h"
#include "game/mission/game_data.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/ui.h"

namespace game::frontend {

void Level::onFirstFrame() {
    button = get<engine::Button>();
    // The handle, not the component: a listener outlives nothing it points at.
    engine::Ref<Level> self(this);
    if (engine::Button* own = button.get())
        own->onClick.addListener([self] {
            // The number is read at click time, so it may be assigned after the listener was
            // added.
            if (Level* l = self.get()) l->OnClick(l->levelNo);
        });
    if (engine::Button* lock = lockImg.get())
        lock->onClick.addListener([self] {
            if (Level* l = self.get()) l->LeveIsLock(l->levelNo);
        });
}

void Level::OnClick(int number) {
    engine::logInfo("level clicked = " + std::to_string(number));
    // Level 3 is stored as 2.
    game::mission::GameData::CurrentLevel(number - 1);
    if (MenuManager* menu = MenuManager::Instance.get()) menu->OnLevelClick(number - 1);
}

void Level::LeveIsLock(int number) {
    engine::logInfo("level is Lock = " + std::to_string(number));
    if (MenuManager* menu = MenuManager::Instance.get())
        if (engine::SceneObject* popup = menu->levelLockPopup.get()) popup->setActive(true);
}

ENGINE_COMPONENT(Level, (engine::Component), (lockImg, levelClick, levelNo, OnClick, LeveIsLock))

}  // namespace game::frontend
