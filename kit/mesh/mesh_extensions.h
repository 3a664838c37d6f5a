// Mesh operations the dismemberment builds on: copies of meshes and skinned renderers,
// the split of a skinned mesh in two by vertex indices, and the split of its triangles
// by a vertex mask, whose triangle walk runs on a worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/render.h"
#include "platform/sequence.h"
#include "platform/tasks.h"

namespace kit::mesh {

// A split of a mesh's triangles by a vertex mask, one sub-mesh after another. Its main
// thread steps run while something waits for it (co_await in a timed sequence) or calls
// advance(); each sub-mesh's walk runs on a worker and is joined in the next frame, so
// a fixed-step run takes the same frames every time. The worker owns what it reads and
// writes, so dropping the task while it runs is safe: the meshes are left as they are.
class SplitTask {
public:
    SplitTask() = default;

    bool isDone() const;  // finished, well or not; an empty task counts as done
    bool failed() const;  // finished with an error (and an empty task)
    const std::string& error() const;
    std::shared_ptr<engine::Mesh> result() const;  // the separated mesh once done, else null

    // One main-thread step: joins the running walk (blocking while it is busy), writes
    // its sub-mesh into both meshes and starts the next one. True once done.
    bool advance();
    void finish();  // advances until done (tests, tools)

    // co_await split: resumes once every sub-mesh is split, one sub-mesh a frame.
    operator engine::SequenceWait() const;

    struct State;
    explicit SplitTask(std::shared_ptr<State> s) : state_(std::move(s)) {}

private:
    std::shared_ptr<State> state_;
};

class MeshExtensions {
public:
    // One per source vertex.
    struct Vertex {
        int IDX = 0;      // index in the output mesh it goes to
        int GroupID = 0;  // 0 stays in the source mesh, 1 moves to the new one
        engine::Vector3 Coord;
        engine::Vector2 UVCoord;
        engine::BoneWeight boneWeight;
        engine::Vector3 Normal;
    };
    // One per source triangle; corners are shared vertex records.
    struct Triangle {
        Vertex* first = nullptr;
        Vertex* second = nullptr;
        Vertex* third = nullptr;
        int SubMeshIndex = 0;
    };

    // Moves the listed vertices, and the triangles made only of them, to a new mesh;
    // `mesh` keeps the rest, and triangles with corners on both sides are dropped (the
    // cut). Both keep the source's bind poses and sub-mesh count. Null, with an error
    // line and `mesh` untouched, for an index out of range or listed twice, or a mesh
    // without a UV, a normal or a bone weight per vertex.
    static std::shared_ptr<engine::Mesh> SeparateVerts(engine::Mesh& mesh,
                                                       std::span<const int> indices);

    // An independent duplicate of every attribute.
    static std::shared_ptr<engine::Mesh> Copy(const engine::Mesh& mesh);

    // A renderer on a new object named like the source's, under `Destination` with its
    // world placement kept, sharing the source's mesh (not a duplicate), materials, bones
    // and root bone.
    static engine::SkinnedMeshRenderer* Copy(engine::SkinnedMeshRenderer& skinnedMesh,
                                             engine::SceneObject& Destination);

    // Starts the split of `mesh` by `mask` (one entry per vertex): a triangle whose three
    // corners are marked moves to a duplicate of the mesh, every other one stays. Both
    // keep every vertex and the triangles' order. The mask is copied; `mesh` must not be
    // changed by anyone else until the task is done. A mask too short for an index fails
    // the task; the sub-meshes split before stay split.
    static SplitTask SimpleSplit(std::shared_ptr<engine::Mesh> mesh, std::span<const bool> mask);
    static SplitTask SimpleSplit(std::shared_ptr<engine::Mesh> mesh, const std::vector<bool>& mask);

    // The triangle walk of one sub-mesh: moves every triangle of `kept` whose corners are
    // all marked to `moved`, keeping order on both sides. False when an index lies past
    // the mask (the lists are then as far as the walk got).
    static bool WalkTriangles(std::vector<std::uint32_t>& kept, std::vector<std::uint32_t>& moved,
                              const std::vector<bool>& mask);
};

}  // namespace kit::mesh
