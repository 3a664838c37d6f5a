// The asset generator: writes every model, texture and sound of the game into one
// folder, the same bytes on every run, and a manifest of what it wrote.
//
//   assetgen --out build/<preset>/assets
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/assetgen/generators.h"

namespace fs = std::filesystem;

namespace assetgen {

// Folders that already exist are accepted, so generators can ask for the same one repeatedly.
// Failure throws, which main reports.
std::string Output::folder(const std::string& sub) {
    fs::path p = fs::path(root) / sub;
    fs::create_directories(p);
    return p.string();
}

// generic_string gives forward slashes on every platform, so the manifest reads the same
// everywhere: root/models/helicopter.gltf is stored as models/helicopter.gltf.
void Output::record(const std::string& kind, const std::string& absolutePath) {
    files.push_back({fs::relative(absolutePath, root).generic_string(), kind});
}

}  // namespace assetgen

namespace {

// Folds each byte in by xor and then multiplies, wrapping modulo 2^64. An empty file yields the
// starting value.
std::string fnv1a(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint64_t h = 1469598103934665603ull;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
        // The cast matters where char is signed: byte 0xFF would otherwise widen to -1 and flip
        // all 64 bits.
        h ^= static_cast<std::uint8_t>(*it);
        h *= 1099511628211ull;
    }
    // Sixteen hex digits and the terminating null.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A trailing --out without a value drops to the usage message. Bad arguments exit with 2,
        // failures while generating with 1.
        if (a == "--out" && i + 1 < argc)
            outDir = argv[++i];
        else {
            std::fprintf(stderr, "usage: assetgen --out DIR\n");
            return 2;
        }
    }
    if (outDir.empty()) {
        std::fprintf(stderr, "usage: assetgen --out DIR\n");
        return 2;
    }
    assetgen::Output out;
    out.root = fs::absolute(outDir).lexically_normal().string();
    try {
        fs::create_directories(out.root);
        assetgen::generateModels(out);
        assetgen::generateSoldiers(out);
        assetgen::generateTextures(out);
        assetgen::generateSounds(out);
        assetgen::generateBlood(out);
        assetgen::generateHelicopter(out);
        // Sorting keeps the manifest independent of the order in which the generators run.
        std::sort(out.files.begin(), out.files.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        nlohmann::ordered_json manifest;
        manifest["format"] = 1;
        manifest["files"] = nlohmann::ordered_json::array();
        for (const auto& f : out.files) {
            // Size and hash are read back from disk, so generators must have closed their files by
            // now. A recorded file that is missing makes file_size throw, and no manifest is
            // written.
            fs::path p = fs::path(out.root) / f.path;
            manifest["files"].push_back({{"path", f.path},
                                         {"kind", f.kind},
                                         {"bytes", fs::file_size(p)},
                                         {"hash", fnv1a(p)}});
        }
        // Written last: the build treats the manifest as the sign that the set is complete.
        std::ofstream m(fs::path(out.root) / "manifest.json");
        m << manifest.dump(1) << "\n";
        if (!m) throw std::runtime_error("cannot write the manifest");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "assetgen: %s\n", e.what());
        return 1;
    }
    std::printf("assetgen: %zu files in %s\n", out.files.size(), out.root.c_str());
    return 0;
}
