/*
 * Walks the path one part at a time, moving to the parent or to the first direct child of that
 * name, and yields null once a step finds nothing.
 */
#include "kit/mesh/transform_path.h"

namespace kit::mesh {

engine::Transform* FindByPath(engine::Transform* t, std::string_view path) {
    if (!path.empty() && path.front() == '/') {
        if (!engine::hasWorld()) return nullptr;
        engine::SceneObject* o = engine::world().find(path.substr(1));
        return o ? &o->transform() : nullptr;
    }
    while (t) {
        const std::size_t slash = path.find('/');
        // An empty part is searched for as a child's name, so neither "" nor the end of "Arm/"
        // means "stay here".
        const std::string_view part = path.substr(0, slash);
        if (part == "..") {
            t = t->parent();
        } else {
            engine::Transform* next = nullptr;
            for (engine::Transform* c : t->children())
                if (c->object().name() == part) {
                    next = c;
                    break;
                }
            t = next;
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return t;
}

}  // namespace kit::mesh
