// Navmesh builds and crowd updates through our layer against the raw Recast and
// DetourCrowd calls on the same input. Counters: ours_ms, raw_ms, ratio (ours / raw).
#include <benchmark/benchmark.h>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/physics/static_geometry.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/tasks.h"

using namespace engine;

namespace {

using Clock = std::chrono::steady_clock;
// Compares the engine's navigation with direct library calls by running both inside the same
// iteration and summing their times separately. One generated level feeds everything: its
// collected triangles go through the raw pipeline, while the engine builds from the same triangles
// or from the world itself. The crowd benchmark keeps two sets of agents with equal starts, goals
// and movement limits, one on each navmesh, and advances both by one frame per iteration. The
// navigation service is shared between benchmarks, so each sets the cache directory before it
// builds.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A 200 x 200 level with 150 buildings, all marked for navigation.
void buildLevel(World& world) {
    // The ground box is 1 high and centred at -0.5, which puts its top at y = 0, where the
    // buildings stand.
    SceneObject& g = world.createObject("ground");
    g.transform().setPosition({0, -0.5f, 0});
    auto& gb = g.add<BoxCollider>();
    gb.size = {200, 1, 200};
    gb.navigationStatic = true;
    // The fixed seed gives the same sequence on each call, so the benchmarks in a run work on the
    // same level.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> xz(-90, 90), s(3, 10), h(3, 12);
    for (int i = 0; i < 150; ++i) {
        SceneObject& o = world.createObject("building");
        Vector3 size{s(rng), h(rng), s(rng)};
        // Half the height as the centre puts the base on the ground: a building 8 high sits at y =
        // 4. Centres stay within 90 and half widths within 5, so no building passes 95 on a ground
        // that ends at 100.
        o.transform().setPosition({xz(rng), size.y * 0.5f, xz(rng)});
        auto& b = o.add<BoxCollider>();
        b.size = size;
        b.navigationStatic = true;
    }
}

// The Recast pipeline with the settings our layer uses for the default scene settings.
unsigned char* rawBuild(const StaticGeometry& g, int& size) {
    const float radius = 0.4f, height = 1.8f, climb = 0.5f, slope = 45, cs = 0.2f, ch = 0.1f;
    // Both arrays are flat, with three floats to a vertex and three indices to a triangle.
    int nv = static_cast<int>(g.vertices.size() / 3), nt = static_cast<int>(g.triangles.size() / 3);
    rcConfig cfg{};
    cfg.cs = cs;
    cfg.ch = ch;
    cfg.walkableSlopeAngle = slope;
    // Recast wants these limits in cells, rounded to the strict side: the height 1.8 / 0.1 gives
    // 18 and the radius 0.4 / 0.2 gives 2, both rounded up, while the climb 0.5 / 0.1 gives 5,
    // rounded down.
    cfg.walkableHeight = static_cast<int>(std::ceil(height / ch));
    cfg.walkableClimb = static_cast<int>(std::floor(climb / ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(radius / cs));
    // Also in cells: 12 / 0.2 = 60.
    cfg.maxEdgeLen = static_cast<int>(12 / cs);
    cfg.maxSimplificationError = 1.3f;
    // Areas count cells of 0.2 x 0.2, so 64 cells are 2.56 square units and 400 are 16. Smaller
    // isolated regions are dropped, and regions under the second limit are merged into neighbours
    // where possible.
    cfg.minRegionArea = 64;
    cfg.mergeRegionArea = 400;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cs * 6;
    cfg.detailSampleMaxError = ch;
    rcCalcBounds(g.vertices.data(), nv, cfg.bmin, cfg.bmax);
    cfg.bmax[1] += height;
    // Needs the final bounds. The level is 200 units across, so the grid comes to 1000 x 1000
    // cells.
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    rcContext ctx(false);
    rcHeightfield* solid = rcAllocHeightfield();
    rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cs, ch);
    // Zero is the unwalkable area. Marking changes only triangles within the slope limit; the
    // steep ones keep zero but are still rasterized, so walls block the way.
    std::vector<unsigned char> areas(static_cast<std::size_t>(nt), 0);
    rcMarkWalkableTriangles(&ctx, slope, g.vertices.data(), nv, g.triangles.data(), nt,
                            areas.data());
    rcRasterizeTriangles(&ctx, g.vertices.data(), nv, g.triangles.data(), areas.data(), nt, *solid,
                         cfg.walkableClimb);
    // The order matters: this filter can make spans walkable again, and the next two then take
    // away ledges and places without headroom.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf);
    // Pulls the walkable area back by 2 cells from its borders, so an agent's centre can follow a
    // polygon edge without its body entering a wall.
    rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf);
    // The region step reads this distance field, so it has to come first.
    rcBuildDistanceField(&ctx, *chf);
    rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea);
    rcContourSet* cset = rcAllocContourSet();
    rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset);
    rcPolyMesh* pm = rcAllocPolyMesh();
    rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pm);
    rcPolyMeshDetail* dm = rcAllocPolyMeshDetail();
    rcBuildPolyMeshDetail(&ctx, *pm, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dm);
    // The default query filter accepts only polygons with at least one flag set, so with flags
    // left at zero every search would come back empty.
    for (int i = 0; i < pm->npolys; ++i) pm->flags[i] = 1;
    dtNavMeshCreateParams p{};
    p.verts = pm->verts;
    p.vertCount = pm->nverts;
    p.polys = pm->polys;
    p.polyAreas = pm->areas;
    p.polyFlags = pm->flags;
    p.polyCount = pm->npolys;
    p.nvp = pm->nvp;
    p.detailMeshes = dm->meshes;
    p.detailVerts = dm->verts;
    p.detailVertsCount = dm->nverts;
    p.detailTris = dm->tris;
    p.detailTriCount = dm->ntris;
    // Detour takes these in world units, not in the cell counts given to Recast above.
    p.walkableHeight = height;
    p.walkableRadius = radius;
    p.walkableClimb = climb;
    rcVcopy(p.bmin, pm->bmin);
    rcVcopy(p.bmax, pm->bmax);
    p.cs = cs;
    p.ch = ch;
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    // Packs everything into one new buffer, so the Recast structures can be freed afterwards. The
    // buffer passes to the caller, which hands it to a navmesh.
    dtCreateNavMeshData(&p, &data, &size);
    rcFreeHeightField(solid);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    rcFreePolyMesh(pm);
    rcFreePolyMeshDetail(dm);
    return data;
}

// The process id keeps benchmark processes running at the same time out of each other's cache.
std::string cacheDir() {
    return std::string(SHOOTER_BINARY_DIR) + "/bench-navmesh-cache-" + std::to_string(::getpid());
}

// Cold: geometry gathered from the scene, hashed, built in tiles of `tile_cells` on the
// worker threads and installed, no cache; the raw pipeline builds it as one tile on one
// thread. 100000 cells make our build one tile too.
void NavMeshBuildCold(benchmark::State& state) {
    World world;
    buildLevel(world);
    navigation().setCacheDirectory("");
    NavMeshSettings settings;
    settings.tileCells = static_cast<int>(state.range(0));
    double oursMs = 0, rawMs = 0;
    int n = 0, tiles = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // Each side gathers the geometry again inside its own timing, so that cost is in both
        // figures.
        StaticGeometry ours;
        collectStaticGeometry(world, ours);
        NavMeshBuildResult r = navigation().build(ours.vertices, ours.triangles, settings);
        oursMs += msSince(t0);
        if (!r.ok) state.SkipWithError(r.error.c_str());
        tiles = r.tiles;
        t0 = Clock::now();
        StaticGeometry g;
        collectStaticGeometry(world, g);
        int size = 0;
        unsigned char* data = rawBuild(g, size);
        dtNavMesh* mesh = dtAllocNavMesh();
        // With this flag the mesh owns the buffer, and dtFreeNavMesh releases both; that release
        // counts in the raw time.
        mesh->init(data, size, DT_TILE_FREE_DATA);
        dtFreeNavMesh(mesh);
        rawMs += msSince(t0);
        ++n;
    }
    state.counters["ours_ms"] = oursMs / n;
    state.counters["raw_ms"] = rawMs / n;
    // Both totals cover the same n iterations, so their quotient equals the ratio of the means.
    state.counters["ratio"] = oursMs / rawMs;
    state.counters["tiles"] = tiles;
    state.counters["workers"] = workerThreadCount();
}
BENCHMARK(NavMeshBuildCold)
    ->ArgName("tile_cells")
    ->Arg(NavMeshSettings{}.tileCells)
    ->Arg(128)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Cached: the same level loaded a second time reads the stored mesh.
void NavMeshBuildCached(benchmark::State& state) {
    World world;
    buildLevel(world);
    std::string dir = cacheDir();
    navigation().setCacheDirectory(dir);
    navigation().build(world);  // fills the cache
    double ms = 0;
    int n = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        NavMeshBuildResult r = navigation().build(world);
        ms += msSince(t0);
        if (!r.fromCache) state.SkipWithError("the cache was not used");
        ++n;
    }
    state.counters["ours_ms"] = ms / n;
    std::filesystem::remove_all(dir);
}
BENCHMARK(NavMeshBuildCached)->Unit(benchmark::kMillisecond)->Iterations(20);

// 100 agents walking between random points: one frame of our layer (parameter sync,
// crowd update, transforms) against one dtCrowd::update of the same agents.
void CrowdUpdate(benchmark::State& state) {
    World world;
    buildLevel(world);
    navigation().setCacheDirectory("");
    navigation().build(world);
    StaticGeometry g;
    collectStaticGeometry(world, g);
    int size = 0;
    unsigned char* data = rawBuild(g, size);
    dtNavMesh* mesh = dtAllocNavMesh();
    mesh->init(data, size, DT_TILE_FREE_DATA);
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    query->init(mesh, 2048);
    dtCrowd* crowd = dtAllocCrowd();
    crowd->init(256, 4.0f, mesh);
    dtObstacleAvoidanceParams oa = *crowd->getObstacleAvoidanceParams(0);
    // Changes parameter set 0, the one the raw agents use because their zeroed parameters leave
    // the avoidance type at 0.
    oa.adaptiveDivs = 7, oa.adaptiveRings = 2, oa.adaptiveDepth = 3;
    crowd->setObstacleAvoidanceParams(0, &oa);
    dtQueryFilter filter;

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> xz(-90, 90);
    const float ext[3] = {2, 3, 2};
    // Moves a point to the nearest polygon of the raw mesh within 2 units sideways and 3 up or
    // down. A zero reference means none was found.
    auto snap = [&](Vector3 p, float* out, dtPolyRef& ref) {
        float q[3] = {p.x, p.y, p.z};
        query->findNearestPoly(q, ext, &filter, &ref, out);
        return ref != 0;
    };
    std::vector<NavigationAgent*> ours;
    std::vector<int> raw;
    std::vector<Vector3> targets;
    while (ours.size() < 100) {
        Vector3 start{xz(rng), 0, xz(rng)}, goal{xz(rng), 0, xz(rng)};
        float s[3], t[3];
        dtPolyRef rs = 0, rt = 0;
        // A failed pair is dropped before anything is created, so both crowds gain an agent
        // together or not at all.
        if (!snap(start, s, rs) || !snap(goal, t, rt)) continue;
        SceneObject& o = world.createObject("npc");
        o.transform().setPosition({s[0], s[1], s[2]});
        auto& a = o.add<NavigationAgent>();
        a.speed = 3.5f, a.acceleration = 8, a.radius = 0.4f, a.height = 1.8f;
        a.autoBraking = false;
        a.setDestination({t[0], t[1], t[2]});
        ours.push_back(&a);
        dtCrowdAgentParams p{};
        p.radius = 0.4f, p.height = 1.8f, p.maxAcceleration = 8, p.maxSpeed = 3.5f;
        // The ranges scale with the radius: 0.4 * 12 = 4.8 for neighbours and 0.4 * 30 = 12 for
        // path optimization.
        p.collisionQueryRange = p.radius * 12, p.pathOptimizationRange = p.radius * 30;
        p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                        DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        p.separationWeight = 2;
        int idx = crowd->addAgent(s, &p);
        // The reference must come from the mesh this crowd was set up with, which is why the goal
        // was snapped there.
        crowd->requestMoveTarget(idx, rt, t);
        raw.push_back(idx);
        targets.push_back({t[0], t[1], t[2]});
    }
    NavigationWorld& nav = navigation();
    const float dt = 1.0f / 60;
    world.step(dt);  // sets the frame length the server reads
    // One untimed update, so the raw crowd also has a step behind it before timing begins.
    crowd->update(dt, nullptr);
    double oursMs = 0, rawMs = 0;
    int n = 0;
    // The agents walk on from frame to frame: 600 iterations of 1/60 s are 10 s of movement, at
    // most 35 units at speed 3.5.
    for (auto _ : state) {
        auto t0 = Clock::now();
        nav.beginFrame(world);  // the server's frame step, as the world calls it
        oursMs += msSince(t0);
        t0 = Clock::now();
        crowd->update(dt, nullptr);
        rawMs += msSince(t0);
        ++n;
    }
    state.counters["ours_ms"] = oursMs / n;
    state.counters["raw_ms"] = rawMs / n;
    state.counters["ratio"] = oursMs / rawMs;
    // The crowd and the query both point into the mesh, so the mesh goes last.
    dtFreeCrowd(crowd);
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
}
BENCHMARK(CrowdUpdate)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
