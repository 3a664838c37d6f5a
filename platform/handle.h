// Weak handles: every link from one object or component to another. A handle reads as
// missing as soon as its target is destroyed, like a generation-checked slot index.
#pragma once

#include <cstdint>
#include <type_traits>

namespace engine {

class SceneObject;
class Component;
class Transform;

namespace detail {
// The slot table behind every handle. Main thread only.
struct HandleSlot {
    void* target = nullptr;
    std::uint32_t generation = 1;
};
struct HandleTable {
    static HandleSlot* slots;
    static std::uint32_t size;
};
std::uint32_t allocateHandle(void* target);  // returns the slot index
void releaseHandle(std::uint32_t index);     // bumps the generation: old handles miss
Transform* transformOf(void* sceneObject);
inline void* resolveHandle(std::uint32_t index, std::uint32_t generation) {
    if (index >= HandleTable::size) return nullptr;
    const HandleSlot& s = HandleTable::slots[index];
    return s.generation == generation ? s.target : nullptr;
}
}  // namespace detail

// The identity of a live object or component: slot index plus generation.
struct HandleId {
    std::uint32_t index = 0xffffffffu;
    std::uint32_t generation = 0;
    bool operator==(const HandleId&) const = default;
};

// Untyped handles, as values carry them.
struct ObjectHandle {
    HandleId id;
    SceneObject* get() const {
        return static_cast<SceneObject*>(detail::resolveHandle(id.index, id.generation));
    }
    bool operator==(const ObjectHandle&) const = default;
};
struct ComponentHandle {
    HandleId id;
    Component* get() const {
        return static_cast<Component*>(detail::resolveHandle(id.index, id.generation));
    }
    bool operator==(const ComponentHandle&) const = default;
};

// Ref<T>: a typed weak handle to a SceneObject, a Transform (through its object) or a
// component type. Test it before use: `if (target) target->...`.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) { reset(target); }
    Ref(T& target) { reset(&target); }
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U> && !std::is_same_v<T, U>>>
    Ref(const Ref<U>& other) : id_(other.id()) {}

    T* get() const {
        void* p = detail::resolveHandle(id_.index, id_.generation);
        if (!p) return nullptr;
        if constexpr (std::is_same_v<T, SceneObject>) {
            return static_cast<SceneObject*>(p);
        } else if constexpr (std::is_same_v<T, Transform>) {
            return detail::transformOf(p);
        } else {
            return static_cast<T*>(static_cast<Component*>(p));
        }
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool operator==(const T* p) const { return get() == p; }

    void reset(T* target = nullptr);
    HandleId id() const { return id_; }
    static Ref fromId(HandleId id) {
        Ref r;
        r.id_ = id;
        return r;
    }

private:
    HandleId id_;
};

}  // namespace engine
