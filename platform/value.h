// A dynamically typed value: what fields read and written by name, method calls by
// name and scene-event arguments carry. Light on purpose; included widely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>

#include "platform/handle.h"
#include "platform/math.h"

namespace engine {

// A pointer to a value of any other type, with its type, for arguments such as a
// record passed by reference to an event's listeners.
struct OpaquePointer {
    void* pointer = nullptr;
    std::type_index type = typeid(void);
    bool operator==(const OpaquePointer&) const = default;
};

class Value {
public:
    using Storage =
        std::variant<std::monostate, bool, int, float, std::string, Vector2, Vector3, Vector4,
                     Quaternion, Color, ObjectHandle, ComponentHandle, OpaquePointer>;

    Value() = default;
    Value(bool v) : v_(v) {}
    Value(int v) : v_(v) {}
    Value(float v) : v_(v) {}
    Value(double v) : v_(static_cast<float>(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(Vector2 v) : v_(v) {}
    Value(Vector3 v) : v_(v) {}
    Value(Vector4 v) : v_(v) {}
    Value(Quaternion v) : v_(v) {}
    Value(Color v) : v_(v) {}
    Value(ObjectHandle v) : v_(v) {}
    Value(ComponentHandle v) : v_(v) {}
    Value(OpaquePointer v) : v_(v) {}

    bool empty() const { return std::holds_alternative<std::monostate>(v_); }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(v_);
    }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&v_);
    }
    const Storage& storage() const { return v_; }
    std::string describe() const;  // for messages: "3", "\"text\"", "(1, 2, 3)"

    // Numeric reads accept bool, int and float alike.
    bool toNumber(float& out) const;
    bool toInt(int& out) const;
    bool toBool(bool& out) const;

    bool operator==(const Value&) const = default;

private:
    Storage v_;
};

}  // namespace engine
