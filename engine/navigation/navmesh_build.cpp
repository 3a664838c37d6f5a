// The Recast pipeline, one square tile of the level at a time. Tiles are independent, so
// they are built on the worker threads and the calling thread together; the result does
// not depend on which thread built which tile.
#include <Recast.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/navigation/navigation_internals.h"
#include "platform/tasks.h"

namespace engine {

// The blocks come from dtCreateNavMeshData, which uses Detour's allocator, so they must go back
// through dtFree and not delete or free.
NavMeshTiles::~NavMeshTiles() {
    for (Tile& t : tiles) dtFree(t.data);
}

// The block pointers change owner here. The source list must end up empty, or its destructor would
// free the same blocks a second time.
NavMeshTiles::NavMeshTiles(NavMeshTiles&& o) noexcept
    : params(o.params), tiles(std::move(o.tiles)), polygons(o.polygons) {
    o.tiles.clear();
}

NavMeshTiles& NavMeshTiles::operator=(NavMeshTiles&& o) noexcept {
    // Without this test, assigning an object to itself would free its own blocks and then keep the
    // dangling pointers.
    if (this != &o) {
        for (Tile& t : tiles) dtFree(t.data);
        params = o.params;
        tiles = std::move(o.tiles);
        polygons = o.polygons;
        o.tiles.clear();
    }
    return *this;
}

namespace {

// What every tile shares: the voxel grid, the agent in cells, the tiles' layout.
struct Layout {
    rcConfig base{};  // width, height and bounds are set per tile
    float bmin[3], bmax[3];
    int tilesX = 0, tilesZ = 0;
    float tileWorld = 0;  // a tile's side in world units
    NavMeshSettings s;
};

// The triangles that reach into each tile (its border included), as index triples.
std::vector<std::vector<int>> sortIntoTiles(std::span<const float> verts, std::span<const int> tris,
                                            const Layout& L) {
    // Tiles are numbered row by row, z * tilesX + x. The build loop turns the number back into
    // coordinates with % and /, so both must use the same order.
    std::vector<std::vector<int>> out(static_cast<std::size_t>(L.tilesX) * L.tilesZ);
    const float border = static_cast<float>(L.base.borderSize) * L.base.cs;
    // The clamp catches points on or past the outer edge. With a side of 10, origin 0 and 3 tiles,
    // v = 30 gives 3 and is pulled back to 2, while v = -1 gives -1 and becomes 0.
    auto tileOf = [&](float v, float origin, int count) {
        return std::clamp(static_cast<int>(std::floor((v - origin) / L.tileWorld)), 0, count - 1);
    };
    for (std::size_t t = 0; t + 2 < tris.size(); t += 3) {
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (int k = 0; k < 3; ++k) {
            const float* v = &verts[static_cast<std::size_t>(tris[t + k]) * 3];
            lo[0] = std::min(lo[0], v[0]), hi[0] = std::max(hi[0], v[0]);
            lo[1] = std::min(lo[1], v[2]), hi[1] = std::max(hi[1], v[2]);
        }
        // Widening by the border hands a triangle to neighbours that only see it in their margin.
        // With a side of 10 and a border of 1, a triangle spanning x 9.5 to 9.8 goes to tiles 0
        // and 1. Only the bounding box is tested, so a list may hold triangles that miss the tile;
        // rasterizing clips them.
        int x0 = tileOf(lo[0] - border, L.bmin[0], L.tilesX);
        int x1 = tileOf(hi[0] + border, L.bmin[0], L.tilesX);
        int z0 = tileOf(lo[1] - border, L.bmin[2], L.tilesZ);
        int z1 = tileOf(hi[1] + border, L.bmin[2], L.tilesZ);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x) {
                auto& list = out[static_cast<std::size_t>(z) * L.tilesX + x];
                list.insert(list.end(), {tris[t], tris[t + 1], tris[t + 2]});
            }
    }
    return out;
}

// One slot per tile, filled by whichever thread builds it. The data block has no owner of its own
// here until the caller moves it into the tile list.
struct TileResult {
    unsigned char* data = nullptr;  // null: nothing walkable in the tile
    int size = 0;
    int polygons = 0;
};

// One tile through the whole pipeline, from its triangles to Detour tile data.
bool buildOneTile(std::span<const float> verts, const std::vector<int>& tileTris, const Layout& L,
                  int tx, int tz, TileResult& out, std::string& error) {
    // An empty tile is a success with null data, not an error; the caller skips it when
    // collecting.
    if (tileTris.empty()) return true;
    rcConfig cfg = L.base;
    const float border = static_cast<float>(cfg.borderSize) * cfg.cs;
    // The box grows by the border on both sides: tile 2 with a side of 10 and a border of 1 covers
    // 19 to 31.
    cfg.bmin[0] = L.bmin[0] + static_cast<float>(tx) * L.tileWorld - border;
    cfg.bmin[1] = L.bmin[1];
    cfg.bmin[2] = L.bmin[2] + static_cast<float>(tz) * L.tileWorld - border;
    cfg.bmax[0] = L.bmin[0] + static_cast<float>(tx + 1) * L.tileWorld + border;
    cfg.bmax[1] = L.bmax[1];
    cfg.bmax[2] = L.bmin[2] + static_cast<float>(tz + 1) * L.tileWorld + border;
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.tileSize + cfg.borderSize * 2;

    // The vertex array is the whole level's; only the triangle list is per tile, so its indices
    // need no remapping.
    const int nv = static_cast<int>(verts.size() / 3);
    const int nt = static_cast<int>(tileTris.size() / 3);
    rcContext ctx(false);
    // Frees the intermediate results on every return path, the early ones included.
    struct Pieces {
        rcHeightfield* solid = nullptr;
        rcCompactHeightfield* chf = nullptr;
        rcContourSet* cset = nullptr;
        rcPolyMesh* pmesh = nullptr;
        rcPolyMeshDetail* dmesh = nullptr;
        ~Pieces() {
            rcFreeHeightField(solid);
            rcFreeCompactHeightfield(chf);
            rcFreeContourSet(cset);
            rcFreePolyMesh(pmesh);
            rcFreePolyMeshDetail(dmesh);
        }
    } p;
    p.solid = rcAllocHeightfield();
    if (!p.solid || !rcCreateHeightfield(&ctx, *p.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax,
                                         cfg.cs, cfg.ch)) {
        error = "could not create the height field";
        return false;
    }
    // Zero is Recast's unwalkable area. The marking call only raises triangles within the slope
    // limit, and steep ones are still rasterized so that they act as obstacles.
    std::vector<unsigned char> areas(static_cast<std::size_t>(nt), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, tileTris.data(), nt,
                            areas.data());
    if (!rcRasterizeTriangles(&ctx, verts.data(), nv, tileTris.data(), areas.data(), nt, *p.solid,
                              cfg.walkableClimb)) {
        error = "could not rasterize the triangles";
        return false;
    }
    // Order matters: this filter can make spans walkable again, which would undo the ledge filter
    // if it ran afterwards.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *p.solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *p.solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *p.solid);
    p.chf = rcAllocCompactHeightfield();
    // Each step needs the one before. Erosion pulls the walkable area back from walls by the
    // agent's radius, and the regions are grown from the distance field of what remains.
    if (!p.chf ||
        !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *p.solid, *p.chf) ||
        !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *p.chf) ||
        !rcBuildDistanceField(&ctx, *p.chf) ||
        !rcBuildRegions(&ctx, *p.chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) {
        error = "could not build the walkable regions";
        return false;
    }
    rcFreeHeightField(p.solid);  // the biggest piece, no longer needed
    // Cleared so that the destructor of Pieces does not free it again.
    p.solid = nullptr;
    p.cset = rcAllocContourSet();
    if (!p.cset ||
        !rcBuildContours(&ctx, *p.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *p.cset)) {
        error = "could not build the contours";
        return false;
    }
    if (p.cset->nconts == 0) return true;
    p.pmesh = rcAllocPolyMesh();
    if (!p.pmesh || !rcBuildPolyMesh(&ctx, *p.cset, cfg.maxVertsPerPoly, *p.pmesh)) {
        error = "could not build the polygons";
        return false;
    }
    // Takes its heights from the compact height field, which therefore has to live until here.
    p.dmesh = rcAllocPolyMeshDetail();
    if (!p.dmesh || !rcBuildPolyMeshDetail(&ctx, *p.pmesh, *p.chf, cfg.detailSampleDist,
                                           cfg.detailSampleMaxError, *p.dmesh)) {
        error = "could not build the detail mesh";
        return false;
    }
    if (p.pmesh->npolys == 0) return true;
    // Vertex indices are 16 bits wide and 0xffff is reserved to mean no vertex.
    if (p.pmesh->nverts >= 0xffff) {
        error = "too many vertices for one navigation tile";
        return false;
    }
    // Recast leaves the flags for the caller to fill. Detour's default query filter passes over
    // polygons with no flag set.
    for (int i = 0; i < p.pmesh->npolys; ++i)
        p.pmesh->flags[i] = p.pmesh->areas[i] == RC_WALKABLE_AREA ? 1 : 0;

    dtNavMeshCreateParams params{};
    params.verts = p.pmesh->verts;
    params.vertCount = p.pmesh->nverts;
    params.polys = p.pmesh->polys;
    params.polyAreas = p.pmesh->areas;
    params.polyFlags = p.pmesh->flags;
    params.polyCount = p.pmesh->npolys;
    params.nvp = p.pmesh->nvp;
    params.detailMeshes = p.dmesh->meshes;
    params.detailVerts = p.dmesh->verts;
    params.detailVertsCount = p.dmesh->nverts;
    params.detailTris = p.dmesh->tris;
    params.detailTriCount = p.dmesh->ntris;
    // Detour wants these in world units, so they come from the settings and not from the cell
    // counts in cfg.
    params.walkableHeight = L.s.agentHeight;
    params.walkableRadius = L.s.agentRadius;
    params.walkableClimb = L.s.agentClimb;
    params.tileX = tx;
    params.tileY = tz;
    params.tileLayer = 0;
    // The bounds come from the polygon mesh because the contour step has already taken the border
    // off; those in cfg still include it.
    rcVcopy(params.bmin, p.pmesh->bmin);
    rcVcopy(params.bmax, p.pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    if (!dtCreateNavMeshData(&params, &out.data, &out.size)) {
        error = "could not create the navigation mesh data";
        return false;
    }
    out.polygons = p.pmesh->npolys;
    return true;
}

// The smallest number of bits that can number v things: 1 gives 0, 5 gives 3, 8 gives 3.
int log2Ceil(long long v) {
    int bits = 0;
    while ((1LL << bits) < v) ++bits;
    return bits;
}

}  // namespace

bool buildNavMeshTiles(std::span<const float> verts, std::span<const int> tris,
                       const NavMeshSettings& s, NavMeshTiles& out, std::string& error) {
    // Frees whatever the caller had in it, so a failed build leaves no old tiles behind.
    out = NavMeshTiles{};
    Layout L;
    L.s = s;
    const int nv = static_cast<int>(verts.size() / 3);
    rcCalcBounds(verts.data(), nv, L.bmin, L.bmax);
    L.bmax[1] += s.agentHeight;  // room above the highest floor

    rcConfig& cfg = L.base;
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentSlope;
    // Each rounding errs on the strict side. With cells 0.2 high, a height of 1.7 becomes 9 cells
    // and a climb of 0.5 becomes 2; with cells 0.3 wide, a radius of 0.4 becomes 2.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    // Region sizes count cells, so their extent in the world changes with the cell size: 64 cells
    // of side 0.5 cover 16 square units.
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6;
    cfg.detailSampleMaxError = cfg.ch;
    // Cells beyond the tile's edge that its build sees, so that neighbours meet cleanly.
    cfg.borderSize = cfg.walkableRadius + 3;

    int gridW = 0, gridH = 0;
    rcCalcGridSize(L.bmin, L.bmax, cfg.cs, &gridW, &gridH);
    // A level that fits in one tile is built as one: no seams in a small scene.
    cfg.tileSize = std::max(1, std::min(s.tileCells, std::max(gridW, gridH)));
    L.tileWorld = static_cast<float>(cfg.tileSize) * cfg.cs;
    // Rounds up so that a partial tile still counts: 300 cells at 128 per tile make 3.
    L.tilesX = (gridW + cfg.tileSize - 1) / cfg.tileSize;
    L.tilesZ = (gridH + cfg.tileSize - 1) / cfg.tileSize;
    const long long tileCount = static_cast<long long>(L.tilesX) * L.tilesZ;
    const long long cellsPerTile = static_cast<long long>(cfg.tileSize + 2 * cfg.borderSize) *
                                   (cfg.tileSize + 2 * cfg.borderSize);
    // Detour's 32-bit polygon references share 22 bits between tile and polygon numbers;
    // at least 10 stay for the polygons of a tile.
    if (tileCount > (1 << 12) || cellsPerTile > 40'000'000LL) {
        error = "navigation mesh area too large for its cell size";
        return false;
    }
    const int tileBits = log2Ceil(tileCount);
    // Up to 64 tiles leave the full 16 bits for polygons; 4096 tiles take 12 and leave 10.
    const int polyBits = std::min(16, 22 - tileBits);

    std::vector<std::vector<int>> tileTris = sortIntoTiles(verts, tris, L);
    // Sized before any thread starts, so each thread writes its own slot without a lock.
    std::vector<TileResult> results(static_cast<std::size_t>(tileCount));

    // Tiles are handed out one by one to whoever is free: the workers and this thread,
    // so the build goes on even while the workers are busy with other work.
    struct Shared {
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        std::mutex mutex;
        std::string error;
    } shared;
    auto work = [&] {
        for (;;) {
            // The atomic increment gives each index to exactly one thread. After a failure no new
            // tile is started, but those under way run to their end.
            int i = shared.next.fetch_add(1);
            if (i >= tileCount || shared.failed) return;
            std::string why;
            if (!buildOneTile(verts, tileTris[static_cast<std::size_t>(i)], L, i % L.tilesX,
                              i / L.tilesX, results[static_cast<std::size_t>(i)], why)) {
                std::lock_guard lock(shared.mutex);
                // The first failure to take the lock keeps its message; later ones are dropped.
                if (!shared.failed) shared.error = why;
                shared.failed = true;
            }
        }
    };
    std::vector<Task<void>> helpers;
    // This thread takes a share too, so one helper fewer than there are tiles is enough, and a
    // single tile starts none.
    const long long extra = std::min<long long>(workerThreadCount(), tileCount - 1);
    for (long long i = 0; i < extra; ++i) helpers.push_back(runOnWorker(work));
    work();
    // The work refers to locals of this function, so every helper must be done before it returns.
    // After this the results can be read without the lock.
    for (const Task<void>& t : helpers) t.wait();

    std::string why = shared.error;
    bool failed = shared.failed;
    // Going through the slots in tile order keeps the output independent of thread timing. Blocks
    // are collected even after a failure, so that resetting out below frees them.
    for (TileResult& r : results) {
        if (!r.data) continue;
        out.tiles.push_back({r.data, r.size});
        out.polygons += r.polygons;
        if (r.polygons > (1 << polyBits) && !failed) {
            failed = true;
            why = "too many polygons in one navigation tile";
        }
    }
    if (!failed && out.tiles.empty()) failed = true, why = "no walkable surface in the geometry";
    if (failed) {
        error = why;
        out = NavMeshTiles{};
        return false;
    }
    std::memset(&out.params, 0, sizeof out.params);
    // The same origin the tile bounds were computed from, so Detour's tile coordinates match the
    // tx and tz stored in each tile.
    rcVcopy(out.params.orig, L.bmin);
    out.params.tileWidth = L.tileWorld;
    out.params.tileHeight = L.tileWorld;
    // Rounded up to powers of two, as Detour derives the bit widths of its references from these:
    // 5 tiles give 8.
    out.params.maxTiles = 1 << tileBits;
    out.params.maxPolys = 1 << polyBits;
    return true;
}

}  // namespace engine
