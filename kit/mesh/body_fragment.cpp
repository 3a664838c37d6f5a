/*
 * Walks up from the parent of the fragment's bone and tests each ancestor against the candidates,
 * skipping null entries and stopping at the first match.
 */
#include "kit/mesh/body_fragment.h"

namespace kit::mesh {

const BodyFragment* BodyFragment::GetNearestParent(
    std::span<const BodyFragment* const> Parents) const {
    const engine::Transform* own = bone.get();
    if (!own) return nullptr;
    for (const engine::Transform* t = own->parent(); t; t = t->parent())
        for (const BodyFragment* p : Parents)
            if (p && p->bone.get() == t) return p;
    return nullptr;
}

}  // namespace kit::mesh
