/*
 * Splits skinned meshes in two different ways and copies meshes and renderers. SeparateVerts works
 * at once: it sorts vertices into two groups, renumbers them and rebuilds both meshes, so indices
 * into the old vertex list no longer hold. SimpleSplit keeps all vertices in both meshes and
 * divides just the triangle lists: it starts a WalkTriangles run on a worker, and each
 * SplitTask::advance joins that run, writes the two lists back and starts the next sub-mesh. The
 * meshes are changed by the thread calling advance, not by the worker.
 */
#include "kit/mesh/mesh_extensions.h"

#include <utility>

#include "platform/log.h"

namespace kit::mesh {

using engine::Mesh;

// ---- Vertex separation ---------------------------------------------------------------

std::shared_ptr<Mesh> MeshExtensions::SeparateVerts(Mesh& mesh, std::span<const int> indices) {
    const int count = mesh.vertexCount();
    // Every failure is found before the source changes.
    if (static_cast<int>(mesh.uvs.size()) < count ||
        static_cast<int>(mesh.normals.size()) < count ||
        static_cast<int>(mesh.boneWeights.size()) < count) {
        engine::logError("SeparateVerts: mesh \"" + mesh.name +
                         "\" lacks a UV, a normal or a bone weight for some vertex");
        return nullptr;
    }
    std::vector<Vertex> verts(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Vertex& v = verts[static_cast<std::size_t>(i)];
        v.GroupID = 0;
        v.Coord = mesh.positions[i];
        v.boneWeight = mesh.boneWeights[i];
        v.UVCoord = mesh.uvs[i];
        v.Normal = mesh.normals[i];
    }
    for (int idx : indices) {
        if (idx < 0 || idx >= count) {
            engine::logError("SeparateVerts: vertex index " + std::to_string(idx) +
                             " is outside mesh \"" + mesh.name + "\" of " + std::to_string(count) +
                             " vertices");
            return nullptr;
        }
        Vertex& v = verts[static_cast<std::size_t>(idx)];
        // The sizes below are taken from indices.size(), so a repeated index would count one
        // vertex twice and leave an unfilled slot in the new mesh.
        if (v.GroupID != 0) {
            engine::logError("SeparateVerts: vertex index " + std::to_string(idx) +
                             " is listed twice");
            return nullptr;
        }
        v.GroupID = 1;
    }
    const int subCount = mesh.subMeshCount();
    std::vector<Triangle> triangles;
    triangles.reserve(static_cast<std::size_t>(mesh.triangleCount()));
    for (int k = 0; k < subCount; ++k) {
        const auto& list = mesh.subMeshes[static_cast<std::size_t>(k)];
        for (std::size_t i = 0; i + 2 < list.size(); i += 3) {
            if (list[i] >= std::uint32_t(count) || list[i + 1] >= std::uint32_t(count) ||
                list[i + 2] >= std::uint32_t(count)) {
                engine::logError("SeparateVerts: sub-mesh " + std::to_string(k) + " of mesh \"" +
                                 mesh.name + "\" indexes past its vertices");
                return nullptr;
            }
            // The corners point into `verts`, which must not grow from here on; the new index
            // written to IDX later is read back through these pointers.
            triangles.push_back({&verts[list[i]], &verts[list[i + 1]], &verts[list[i + 2]], k});
        }
    }

    std::vector<const Triangle*> kept, separated;
    for (const Triangle& t : triangles) {
        // 0 means all corners stay, 3 means all move; groups 1, 1, 0 sum to 2, a triangle across
        // the cut, which enters neither list.
        const int sum = t.first->GroupID + t.second->GroupID + t.third->GroupID;
        if (sum == 3)
            separated.push_back(&t);
        else if (sum == 0)
            kept.push_back(&t);
    }

    const std::size_t moved = indices.size();
    const std::size_t stays = static_cast<std::size_t>(count) - moved;
    auto out = std::make_shared<Mesh>();
    Mesh kept_;
    kept_.positions.resize(stays), kept_.uvs.resize(stays), kept_.boneWeights.resize(stays),
        kept_.normals.resize(stays);
    out->positions.resize(moved), out->uvs.resize(moved), out->boneWeights.resize(moved),
        out->normals.resize(moved);
    int keptAt = 0, movedAt = 0;
    // Both meshes keep the source's vertex order, whatever the order of `indices`. For 5 vertices
    // and indices {3, 1}, vertices 0, 2, 4 become 0, 1, 2 of the kept mesh, and 1, 3 become 0, 1
    // of the new one.
    for (Vertex& v : verts) {
        Mesh& into = v.GroupID != 0 ? *out : kept_;
        int& at = v.GroupID != 0 ? movedAt : keptAt;
        into.positions[at] = v.Coord;
        into.uvs[at] = v.UVCoord;
        into.boneWeights[at] = v.boneWeight;
        into.normals[at] = v.Normal;
        v.IDX = at++;
    }
    auto fillSubMeshes = [subCount](Mesh& m, const std::vector<const Triangle*>& set) {
        // Empty sub-meshes are kept, so a sub-mesh number means the same part in both halves.
        m.subMeshes.assign(static_cast<std::size_t>(subCount), {});
        for (const Triangle* t : set) {
            auto& list = m.subMeshes[static_cast<std::size_t>(t->SubMeshIndex)];
            list.push_back(std::uint32_t(t->first->IDX));
            list.push_back(std::uint32_t(t->second->IDX));
            list.push_back(std::uint32_t(t->third->IDX));
        }
        // Our meshes store no tangents: the bounds are all there is to recompute.
        m.markChanged();
    };

    // The source keeps its name and bind poses; every other attribute goes.
    std::vector<engine::Matrix4x4> bindPoses = mesh.bindPoses;
    mesh.positions = std::move(kept_.positions);
    mesh.uvs = std::move(kept_.uvs);
    mesh.bindPoses = bindPoses;
    mesh.boneWeights = std::move(kept_.boneWeights);
    mesh.normals = std::move(kept_.normals);
    mesh.colors.clear();
    fillSubMeshes(mesh, kept);

    out->bindPoses = std::move(bindPoses);
    fillSubMeshes(*out, separated);
    return out;
}

// ---- Copies --------------------------------------------------------------------------

std::shared_ptr<Mesh> MeshExtensions::Copy(const Mesh& mesh) {
    return mesh.copy();
}

engine::SkinnedMeshRenderer* MeshExtensions::Copy(engine::SkinnedMeshRenderer& skinnedMesh,
                                                  engine::SceneObject& Destination) {
    engine::SceneObject& o = Destination.world().createObject(skinnedMesh.object().name());
    o.transform().setParent(&Destination.transform(), true);
    auto& r = o.add<engine::SkinnedMeshRenderer>();
    if (!skinnedMesh.materials.empty()) r.setSharedMaterial(skinnedMesh.materials[0], 0);
    r.materials = skinnedMesh.materials;
    r.mesh = skinnedMesh.mesh;
    // The bones are the source's own, so the new renderer is posed by the same skeleton.
    r.bones = skinnedMesh.bones;
    r.rootBone = skinnedMesh.rootBone;
    return &r;
}

// ---- Triangle split ------------------------------------------------------------------

// Same result as taking each fully marked triangle out of the list where it stands and
// appending it to `moved`, in one pass instead of one erase per triangle.
bool MeshExtensions::WalkTriangles(std::vector<std::uint32_t>& kept,
                                   std::vector<std::uint32_t>& moved,
                                   const std::vector<bool>& mask) {
    // An incomplete triple at the end is not walked: of 8 indices, 6 are, and the last 2 stay in
    // `kept`.
    const std::size_t n = kept.size() - kept.size() % 3, marks = mask.size();
    std::size_t write = 0, k = 0;
    bool ok = true;
    for (; k < n; k += 3) {
        const std::uint32_t a = kept[k], b = kept[k + 1], c = kept[k + 2];
        if (a >= marks || b >= marks || c >= marks) {
            ok = false;
            break;
        }
        if (mask[a] && mask[b] && mask[c]) {
            moved.push_back(a), moved.push_back(b), moved.push_back(c);
        } else {
            // `write` never passes `k`, so compacting in place overwrites nothing still unread.
            // With 0, 1, 2 marked, {0, 1, 2, 2, 3, 4} leaves {2, 3, 4} in `kept` and puts {0, 1,
            // 2} in `moved`.
            kept[write] = a, kept[write + 1] = b, kept[write + 2] = c;
            write += 3;
        }
    }
    // Whatever the walk did not reach stays where it was.
    for (std::size_t i = k; i < kept.size(); ++i) kept[write++] = kept[i];
    kept.resize(write);
    return ok;
}

// Shared by all copies of a task, so advancing one advances them all. The lists sit in a Walk of
// their own, so that a worker still running keeps them alive after the last copy is gone.
struct SplitTask::State {
    struct Walk {
        std::vector<std::uint32_t> kept, moved;
        bool ok = true;
    };
    std::shared_ptr<Mesh> source, separated;
    std::shared_ptr<const std::vector<bool>> mask;
    int subMesh = 0;
    std::shared_ptr<Walk> walk;  // shared with the worker while it runs
    engine::Task<void> running;
    bool done = false, failed = false;
    std::string error;

    // A mesh without sub-meshes is done at once. The worker gets a copy of the index list; the
    // source's own stays whole until advance() writes the result back.
    void startWalk() {
        if (subMesh >= source->subMeshCount()) {
            done = true;
            return;
        }
        walk = std::make_shared<Walk>();
        walk->kept = source->subMeshes[static_cast<std::size_t>(subMesh)];
        running = engine::runOnWorker(
            [w = walk, m = mask] { w->ok = MeshExtensions::WalkTriangles(w->kept, w->moved, *m); });
    }
    void fail(std::string message) {
        done = failed = true;
        error = std::move(message);
        engine::logError(error);
    }
};

bool SplitTask::isDone() const {
    return !state_ || state_->done;
}
bool SplitTask::failed() const {
    return !state_ || state_->failed;
}
const std::string& SplitTask::error() const {
    static const std::string none = "an empty split task";
    return state_ ? state_->error : none;
}
// `separated` begins as a full duplicate, and sub-meshes not reached yet still hold every
// triangle, so it is withheld until the split is done without error.
std::shared_ptr<Mesh> SplitTask::result() const {
    return state_ && state_->done && !state_->failed ? state_->separated : nullptr;
}

bool SplitTask::advance() {
    if (!state_ || state_->done) return true;
    State& s = *state_;
    s.running.wait();
    // Nothing of this walk has been written yet, so the failing sub-mesh stays whole in both
    // meshes.
    if (s.running.failed() || !s.walk->ok) {
        s.fail("SimpleSplit: the mask of " + std::to_string(s.mask->size()) +
               " entries is too short for sub-mesh " + std::to_string(s.subMesh) + " of mesh \"" +
               s.source->name + "\"");
        return true;
    }
    const auto i = static_cast<std::size_t>(s.subMesh);
    if (i < s.separated->subMeshes.size() && i < s.source->subMeshes.size()) {
        s.separated->subMeshes[i] = std::move(s.walk->moved);
        s.separated->markChanged();
        s.source->subMeshes[i] = std::move(s.walk->kept);
        s.source->markChanged();
    }
    s.walk.reset();
    // With 3 sub-meshes, SimpleSplit starts the first walk and the third advance() finds no more
    // to start, so it returns true.
    ++s.subMesh;
    s.startWalk();
    return s.done;
}

void SplitTask::finish() {
    while (!advance()) {
    }
}

SplitTask::operator engine::SequenceWait() const {
    // Testing the condition is what does the work; holding the state by value keeps the split
    // alive when the awaited task object is gone.
    return engine::waitUntil([state = state_] { return SplitTask(state).advance(); });
}

SplitTask MeshExtensions::SimpleSplit(std::shared_ptr<Mesh> mesh, std::span<const bool> mask) {
    return SimpleSplit(std::move(mesh), std::vector<bool>(mask.begin(), mask.end()));
}

SplitTask MeshExtensions::SimpleSplit(std::shared_ptr<Mesh> mesh, const std::vector<bool>& mask) {
    auto s = std::make_shared<SplitTask::State>();
    if (!mesh) {
        // This state is already done, so advance() returns before it touches the empty source or
        // walk.
        s->fail("SimpleSplit: no mesh to split");
        return SplitTask(s);
    }
    s->source = mesh;
    s->separated = Copy(*mesh);
    s->mask = std::make_shared<const std::vector<bool>>(mask);
    s->startWalk();
    return SplitTask(s);
}

}  // namespace kit::mesh
