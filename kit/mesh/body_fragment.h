// One cuttable limb of a body: its root bone, the box that picks its triangles, the
// wound effects of both sides of the cut and the renderers its skin is cut from.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace kit::mesh {

struct BodyFragment {
    bool ShowWireframe = true;  // editor display
    bool ShowProperties = false;
    std::string Name;  // a limb's JointDismemberPhysics asks for its object's name
    engine::Ref<engine::Transform> bone;
    bool BoundsDetails = false;
    // The selection box, in the bone's space: a triangle whose centroid lies strictly
    // inside belongs to the fragment. A zero edge selects nothing.
    engine::Vector3 Position;
    engine::Vector3 Rotation;  // Euler degrees
    engine::Vector3 Size;
    // Wound effect on the cut-off piece, placed under the fragment's bone. The blood
    // flip-book templates go here.
    engine::Template BoneEffect;
    bool BoneEffectDetails = false;
    engine::Vector3 BoneEffectPosition, BoneEffectRotation, BoneEffectSize{1, 1, 1};
    // Wound effect on the body's side, placed under the parent of the fragment's bone.
    engine::Template BoneParentEffect;
    bool BoneParentEffectDetails = false;
    engine::Vector3 BoneParentEffectPosition, BoneParentEffectRotation,
        BoneParentEffectSize{1, 1, 1};
    engine::Color color = engine::Color::white();  // editor display
    std::vector<engine::Ref<engine::SkinnedMeshRenderer>> SkinnedMeshes;

    // The entry of `Parents` whose bone is the nearest ancestor of this bone (argument
    // order breaks ties); null when none is. The own bone never matches.
    const BodyFragment* GetNearestParent(std::span<const BodyFragment* const> Parents) const;
    const BodyFragment* GetNearestParent(std::initializer_list<const BodyFragment*> Parents) const {
        return GetNearestParent(
            std::span<const BodyFragment* const>(Parents.begin(), Parents.size()));
    }
};

}  // namespace kit::mesh
