// The project's layer table: names of layers 0..31 for scene data and masks. It lives
// in "layers.json" under the content roots and is read the first time a name is
// needed, and again whenever the content roots have changed since.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/json_reader.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/scenes.h"

namespace engine {

namespace {

constexpr const char* kLayerFile = "layers.json";

struct LayerTable {
    std::mutex mutex;  // background scene loads look names up too
    std::string names[32];
    std::vector<std::string> readFrom;  // the content roots the names came from
    bool read = false;
};

LayerTable& table() {
    static LayerTable t;
    return t;
}

// Fills `names` from the file; an empty result is success, otherwise the message.
std::string parseTable(const std::string& path, std::string (&names)[32]) {
    Json j;
    std::string error;
    if (!readJsonFile(path, kLayerFile, j, error)) return error;
    const std::string file = kLayerFile;
    if (!j.is_object()) return file + ": expected an object";
    if (auto f = j.find("format"); f == j.end() || *f != 1) return file + ": format: expected 1";
    auto layers = j.find("layers");
    if (layers == j.end() || !layers->is_object())
        return file + ": layers: expected an object of layer numbers to names";
    std::set<std::string> seen;
    for (auto& [key, value] : layers->items()) {
        const std::string where = file + ": layers." + key + ": ";
        std::size_t used = 0;
        int layer = -1;
        try {
            layer = std::stoi(key, &used);
        } catch (...) {
        }
        if (used != key.size() || layer < 0 || layer > 31)
            return where + "expected a layer number 0..31";
        if (!value.is_string() || value.get<std::string>().empty())
            return where + "expected a non-empty name";
        std::string name = value.get<std::string>();
        if (!seen.insert(name).second) return where + "the name \"" + name + "\" is taken";
        names[layer] = std::move(name);
    }
    return {};
}

// With the table's mutex held.
void readIfStale(LayerTable& t) {
    const std::vector<std::string>& roots = contentRoots();
    if (t.read && t.readFrom == roots) return;
    t.read = true;
    t.readFrom = roots;
    for (std::string& n : t.names) n.clear();
    const std::string path = resolveContentPath(kLayerFile);
    if (path.empty()) return;  // no table: scene data names layers by number only
    std::string names[32];
    if (std::string error = parseTable(path, names); !error.empty()) {
        logError(error);  // refused whole: no names rather than some
        return;
    }
    for (int i = 0; i < 32; ++i) t.names[i] = std::move(names[i]);
}

}  // namespace

int layerFromName(std::string_view name) {
    if (name.empty()) return -1;
    LayerTable& t = table();
    std::lock_guard lock(t.mutex);
    readIfStale(t);
    for (int i = 0; i < 32; ++i)
        if (t.names[i] == name) return i;
    return -1;
}

std::string_view layerName(int layer) {
    if (layer < 0 || layer > 31) return {};
    LayerTable& t = table();
    std::lock_guard lock(t.mutex);
    readIfStale(t);
    return t.names[layer];
}

void setLayerName(int layer, std::string name) {
    if (layer < 0 || layer > 31) return;
    LayerTable& t = table();
    std::lock_guard lock(t.mutex);
    readIfStale(t);
    t.names[layer] = std::move(name);
}

LayerMask layerMask(std::initializer_list<std::string_view> names) {
    LayerMask m = LayerMask::nothing();
    for (auto n : names)
        if (int l = layerFromName(n); l >= 0) m.bits |= 1u << l;
    return m;
}

}  // namespace engine
