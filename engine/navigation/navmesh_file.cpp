// Mesh files, for the cache in the data directory and for the meshes baked at build time:
// a header with the key of the build's input and a checksum, then every tile's Detour
// data. A file is taken whole or not at all.
#include <DetourCommon.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "engine/navigation/navigation_internals.h"

namespace engine {
namespace {

// Packs the live tiles of a Detour mesh into one file and unpacks them again into a NavMeshTiles.
// The writer strings the tiles together as a 4-byte size and then that many bytes, hashes this
// body into the header, and moves the finished file into place by a rename. The reader walks the
// same layout in the same order, testing header, key, checksum and each tile's counts before it
// fills the result. Header and sizes are raw memory images, so a change to either layout needs a
// new kFileVersion.
constexpr std::uint32_t kFileMagic = 0x4d56414e;  // "NAVM"
constexpr std::uint32_t kFileVersion = 2;
// 256 * 1,048,576 = 268,435,456 bytes, which still fits the 32-bit int the shift is done in.
constexpr std::int64_t kMaxFileBytes = 256 << 20;

// The checksum leaves the header itself out, so the reader has to range-check these fields one by
// one. The last four mirror dtNavMeshParams.
struct FileHeader {
    std::uint32_t magic, version;
    std::uint64_t key;       // hash of the geometry and the settings it was built from
    std::uint64_t checksum;  // of everything after the header
    std::int32_t tileCount, polygons;
    float orig[3], tileWidth, tileHeight;
    std::int32_t maxTiles, maxPolys;
};

// Mixes in one byte at a time, XOR first and then a multiplication that wraps modulo 2^64, so the
// order of the bytes counts. No bytes give h back unchanged. Changing either constant makes every
// stored checksum fail.
std::uint64_t fnv(const unsigned char* p, std::size_t n, std::uint64_t h = 1469598103934665603ull) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
int align4(int x) {
    return (x + 3) & ~3;
}

// The size Detour lays a tile out in, from the counts in its own header: a tile whose
// counts do not add up to its size would send Detour reading past its end.
bool tileIsWhole(const unsigned char* data, int size, const FileHeader& fh) {
    if (size < static_cast<int>(sizeof(dtMeshHeader))) return false;
    dtMeshHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) return false;
    const int counts[] = {h.vertCount,       h.polyCount,      h.maxLinkCount, h.detailMeshCount,
                          h.detailVertCount, h.detailTriCount, h.bvNodeCount,  h.offMeshConCount};
    // The cap of 4,194,304 keeps the int products below from overflowing: that many vertices of 12
    // bytes make 50,331,648.
    for (int c : counts)
        if (c < 0 || c > (1 << 22)) return false;
    if (h.polyCount > fh.maxPolys || h.x < 0 || h.y < 0) return false;
    // Each section is rounded up by itself, in Detour's order. The counts must give the size
    // exactly, so surplus bytes are refused as well as missing ones.
    const long long expected =
        static_cast<long long>(align4(sizeof(dtMeshHeader))) + align4(12 * h.vertCount) +
        align4(static_cast<int>(sizeof(dtPoly)) * h.polyCount) +
        align4(static_cast<int>(sizeof(dtLink)) * h.maxLinkCount) +
        align4(static_cast<int>(sizeof(dtPolyDetail)) * h.detailMeshCount) +
        align4(12 * h.detailVertCount) + align4(4 * h.detailTriCount) +
        align4(static_cast<int>(sizeof(dtBVNode)) * h.bvNodeCount) +
        align4(static_cast<int>(sizeof(dtOffMeshConnection)) * h.offMeshConCount);
    return expected == size;
}

}  // namespace

// Stale means a sound header made for another version or key, Damaged a file that fails a test.
// `why` is set for both, but not for Missing, and `out` holds tiles only when the result is Read.
MeshFileRead readMeshFile(const std::string& file, std::uint64_t key, NavMeshTiles& out,
                          std::string& why) {
    out = NavMeshTiles{};
    std::ifstream in(file, std::ios::binary);
    if (!in) return MeshFileRead::Missing;
    FileHeader h{};
    if (!in.read(reinterpret_cast<char*>(&h), sizeof h) || h.magic != kFileMagic) {
        why = "is not a navigation mesh file";
        return MeshFileRead::Damaged;
    }
    // Tested before the later fields, since another version may lay those out differently.
    if (h.version != kFileVersion) {
        why = "is of another format version";
        return MeshFileRead::Stale;
    }
    if (h.key != key) {
        why = "was made from other geometry or settings";
        return MeshFileRead::Stale;
    }
    // Written as !(x > 0) so that a NaN tile size is refused too.
    if (h.tileCount <= 0 || h.tileCount > h.maxTiles || h.maxTiles <= 0 || h.maxTiles > (1 << 12) ||
        h.maxPolys <= 0 || h.maxPolys > (1 << 16) || !(h.tileWidth > 0) || !(h.tileHeight > 0)) {
        why = "is damaged";
        return MeshFileRead::Damaged;
    }
    std::vector<unsigned char> body((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (static_cast<std::int64_t>(body.size()) > kMaxFileBytes ||
        fnv(body.data(), body.size()) != h.checksum) {
        why = "is damaged";
        return MeshFileRead::Damaged;
    }
    // `at` never passes body.size(), so the unsigned subtractions below cannot wrap.
    std::size_t at = 0;
    // A bad tile only ends the loop; the count test after it turns the shortfall into Damaged.
    for (int i = 0; i < h.tileCount; ++i) {
        std::int32_t size = 0;
        if (body.size() - at < sizeof size) break;
        std::memcpy(&size, body.data() + at, sizeof size);
        at += sizeof size;
        if (size <= 0 || static_cast<std::size_t>(size) > body.size() - at ||
            !tileIsWhole(body.data() + at, size, h))
            break;
        // Detour's own allocator, so that the block can be released with dtFree, as Detour does
        // with tile data it owns.
        auto* data =
            static_cast<unsigned char*>(dtAlloc(static_cast<std::size_t>(size), DT_ALLOC_PERM));
        if (!data) break;
        std::memcpy(data, body.data() + at, static_cast<std::size_t>(size));
        at += static_cast<std::size_t>(size);
        out.tiles.push_back({data, size});
    }
    // Catches both a loop that ended early and bytes left over after the last tile. With 3 tiles
    // announced and the second one bad, the first is dropped as well.
    if (static_cast<int>(out.tiles.size()) != h.tileCount || at != body.size()) {
        out = NavMeshTiles{};
        why = "is damaged";
        return MeshFileRead::Damaged;
    }
    dtVcopy(out.params.orig, h.orig);
    out.params.tileWidth = h.tileWidth;
    out.params.tileHeight = h.tileHeight;
    out.params.maxTiles = h.maxTiles;
    out.params.maxPolys = h.maxPolys;
    out.polygons = h.polygons;
    return MeshFileRead::Read;
}

bool writeMeshFile(const std::string& file, std::uint64_t key, const dtNavMesh& mesh, int polygons,
                   std::string& error) {
    std::vector<unsigned char> body;
    int tiles = 0;
    for (int i = 0; i < mesh.getMaxTiles(); ++i) {
        const dtMeshTile* t = mesh.getTile(i);
        // getMaxTiles counts slots, not tiles; empty slots are passed over, and only stored tiles
        // enter tileCount.
        if (!t || !t->header || !t->data || t->dataSize <= 0) continue;
        std::int32_t size = t->dataSize;
        auto* s = reinterpret_cast<const unsigned char*>(&size);
        body.insert(body.end(), s, s + sizeof size);
        body.insert(body.end(), t->data, t->data + t->dataSize);
        ++tiles;
    }
    const dtNavMeshParams* p = mesh.getParams();
    FileHeader h{};
    h.magic = kFileMagic;
    h.version = kFileVersion;
    h.key = key;
    h.checksum = fnv(body.data(), body.size());
    h.tileCount = tiles;
    h.polygons = polygons;
    dtVcopy(h.orig, p->orig);
    h.tileWidth = p->tileWidth;
    h.tileHeight = p->tileHeight;
    h.maxTiles = p->maxTiles;
    h.maxPolys = p->maxPolys;

    std::error_code ec;
    std::filesystem::path path(file);
    // A failure here is not tested: the stream below then cannot open, and that is what gets
    // reported.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    // A whole file or none: a kill mid-write leaves only the temporary behind, and two
    // processes writing the same key do not write into one file.
    std::string tmp = file + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&h), sizeof h);
        out.write(reinterpret_cast<const char*>(body.data()),
                  static_cast<std::streamsize>(body.size()));
        // Closed before the test, because buffered bytes may fail only when they are flushed, as
        // on a full disk.
        out.close();
        if (!out) {
            error = "could not be written to " + tmp;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    // The temporary lies beside its target, so the rename stays within one file system. It also
    // resets ec, which may still hold an error from creating the directories.
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        // The message is built before the remove, which overwrites ec.
        error = "could not be stored at " + file + ": " + ec.message();
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace engine
