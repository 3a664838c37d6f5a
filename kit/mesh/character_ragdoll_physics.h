// A physics ragdoll for an animated character: an instance of a ragdoll template whose
// bones pair by name with the animated skeleton. While the component is enabled the
// ragdoll is kinematic and follows the animation; disabled, its bodies are released
// with the velocity of the character's root body. The switch runs this way round:
// activation turns the ragdoll off, deactivation turns it on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace kit::mesh {

class CharacterRagdollPhysics : public engine::Component {
public:
    // A ragdoll bone and the animated bone of the same name.
    struct RagdollLink {
        engine::Ref<engine::Transform> AnimatorBone;
        engine::Ref<engine::Transform> RagdollBone;
        engine::Ref<engine::Rigidbody> Rigidbody;  // the ragdoll bone's body, if any
        engine::Ref<engine::Collider> Collider;    // the ragdoll bone's collider, if any

        void SetKinematic(bool isKinematic, engine::Vector3 StartVelocity,
                          bool disableKinematicCollider) const;
    };

    engine::Template RagdollTemplate;
    // The ragdoll in use; made from the template on creation when empty. Public for
    // scene data only: the component sets it.
    engine::Ref<engine::SceneObject> ragdollInstance;
    std::string RagdollRootBonePath;  // from the instance to its root bone ("Hips", "../X")
    engine::Ref<engine::Transform> AnimatorRootBone;
    bool DisableCollidersWhenKinematic = true;

    void ResetRagdoll();
    void CreateRagdollInstance();
    // Releases the ragdoll bodies at and below `collider` from the animation for good.
    void DetachCollider(engine::Collider* collider);

    // For the damage side: more than one ragdoll bone has a body, and the body nearest
    // a point (null without bodies).
    bool hasRagdoll() const;
    bool isRagdollOn() const { return !enabled(); }
    engine::Rigidbody* nearestBody(engine::Vector3 point) const;
    const std::vector<RagdollLink>& linkList() const { return links; }
    engine::Rigidbody* rootRigidbody() const { return RootRigidbody.get(); }

protected:
    void onCreate() override;
    void onActivate() override;
    void onDeactivate() override;
    void onLateFrame() override;

private:
    void buildLinks();
    void findFollowParents();
    void EnableRagdoll(bool active);

    std::vector<RagdollLink> links;
    // Per link: the earlier link whose two bones are the parents of this link's two bones,
    // or -1. Such a bone can follow in local space (see onLateFrame).
    std::vector<int> followParent;
    // Per link, this frame: the ragdoll bone stands where the animated one does, at the
    // same world scale, so that the bones below can follow in local space.
    std::vector<unsigned char> inPlace;
    // Per link, this frame only: its two bones, looked up all at once before the pass.
    std::vector<engine::Transform*> bonesNow;
    // Per link: last frame the ragdoll bone copied the animated bone's local pose.
    std::vector<unsigned char> copiedLocal;
    // What poses the animated bones, and its count of poses when they were last followed
    // (none since the links were made).
    engine::Ref<engine::AnimationController> animator;
    std::optional<std::uint32_t> followedPose;
    engine::Ref<engine::Rigidbody> RootRigidbody;
};

}  // namespace kit::mesh
