// For engine servers only: records kept by slot number, as the servers hand slot numbers
// to the components they track. A freed slot goes on a free list and is handed out
// again before the storage grows, so slots stay few and a component's number stays
// valid for as long as its record lives. Records are stored by value and move when the
// storage grows: anything another library keeps the address of belongs on the heap.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

namespace engine {

template <class T>
class SlotPool {
public:
    // A default-made record in a free slot, or in a new one when none is free.
    int acquire() {
        int slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else {
            slot = static_cast<int>(records_.size());
            records_.emplace_back();
            live_.push_back(0);
        }
        live_[static_cast<std::size_t>(slot)] = 1;
        return slot;
    }

    // Resets the record (its resources go now) and frees the slot; ignores a slot that
    // is not live.
    void release(int slot) {
        if (!live(slot)) return;
        records_[static_cast<std::size_t>(slot)] = T{};
        live_[static_cast<std::size_t>(slot)] = 0;
        free_.push_back(slot);
    }

    bool live(int slot) const {
        return slot >= 0 && slot < static_cast<int>(live_.size()) &&
               live_[static_cast<std::size_t>(slot)] != 0;
    }
    T& operator[](int slot) { return records_[static_cast<std::size_t>(slot)]; }
    const T& operator[](int slot) const { return records_[static_cast<std::size_t>(slot)]; }

    int size() const { return static_cast<int>(records_.size()); }         // slots, live or free
    int count() const { return size() - static_cast<int>(free_.size()); }  // live ones
    void reserve(std::size_t n) {
        records_.reserve(n);
        live_.reserve(n);
    }

    // Visits the live records in slot order: for (T& rec : pool) ...
    template <class P, class R>
    class Iter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = R*;
        using reference = R&;
        Iter(P* pool, int slot) : pool_(pool), slot_(slot) { skip(); }
        R& operator*() const { return (*pool_)[slot_]; }
        R* operator->() const { return &(*pool_)[slot_]; }
        Iter& operator++() {
            ++slot_;
            skip();
            return *this;
        }
        bool operator==(const Iter& o) const { return slot_ == o.slot_; }
        int slot() const { return slot_; }

    private:
        void skip() {
            while (slot_ < pool_->size() && !pool_->live(slot_)) ++slot_;
        }
        P* pool_;
        int slot_;
    };
    using iterator = Iter<SlotPool, T>;
    using const_iterator = Iter<const SlotPool, const T>;
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    std::vector<T> records_;
    std::vector<std::uint8_t> live_;
    std::vector<int> free_;
};

}  // namespace engine
