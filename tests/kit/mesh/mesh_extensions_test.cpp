// Vertex separation, mesh and renderer copies, and the triangle split by a mask.
#include <gtest/gtest.h>

#include <random>

#include "kit/mesh/mesh_extensions.h"
#include "platform/log.h"
#include "platform/render.h"

using kit::mesh::MeshExtensions;
using kit::mesh::SplitTask;

namespace {

using Indices = std::vector<std::uint32_t>;

// n vertices, each with its own position, UV, normal and bone weight (vertex i weighs
// on bones i % 3 and (i + 1) % 3), three bind poses and the given sub-meshes.
std::shared_ptr<engine::Mesh> fixture(int n, std::vector<Indices> subMeshes) {
    auto m = std::make_shared<engine::Mesh>();
    m->name = "Fixture";
    for (int i = 0; i < n; ++i) {
        const float f = static_cast<float>(i);
        // The position is an exact multiple of the index and differs for each vertex, so a test
        // can tell from the value alone which source vertex ended up in an output slot. Because x
        // equals the index, the largest x of a mesh's bounds is the highest source index in it.
        m->positions.push_back({f, 2 * f, 3 * f});
        m->uvs.push_back({f / 10, 1 - f / 10});
        m->normals.push_back(engine::Vector3{f, 1, 0}.normalized());
        m->colors.push_back(engine::Color::red());
        engine::BoneWeight w;
        w.bones[0] = i % 3, w.bones[1] = (i + 1) % 3;
        w.weights[0] = 0.75f, w.weights[1] = 0.25f;
        m->boneWeights.push_back(w);
    }
    // Each pose is shifted by a different amount, 0, -1 and -2 along y, so poses that were swapped
    // or lost would show up in a comparison.
    for (int b = 0; b < 3; ++b)
        m->bindPoses.push_back(engine::Matrix4x4::compose({0, -float(b), 0}, {}, {1, 1, 1}));
    m->subMeshes = std::move(subMeshes);
    // The vectors above are filled directly, so the mesh is told of the change once, after the
    // last write.
    m->markChanged();
    return m;
}

// Compares exactly, without a tolerance, because vertex data must be carried over and not
// recomputed. The indices are not checked here: callers assert the vertex count first. Colors are
// left out, since SeparateVerts drops them.
void expectSameVertex(const engine::Mesh& out, int outIndex, const engine::Mesh& src,
                      int srcIndex) {
    SCOPED_TRACE("output vertex " + std::to_string(outIndex) + " from " + std::to_string(srcIndex));
    EXPECT_EQ(out.positions[outIndex], src.positions[srcIndex]);
    EXPECT_EQ(out.uvs[outIndex], src.uvs[srcIndex]);
    EXPECT_EQ(out.normals[outIndex], src.normals[srcIndex]);
    const engine::BoneWeight &a = out.boneWeights[outIndex], &b = src.boneWeights[srcIndex];
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.bones[k], b.bones[k]);
        EXPECT_EQ(a.weights[k], b.weights[k]);
    }
}

void expectSameBindPoses(const engine::Mesh& a, const engine::Mesh& b) {
    // The size check guards the indexing below. A failed ASSERT leaves only this helper, so the
    // calling test carries on.
    ASSERT_EQ(a.bindPoses.size(), b.bindPoses.size());
    for (std::size_t i = 0; i < a.bindPoses.size(); ++i)
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) EXPECT_EQ(a.bindPoses[i].m[c][r], b.bindPoses[i].m[c][r]);
}

// Eight vertices in two sub-meshes; 1, 4 and 6 marked. Sub-mesh 0: a kept triangle and
// one across the cut; sub-mesh 1: the separated triangle and a kept one.
TEST(SeparateVerts, SplitsVerticesAndTrianglesKeepingOrderWeightsAndBindPoses) {
    // Traced by triangle: (0,2,3) and (3,5,7) have no marked corner and stay, (1,4,6) is marked at
    // all three corners and moves, and (0,1,2) has only corner 1 marked, so it ends up in neither
    // mesh.
    auto mesh = fixture(8, {{0, 2, 3, 0, 1, 2}, {1, 4, 6, 3, 5, 7}});
    // SeparateVerts rewrites the mesh in place, so the expected values must come from a copy taken
    // beforehand.
    const auto before = mesh->copy();
    const int marked[] = {1, 4, 6};
    auto out = MeshExtensions::SeparateVerts(*mesh, marked);
    ASSERT_NE(out, nullptr);

    ASSERT_EQ(mesh->vertexCount(), 5);
    // Source index for each new slot. Kept vertices close up in their old order, so a new index is
    // the number of unmarked vertices before it: 5 becomes 3, because 0, 2 and 3 come first.
    const int keptFrom[] = {0, 2, 3, 5, 7};
    for (int i = 0; i < 5; ++i) expectSameVertex(*mesh, i, *before, keptFrom[i]);
    ASSERT_EQ(mesh->subMeshCount(), 2);
    EXPECT_EQ(mesh->subMeshes[0], (Indices{0, 1, 2}));  // (0,1,2) crossed the cut
    // Source triangle (3,5,7), renumbered through keptFrom.
    EXPECT_EQ(mesh->subMeshes[1], (Indices{2, 3, 4}));
    EXPECT_TRUE(mesh->colors.empty());
    EXPECT_EQ(mesh->name, "Fixture");

    ASSERT_EQ(out->vertexCount(), 3);
    const int movedFrom[] = {1, 4, 6};
    for (int i = 0; i < 3; ++i) expectSameVertex(*out, i, *before, movedFrom[i]);
    ASSERT_EQ(out->subMeshCount(), 2);
    // A sub-mesh that gives up no triangles still gets an empty list, so sub-mesh numbers mean the
    // same in both meshes.
    EXPECT_TRUE(out->subMeshes[0].empty());
    EXPECT_EQ(out->subMeshes[1], (Indices{0, 1, 2}));
    EXPECT_TRUE(out->name.empty());

    expectSameBindPoses(*mesh, *before);
    expectSameBindPoses(*out, *before);
    // Bounds follow the new vertices.
    EXPECT_EQ(mesh->bounds().max().x, 7);
    // The kept vertices run up to source index 7 and the moved ones up to 6, which gives the two
    // different maxima.
    EXPECT_EQ(out->bounds().max().x, 6);
}

// The selections at the limits: an empty or a full one still returns a mesh, even if one side has
// no vertices at all. In the quad, marking corner 3 cuts through (0,2,3), which disappears, so the
// moved side holds one vertex and no triangle. A vertex that no triangle uses is still sorted by
// its mark.
TEST(SeparateVerts, EdgeSelections) {
    struct Case {
        const char* name;
        int vertices;
        std::vector<Indices> subs;
        std::vector<int> marked;
        int keptVerts, movedVerts;
        // Written as {{}}, the list holds one sub-mesh without triangles, not zero sub-meshes;
        // both results keep the source's sub-mesh count.
        std::vector<Indices> keptSubs, movedSubs;
    } cases[] = {
        {"quad, corner 3 marked", 4, {{0, 1, 2, 0, 2, 3}}, {3}, 3, 1, {{0, 1, 2}}, {{}}},
        {"nothing marked",
         4,
         {{0, 1, 2, 0, 2, 3}, {1, 2, 3}},
         {},
         4,
         0,
         {{0, 1, 2, 0, 2, 3}, {1, 2, 3}},
         {{}, {}}},
        {"everything marked",
         4,
         {{0, 1, 2, 0, 2, 3}},
         {0, 1, 2, 3},
         0,
         4,
         {{}},
         {{0, 1, 2, 0, 2, 3}}},
        {"unused vertex goes with its group", 5, {{0, 1, 2}}, {4}, 4, 1, {{0, 1, 2}}, {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = fixture(c.vertices, c.subs);
        auto out = MeshExtensions::SeparateVerts(*mesh, c.marked);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(mesh->vertexCount(), c.keptVerts);
        // Normals here, and bone weights below, must shrink with the positions, or the vertex
        // arrays would no longer line up.
        EXPECT_EQ(static_cast<int>(mesh->normals.size()), c.keptVerts);
        EXPECT_EQ(out->vertexCount(), c.movedVerts);
        EXPECT_EQ(static_cast<int>(out->boneWeights.size()), c.movedVerts);
        EXPECT_EQ(mesh->subMeshes, c.keptSubs);
        EXPECT_EQ(out->subMeshes, c.movedSubs);
    }
}

// Bad input must give null, exactly one logged error and an untouched source. In {0, 4} and {1, 2,
// 1} the bad entry follows good ones, so the whole selection has to be checked before the first
// write.
TEST(SeparateVerts, FailsBeforeChangingTheSource) {
    struct Case {
        const char* name;
        std::vector<int> marked;
        void (*spoil)(engine::Mesh&);
        const char* line;
    } cases[] = {
        {"index listed twice", {1, 2, 1}, nullptr, "listed twice"},
        {"index past the end", {0, 4}, nullptr, "outside"},
        {"negative index", {-1}, nullptr, "outside"},
        {"a normal short", {1}, [](engine::Mesh& m) { m.normals.pop_back(); }, "lacks"},
        {"no UVs", {1}, [](engine::Mesh& m) { m.uvs.clear(); }, "lacks"},
        {"no skin", {1}, [](engine::Mesh& m) { m.boneWeights.clear(); }, "lacks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = fixture(4, {{0, 1, 2, 0, 2, 3}});
        // Spoiling comes before the copy, so the comparison below is with the mesh as it was
        // handed in, damage included.
        if (c.spoil) c.spoil(*mesh);
        const auto before = mesh->copy();
        // Made anew for each case and before the call, so the count of one error belongs to this
        // case alone.
        engine::LogCapture log;
        EXPECT_EQ(MeshExtensions::SeparateVerts(*mesh, c.marked), nullptr);
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_EQ(log.count(engine::LogLevel::Error), 1);
        EXPECT_EQ(mesh->positions, before->positions);
        EXPECT_EQ(mesh->uvs, before->uvs);
        EXPECT_EQ(mesh->normals.size(), before->normals.size());
        EXPECT_EQ(mesh->colors.size(), before->colors.size());
        EXPECT_EQ(mesh->subMeshes, before->subMeshes);
    }
}

TEST(MeshCopy, IsIndependent) {
    auto mesh = fixture(4, {{0, 1, 2, 0, 2, 3}});
    auto copy = MeshExtensions::Copy(*mesh);
    ASSERT_NE(copy, mesh);
    EXPECT_EQ(copy->positions, mesh->positions);
    EXPECT_EQ(copy->subMeshes, mesh->subMeshes);
    expectSameBindPoses(*copy, *mesh);
    // Change the copy's vertices and indices, then read the source: a shared array would show the
    // change there too.
    copy->positions[0] = {9, 9, 9};
    copy->subMeshes[0].clear();
    EXPECT_EQ(mesh->positions[0], (engine::Vector3{0, 0, 0}));
    EXPECT_EQ(mesh->subMeshes[0].size(), 6u);
}

TEST(RendererCopy, SharesTheMeshBonesAndMaterialsUnderTheDestination) {
    engine::World world;
    engine::SceneObject& body = world.createObject("Body");
    body.transform().setPosition({1, 2, 3});
    engine::SceneObject& boneA = world.createObject("A");
    engine::SceneObject& boneB = world.createObject("B", &boneA.transform());
    auto& source = body.add<engine::SkinnedMeshRenderer>();
    source.mesh = fixture(4, {{0, 1, 2}});
    source.materials = {engine::Material::create(engine::Color::red()),
                        engine::Material::create(engine::Color::blue())};
    source.bones = {&boneA.transform(), &boneB.transform()};
    source.rootBone = &boneA.transform();
    engine::SceneObject& dest = world.createObject("Arm");
    dest.transform().setPosition({5, 0, 0});
    dest.transform().setEuler({0, 90, 0});

    engine::SkinnedMeshRenderer* copy = MeshExtensions::Copy(source, dest);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->object().name(), "Body");
    EXPECT_EQ(copy->transform().parent(), &dest.transform());
    // The copy stands at the world origin, not at the body's (1, 2, 3) nor at the destination's
    // (5, 0, 0). Its parent is moved and turned, so its local offset has to cancel that, and
    // rounding calls for the tolerance.
    EXPECT_LT((copy->transform().position() - engine::Vector3::zero()).length(), 1e-5f);
    EXPECT_EQ(copy->mesh, source.mesh);  // shared, not duplicated
    EXPECT_EQ(copy->materials, source.materials);
    EXPECT_EQ(copy->sharedMaterial(0), source.sharedMaterial(0));
    ASSERT_EQ(copy->bones.size(), 2u);
    // The bones are the source's own transforms, so both renderers follow one skeleton.
    EXPECT_EQ(copy->bones[1].get(), &boneB.transform());
    EXPECT_EQ(copy->rootBone.get(), &boneA.transform());
}

// ---- The split by a mask ---------------------------------------------------------------

// The plain reading of the walk: each fully marked triangle taken out where it stands.
void referenceSplit(const engine::Mesh& source, const std::vector<bool>& mask,
                    std::vector<Indices>& kept, std::vector<Indices>& moved) {
    kept.clear(), moved.clear();
    for (const Indices& list : source.subMeshes) {
        Indices a = list, b;
        std::size_t k = 0;
        // Reads three indices at a time, so each list's length must be a multiple of three.
        while (k < a.size()) {
            if (mask[a[k]] && mask[a[k + 1]] && mask[a[k + 2]]) {
                b.insert(b.end(), a.begin() + long(k), a.begin() + long(k) + 3);
                // After the erase, k stays put: the next triangle has slid into this place, and
                // stepping on would skip it.
                a.erase(a.begin() + long(k), a.begin() + long(k) + 3);
            } else {
                k += 3;
            }
        }
        // Pushed even when empty, so both outputs have one entry per source sub-mesh.
        kept.push_back(a), moved.push_back(b);
    }
}

// A grid of quads in two sub-meshes (left and right half).
std::shared_ptr<engine::Mesh> grid(int cells) {
    const int row = cells + 1;
    std::vector<Indices> subs(2);
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            // The corners of one cell, with c and d one row further on. With 12 cells a row has 13
            // vertices, so the first cell has a = 0, b = 1, c = 13 and d = 14.
            const std::uint32_t a = std::uint32_t(y * row + x), b = a + 1,
                                c = a + std::uint32_t(row), d = c + 1;
            Indices& s = subs[x < cells / 2 ? 0 : 1];
            s.insert(s.end(), {a, c, b, b, c, d});
        }
    // The fixture places vertices by index along a line, not in a flat grid; the split tests
    // depend only on how triangles share vertices.
    return fixture(row * row, subs);
}

TEST(SimpleSplit, MatchesTheSingleThreadedWalkOnRandomMasks) {
    // A fixed seed, so a failing round can be run again with the same masks.
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto mesh = grid(12);
        const auto before = mesh->copy();
        std::vector<bool> mask(std::size_t(mesh->vertexCount()));
        // The chance of a mark rises from 0.3 to 0.8 over the six rounds. A triangle moves only
        // with all three corners marked, so about 3 percent move in the first round and about half
        // in the last.
        std::bernoulli_distribution marked(0.3 + 0.1 * round);
        for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = marked(rng);
        std::vector<Indices> kept, moved;
        referenceSplit(*before, mask, kept, moved);

        SplitTask task = MeshExtensions::SimpleSplit(mesh, mask);
        task.finish();
        ASSERT_FALSE(task.failed()) << task.error();
        auto separated = task.result();
        ASSERT_NE(separated, nullptr);
        EXPECT_EQ(mesh->subMeshes, kept);
        EXPECT_EQ(separated->subMeshes, moved);
        EXPECT_EQ(separated->positions, before->positions);  // both keep every vertex
        EXPECT_EQ(mesh->positions, before->positions);
        // Guards against an empty comparison: each round must really move at least one triangle.
        EXPECT_FALSE(moved[0].empty() && moved[1].empty());
    }
}

// The last case puts marked triangles next to each other, which a walk that steps on after each
// removal would get wrong. Only (1,2,3) stays, as vertex 3 is unmarked, and the three moved ones
// keep their order.
TEST(SimpleSplit, EdgeMasks) {
    struct Case {
        const char* name;
        std::vector<Indices> subs;
        std::vector<bool> mask;
        std::vector<Indices> kept, moved;
    } cases[] = {
        {"nothing marked",
         {{0, 1, 2, 1, 2, 3}, {0, 2, 3}},
         {false, false, false, false},
         {{0, 1, 2, 1, 2, 3}, {0, 2, 3}},
         {{}, {}}},
        {"everything marked",
         {{0, 1, 2, 1, 2, 3}, {0, 2, 3}},
         {true, true, true, true},
         {{}, {}},
         {{0, 1, 2, 1, 2, 3}, {0, 2, 3}}},
        {"two corners marked stays", {{0, 1, 2}}, {true, true, false, false}, {{0, 1, 2}}, {{}}},
        {"marked triangles in a row at 0 and 3",
         {{0, 1, 2, 1, 2, 0, 1, 2, 3, 0, 1, 2}},
         {true, true, true, false},
         {{1, 2, 3}},
         {{0, 1, 2, 1, 2, 0, 0, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = fixture(4, c.subs);
        SplitTask task = MeshExtensions::SimpleSplit(mesh, c.mask);
        task.finish();
        ASSERT_FALSE(task.failed());
        EXPECT_EQ(mesh->subMeshes, c.kept);
        EXPECT_EQ(task.result()->subMeshes, c.moved);
    }
}

// The mask has four entries for six vertices. Sub-mesh 0 uses only vertices 0 to 3 and is split;
// sub-mesh 1 is the first to need entry 4, and the task fails there. A caller therefore cannot
// count on an unchanged mesh after a failure.
TEST(SimpleSplit, AShortMaskFailsAndKeepsTheSubMeshesSplitBefore) {
    auto mesh = fixture(6, {{0, 1, 2, 0, 2, 3}, {3, 4, 5}});
    const std::vector<bool> mask = {true, true, true, false};  // vertices 4 and 5 unmarked
    engine::LogCapture log;
    SplitTask task = MeshExtensions::SimpleSplit(mesh, mask);
    task.finish();
    // A failed task counts as done too, so code that waits on isDone must also ask failed.
    EXPECT_TRUE(task.isDone());
    EXPECT_TRUE(task.failed());
    EXPECT_EQ(task.result(), nullptr);
    EXPECT_TRUE(log.contains("too short"));
    EXPECT_EQ(mesh->subMeshes[0], (Indices{0, 2, 3}));  // split before the failure
    EXPECT_EQ(mesh->subMeshes[1], (Indices{3, 4, 5}));  // untouched
}

TEST(SimpleSplit, ADroppedTaskLeavesTheMeshesAlone) {
    auto mesh = grid(40);
    const auto before = mesh->copy();
    std::vector<bool> mask(std::size_t(mesh->vertexCount()), true);
    {
        SplitTask task = MeshExtensions::SimpleSplit(mesh, mask);
        mask.assign(mask.size(), false);  // the caller's mask may go away: the task has a copy
    }
    engine::runOnWorker([] {}).wait();  // let the walk end
    // Every vertex was marked, so any write to the mesh would have emptied a list. A task that is
    // neither finished nor awaited writes nothing back.
    EXPECT_EQ(mesh->subMeshes, before->subMeshes);
}

// In a timed sequence the split takes one frame per sub-mesh, the same every run.
class SplitRunner : public engine::Component {
public:
    std::shared_ptr<engine::Mesh> mesh;
    std::vector<bool> mask;
    std::shared_ptr<engine::Mesh> separated;
    // Stays at -1 until the split is done; the test below polls it.
    std::int64_t doneFrame = -1;
    engine::Sequence Run() {
        // The task is a local of the sequence, so it lives across the waits and goes away with the
        // sequence.
        SplitTask task = MeshExtensions::SimpleSplit(mesh, mask);
        co_await task;
        separated = task.result();
        doneFrame = engine::time().frameCount();
    }
};

TEST(SimpleSplit, RunsOverFramesInASequence) {
    engine::World world;
    auto& runner = world.createObject("Runner").add<SplitRunner>();
    runner.mesh = grid(8);
    runner.mask.assign(std::size_t(runner.mesh->vertexCount()), true);
    runner.startSequence(runner.Run());
    const std::int64_t start = world.time().frameCount();
    // Limited to five steps, so a split that never ends fails at the check below and does not hang
    // the test.
    for (int i = 0; i < 5 && runner.doneFrame < 0; ++i) world.step(0.02f);
    ASSERT_NE(runner.separated, nullptr);
    EXPECT_EQ(runner.doneFrame - start, 2);  // two sub-meshes
    EXPECT_EQ(runner.separated->triangleCount(), 8 * 8 * 2);
    EXPECT_EQ(runner.mesh->triangleCount(), 0);
}

TEST(SimpleSplit, DestroyingTheOwnerMidwayDropsTheResult) {
    engine::World world;
    engine::SceneObject& o = world.createObject("Runner");
    auto& runner = o.add<SplitRunner>();
    runner.mesh = grid(30);
    // Keeps the mesh alive past the runner, which is destroyed with its object and must not be
    // touched afterwards.
    auto mesh = runner.mesh;
    runner.mask.assign(std::size_t(mesh->vertexCount()), true);
    runner.startSequence(runner.Run());
    world.step(0.02f);  // the first sub-mesh is written
    world.destroyNow(o);
    // More frames than the second sub-mesh would need, so a split still running would have emptied
    // it by now.
    world.stepFrames(3, 0.02f);
    EXPECT_TRUE(mesh->subMeshes[0].empty());
    EXPECT_FALSE(mesh->subMeshes[1].empty());  // never written
}

}  // namespace
