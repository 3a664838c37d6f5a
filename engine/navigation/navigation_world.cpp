// The navigation server: navmesh builds with Recast in tiles (cached on disk, or baked at
// build time for shipped scenes), queries with Detour, and agents on a DetourCrowd.
#include "engine/navigation/navigation_internals.h"

#include <DetourCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/physics/static_geometry.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace engine {

namespace {

constexpr std::uint32_t kKeyVersion = 2;  // changes whenever a build would come out different
constexpr float kAgentExtents[3] = {2.0f, 3.0f, 2.0f};        // where an agent finds the mesh
constexpr float kDestinationExtents[3] = {4.0f, 8.0f, 4.0f};  // where a destination may snap
// The least distance that counts as arrival, for agents whose stoppingDistance is smaller or 0.
constexpr float kArrivalDistance = 0.1f;
constexpr int kQueryNodes = 4096;  // enough for a path across a big tiled level

// FNV-1a, 64 bit: the key of a build's input.
struct Hasher {
    std::uint64_t h = 1469598103934665603ull;
    // Each byte is mixed in before the multiplication, so the order of the calls is part of the
    // key. Changing that order in build makes existing mesh files stale.
    void bytes(const void* p, std::size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void value(const T& v) {
        // Hashes the raw bytes, so T must have no padding. Floats count by their bits: 0.0 and
        // -0.0 give different keys.
        bytes(&v, sizeof v);
    }
};

// Brings settings into usable ranges and fills in the cell sizes that are not set. The order
// matters: cellSize derives from the clamped radius and cellHeight from the final cellSize. A
// radius of 0.4 with both unset gives cells of 0.2 and a cell height of 0.1.
NavMeshSettings resolved(NavMeshSettings s) {
    s.agentRadius = std::max(0.01f, s.agentRadius);
    s.agentHeight = std::max(0.05f, s.agentHeight);
    s.agentClimb = std::max(0.0f, s.agentClimb);
    s.agentSlope = std::clamp(s.agentSlope, 0.0f, 89.0f);
    // Written as a negated comparison so that a NaN is replaced too, along with zero and negative
    // sizes.
    if (!(s.cellSize > 0)) s.cellSize = std::max(0.05f, s.agentRadius * 0.5f);
    if (!(s.cellHeight > 0)) s.cellHeight = s.cellSize * 0.5f;
    s.tileCells = std::max(16, s.tileCells);
    return s;
}

std::string hex(std::uint64_t v) {
    // Sixteen digits and the terminating zero. The padding gives file names of one length: 255
    // becomes 00000000000000ff.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// ---- Building --------------------------------------------------------------------------

NavigationWorld::Impl::Impl()
    : query(dtAllocNavMeshQuery()), crowd(dtAllocCrowd()), apart(dtAllocCrowd()) {
    // Detour lets a polygon pass when it has at least one included flag and no excluded one, so
    // only polygons with no flags at all are shut out.
    filter.setIncludeFlags(0xffff);
    filter.setExcludeFlags(0);
    agents.reserve(64);
}

NavigationWorld::Impl::~Impl() {
    // The crowds and the query hold pointers to the mesh, so they go before it.
    dtFreeCrowd(apart);
    dtFreeCrowd(crowd);
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
}

// Puts a new mesh in use and moves the agents onto it. The new mesh is filled completely before
// the old one is touched, so a failure returns false with the old mesh still working. Tiles that
// Detour has taken leave the list in either case.
bool NavigationWorld::Impl::install(NavMeshTiles& tiles) {
    dtNavMesh* fresh = dtAllocNavMesh();
    if (!fresh || dtStatusFailed(fresh->init(&tiles.params))) {
        dtFreeNavMesh(fresh);
        return false;
    }
    // Detour owns each tile's data once it has taken it; what it refuses stays ours.
    for (auto it = tiles.tiles.begin(); it != tiles.tiles.end();) {
        if (dtStatusFailed(fresh->addTile(it->data, it->size, DT_TILE_FREE_DATA, 0, nullptr))) {
            // Frees the tiles already added, because they were handed over with DT_TILE_FREE_DATA.
            // The refused one and those after it are still in the list, and NavMeshTiles frees
            // them.
            dtFreeNavMesh(fresh);
            return false;
        }
        // Erased as soon as Detour owns the data; otherwise NavMeshTiles would free it a second
        // time.
        it = tiles.tiles.erase(it);
    }
    // Agents leave the old crowd before the mesh they stand on goes.
    for (AgentRec& a : agents) a.crowdIndex = -1;
    // From here until the init calls below, the query and the crowd still point to the freed mesh,
    // so nothing may use them in between.
    dtFreeNavMesh(mesh);
    mesh = fresh;
    meshPolygons = tiles.polygons;
    query->init(mesh, kQueryNodes);
    // 4 is the largest agent radius the crowd is set up for. Initialising drops its agents, hence
    // the placing at the end, and resets the avoidance parameters, so those are set after it.
    crowd->init(kMaxAgents, 4.0f, mesh);
    dtObstacleAvoidanceParams oa = *crowd->getObstacleAvoidanceParams(0);
    oa.adaptiveDivs = 7;  // Detour's "good" sampling: smooth paths at a modest cost
    oa.adaptiveRings = 2;
    oa.adaptiveDepth = 3;
    crowd->setObstacleAvoidanceParams(0, &oa);
    // The apart crowd still refers to the old mesh. Clearing the flag makes place() initialise it
    // again before its next use, and keeps update() away from it until then.
    apartReady = false;
    for (int i = 0; i < agents.size(); ++i)
        if (agents.live(i)) place(i, agents[i].agent->transform().position());
    return true;
}

NavMeshBuildResult NavigationWorld::Impl::build(std::span<const float> verts,
                                                std::span<const int> tris,
                                                const NavMeshSettings& requested,
                                                const std::string& baked) {
    // The time reported covers reading and installing a mesh as well as building one.
    auto start = std::chrono::steady_clock::now();
    NavMeshBuildResult r;
    auto finish = [&] {
        // Each way out of build goes through this lambda, so failures are logged once and
        // lastBuild() also shows failed attempts.
        r.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (!r.ok) logError("navigation mesh: " + r.error);
        last = r;
        return r;
    };
    // One triangle needs three indices and three vertices of three floats.
    if (tris.size() < 3 || verts.size() < 9) {
        r.error = "no static geometry to build from";
        return finish();
    }
    int nv = static_cast<int>(verts.size() / 3);
    // Checked before anything uses the indices. Nine floats make 3 vertices, so only 0, 1 and 2
    // are valid there.
    for (int t : tris)
        if (t < 0 || t >= nv) {
            r.error = "triangle index out of range";
            return finish();
        }
    NavMeshSettings s = resolved(requested);
    // The key covers the resolved settings, so leaving a cell size unset and giving the value it
    // would resolve to lead to the same file. The settings are hashed one by one because a whole
    // struct could contain padding bytes.
    Hasher h;
    h.value(kKeyVersion);
    h.bytes(verts.data(), verts.size_bytes());
    h.bytes(tris.data(), tris.size_bytes());
    for (float f :
         {s.agentRadius, s.agentHeight, s.agentClimb, s.agentSlope, s.cellSize, s.cellHeight})
        h.value(f);
    h.value(s.tileCells);
    const std::uint64_t key = h.h;
    // Installs the tiles and records what they were made from. The key changes only after install
    // succeeds, so meshKey keeps describing the mesh in use.
    auto take = [&](NavMeshTiles& tiles) {
        if (!install(tiles)) return false;
        meshKey = key;
        r.ok = true;
        r.polygons = meshPolygons;
        return true;
    };
    auto countTiles = [&] {
        int n = 0;
        // Goes through all tile slots and counts those with a header, since empty slots have none.
        // The cast picks Detour's public const getTile; the overload that is not const is private.
        for (int i = 0; i < mesh->getMaxTiles(); ++i)
            if (const dtMeshTile* t = static_cast<const dtNavMesh*>(mesh)->getTile(i);
                t && t->header)
                ++n;
        r.tiles = n;
    };

    // The player's own cache first, then the mesh shipped with the scene, then a build.
    NavMeshTiles tiles;
    std::string why;
    const std::string file = cacheFile(key);
    if (!file.empty()) {
        // The key is in the file name and is also passed to the reader, which can report a file as
        // stale or damaged instead of read.
        MeshFileRead got = readMeshFile(file, key, tiles, why);
        if (got == MeshFileRead::Read && take(tiles)) {
            r.fromCache = true;
            countTiles();
            return finish();
        }
        // A missing file is the normal case on a first run and is not logged. Other failures are,
        // and the search goes on with the baked file or a build.
        if (got != MeshFileRead::Missing)
            logInfo("navigation mesh cache " + file + " " +
                    (got == MeshFileRead::Read ? std::string("was refused by Detour") : why) +
                    "; building again");
    }
    if (!baked.empty()) {
        MeshFileRead got = readMeshFile(baked, key, tiles, why);
        if (got == MeshFileRead::Read && take(tiles)) {
            r.fromBaked = true;
            countTiles();
            return finish();
        }
        if (got != MeshFileRead::Missing)
            logInfo("navigation mesh: the baked file " + baked + " " +
                    (got == MeshFileRead::Read ? std::string("was refused by Detour") : why) +
                    "; building the mesh instead");
    }
    // The builder writes its reason into r.error, which finish() then logs.
    if (!buildNavMeshTiles(verts, tris, s, tiles, r.error)) return finish();
    if (!take(tiles)) {
        r.error = "Detour refused the built mesh";
        return finish();
    }
    countTiles();
    r.built = true;
    std::string error;
    // A failed write is only logged: the mesh is already installed and r.ok stays true. A mesh
    // taken from the baked file returns earlier and is not copied into the cache.
    if (!file.empty() && !writeMeshFile(file, key, *mesh, meshPolygons, error))
        logError("navigation mesh cache " + error);
    return finish();
}

// ---- The cache -------------------------------------------------------------------------

std::string NavigationWorld::Impl::cacheFile(std::uint64_t key) const {
    // Setting an empty directory turns the cache off: build then gets an empty file name and
    // neither reads nor writes.
    std::string dir = cacheDirSet ? cacheDir : dataDirectory() + "/navmesh";
    if (dir.empty()) return {};
    return dir + "/navmesh-" + hex(key) + ".bin";
}

// ---- Agents ----------------------------------------------------------------------------

void NavigationWorld::Impl::fillParams(const NavigationAgent& a, dtCrowdAgentParams& p, float top,
                                       bool avoid) const {
    // Fields not assigned below must be zero, among them the filter type, which then selects the
    // crowd's first filter.
    std::memset(&p, 0, sizeof p);
    p.radius = std::max(0.05f, a.radius);
    p.height = std::max(0.1f, a.height);
    p.maxAcceleration = std::max(0.0f, a.acceleration);
    p.maxSpeed = top;
    // Both ranges grow with the agent. A radius of 0.5 looks for neighbours within 6 units and
    // optimises its path over 15.
    p.collisionQueryRange = p.radius * 12.0f;
    p.pathOptimizationRange = p.radius * 30.0f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
    // An agent out of the crowd gets neither separation nor avoidance. For the others, the caller
    // decides on avoidance through avoid.
    if (a.inCrowd) p.updateFlags |= DT_CROWD_SEPARATION;
    if (a.inCrowd && avoid) p.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
    // Selects the parameter set that install() adjusts on the main crowd.
    p.obstacleAvoidanceType = 0;
    p.separationWeight = a.inCrowd ? 2.0f : 0.0f;
}

// Registers the agent even when there is no mesh yet; it then waits with crowdIndex -1 until
// install() places it.
int NavigationWorld::Impl::addAgent(NavigationAgent& a) {
    int slot = agents.acquire();
    AgentRec& rec = agents[slot];
    rec.agent = &a;
    a.slot_ = slot;
    if (mesh) place(slot, a.transform().position());
    return slot;
}

void NavigationWorld::Impl::removeAgent(NavigationAgent& a) {
    int slot = a.slot_;
    if (!agents.live(slot)) return;
    // The crowd's own slot has to go first, because releasing the record loses crowdIndex. After
    // clear() the index is -1 and there is nothing to remove.
    if (agents[slot].crowdIndex >= 0) crowdOf(agents[slot])->removeAgent(agents[slot].crowdIndex);
    agents.release(slot);
    a.slot_ = -1;
}

// Moves an agent to the mesh point nearest to position, leaving its old crowd slot first. On
// failure it stays off the mesh with crowdIndex -1, and update() skips it until a warp, a new
// registration or a new mesh places it.
bool NavigationWorld::Impl::place(int slot, Vector3 position) {
    AgentRec& rec = agents[slot];
    // Must come before rec.apart changes below, since crowdOf uses that flag to find the crowd the
    // agent is in now.
    if (rec.crowdIndex >= 0) crowdOf(rec)->removeAgent(rec.crowdIndex);
    rec.crowdIndex = -1;
    if (!mesh) return false;
    NavigationAgent& a = *rec.agent;
    rec.apart = !a.inCrowd;
    if (rec.apart && !apartReady) {
        if (!apart->init(kMaxApartAgents, 4.0f, mesh)) return false;
        apartReady = true;
    }
    // The transform sits baseOffset above the mesh, so the offset comes off for the search and
    // goes back on in lastWritten.
    float p[3] = {position.x, position.y - a.baseOffset, position.z};
    dtPolyRef ref = 0;
    float nearest[3];
    // Detour reports success with a zero ref when no polygon lies within the search box, so both
    // are tested.
    if (dtStatusFailed(query->findNearestPoly(p, kAgentExtents, &filter, &ref, nearest)) || !ref)
        return false;
    dtCrowdAgentParams params;
    rec.top = a.isStopped ? 0.0f : std::max(0.0f, a.speed);
    rec.avoiding = a.inCrowd;  // looked at again before the crowd's next update
    fillParams(a, params, rec.top, rec.avoiding);
    rec.crowdIndex = crowdOf(rec)->addAgent(nearest, &params);
    // addAgent gives -1 when the crowd has no free slot. The two crowds have separate limits, and
    // the message names the one that was reached.
    if (rec.crowdIndex < 0) {
        const int most = rec.apart ? kMaxApartAgents : kMaxAgents;
        logError(std::string("navigation: the ") +
                 (rec.apart ? "agents out of the crowd are" : "crowd is") + " full (" +
                 std::to_string(most) + " agents); \"" + a.name() + "\" stays off the mesh");
        return false;
    }
    // Remembers the values the crowd was given, so update() can tell when the agent's fields have
    // changed.
    rec.acceleration = a.acceleration, rec.radius = a.radius, rec.height = a.height;
    rec.lastWritten = Vector3{nearest[0], nearest[1] + a.baseOffset, nearest[2]};
    if (a.updatePosition) {
        a.transform().setPosition(rec.lastWritten);
        // Read back rather than assumed, because the transform may round what it was given.
        // update() takes a difference from lastWritten as a move by someone else.
        rec.lastWritten = a.transform().position();
    }
    // A new crowd slot has no target, so a destination that is still set is requested again and
    // the agent continues from its new place.
    if (rec.hasDestination) {
        crowdOf(rec)->requestMoveTarget(rec.crowdIndex, rec.destinationRef, &rec.destination.x);
        rec.arrived = false;
    }
    return true;
}

// Null for an agent that is not registered, has no mesh or is off it. The public getters below
// build on this test.
const dtCrowdAgent* NavigationWorld::Impl::crowdAgent(const NavigationAgent& a) const {
    if (a.slot_ < 0 || !mesh) return nullptr;
    const AgentRec& rec = agents[a.slot_];
    return rec.crowdIndex >= 0 ? crowdOf(rec)->getAgent(rec.crowdIndex) : nullptr;
}

// Adds up the path from the agent through the corners the crowd keeps in view. From (0, 0, 0) by
// corners (3, 0, 0) and (3, 0, 4), with the last one marked as the end, that is 3 + 4 = 7. Without
// a destination or a valid path the result is infinite, so it can't pass for an arrival.
float NavigationWorld::Impl::remaining(const AgentRec& rec, const dtCrowdAgent& ag) const {
    if (!rec.hasDestination || ag.targetState != DT_CROWDAGENT_TARGET_VALID) return kInfinity;
    Vector3 at{ag.npos[0], ag.npos[1], ag.npos[2]};
    float d = 0;
    Vector3 prev = at;
    bool reachedEnd = false;
    for (int i = 0; i < ag.ncorners; ++i) {
        Vector3 c{ag.cornerVerts[i * 3], ag.cornerVerts[i * 3 + 1], ag.cornerVerts[i * 3 + 2]};
        d += Vector3::distance(prev, c);
        prev = c;
        if (ag.cornerFlags[i] & DT_STRAIGHTPATH_END) reachedEnd = true;
    }
    // Beyond the corners in view the path goes on: count the straight rest of the way.
    if (!reachedEnd)
        d += Vector3::distance(prev, Vector3{ag.targetPos[0], ag.targetPos[1], ag.targetPos[2]});
    return d;
}

void NavigationWorld::Impl::update(float dt) {
    // The negated test stops a dt of zero, a negative one and NaN alike.
    if (!mesh || !(dt > 0)) return;
    dtCrowdAgentParams params;
    for (int i = 0; i < agents.size(); ++i) {
        if (!agents.live(i)) continue;
        AgentRec& rec = agents[i];
        if (rec.crowdIndex < 0) continue;
        NavigationAgent& a = *rec.agent;
        // A transform moved by someone else: the agent jumps there. One that joined or
        // left the crowd is placed anew where it stands.
        const bool moved = a.updatePosition &&
                           (a.transform().position() - rec.lastWritten).lengthSquared() > 1e-6f;
        // The squared limit of 1e-6 means 0.001 units. With updatePosition off, the transform is
        // not the agent's to write, so its moves are ignored.
        if (moved) {
            if (!place(i, a.transform().position())) continue;
        } else if (rec.apart == a.inCrowd) {
            // apart should be the opposite of inCrowd; equal values mean the setting has changed.
            // The crowd's own position is used, as the transform may be elsewhere when
            // updatePosition is off.
            const float* at = crowdOf(rec)->getAgent(rec.crowdIndex)->npos;
            if (!place(i, Vector3{at[0], at[1] + a.baseOffset, at[2]})) continue;
        }
        // Top speed for this frame: none while stopped or arrived, and with braking no more
        // than it can shed before the stopping point (Detour alone brakes too late).
        float top = a.isStopped || rec.arrived ? 0.0f : std::max(0.0f, a.speed);
        if (top > 0 && a.autoBraking && rec.hasDestination) {
            const dtCrowdAgent* ag = crowdOf(rec)->getAgent(rec.crowdIndex);
            // Braking starts only once the end is among the corners in view, since remaining() is
            // a straight-line estimate before that.
            if (ag->ncorners > 0 && (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END)) {
                float room = std::max(0.0f, remaining(rec, *ag) - a.stoppingDistance);
                // The speed from which the agent can stop within room at 80 percent of its
                // acceleration, from v = sqrt(2 * a * d). With acceleration 8 and 1 unit left that
                // is sqrt(12.8) + 0.05, about 3.63. The 0.05 keeps it creeping forward when room
                // reaches 0.
                top = std::min(
                    top, std::sqrt(2.0f * 0.8f * std::max(0.0f, a.acceleration) * room) + 0.05f);
            }
        }
        // The small tolerance on the speed spares the crowd an update for changes too slight to
        // matter. The other values are compared exactly because they are copies of the fields.
        const bool changed = std::fabs(top - rec.top) > 1e-3f ||
                             a.acceleration != rec.acceleration || a.radius != rec.radius ||
                             a.height != rec.height;
        // Judged on the top speed the crowd will have. An agent without a move target keeps
        // its avoidance: Detour samples it at its last desired speed, not at the top speed.
        const float sentTop = changed ? top : rec.top;
        // Avoidance is left out for an agent in the crowd that is held at top speed 0 and has a
        // move target. sampleHeldAgents switches this saving off.
        const bool avoid = a.inCrowd && (sampleHeldAgents || sentTop != 0.0f ||
                                         crowdOf(rec)->getAgent(rec.crowdIndex)->targetState ==
                                             DT_CROWDAGENT_TARGET_NONE);
        // Avoidance can change without the other values, for example when a stopped agent gets its
        // first target, so it is compared separately.
        if (changed || avoid != rec.avoiding) {
            fillParams(a, params, sentTop, avoid);
            crowdOf(rec)->updateAgentParameters(rec.crowdIndex, &params);
            // The record takes sentTop rather than top, so small speed changes are measured
            // against what the crowd really has and can't add up unnoticed.
            rec.top = sentTop, rec.acceleration = a.acceleration, rec.radius = a.radius;
            rec.height = a.height, rec.avoiding = avoid;
        }
    }
    {
        LibraryTimer timer{timeLibrary, libraryMs};
        // The flag adds 1 or 0, so calls are counted only while timing is on.
        libraryCalls += timeLibrary;
        crowd->update(dt, nullptr);
        // Before apartReady is set, this crowd has not been initialised for the mesh in use.
        if (apartReady) apart->update(dt, nullptr);
    }
    // The second pass runs after both crowds have moved, and copies the results to the transforms.
    for (AgentRec& rec : agents) {
        if (rec.crowdIndex < 0) continue;
        NavigationAgent& a = *rec.agent;
        const dtCrowdAgent* ag = crowdOf(rec)->getAgent(rec.crowdIndex);
        if (!ag || !ag->active) continue;
        if (rec.hasDestination && !rec.arrived && ag->targetState == DT_CROWDAGENT_TARGET_VALID) {
            float left = remaining(rec, *ag);
            bool nearEnd =
                ag->ncorners > 0 && (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END);
            // Arrived when close enough, or when it has just passed the end.
            Vector3 toEnd = rec.destination - Vector3{ag->npos[0], ag->npos[1], ag->npos[2]};
            Vector3 v{ag->vel[0], ag->vel[1], ag->vel[2]};
            // Within one radius and moving away from the end counts as passing it. With the end at
            // x 5, the agent at 5.1 and a velocity of 2 along x, the dot product is -0.2. Without
            // this a fast agent could step over the arrival distance and turn back.
            bool passing = left < a.radius && Vector3::dot(toEnd, v) < 0;
            // nearEnd is required because the distance is an estimate until the end is among the
            // corners. Once arrived is set, the next update gives the agent top speed 0.
            if (nearEnd && (left <= std::max(a.stoppingDistance, kArrivalDistance) || passing))
                rec.arrived = true;
        }
        Vector3 pos{ag->npos[0], ag->npos[1] + a.baseOffset, ag->npos[2]};
        Transform& t = a.transform();
        // With updatePosition off, the crowd still moves the agent and the game can read the
        // result from nextPosition().
        if (a.updatePosition) {
            t.setPosition(pos);
            rec.lastWritten = t.position();
        }
        if (a.updateRotation) {
            // The vertical part is dropped so that the agent stays upright on slopes. Below a
            // speed of 0.1 (0.01 squared) it keeps its rotation, as the direction of a tiny
            // velocity jitters.
            Vector3 v{ag->vel[0], 0, ag->vel[2]};
            if (v.lengthSquared() > 0.01f) {
                Quaternion want = Quaternion::facing(v);
                t.setRotation(Quaternion::turnTowards(t.rotation(), want, a.angularSpeed * dt));
            }
        }
    }
}

// Snaps the target to the mesh and asks the crowd for a path. On failure the record is left alone,
// so an earlier destination stays in force.
bool NavigationWorld::Impl::setDestination(NavigationAgent& a, Vector3 target) {
    if (a.slot_ < 0) return false;
    AgentRec& rec = agents[a.slot_];
    if (rec.crowdIndex < 0) {
        logError("navigation: \"" + a.name() +
                 "\" is not on the navigation mesh; destination ignored");
        return false;
    }
    float p[3] = {target.x, target.y, target.z};
    dtPolyRef ref = 0;
    float nearest[3];
    {
        LibraryTimer timer{timeLibrary, libraryMs};
        if (dtStatusFailed(
                query->findNearestPoly(p, kDestinationExtents, &filter, &ref, nearest)) ||
            !ref)
            return false;
        // This only files the request. The path is found during later crowd updates, and
        // pathPending() is true until then.
        if (!crowdOf(rec)->requestMoveTarget(rec.crowdIndex, ref, nearest)) return false;
    }
    rec.hasDestination = true;
    rec.destinationRef = ref;
    // The snapped point is kept, not the requested one, so destination() can differ from what the
    // caller passed.
    rec.destination = Vector3{nearest[0], nearest[1], nearest[2]};
    // Lets an agent that had arrived move again, since update() holds arrived agents at top speed
    // 0.
    rec.arrived = false;
    return true;
}

// ---- Queries ---------------------------------------------------------------------------

bool NavigationWorld::Impl::nearestPoint(Vector3 position, Vector3& onMesh, float extent) const {
    if (!mesh) return false;
    float p[3] = {position.x, position.y, position.z};
    // Detour takes half sizes, so the search reaches extent units to each side along every axis.
    float ext[3] = {extent, extent, extent};
    dtPolyRef ref = 0;
    float nearest[3];
    {
        LibraryTimer timer{timeLibrary, libraryMs};
        // On failure onMesh keeps the value the caller gave it.
        if (dtStatusFailed(query->findNearestPoly(p, ext, &filter, &ref, nearest)) || !ref)
            return false;
    }
    onMesh = {nearest[0], nearest[1], nearest[2]};
    return true;
}

bool NavigationWorld::Impl::findPath(Vector3 from, Vector3 to, std::vector<Vector3>& corners,
                                     bool* complete) const {
    // Cleared before the first return, so a failed search leaves no corners from an earlier one.
    corners.clear();
    if (complete) *complete = false;
    if (!mesh) return false;
    LibraryTimer timer{timeLibrary, libraryMs};
    float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
    dtPolyRef ra = 0, rb = 0;
    float na[3], nb[3];
    // The start is searched for as closely as an agent's place, the goal within the wider
    // destination box.
    if (dtStatusFailed(query->findNearestPoly(a, kAgentExtents, &filter, &ra, na)) || !ra)
        return false;
    if (dtStatusFailed(query->findNearestPoly(b, kDestinationExtents, &filter, &rb, nb)) || !rb)
        return false;
    // Bounds both the polygons of the corridor and the corners of the result; the arrays live on
    // the stack.
    constexpr int kMaxPolys = 512;
    dtPolyRef path[kMaxPolys];
    int n = 0;
    dtStatus st = query->findPath(ra, rb, na, nb, &filter, path, &n, kMaxPolys);
    if (dtStatusFailed(st) || n == 0) return false;
    float end[3];
    dtVcopy(end, nb);
    // When the goal can't be reached, Detour still succeeds with a path to the nearest polygon it
    // found. The corridor then does not end in rb, and the end point is pulled back onto its last
    // polygon.
    bool reached = path[n - 1] == rb;
    if (!reached) query->closestPointOnPoly(path[n - 1], nb, end, nullptr);
    float straight[kMaxPolys * 3];
    int ns = 0;
    // Pulls the polygon corridor tight into corner points, the start and the end included. The
    // flags and refs of the corners are not needed here.
    query->findStraightPath(na, end, path, n, straight, nullptr, nullptr, &ns, kMaxPolys);
    for (int i = 0; i < ns; ++i)
        corners.push_back({straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]});
    // A partial path still returns true, so callers who need to get all the way must look at
    // complete too.
    if (complete) *complete = reached && !dtStatusDetail(st, DT_PARTIAL_RESULT);
    return ns > 0;
}

// ---- NavigationWorld -------------------------------------------------------------------

NavigationWorld::NavigationWorld() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
NavigationWorld::~NavigationWorld() = default;

void NavigationWorld::beginFrame(World& world) {
    if (!impl_->mesh && impl_->automaticBuild && !impl_->buildTried && agentCount() > 0) {
        // Set before building, so a scene whose build fails is not tried again on every frame.
        // sceneUnloaded clears it.
        impl_->buildTried = true;
        build(world);
    }
    impl_->update(world.time().deltaTime());
}

void NavigationWorld::sceneUnloaded(World&) {
    clear();
    impl_->buildTried = false;
}

void NavigationWorld::setAutomaticBuild(bool on) {
    // beginFrame reads this flag; a direct call to build() works whatever its value.
    impl_->automaticBuild = on;
}

namespace {

NavMeshSettings sceneNavMeshSettings() {
    const SceneSettings& ss = sceneSettings();
    // Fields not set from the scene keep their defaults, and resolved() fills in cell sizes that
    // are not positive.
    NavMeshSettings s;
    s.agentRadius = ss.navAgentRadius;
    s.agentHeight = ss.navAgentHeight;
    s.agentClimb = ss.navAgentClimb;
    s.agentSlope = ss.navAgentSlope;
    return s;
}

// The scene file as a path under one of the content roots ("scenes/outpost.json"), or ""
// for a scene from elsewhere (a user's own), which has no baked mesh.
std::string contentRelative(const std::string& scenePath) {
    namespace fs = std::filesystem;
    if (scenePath.empty()) return {};
    fs::path p(scenePath);
    // A relative path found under a content root already has the wanted form and is only
    // normalised.
    if (p.is_relative() && !resolveContentPath(scenePath).empty())
        return p.lexically_normal().generic_string();
    std::error_code ec;
    // Resolves links and dots so that the scene and the roots can be compared, and accepts a path
    // whose last parts do not exist.
    fs::path full = fs::weakly_canonical(p, ec);
    if (ec) return {};
    for (const std::string& root : contentRoots()) {
        fs::path r = fs::weakly_canonical(root, ec);
        // A root that can't be resolved is passed over, and the others are still tried.
        if (ec) continue;
        fs::path rel = full.lexically_relative(r);
        // A relative path that starts with .. lies outside this root. Under /game/content,
        // /game/content/scenes/a.json gives scenes/a.json, while /home/a.json gives
        // ../../home/a.json and is rejected.
        if (!rel.empty() && *rel.begin() != ".." && rel.is_relative()) return rel.generic_string();
    }
    return {};
}

// A level's mesh is built (or read) while the level loads, not in the middle of play
// when its first agent asks for one. Scenes without navigation geometry (the menu) are
// left alone.
const bool buildsAtLoad = [] {
    addSceneLoadedHook([](World& world) {
        StaticGeometry g;
        collectStaticGeometry(world, g);
        // Returning here also avoids the error that build would log for empty geometry.
        if (g.triangles.empty()) return;
        world.system<NavigationWorld>().impl().buildFromWorld(world, g);
    });
    return true;
}();

}  // namespace

// Keeps the scene's folders and swaps the extension: scenes/outpost.json becomes
// navmesh/scenes/outpost.navmesh.
std::string bakedNavMeshPath(std::string_view sceneContentPath) {
    std::filesystem::path p(sceneContentPath);
    p.replace_extension(".navmesh");
    return "navmesh/" + p.lexically_normal().generic_string();
}

NavMeshBuildResult NavigationWorld::Impl::buildFromWorld(World& world, const StaticGeometry& g) {
    std::string baked;
    if (useBaked) {
        std::string rel = contentRelative(world.scenePath());
        // Stays empty when the baked file is not found, and build then skips that step.
        if (!rel.empty()) baked = resolveContentPath(bakedNavMeshPath(rel));
    }
    return build(g.vertices, g.triangles, sceneNavMeshSettings(), baked);
}

NavMeshBuildResult NavigationWorld::build(World& world) {
    StaticGeometry g;
    collectStaticGeometry(world, g);
    return impl_->buildFromWorld(world, g);
}

NavMeshBuildResult NavigationWorld::build(std::span<const float> vertices,
                                          std::span<const int> triangles,
                                          const NavMeshSettings& settings) {
    // Geometry passed in directly has no scene and so no baked file, but the disk cache is still
    // used.
    return impl_->build(vertices, triangles, settings, {});
}

void NavigationWorld::setBakedMeshes(bool use) {
    impl_->useBaked = use;
}

const NavMeshBuildResult& NavigationWorld::lastBuild() const {
    return impl_->last;
}

// Writes the mesh together with the key of its build input, so the file is accepted later only for
// the same geometry and settings. error may be null and is written only on failure.
bool NavigationWorld::saveMesh(const std::string& file, std::string* error) const {
    std::string why;
    if (!impl_->mesh) {
        why = "no navigation mesh to save";
    } else if (writeMeshFile(file, impl_->meshKey, *impl_->mesh, impl_->meshPolygons, why)) {
        return true;
    } else {
        why = "navigation mesh " + why;
    }
    if (error) *error = why;
    return false;
}

bool NavigationWorld::hasMesh() const {
    return impl_->mesh != nullptr;
}

// Drops the mesh but keeps the agents registered along with their destinations, so the next
// install() places them again. The crowds are replaced before the mesh is freed because they point
// to it. The query is kept, and the checks for a null mesh guard it until install() initialises it
// again.
void NavigationWorld::clear() {
    for (auto& a : impl_->agents) a.crowdIndex = -1;
    dtFreeCrowd(impl_->crowd);
    impl_->crowd = dtAllocCrowd();
    dtFreeCrowd(impl_->apart);
    impl_->apart = dtAllocCrowd();
    impl_->apartReady = false;
    dtFreeNavMesh(impl_->mesh);
    impl_->mesh = nullptr;
}

void NavigationWorld::setCacheDirectory(std::string directory) {
    impl_->cacheDir = std::move(directory);
    impl_->cacheDirSet = true;
}

const std::string& NavigationWorld::cacheDirectory() const {
    // While no directory has been set, the default is worked out on each call, which is why
    // cacheDir is mutable.
    if (!impl_->cacheDirSet) impl_->cacheDir = dataDirectory() + "/navmesh";
    return impl_->cacheDir;
}

bool NavigationWorld::nearestPoint(Vector3 position, Vector3& onMesh, float extent) const {
    return impl_->nearestPoint(position, onMesh, extent);
}

bool NavigationWorld::findPath(Vector3 from, Vector3 to, std::vector<Vector3>& corners,
                               bool* complete) const {
    return impl_->findPath(from, to, corners, complete);
}

int NavigationWorld::agentCount() const {
    // Includes registered agents that are off the mesh.
    return impl_->agents.count();
}

int NavigationWorld::maxAgents() const {
    // The limit of the main crowd; agents out of the crowd have their own limit, kMaxApartAgents.
    return Impl::kMaxAgents;
}

NavigationWorld& navigation() {
    return world().system<NavigationWorld>();
}

// ---- NavigationAgent -------------------------------------------------------------------

namespace {
// Looks the server up and may return null, so the callers below check the result before using it.
NavigationWorld::Impl* serverOf(const Component& c) {
    auto* s = c.object().world().findSystem<NavigationWorld>();
    return s ? &s->impl() : nullptr;
}
}  // namespace

void NavigationAgent::onActivate() {
    // The agent moves the object; a body on it must follow rather than fall.
    if (Rigidbody* rb = get<Rigidbody>()) rb->isKinematic = true;
    object().world().system<NavigationWorld>().impl().addAgent(*this);
}

void NavigationAgent::onDeactivate() {
    if (auto* s = serverOf(*this)) s->removeAgent(*this);
}

bool NavigationAgent::setDestination(Vector3 target) {
    auto* s = serverOf(*this);
    return s && s->setDestination(*this, target);
}

Vector3 NavigationAgent::destination() const {
    auto* s = serverOf(*this);
    // Without a destination the agent's own position is returned, so a distance to it comes out as
    // 0.
    if (!s || slot_ < 0 || !s->agents[slot_].hasDestination) return transform().position();
    return s->agents[slot_].destination;
}

void NavigationAgent::resetPath() {
    auto* s = serverOf(*this);
    if (!s || slot_ < 0) return;
    auto& rec = s->agents[slot_];
    // Cleared even when the agent is off the mesh, so a later placing does not request the old
    // destination again.
    rec.hasDestination = false;
    rec.arrived = false;
    if (rec.crowdIndex >= 0) s->crowdOf(rec)->resetMoveTarget(rec.crowdIndex);
}

bool NavigationAgent::warp(Vector3 position) {
    auto* s = serverOf(*this);
    if (!s || slot_ < 0) return false;
    // Cleared before place(), which would otherwise send the agent from the new position to its
    // old destination.
    s->agents[slot_].hasDestination = false;
    return s->place(slot_, position);
}

bool NavigationAgent::isOnNavMesh() const {
    return serverOf(*this) && serverOf(*this)->crowdAgent(*this);
}

bool NavigationAgent::hasPath() const {
    auto* s = serverOf(*this);
    const dtCrowdAgent* ag = s ? s->crowdAgent(*this) : nullptr;
    // The crowd's state alone is not enough: Detour must have finished the path and the record
    // must still hold a destination.
    return ag && s->agents[slot_].hasDestination && ag->targetState == DT_CROWDAGENT_TARGET_VALID;
}

bool NavigationAgent::pathPending() const {
    auto* s = serverOf(*this);
    const dtCrowdAgent* ag = s ? s->crowdAgent(*this) : nullptr;
    if (!ag || !s->agents[slot_].hasDestination) return false;
    // The stages a request goes through in Detour before its path is valid or has failed.
    return ag->targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
           ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

bool NavigationAgent::pathComplete() const {
    // hasPath() comes first because it ensures that crowdAgent() is not null when dereferenced. A
    // partial path leads only to the reachable point nearest the goal.
    return hasPath() && !serverOf(*this)->crowdAgent(*this)->partial;
}

float NavigationAgent::remainingDistance() const {
    auto* s = serverOf(*this);
    const dtCrowdAgent* ag = s ? s->crowdAgent(*this) : nullptr;
    // An agent off the mesh reports infinity, as does one whose path is not ready.
    return ag ? s->remaining(s->agents[slot_], *ag) : kInfinity;
}

Vector3 NavigationAgent::velocity() const {
    auto* s = serverOf(*this);
    const dtCrowdAgent* ag = s ? s->crowdAgent(*this) : nullptr;
    return ag ? Vector3{ag->vel[0], ag->vel[1], ag->vel[2]} : Vector3{};
}

Vector3 NavigationAgent::steeringTarget() const {
    auto* s = serverOf(*this);
    const dtCrowdAgent* ag = s ? s->crowdAgent(*this) : nullptr;
    // Without corners there is nothing to steer at, so the agent's own position stands in.
    if (!ag || ag->ncorners == 0) return nextPosition();
    return {ag->cornerVerts[0], ag->cornerVerts[1], ag->cornerVerts[2]};
}

Vector3 NavigationAgent::nextPosition() const {
    auto* s = serverOf(*this);
    const dtCrowdAgent* ag = s ? s->crowdAgent(*this) : nullptr;
    // On the mesh this is the crowd's point without baseOffset; off the mesh it is the transform's
    // position.
    return ag ? Vector3{ag->npos[0], ag->npos[1], ag->npos[2]} : transform().position();
}

// Only the settings are listed. slot_ is left out because it is valid only for the current
// registration with the server.
ENGINE_COMPONENT(NavigationAgent, (engine::Component),
                 (speed, acceleration, angularSpeed, stoppingDistance, autoBraking, radius, height,
                  baseOffset, isStopped, updatePosition, updateRotation, inCrowd))

}  // namespace engine
