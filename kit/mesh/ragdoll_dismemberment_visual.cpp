/*
 * Cuts a limb off a skinned body at run time and leaves a loose physics copy of it. Dismember()
 * only queues a fragment's index; the DismemberManager() loop takes requests from the front, finds
 * the nearest fragment above that still owns renderers, and has CutSkinnedMesh() divide them one
 * by one. Inside a cut, GetSelection() fills the shared SelectionMask, GetSelectionStatus() picks
 * one of three outcomes, and ReplaceBindposes() ties each side to its own bones. Effects,
 * level-of-detail set-up and detaching follow, and spawnFreeLimb() comes last. Since a cut can
 * span frames, references into Fragments are taken again after it.
 */
#include "kit/mesh/ragdoll_dismemberment_visual.h"

#include <algorithm>

#include "kit/mesh/joint_dismember_physics.h"
#include "kit/mesh/mesh_extensions.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/tasks.h"

namespace kit::mesh {

namespace {
// The first-person kit's hit location, stripped from a free limb by name: the kit may
// not include the first-person kit.
constexpr std::string_view kHitLocationType = "KitHitLocation";

// A null bone gives -1, so empty slots are not matched. After a re-binding several slots can hold
// the same bone, but they then share its bind pose too, so the first match serves.
int boneSlot(const engine::SkinnedMeshRenderer& r, const engine::Transform* bone) {
    for (std::size_t i = 0; i < r.bones.size(); ++i)
        if (bone && r.bones[i].get() == bone) return static_cast<int>(i);
    return -1;
}

// A bone counts as below itself, so a cut takes in the cut bone's own slot and box. Null on either
// side gives false.
bool below(const engine::Transform* t, const engine::Transform* ancestor) {
    return t && ancestor && t->isChildOf(*ancestor);
}

void destroyHitLocation(engine::SceneObject& o) {
    if (engine::Component* c = o.getByTypeName(kHitLocationType)) o.world().destroy(*c);
}
}  // namespace

void RagdollDismembermentVisual::onCreate() {
    // The worker pool starts on its first use: at load, not in the frame of the first cut.
    static const bool poolStarted = (engine::runOnWorker([] {}), true);
    (void)poolStarted;
    manager_ = startSequence(DismemberManager(), "DismemberManager");
}

void RagdollDismembermentVisual::onActivate() {
    // Deactivation stops sequences; the loop lives as long as the component does.
    if (!manager_.running()) manager_ = startSequence(DismemberManager(), "DismemberManager");
}

void RagdollDismembermentVisual::Reset() {
    BodyFragment root;
    root.Name = "ROOT";
    root.bone = &transform();
    root.color = engine::Color::black();
    // Init() and the manager read Fragments.front() without a check, so the list must keep the
    // root as its first entry.
    Fragments.clear();
    Fragments.push_back(std::move(root));
}

// The first fragment of that name wins. An unknown name is logged and neither queues anything nor
// triggers Init(), so the renderers are collected on the first request that matches. Init() does
// not resize Fragments, which keeps the iterator valid for the index computed at the end.
void RagdollDismembermentVisual::Dismember(std::string FragmentName) {
    auto it = std::find_if(Fragments.begin(), Fragments.end(),
                           [&](const BodyFragment& f) { return f.Name == FragmentName; });
    if (it == Fragments.end()) {
        engine::logError("Fragment with name " + FragmentName + " not found!");
        return;
    }
    if (!isInitialized) {
        Init();
        isInitialized = true;
    }
    operations.push_back(static_cast<int>(it - Fragments.begin()));
}

// Gives the root fragment every enabled skinned renderer in its branch; cuts later hand them on
// from fragment to fragment. A renderer that is disabled at this moment is not listed and so is
// not cut.
void RagdollDismembermentVisual::Init() {
    BodyFragment& root = Fragments.front();
    if (!root.bone) root.bone = &transform();
    root.SkinnedMeshes.clear();
    for (engine::SkinnedMeshRenderer* r :
         root.bone->object().getAllInChildren<engine::SkinnedMeshRenderer>()) {
        if (!r->enabled()) continue;
        root.SkinnedMeshes.push_back(r);
        // Cuts change this body's meshes, never the shared asset.
        if (r->mesh) r->mesh = MeshExtensions::Copy(*r->mesh);
    }
}

engine::Sequence RagdollDismembermentVisual::DismemberManager() {
    std::vector<const BodyFragment*> candidates;
    while (true) {
        if (operations.empty()) {
            co_await engine::nextFrame();
            continue;
        }
        // The request stays at the front until its cut has ended, so queuedCount() includes the
        // one in progress.
        const int fi = operations.front();
        const engine::Transform* bone = Fragments[static_cast<std::size_t>(fi)].bone.get();
        candidates.clear();
        for (std::size_t j = 0; j < Fragments.size(); ++j) {
            const BodyFragment& c = Fragments[j];
            // Once an arm is off, its fragment owns renderers and its bone has left the root's
            // branch, so a later request for the hand is cut from the arm's renderers and not from
            // the body's. A second request for the arm finds nobody above it and is dropped.
            if (int(j) != fi && below(bone, c.bone.get()) && !c.SkinnedMeshes.empty())
                candidates.push_back(&c);
        }
        const BodyFragment* parent =
            candidates.empty()
                ? nullptr
                : Fragments[static_cast<std::size_t>(fi)].GetNearestParent(candidates);
        // No candidate, or only ones on the fragment's own bone, which waiting never
        // changes: the request is dropped rather than holding the queue for good.
        if (!parent) {
            operations.erase(operations.begin());
            continue;
        }
        // An index, since a pointer into Fragments would dangle if the vector were reallocated
        // while a cut is suspended.
        const auto pi = static_cast<std::size_t>(parent - Fragments.data());

        // The index advances only when the renderer stays. With three renderers, if number 1 goes
        // whole to the limb it is erased, number 2 moves into its place and is cut next.
        for (std::size_t i = 0; i < Fragments[pi].SkinnedMeshes.size();) {
            auto whole = std::make_shared<bool>(false);
            co_await CutSkinnedMesh(Fragments[pi].SkinnedMeshes[i], fi, whole);
            if (*whole)
                Fragments[pi].SkinnedMeshes.erase(Fragments[pi].SkinnedMeshes.begin() +
                                                  static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }

        BodyFragment& f = Fragments[static_cast<std::size_t>(fi)];
        engine::Transform* fb = f.bone.get();
        if (!fb) {  // the limb went away during the cut
            operations.erase(operations.begin());
            continue;
        }
        placeEffect(f.BoneEffect, fb, f.BoneEffectPosition, f.BoneEffectRotation, f.BoneEffectSize);
        // Must run before setParent() below: until then fb->parent() is still the stump that the
        // second effect belongs on.
        placeEffect(f.BoneParentEffect, fb->parent(), f.BoneParentEffectPosition,
                    f.BoneParentEffectRotation, f.BoneParentEffectSize);
        if (auto* lod = getInChildren<engine::LodGroup>()) CloneLODGroupForFragment(f, *lod);
        const engine::Transform* rootBone = Fragments.front().bone.get();
        fb->setParent(rootBone ? rootBone->parent() : transform().parent(), true);
        // Copied because a listener may change Fragments. Listeners run before the free limb is
        // spawned, so bodypart still refers to the previous one at that point. A Dismember() call
        // from a listener appends to the queue, so the erase that follows still removes the
        // finished request.
        const std::string name = f.Name;
        OnDismemberCompleted.invoke(name);
        operations.erase(operations.begin());
        spawnFreeLimb(Fragments[static_cast<std::size_t>(fi)]);
    }
}

void RagdollDismembermentVisual::placeEffect(const engine::Template& effect,
                                             engine::Transform* under, engine::Vector3 position,
                                             engine::Vector3 rotation, engine::Vector3 size) {
    if (!effect) return;
    engine::SceneObject& e = object().world().instantiate(effect, under);
    e.transform().setLocalPosition(position);
    e.transform().setLocalEuler(rotation);
    e.transform().setLocalScale(size);
}

// Clones the detached branch after the effects and the level-of-detail group were added to it, so
// the copy carries them too. The copy's root loses its joint and moves as a free body.
void RagdollDismembermentVisual::spawnFreeLimb(BodyFragment& f) {
    engine::Transform* fb = f.bone.get();
    if (!fb) return;
    engine::World& world = object().world();
    engine::SceneObject& copy = world.clone(fb->object(), nullptr);
    copy.transform().setPositionAndRotation(fb->position(), fb->rotation());
    bodypart = &copy;
    engine::Rigidbody* body = copy.get<engine::Rigidbody>();
    if (body) {
        body->isKinematic = false;
        body->wakeUp();
    }
    // Only the first child is examined. If it has both components, its joint and body are removed
    // and it becomes a rigid part of the limb: a cut upper arm and its forearm then move as one
    // body, while a hand joint that was connected to the forearm's body is connected to the upper
    // arm's.
    if (copy.transform().childCount() > 0) {
        engine::SceneObject& child = copy.transform().child(0).object();
        auto* dismember = child.get<JointDismemberPhysics>();
        auto* joint = child.get<engine::CharacterJoint>();
        if (dismember && joint) {
            engine::Rigidbody* childBody = child.get<engine::Rigidbody>();
            destroyHitLocation(child);
            world.destroy(*dismember);
            world.destroy(*joint);
            // Joints further down that held on to that body hold on to the limb's own,
            // or they would let go of it.
            if (childBody) {
                for (engine::Joint* j : copy.getAllInChildren<engine::Joint>(true))
                    if (j != joint && j->connectedBody.get() == childBody) j->connectedBody = body;
                world.destroy(*childBody);
            }
        }
    }
    destroyHitLocation(copy);
    if (auto* d = copy.get<JointDismemberPhysics>()) world.destroy(*d);
    if (auto* j = copy.get<engine::CharacterJoint>()) world.destroy(*j);
    // Hidden and not destroyed: the fragment still refers to this bone and to the renderers below
    // it, which a later cut further down the limb needs.
    fb->object().setActive(false);
}

// Handles one renderer in one of three ways. Empty: it stays with the body and only its limb bones
// are re-bound. Full: a copy under the cut bone replaces it, and *whole tells the manager to drop
// it from the parent's list. Mixed: the mesh is split and each side gets its own part. The
// renderer and the flag are passed by value, so both outlive changes to the caller's list during
// the wait.
engine::Sequence RagdollDismembermentVisual::CutSkinnedMesh(
    engine::Ref<engine::SkinnedMeshRenderer> skinnedMesh, int fragment,
    std::shared_ptr<bool> whole) {
    engine::SkinnedMeshRenderer* source = skinnedMesh.get();
    BodyFragment& f = Fragments[static_cast<std::size_t>(fragment)];
    engine::Transform* cracked = f.bone.get();
    if (!source || !source->mesh || !cracked) co_return;
    if (!source->mesh->isSkinned()) {
        engine::logError("RagdollDismembermentVisual on \"" + object().name() + "\": renderer \"" +
                         source->object().name() + "\" has a mesh without a skin; not cut");
        co_return;
    }
    bool first = true;
    // The selection is the union of the boxes of the fragment and of those further down: cutting
    // an arm also takes the forearm's and the hand's. The first call clears what the previous cut
    // left in the mask.
    for (const BodyFragment& s : Fragments) {
        if (!below(s.bone.get(), cracked)) continue;
        GetSelection(*source, s, first ? SelectionMode::Replace : SelectionMode::Add);
        first = false;
    }
    const SelectionStatus status = GetSelectionStatus();
    if (status == SelectionStatus::Empty) {
        // Even with no triangle selected, vertices may carry weights for limb bones, and those
        // would be dragged along when the limb is detached.
        ReplaceBindposes(*source, *cracked, BindposeReplacementMode::ReplaceChildren);
        co_return;
    }
    engine::Ref<engine::SkinnedMeshRenderer> copy =
        MeshExtensions::Copy(*source, cracked->object());
    f.SkinnedMeshes.push_back(copy);
    copy->rootBone = cracked;
    if (status == SelectionStatus::Full) {
        object().world().destroy(*source);
        ReplaceBindposes(*copy, *cracked, BindposeReplacementMode::ReplaceParents);
        *whole = true;
        co_return;
    }
    SplitTask split = MeshExtensions::SimpleSplit(source->mesh, SelectionMask);
    co_await split;
    // The renderer, the copy or the bone may have been destroyed during the wait, so each is
    // looked up again before use.
    source = skinnedMesh.get();
    cracked = Fragments[static_cast<std::size_t>(fragment)].bone.get();
    engine::SkinnedMeshRenderer* limb = copy.get();
    if (split.failed() || !source || !limb || !cracked) {
        // Without a separated mesh the copy would draw the whole body again.
        if (limb) object().world().destroy(limb->object());
        co_return;
    }
    limb->mesh = split.result();
    ReplaceBindposes(*source, *cracked, BindposeReplacementMode::ReplaceChildren);
    ReplaceBindposes(*limb, *cracked, BindposeReplacementMode::ReplaceParents);
}

void RagdollDismembermentVisual::GetSelection(engine::SkinnedMeshRenderer& skinnedMesh,
                                              const BodyFragment& fragment, SelectionMode mode) {
    const engine::Mesh* mesh = skinnedMesh.mesh.get();
    const int count = mesh ? mesh->vertexCount() : 0;
    const auto v = static_cast<std::size_t>(count);
    if (SelectionMask.size() < v) SelectionMask.assign(v, false);
    SelectionMaskLength = count;
    // Clearing comes before the early returns, so a first fragment without a box, or with a bone
    // this renderer does not use, still leaves a clean mask. Only this mesh's entries are cleared:
    // after a mesh of 5000 vertices, one of 300 leaves the other 4700 stale, and
    // SelectionMaskLength keeps them out of the count.
    if (mode == SelectionMode::Replace) std::fill_n(SelectionMask.begin(), v, false);
    const engine::Vector3 size = fragment.Size;
    // A size of zero on one axis would make the box matrix impossible to invert.
    if (!mesh || !fragment.bone || size.x == 0 || size.y == 0 || size.z == 0) return;
    const int b = boneSlot(skinnedMesh, fragment.bone.get());
    if (b < 0) return;
    if (b >= static_cast<int>(mesh->bindPoses.size())) {
        engine::logError("RagdollDismembermentVisual: bone " + std::to_string(b) +
                         " of renderer \"" + skinnedMesh.object().name() +
                         "\" has no bind pose in its mesh; skipped");
        return;
    }
    const engine::Matrix4x4 box = engine::Matrix4x4::compose(
        fragment.Position, engine::Quaternion::fromEuler(fragment.Rotation), size);
    // The bind pose takes a vertex from mesh space to bone space, and the inverse box takes it on
    // to a unit cube around the origin, so the body's current pose has no influence. Unrotated,
    // with Position.x 0.1 and Size.x 0.4, a bone-space x of 0.25 becomes 0.375 and is inside,
    // while 0.35 becomes 0.625 and is outside.
    const engine::Matrix4x4 m = box.inverse() * mesh->bindPoses[static_cast<std::size_t>(b)];
    const auto inside = [](float c) { return -0.5f < c && c < 0.5f; };
    const std::uint32_t limit = std::uint32_t(count);
    for (const auto& list : mesh->subMeshes) {
        for (std::size_t k = 0; k + 2 < list.size(); k += 3) {
            const std::uint32_t a = list[k], bb = list[k + 1], c = list[k + 2];
            if (a >= limit || bb >= limit || c >= limit) continue;
            // The centroid decides for the whole triangle, so one that straddles the box's face is
            // not torn apart: its three vertices are marked together or not at all.
            const engine::Vector3 centroid =
                (mesh->positions[a] + mesh->positions[bb] + mesh->positions[c]) / 3.0f;
            const engine::Vector3 p = m.mapPointAffine(centroid);
            if (inside(p.x) && inside(p.y) && inside(p.z))
                SelectionMask[a] = SelectionMask[bb] = SelectionMask[c] = true;
        }
    }
}

RagdollDismembermentVisual::SelectionStatus RagdollDismembermentVisual::GetSelectionStatus() const {
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(SelectionMaskLength, 0)),
                                         SelectionMask.size());
    std::size_t marked = 0;
    for (std::size_t i = 0; i < n; ++i) marked += SelectionMask[i] ? 1 : 0;
    // Tested before Full, so a mesh without vertices counts as Empty although marked equals n.
    // Full needs every vertex: 299 of 300 is still Mixed, even if the last one belongs to no
    // triangle.
    if (marked == 0) return SelectionStatus::Empty;
    return marked == n ? SelectionStatus::Full : SelectionStatus::Mixed;
}

// Redirects slots without touching vertex weights: a slot given another bone together with that
// bone's bind pose makes its vertices follow that bone rigidly. With slots hips, upper arm,
// forearm, hand and a cut at the forearm, ReplaceChildren points slots 2 and 3 at the upper arm
// for the body, and ReplaceParents points slots 0 and 1 at the forearm for the limb. The first
// mode needs the cut bone still attached to its parent.
void RagdollDismembermentVisual::ReplaceBindposes(engine::SkinnedMeshRenderer& skinnedMesh,
                                                  engine::Transform& CrackedBone,
                                                  BindposeReplacementMode mode) {
    engine::Mesh* mesh = skinnedMesh.mesh.get();
    if (!mesh) return;
    const bool children = mode == BindposeReplacementMode::ReplaceChildren;
    engine::Transform* target = children ? CrackedBone.parent() : &CrackedBone;
    const int t = boneSlot(skinnedMesh, target);
    if (t < 0 || t >= static_cast<int>(mesh->bindPoses.size())) {
        engine::logError("RagdollDismembermentVisual: renderer \"" + skinnedMesh.object().name() +
                         "\" has no bone or bind pose for \"" +
                         (target ? target->object().name() : std::string("(none)")) +
                         "\"; its bones are left as they are");
        return;
    }
    const engine::Matrix4x4 pose = mesh->bindPoses[static_cast<std::size_t>(t)];
    const std::size_t n = std::min(skinnedMesh.bones.size(), mesh->bindPoses.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool limbSide = below(skinnedMesh.bones[i].get(), &CrackedBone);
        if (limbSide == children) {
            skinnedMesh.bones[i] = target;
            mesh->bindPoses[i] = pose;
        }
    }
}

// Keeps the source's level settings but fills each level with the limb's own renderers, matched by
// the last character of their object's name: one ending in "1" goes to level 1. A single digit
// cannot tell level 11 from level 1, so levels from 10 up stay empty.
void RagdollDismembermentVisual::CloneLODGroupForFragment(const BodyFragment& fragment,
                                                          const engine::LodGroup& source) {
    engine::Transform* fb = fragment.bone.get();
    if (!fb) return;
    auto& group = fb->object().add<engine::LodGroup>();
    std::vector<engine::LodLevel> levels = source.levels;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i].renderers.clear();
        if (i > 9) continue;
        const char digit = static_cast<char>('0' + i);
        for (const auto& r : fragment.SkinnedMeshes) {
            engine::SkinnedMeshRenderer* renderer = r.get();
            if (!renderer) continue;
            const std::string& n = renderer->object().name();
            if (!n.empty() && n.back() == digit) levels[i].renderers.push_back(renderer);
        }
    }
    group.setLevels(std::move(levels));
}

ENGINE_RECORD(BodyFragment,
              (ShowWireframe, ShowProperties, Name, bone, BoundsDetails, Position, Rotation, Size,
               BoneEffect, BoneEffectDetails, BoneEffectPosition, BoneEffectRotation,
               BoneEffectSize, BoneParentEffect, BoneParentEffectDetails, BoneParentEffectPosition,
               BoneParentEffectRotation, BoneParentEffectSize, color, SkinnedMeshes))
ENGINE_COMPONENT(RagdollDismembermentVisual, (engine::Component),
                 (OnDismemberCompleted, Fragments, bodypart, SelectionMaskLength, Dismember,
                  GetSelectionStatus, Reset))

}  // namespace kit::mesh
