// The one way the engine calls into game code: lifecycle steps, physics callbacks,
// particle hits, sequences, delayed calls, event listeners, animation state callbacks,
// tween callbacks and pointer events. A call that throws is logged as
//   exception in <step> ["<name>"] of <Type> on "<object>": <what>
// and the engine goes on with the rest of the frame. Engine code only.
#pragma once

#include <string_view>
#include <typeinfo>
#include <utility>

#include "platform/scene.h"

namespace engine {
namespace detail {

// The cold half: builds and logs the line. Never throws.
[[gnu::cold, gnu::noinline]] void reportCaughtException(HandleId object,
                                                        const std::type_info* componentType,
                                                        std::string_view step,
                                                        std::string_view name) noexcept;

// Who the call is for is read before it runs: the call may free its own component.
template <class F>
inline bool guardedCallOn(HandleId object, const std::type_info* componentType,
                          std::string_view step, std::string_view name, F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        reportCaughtException(object, componentType, step, name);
        return false;
    }
}

}  // namespace detail

// Runs `f` for component `c`; false when it threw (the fault is logged). `step` names
// the callback ("onFrame"), `name` what it ran when that varies (a method, a sequence,
// a state). Costs nothing but a try block when nothing throws.
template <class F>
inline bool guardedCall(const Component& c, std::string_view step, std::string_view name,
                        F&& f) noexcept {
    return detail::guardedCallOn(c.object().handleId(), &typeid(c), step, name, std::forward<F>(f));
}
template <class F>
inline bool guardedCall(const Component& c, std::string_view step, F&& f) noexcept {
    return guardedCall(c, step, {}, std::forward<F>(f));
}
// For a callback that belongs to an object rather than one of its components.
template <class F>
inline bool guardedCall(const SceneObject& o, std::string_view step, F&& f) noexcept {
    return detail::guardedCallOn(o.handleId(), nullptr, step, {}, std::forward<F>(f));
}

}  // namespace engine
