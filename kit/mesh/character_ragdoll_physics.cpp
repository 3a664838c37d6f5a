#include "kit/mesh/character_ragdoll_physics.h"

#include "kit/input/avatar_overall_input.h"
#include "kit/mesh/transform_path.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::mesh {

namespace {
// The transform and everything below it, parents before children, in child order.
void collect(engine::Transform& t, std::vector<engine::Transform*>& out) {
    out.push_back(&t);
    for (engine::Transform* c : t.children()) collect(*c, out);
}
}  // namespace

void CharacterRagdollPhysics::RagdollLink::SetKinematic(bool isKinematic,
                                                        engine::Vector3 StartVelocity,
                                                        bool disableKinematicCollider) const {
    engine::Rigidbody* body = Rigidbody.get();
    if (!body) return;
    body->isKinematic = isKinematic;
    body->setVelocity(StartVelocity);
    if (!isKinematic) body->wakeUp();
    if (engine::Collider* c = Collider.get())
        c->setEnabled(!(disableKinematicCollider && isKinematic));
}

void CharacterRagdollPhysics::onCreate() {
    buildLinks();
}

void CharacterRagdollPhysics::buildLinks() {
    RootRigidbody = nullptr;
    if (auto* avatar = getInParents<kit::input::AvatarOverallInput>())
        RootRigidbody = avatar->object().get<engine::Rigidbody>();
    CreateRagdollInstance();
    links.clear();
    engine::SceneObject* instance = ragdollInstance.get();
    if (!instance) return;
    engine::Transform* root = FindByPath(&instance->transform(), RagdollRootBonePath);
    if (!root) {
        engine::logError("CharacterRagdollPhysics on \"" + object().name() +
                         "\": RagdollRootBonePath \"" + RagdollRootBonePath +
                         "\" names no bone of the ragdoll");
        return;
    }
    std::vector<engine::Transform*> ragdollBones, animatorBones;
    collect(*root, ragdollBones);
    animator = nullptr;
    if (engine::Transform* animRoot = AnimatorRootBone.get()) {
        collect(*animRoot, animatorBones);
        animator = animRoot->object().getInParents<engine::AnimationController>();
    }
    for (engine::Transform* r : ragdollBones) {
        for (engine::Transform* a : animatorBones) {
            if (a->object().name() != r->object().name()) continue;
            RagdollLink link;
            link.AnimatorBone = a;
            link.RagdollBone = r;
            link.Rigidbody = r->object().get<engine::Rigidbody>();
            link.Collider = r->object().get<engine::Collider>();
            links.push_back(link);
            break;
        }
    }
    findFollowParents();
}

void CharacterRagdollPhysics::findFollowParents() {
    followParent.assign(links.size(), -1);
    inPlace.assign(links.size(), 0);
    copiedLocal.assign(links.size(), 0);
    bonesNow.assign(2 * links.size(), nullptr);
    followedPose.reset();
    for (std::size_t i = 0; i < links.size(); ++i) {
        const engine::Transform* from = links[i].AnimatorBone.get();
        const engine::Transform* to = links[i].RagdollBone.get();
        if (!from || !to) continue;
        for (std::size_t p = 0; p < i; ++p)
            if (links[p].AnimatorBone.get() == from->parent() &&
                links[p].RagdollBone.get() == to->parent()) {
                followParent[i] = static_cast<int>(p);
                break;
            }
    }
}

void CharacterRagdollPhysics::onActivate() {
    EnableRagdoll(false);
}

void CharacterRagdollPhysics::onDeactivate() {
    if (object().destroyed()) return;  // going away: nothing to let fall
    EnableRagdoll(true);
}

namespace {

// True when the two transforms stand in the same place in the world: their chains meet at
// a common ancestor (or both end at the top) through pairs of equal local poses. Their
// world poses are then computed from the same numbers and come out equal.
bool samePlace(const engine::Transform* a, const engine::Transform* b) {
    for (; a != b; a = a->parent(), b = b->parent()) {
        if (!a || !b) return false;
        if (!(a->localPosition() == b->localPosition()) ||
            !(a->localRotation() == b->localRotation()) || !(a->localScale() == b->localScale()))
            return false;
    }
    return true;
}

}  // namespace

// Parents come before their children in the list. A bone whose parent stands where the
// animated bone's parent does (just put there as an earlier link, or the two are alike
// from a shared ancestor down) gets there by copying the animated bone's local pose: no
// inverse of the parent and no world recompute per bone. The rest are placed in world
// space. In a frame the animation did not pose the bones (a character far from the
// camera), a bone that copied its local pose last frame has nothing new to copy; a bone
// moved by other code than the animation then follows at the next pose.
// The bones are scattered through memory: all of them are looked up and asked for first,
// so that their loads overlap instead of waiting one after the other.
void CharacterRagdollPhysics::onLateFrame() {
    if (followParent.size() != links.size()) findFollowParents();
    const engine::AnimationController* poser = animator.get();
    const bool still = poser && followedPose == poser->poseCount();
    followedPose = poser ? std::optional(poser->poseCount()) : std::nullopt;
    auto lookUp = [&](std::size_t i) {
        bonesNow[2 * i] = links[i].AnimatorBone.get();
        bonesNow[2 * i + 1] = links[i].RagdollBone.get();
    };
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (still && copiedLocal[i]) continue;  // looked up below if its parent moved
        lookUp(i);
        if (bonesNow[2 * i]) __builtin_prefetch(bonesNow[2 * i]);
        if (bonesNow[2 * i + 1]) __builtin_prefetch(bonesNow[2 * i + 1]);
    }
    for (std::size_t i = 0; i < links.size(); ++i) {
        const int p = followParent[i];
        const bool parentInPlace = p >= 0 && inPlace[static_cast<std::size_t>(p)];
        if (still && copiedLocal[i]) {
            if (parentInPlace) continue;  // its local pose is the animated bone's already
            lookUp(i);
        }
        engine::Transform* from = bonesNow[2 * i];
        engine::Transform* to = bonesNow[2 * i + 1];
        copiedLocal[i] = 0;
        if (!from || !to) {
            inPlace[i] = 0;
            continue;
        }
        if (parentInPlace || samePlace(from->parent(), to->parent())) {
            inPlace[i] = from->localScale() == to->localScale();
            copiedLocal[i] = 1;
            const engine::Vector3 lp = from->localPosition();
            const engine::Quaternion lr = from->localRotation();
            if (!(lp == to->localPosition()) || !(lr == to->localRotation()))
                to->setLocalPositionAndRotation(lp, lr);
        } else {
            inPlace[i] = from->worldScale() == to->worldScale();
            to->setPositionAndRotation(from->position(), from->rotation());
        }
    }
}

void CharacterRagdollPhysics::EnableRagdoll(bool active) {
    const engine::Rigidbody* root = RootRigidbody.get();
    const engine::Vector3 start = root ? root->velocity() : engine::Vector3::zero();
    for (const RagdollLink& link : links)
        link.SetKinematic(!active, start, DisableCollidersWhenKinematic);
}

void CharacterRagdollPhysics::CreateRagdollInstance() {
    if (ragdollInstance) return;
    if (!RagdollTemplate) {
        engine::logError("CharacterRagdollPhysics on \"" + object().name() +
                         "\" has no RagdollTemplate");
        return;
    }
    ragdollInstance = &object().world().instantiate(RagdollTemplate, &transform());
}

void CharacterRagdollPhysics::DetachCollider(engine::Collider* collider) {
    if (!collider) return;
    const engine::Transform& limb = collider->transform();
    std::erase_if(links, [&](const RagdollLink& link) {
        const engine::Transform* bone = link.RagdollBone.get();
        if (!bone || !bone->isChildOf(limb)) return false;
        link.SetKinematic(false, engine::Vector3::zero(), DisableCollidersWhenKinematic);
        return true;
    });
    findFollowParents();
}

void CharacterRagdollPhysics::ResetRagdoll() {
    if (engine::SceneObject* old = ragdollInstance.get()) object().world().destroyNow(*old);
    ragdollInstance = nullptr;
    buildLinks();
    // The fresh bodies take the mode the component is in.
    if (isRunning()) EnableRagdoll(!enabled());
}

bool CharacterRagdollPhysics::hasRagdoll() const {
    int bodies = 0;
    for (const RagdollLink& link : links)
        if (link.Rigidbody) ++bodies;
    return bodies > 1;
}

engine::Rigidbody* CharacterRagdollPhysics::nearestBody(engine::Vector3 point) const {
    engine::Rigidbody* nearest = nullptr;
    float best = engine::kInfinity;
    for (const RagdollLink& link : links) {
        engine::Rigidbody* body = link.Rigidbody.get();
        if (!body) continue;
        const float d = (body->transform().position() - point).lengthSquared();
        if (d < best) best = d, nearest = body;
    }
    return nearest;
}

ENGINE_COMPONENT(CharacterRagdollPhysics, (engine::Component),
                 (RagdollTemplate, ragdollInstance, RagdollRootBonePath, AnimatorRootBone,
                  DisableCollidersWhenKinematic, ResetRagdoll, CreateRagdollInstance))

}  // namespace kit::mesh
