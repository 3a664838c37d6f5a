// Finding a transform by a path of names: "Arm/Hand" goes down by child names, ".."
// goes up, and a leading "/" starts from the scene's roots.
#pragma once

#include <string_view>

#include "platform/scene.h"

namespace kit::mesh {

engine::Transform* FindByPath(engine::Transform* t, std::string_view path);

}  // namespace kit::mesh
