// Navigation: a navigation mesh built from the level's static geometry, path queries
// on it, and agents that walk it as a crowd (avoiding each other).
//
// The mesh is built from every active, solid collider marked `navigationStatic` that has
// no rigid body above it, with the agent size of the scene settings (radius, height,
// climb, slope). It is built in square tiles, several at once on the worker threads; a
// level that fits in one tile is one tile. Builds are cached on disk under a hash of the
// geometry and the parameters, so loading the same level again skips the build.
//
// Shipped scenes come with their mesh: the build step bakes the mesh of every scene of
// the build list that has navigation geometry into the generated content root, at
// bakedNavMeshPath(scene). Loading a scene reads, in this order, the cache, the baked
// mesh and, when neither matches the scene's geometry, builds. A file that does not
// match or is damaged is refused with one log line, never trusted.
//
// Agents move their object's transform once a frame, at the start of the frame (before
// the physics steps and the frame steps), and not at all while the time scale is 0. A
// rigid body on an agent's object is made kinematic, so the two never fight.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

namespace engine {

class NavigationAgent;

// ---- Building ------------------------------------------------------------------------
struct NavMeshSettings {
    float agentRadius = 0.4f;  // clearance from walls
    float agentHeight = 1.8f;  // headroom
    float agentClimb = 0.5f;   // steps it can walk up
    float agentSlope = 45.0f;  // steepest walkable slope, degrees
    float cellSize = 0;        // voxel size across; 0 = agentRadius / 2
    float cellHeight = 0;      // voxel size up; 0 = cellSize / 2
    // A tile's side in cells (at least 16). Region building costs more than linearly in
    // a tile's size, and a level of four tiles leaves the worker threads waiting on the
    // slowest: 256 builds a 200 m level in about 30% less time than 512.
    int tileCells = 256;
};

struct NavMeshBuildResult {
    bool ok = false;
    bool fromCache = false;   // the mesh was read back from the cache
    bool fromBaked = false;   // the mesh was read from the scene's baked file
    bool built = false;       // the mesh was built from the geometry
    int tiles = 0;            // tiles holding walkable surface
    std::string error;        // what failed, when not ok
    double milliseconds = 0;  // time taken
    int polygons = 0;
    explicit operator bool() const { return ok; }
};

// ---- The server ----------------------------------------------------------------------
class NavigationWorld : public WorldSystem {
public:
    NavigationWorld();
    ~NavigationWorld() override;

    int order() const override { return 10; }   // after input, before everything else
    void beginFrame(World& world) override;     // builds if needed, then moves the agents
    void sceneUnloaded(World& world) override;  // the mesh goes with its scene

    // Without a mesh, the first frame that has agents builds one from the world (once
    // per scene). Scene loading should rather build at load time: a cold build of a big
    // level takes a while, a cached one does not.
    void setAutomaticBuild(bool on);

    // Builds from the world's static geometry with the loaded scene's agent settings.
    NavMeshBuildResult build(World& world);
    // Builds from given triangles (x, y, z per vertex; three indices per triangle).
    NavMeshBuildResult build(std::span<const float> vertices, std::span<const int> triangles,
                             const NavMeshSettings& settings);
    bool hasMesh() const;
    void clear();                                 // drops the mesh; agents go off the mesh
    const NavMeshBuildResult& lastBuild() const;  // of the latest build, also at scene load

    // Baked meshes are read unless switched off (the bake tool builds afresh).
    void setBakedMeshes(bool use);
    // Writes the mesh in use with the key of its input, in the format the loader reads.
    bool saveMesh(const std::string& file, std::string* error = nullptr) const;

    // The cache: the data directory's "navmesh" folder unless set. "" switches it off.
    void setCacheDirectory(std::string directory);
    const std::string& cacheDirectory() const;

    // Queries. `extent` is how far from `position` a mesh point may be found.
    bool nearestPoint(Vector3 position, Vector3& onMesh, float extent = 2.0f) const;
    // Corners of the path from `from` to `to`, start and end included. False when either
    // end is off the mesh; a destination that cannot be reached gives the path to the
    // reachable point closest to it and sets `*complete` false.
    bool findPath(Vector3 from, Vector3 to, std::vector<Vector3>& corners,
                  bool* complete = nullptr) const;

    int agentCount() const;
    int maxAgents() const;  // the crowd's capacity; more agents stay off the mesh, logged

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Where the baked mesh of a scene lies under a content root:
// "scenes/outpost.json" -> "navmesh/scenes/outpost.navmesh".
std::string bakedNavMeshPath(std::string_view sceneContentPath);

// The navigation server of the current world, created on first use.
NavigationWorld& navigation();

// ---- Agents --------------------------------------------------------------------------
// An agent joins the crowd when it becomes active, placed on the mesh point nearest its
// object; switching it off and on again places it anew. One with `inCrowd` off walks the
// same mesh on its own.
class NavigationAgent : public Component {
public:
    // Scene data. Changes take effect at the next frame.
    float speed = 3.5f;             // top speed, units per second
    float acceleration = 8.0f;      // units per second squared
    float angularSpeed = 120.0f;    // turn rate when it faces its motion, degrees per second
    float stoppingDistance = 0.0f;  // stops this far before the destination
    bool autoBraking = true;        // slows down before the destination
    float radius = 0.4f;            // for avoiding others; best equal to the mesh's agent radius
    float height = 2.0f;
    float baseOffset = 0.0f;     // the object stands this far above the mesh
    bool isStopped = false;      // keeps its path but does not move
    bool updatePosition = true;  // moves the transform
    bool updateRotation = true;  // turns the transform towards its motion
    // False keeps it out of the crowd (a flyer over the ground agents): it steers round no
    // one, and no one steers round it, makes way for it or is pushed by it.
    bool inCrowd = true;

    // Destinations. False when the destination is off the mesh or the agent is.
    bool setDestination(Vector3 target);
    Vector3 destination() const;  // where it is going (on the mesh)
    void resetPath();             // forgets the destination and stops
    bool warp(Vector3 position);  // jumps there, on the mesh; false when off the mesh

    // State.
    bool isOnNavMesh() const;
    bool hasPath() const;             // a path is set and computed
    bool pathPending() const;         // a path is being computed
    bool pathComplete() const;        // the path reaches the destination itself
    float remainingDistance() const;  // along the path; infinity without one
    Vector3 velocity() const;
    Vector3 steeringTarget() const;  // the next corner of the path
    Vector3 nextPosition() const;    // the agent's position on the mesh

protected:
    void onActivate() override;
    void onDeactivate() override;

private:
    friend struct NavigationWorld::Impl;
    int slot_ = -1;  // the server's record while registered
};

}  // namespace engine
