// The slot allocator the engine servers keep their records in.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/slot_pool.h"

using namespace engine;

namespace {

struct Rec {
    int value = 0;
    std::unique_ptr<int> owned;
};

std::vector<int> liveValues(const SlotPool<Rec>& pool) {
    std::vector<int> out;
    for (const Rec& r : pool) out.push_back(r.value);
    return out;
}

TEST(SlotPoolTest, FreedSlotsAreHandedOutAgainWithFreshRecords) {
    SlotPool<Rec> pool;
    int a = pool.acquire(), b = pool.acquire(), c = pool.acquire();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    pool[a].value = 10, pool[b].value = 20, pool[c].value = 30;
    pool[b].owned = std::make_unique<int>(5);

    pool.release(b);
    EXPECT_FALSE(pool.live(b));
    EXPECT_EQ(pool.count(), 2);
    EXPECT_EQ(pool.size(), 3);
    EXPECT_EQ(liveValues(pool), (std::vector<int>{10, 30}));  // the freed one is skipped

    int d = pool.acquire();  // the free slot, before the storage grows
    EXPECT_EQ(d, b);
    EXPECT_EQ(pool.size(), 3);
    EXPECT_EQ(pool[d].value, 0);  // reset when it was freed
    EXPECT_EQ(pool[d].owned, nullptr);

    pool.release(d);
    pool.release(d);  // twice: the slot is not freed twice
    EXPECT_EQ(pool.acquire(), d);
    EXPECT_EQ(pool.acquire(), 3);
    pool.release(-1);  // out of range: ignored
    pool.release(99);
    EXPECT_FALSE(pool.live(-1));
    EXPECT_FALSE(pool.live(99));
    EXPECT_EQ(pool.count(), 4);
}

TEST(SlotPoolTest, AnEmptyOrAllFreePoolVisitsNothing) {
    SlotPool<Rec> pool;
    EXPECT_TRUE(liveValues(pool).empty());
    int a = pool.acquire(), b = pool.acquire();
    pool.release(a);
    pool.release(b);
    EXPECT_TRUE(liveValues(pool).empty());
    EXPECT_EQ(pool.count(), 0);
}

}  // namespace
