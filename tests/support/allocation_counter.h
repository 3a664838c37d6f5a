// Counts calls of the global allocation functions, for tests that show a frame loop
// allocates nothing. Include it in exactly one file of a test executable of its own: it
// replaces operator new and delete in every form.
#pragma once

#include <cstdlib>
#include <new>

#include "platform/scene.h"

namespace allocation_counter {
inline bool counting = false;
inline long allocations = 0;
}  // namespace allocation_counter

void* operator new(std::size_t n) {
    if (allocation_counter::counting) ++allocation_counter::allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The pairs match: our new takes from malloc. GCC cannot see that through the replacement.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// The array, no-throw and aligned forms too, so that every new is paired with the free above.
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (allocation_counter::counting) ++allocation_counter::allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
void* operator new(std::size_t n, std::align_val_t a) {
    if (allocation_counter::counting) ++allocation_counter::allocations;
    std::size_t al = static_cast<std::size_t>(a);
    if (void* p = std::aligned_alloc(al, (n + al - 1) / al * al)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return operator new(n, a);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

// Allocations made while the world runs `frames` frames of `dt` seconds.
inline long allocationsOver(engine::World& world, int frames, float dt = 1.0f / 60) {
    allocation_counter::allocations = 0;
    allocation_counter::counting = true;
    world.stepFrames(frames, dt);
    allocation_counter::counting = false;
    return allocation_counter::allocations;
}
