/*
 * Gives each target pointer a numbered slot and recycles slots once they are released. A slot's
 * generation goes up on release, so a handle that remembers the old number no longer matches even
 * after the slot has a new target. HandleTable mirrors the vector's address and length for
 * lookups.
 */
#include "platform/handle.h"

#include <vector>

namespace engine::detail {

HandleSlot* HandleTable::slots = nullptr;
std::uint32_t HandleTable::size = 0;

namespace {
struct SlotStore {
    std::vector<HandleSlot> slots;
    std::vector<std::uint32_t> freeList;
};
SlotStore& store() {
    static SlotStore s;
    return s;
}
}  // namespace

std::uint32_t allocateHandle(void* target) {
    auto& s = store();
    std::uint32_t index;
    if (!s.freeList.empty()) {
        index = s.freeList.back();
        s.freeList.pop_back();
    } else {
        index = static_cast<std::uint32_t>(s.slots.size());
        s.slots.push_back({});
        // Growth may move the array, so both mirrors are refreshed; reusing a free slot changes
        // neither.
        HandleTable::slots = s.slots.data();
        HandleTable::size = static_cast<std::uint32_t>(s.slots.size());
    }
    s.slots[index].target = target;
    return index;
}

void releaseHandle(std::uint32_t index) {
    auto& s = store();
    if (index >= s.slots.size()) return;
    s.slots[index].target = nullptr;
    ++s.slots[index].generation;  // every handle to the old target now misses
    s.freeList.push_back(index);
}

}  // namespace engine::detail
