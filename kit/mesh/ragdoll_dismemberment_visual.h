// The visible amputation of a body: keeps the body's fragments and cuts one requested
// fragment at a time, over several frames: the skin of the nearest parent fragment's
// renderers is split by the fragment's boxes, both sides are re-bound, wound effects
// and the level-of-detail set-up are copied, the limb's bone branch is detached, a free
// physics copy of the limb is spawned and the original limb is hidden.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/mesh/body_fragment.h"
#include "platform/events.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace kit::mesh {

class RagdollDismembermentVisual : public engine::Component {
public:
    class DismemberOperationEvent : public engine::SceneEvent<std::string> {};
    enum class BindposeReplacementMode { ReplaceParents = 0, ReplaceChildren = 1 };
    enum class SelectionMode { Add = 0, Replace = 1 };
    enum class SelectionStatus { Empty = 0, Mixed = 1, Full = 2 };

    // Events.
    DismemberOperationEvent OnDismemberCompleted;  // the fragment's name, after each cut
    std::vector<BodyFragment> Fragments;           // entry 0 is the whole body
    engine::Ref<engine::SceneObject> bodypart;     // the free limb spawned last
    std::vector<bool> SelectionMask;               // one entry per vertex; reused, grown
    int SelectionMaskLength = 0;                   // valid entries of SelectionMask

    // Queues the cut of the fragment of that name.
    void Dismember(std::string FragmentName);
    // Marks every vertex of the triangles inside the fragment's box (Replace clears the
    // mask first, Add keeps what is marked).
    void GetSelection(engine::SkinnedMeshRenderer& skinnedMesh, const BodyFragment& fragment,
                      SelectionMode mode);
    SelectionStatus GetSelectionStatus() const;
    // What adding the component in the editor does: one root fragment, "ROOT".
    void Reset();

    int queuedCount() const { return static_cast<int>(operations.size()); }
    bool initialized() const { return isInitialized; }

protected:
    void onCreate() override;
    void onActivate() override;

private:
    void Init();
    engine::Sequence DismemberManager();
    // Sets *whole when the renderer went to the fragment whole.
    engine::Sequence CutSkinnedMesh(engine::Ref<engine::SkinnedMeshRenderer> skinnedMesh,
                                    int fragment, std::shared_ptr<bool> whole);
    void ReplaceBindposes(engine::SkinnedMeshRenderer& skinnedMesh, engine::Transform& CrackedBone,
                          BindposeReplacementMode mode);
    void CloneLODGroupForFragment(const BodyFragment& fragment, const engine::LodGroup& source);
    void placeEffect(const engine::Template& effect, engine::Transform* under,
                     engine::Vector3 position, engine::Vector3 rotation, engine::Vector3 size);
    void spawnFreeLimb(BodyFragment& fragment);

    bool isInitialized = false;
    std::vector<int> operations;  // indices into Fragments, first in first out
    engine::SequenceHandle manager_;
};

}  // namespace kit::mesh
