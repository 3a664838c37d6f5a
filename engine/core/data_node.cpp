// DataNode and BindContext over nlohmann-json.
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/json_reader.h"
#include "platform/data.h"

namespace engine {
namespace {
// Dereferences without a check: callers first test json_, directly or through one of the is...()
// calls.
const nlohmann::json& J(const void* p) {
    return *static_cast<const nlohmann::json*>(p);
}
}  // namespace

bool DataNode::isNull() const {
    return !json_ || J(json_).is_null();
}
bool DataNode::isBool() const {
    return json_ && J(json_).is_boolean();
}
bool DataNode::isNumber() const {
    return json_ && J(json_).is_number();
}
// Judged by value, not by spelling: 3 and 3.0 are integers, 3.5 is not. NaN fails the range
// comparisons and so is no integer either.
bool DataNode::isInteger() const {
    if (!json_) return false;
    const auto& j = J(json_);
    if (j.is_number_integer()) return true;
    if (j.is_number_float()) {
        double d = j.get<double>();
        // Out of range the conversion is undefined: such a number is no integer here.
        return d >= -9.2e18 && d <= 9.2e18 && d == std::floor(d);
    }
    return false;
}
bool DataNode::isString() const {
    return json_ && J(json_).is_string();
}
bool DataNode::isArray() const {
    return json_ && J(json_).is_array();
}
bool DataNode::isObject() const {
    return json_ && J(json_).is_object();
}

// Worded to fit into an error message. Signed, unsigned and floating numbers share the default
// case.
const char* DataNode::kindName() const {
    if (!json_) return "nothing";
    switch (J(json_).type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "a bool";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::array:
            return "a list";
        case nlohmann::json::value_t::object:
            return "an object";
        default:
            return "a number";
    }
}

bool DataNode::boolean() const {
    return isBool() && J(json_).get<bool>();
}
double DataNode::number() const {
    return isNumber() ? J(json_).get<double>() : 0.0;
}
// A float is cut towards zero, so 2.7 gives 2. The cast is defined only within the 64-bit range;
// ask isInteger() first when the value may be fractional or huge.
std::int64_t DataNode::integer() const {
    if (!isNumber()) return 0;
    const auto& j = J(json_);
    return j.is_number_integer() ? j.get<std::int64_t>()
                                 : static_cast<std::int64_t>(j.get<double>());
}
// A view into the document's own string, not a copy: it is valid only while the JSON document
// lives unchanged.
std::string_view DataNode::string() const {
    return isString() ? std::string_view(J(json_).get_ref<const std::string&>())
                      : std::string_view{};
}
// Elements of a list or members of an object; 0 for the other kinds, strings included.
std::size_t DataNode::size() const {
    return json_ && (J(json_).is_array() || J(json_).is_object()) ? J(json_).size() : 0;
}
// A wrong kind or an index past the end gives an empty node, which answers further at() and
// member() calls with empty nodes. Lookups can therefore be chained and tested once at the end.
DataNode DataNode::at(std::size_t index) const {
    if (!isArray() || index >= J(json_).size()) return DataNode{};
    return DataNode(&J(json_)[index]);
}
DataNode DataNode::member(std::string_view key) const {
    if (!isObject()) return DataNode{};
    const auto& j = J(json_);
    auto it = j.find(key);
    return it == j.end() ? DataNode{} : DataNode(&*it);
}
// Members come sorted by key, not in file order, because nlohmann::json keeps objects in an
// ordered map.
void DataNode::forEachMember(
    const std::function<void(std::string_view, const DataNode&)>& fn) const {
    if (!isObject()) return;
    for (auto it = J(json_).begin(); it != J(json_).end(); ++it)
        fn(it.key(), DataNode(&it.value()));
}

// ---- BindContext -------------------------------------------------------------------

void BindContext::fail(std::string fault) {
    if (!error_.empty()) return;  // the first fault is the one reported
    error_ = pathFault(file_, path(), fault);
}

// The key is on the path only while fail() composes its message, so the fault names the member and
// the caller's position is unchanged afterwards.
void BindContext::failAt(std::string_view key, std::string fault) {
    pushKey(key);
    fail(std::move(fault));
    pop();
}

// Joins keys with dots and appends indices directly: "objects", "[2]", "name" gives
// "objects[2].name". A leading bracket is what marks an index.
std::string BindContext::path() const {
    std::string out = fixedPath_;
    for (const auto& p : path_) {
        if (!p.empty() && p[0] == '[')
            out += p;
        else
            out += (out.empty() ? "" : ".") + p;
    }
    return out;
}

void BindContext::pushKey(std::string_view key) {
    path_.emplace_back(key);
}
void BindContext::pushIndex(std::size_t index) {
    path_.push_back("[" + std::to_string(index) + "]");
}
void BindContext::pop() {
    if (!path_.empty()) path_.pop_back();
}

// The path is stored as text now, because path_ will have moved on by the time the reference is
// resolved.
void BindContext::deferReference(std::string reference, Resolver resolve) {
    pending_.push_back({std::move(reference), path(), std::move(resolve)});
}

}  // namespace engine
