// Turns an argument of any type into a Value, for scene events and by-name calls:
// numbers, strings and engine value types as themselves, components and objects as
// handles, anything else as a typed pointer that lives for the call.
#pragma once

#include <type_traits>

#include "platform/scene.h"
#include "platform/value.h"

namespace engine {

// Turns a value of any argument type into a Value for by-name calls.
template <class A>
Value toArgumentValue(A&& a) {
    using Plain = std::remove_cvref_t<A>;
    if constexpr (std::is_pointer_v<Plain>) {
        using P = std::remove_cv_t<std::remove_pointer_t<Plain>>;
        if constexpr (std::is_base_of_v<Component, P>)
            return a ? Value(ComponentHandle{a->handleId()}) : Value();
        else if constexpr (std::is_same_v<P, SceneObject>)
            return a ? Value(ObjectHandle{a->handleId()}) : Value();
        else
            return Value(OpaquePointer{const_cast<P*>(a), typeid(P)});
    } else if constexpr (std::is_constructible_v<Value, Plain> && !std::is_class_v<Plain>) {
        return Value(a);
    } else if constexpr (std::is_same_v<Plain, std::string> || std::is_same_v<Plain, Vector2> ||
                         std::is_same_v<Plain, Vector3> || std::is_same_v<Plain, Vector4> ||
                         std::is_same_v<Plain, Quaternion> || std::is_same_v<Plain, Color>) {
        return Value(a);
    } else if constexpr (std::is_base_of_v<Component, Plain>) {
        return Value(ComponentHandle{a.handleId()});
    } else if constexpr (std::is_same_v<Plain, SceneObject>) {
        return Value(ObjectHandle{a.handleId()});
    } else {
        return Value(OpaquePointer{const_cast<Plain*>(&a), typeid(Plain)});
    }
}

template <class... Args>
template <class A>
Value SceneEvent<Args...>::toEventValue(A& a) {
    return toArgumentValue(a);
}

}  // namespace engine
