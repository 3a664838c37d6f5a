// Inside the navigation server: Detour objects and the agents' records. Only
// engine/navigation includes this.
#pragma once

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include "engine/core/library_timer.h"

#include "engine/core/slot_pool.h"
#include "engine/physics/static_geometry.h"
#include "platform/navigation.h"

namespace engine {

// A navigation mesh as Detour tile data, before Detour owns it. Frees what it still holds.
struct NavMeshTiles {
    struct Tile {
        unsigned char* data;  // dtAlloc'ed
        int size;
    };
    dtNavMeshParams params{};
    std::vector<Tile> tiles;
    int polygons = 0;

    NavMeshTiles() = default;
    ~NavMeshTiles();
    NavMeshTiles(NavMeshTiles&& o) noexcept;
    NavMeshTiles& operator=(NavMeshTiles&& o) noexcept;
};

// Builds the tiles of a mesh from triangles with resolved settings (cell sizes set).
bool buildNavMeshTiles(std::span<const float> verts, std::span<const int> tris,
                       const NavMeshSettings& s, NavMeshTiles& out, std::string& error);

// Mesh files: the cache and the baked meshes share one format, keyed by the hash of the
// build's input.
enum class MeshFileRead { Missing, Read, Stale, Damaged };
MeshFileRead readMeshFile(const std::string& file, std::uint64_t key, NavMeshTiles& out,
                          std::string& why);
bool writeMeshFile(const std::string& file, std::uint64_t key, const dtNavMesh& mesh, int polygons,
                   std::string& error);

struct NavigationWorld::Impl {
    static constexpr int kMaxAgents = 256;
    static constexpr int kMaxApartAgents = 16;  // agents out of the crowd (inCrowd false)

    struct AgentRec {
        NavigationAgent* agent = nullptr;
        int crowdIndex = -1;  // -1: off the mesh
        bool apart = false;   // placed in the crowd of the agents kept out of the crowd
        bool hasDestination = false, arrived = false;
        dtPolyRef destinationRef = 0;
        Vector3 destination;
        Vector3 lastWritten;                                      // transform position it last set
        float top = 0, acceleration = 0, radius = 0, height = 0;  // as the crowd has them
        bool avoiding = false;  // the crowd samples its velocity round its neighbours
    };

    Impl();
    ~Impl();

    // `baked` is the scene's baked mesh file, "" for none.
    NavMeshBuildResult build(std::span<const float> verts, std::span<const int> tris,
                             const NavMeshSettings& settings, const std::string& baked);
    bool install(NavMeshTiles& tiles);
    NavMeshBuildResult buildFromWorld(World& world, const StaticGeometry& g);
    std::string cacheFile(std::uint64_t key) const;

    int addAgent(NavigationAgent& a);
    void removeAgent(NavigationAgent& a);
    bool place(int slot, Vector3 position);
    void fillParams(const NavigationAgent& a, dtCrowdAgentParams& p, float top, bool avoid) const;
    dtCrowd* crowdOf(const AgentRec& rec) const { return rec.apart ? apart : crowd; }
    const dtCrowdAgent* crowdAgent(const NavigationAgent& a) const;
    float remaining(const AgentRec& rec, const dtCrowdAgent& ag) const;
    bool setDestination(NavigationAgent& a, Vector3 target);
    void update(float dt);

    bool nearestPoint(Vector3 position, Vector3& onMesh, float extent) const;
    bool findPath(Vector3 from, Vector3 to, std::vector<Vector3>& corners, bool* complete) const;

    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtCrowd* crowd = nullptr;
    // Agents out of the crowd move on a crowd of their own, so they are never among the
    // crowd's neighbours: no one steers round them and they push no one. Set up for the
    // mesh in use when the first of them is placed.
    dtCrowd* apart = nullptr;
    bool apartReady = false;
    dtQueryFilter filter;
    SlotPool<AgentRec> agents;
    std::uint64_t meshKey = 0;  // of the mesh in use
    int meshPolygons = 0;
    NavMeshBuildResult last;
    mutable std::string cacheDir;
    bool cacheDirSet = false;
    bool useBaked = true;
    bool automaticBuild = true;
    bool buildTried = false;  // this scene already had its automatic build

    // An agent held still on its way (top speed 0, a move target) has no velocity to find:
    // Detour's avoidance would sample round its neighbours and come out at zero, as it
    // does without. Tests set this to have every agent sampled, for comparison.
    bool sampleHeldAgents = false;

    // Time inside the library's own calls, summed while timeLibrary is set (benchmarks).
    bool timeLibrary = false;
    mutable double libraryMs = 0;  // the queries are timed too
    int libraryCalls = 0;
};

}  // namespace engine
