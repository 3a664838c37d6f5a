// Scene data as the loaders see it: a read-only view of a parsed JSON value, and the
// contexts in which fields are bound from it and copied when objects are cloned.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"

namespace engine {

class SceneObject;
class Component;

// ---- DataNode ----------------------------------------------------------------------
// A view of one JSON value; cheap to copy, valid while its document lives.
class DataNode {
public:
    DataNode() = default;
    explicit DataNode(const void* json) : json_(json) {}

    bool exists() const { return json_ != nullptr; }  // false for a missing member
    bool isNull() const;
    bool isBool() const;
    bool isNumber() const;
    bool isInteger() const;  // a number without fraction
    bool isString() const;
    bool isArray() const;
    bool isObject() const;
    const char* kindName() const;  // "number", "string", ... for messages

    bool boolean() const;
    double number() const;
    std::int64_t integer() const;
    std::string_view string() const;
    std::size_t size() const;                     // array or object size
    DataNode at(std::size_t index) const;         // array element
    DataNode member(std::string_view key) const;  // object member; !exists() if absent
    void forEachMember(const std::function<void(std::string_view, const DataNode&)>& fn) const;
    const void* raw() const { return json_; }

private:
    const void* json_ = nullptr;
};

// ---- Binding -----------------------------------------------------------------------
// Collects the first fault of a load with the JSON path where it happened, and the
// references to resolve once every object of the file exists.
class BindContext {
public:
    explicit BindContext(std::string file) : file_(std::move(file)) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& file() const { return file_; }
    void fail(std::string fault);                          // at the current path
    void failAt(std::string_view key, std::string fault);  // at a member of it
    std::string path() const;                              // "objects[2].components[0].speed"

    void pushKey(std::string_view key);
    void pushIndex(std::size_t index);
    void pop();

    // "#id" or "#id/Type", resolved after the whole file is built.
    using Resolver = std::function<void(SceneObject*, Component*)>;
    void deferReference(std::string reference, Resolver resolve);

    // Used by the loader.
    struct Pending {
        std::string reference, path;
        Resolver resolve;
    };
    std::vector<Pending>& pending() { return pending_; }
    void setPath(std::string path) { fixedPath_ = std::move(path); }

private:
    std::string file_, error_;
    std::vector<std::string> path_;
    std::string fixedPath_;
    std::vector<Pending> pending_;
};

// ---- Cloning -----------------------------------------------------------------------
// Maps the identities of an original hierarchy to those of its clone, so that links
// inside the hierarchy point into the clone and links outside stay as they were.
class CloneContext {
public:
    void map(HandleId original, HandleId clone) { map_[key(original)] = clone; }
    HandleId remap(HandleId id) const {
        auto it = map_.find(key(id));
        return it == map_.end() ? id : it->second;
    }

private:
    static std::uint64_t key(HandleId id) {
        return (std::uint64_t(id.index) << 32) | id.generation;
    }
    std::map<std::uint64_t, HandleId> map_;
};

}  // namespace engine
