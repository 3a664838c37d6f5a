// Bullet's two-tree broadphase, for a world in which the proxies of some filter groups
// never pair with one another: the physics server's kinematic bodies (hit locations that
// follow an animation, hundreds of them moving every step, most inside their own
// soldier's other boxes) and static colliders (among them those that move with their
// object, the soldiers' own capsules). When one of them moves, Bullet looks for new pairs
// in its fixed tree and then in its moving tree, where nearly every box it meets is
// another of them (the level's geometry, the other hit locations), each found only for
// the filter to refuse it. Here each tree's share is looked for among copies of the few
// other proxies in it, when that finds the same pairs in the same order and leaves
// Bullet's later clean-up of ended pairs unchanged. Every proxy stays in Bullet's trees
// as Bullet places it, so casts, pair order and with them the simulation are the same to
// the bit.
#pragma once

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>

#include <vector>

namespace engine {

class ApartBroadphase : public btDbvtBroadphase {
public:
    // `apartGroups`: filter bits of groups whose proxies never pair with one another (a
    // proxy is held apart when its group has only those bits and its mask none of them).
    // `sparing` false leaves every search to Bullet (the reference the other is checked
    // against).
    explicit ApartBroadphase(int apartGroups, bool sparing = true);

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax,
                                   int shapeType, void* userPtr, int collisionFilterGroup,
                                   int collisionFilterMask, btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void calculateOverlappingPairs(btDispatcher* dispatcher) override;
    // Bullet's collide, and the copies kept up with it. Hides the base's: call it here.
    void collide(btDispatcher* dispatcher);

    bool spares() const { return sparing_; }
    // Searches of a tree done among its copies instead, and done in full.
    long long searchesSpared() const { return spared_; }
    long long searchesMade() const { return made_; }

private:
    struct PairFinder : btDbvt::ICollide {
        btDbvtBroadphase* broadphase = nullptr;
        btDbvtProxy* proxy = nullptr;
        void Process(const btDbvtNode* a, const btDbvtNode* b) override;
        void Process(const btDbvtNode* n) override { Process(n, proxy->leaf); }
    };
    struct CopyFinder;

    bool apart(const btBroadphaseProxy* p) const {
        return p->m_collisionFilterGroup != 0 && (p->m_collisionFilterGroup & ~apartGroups_) == 0 &&
               (p->m_collisionFilterMask & apartGroups_) == 0;
    }
    // The copy of a proxy's leaf in the copies of Bullet's tree `set`, found by a box it
    // overlaps (the leaf's own, or one inside it); null when it has none.
    btDbvtNode* copyOf(int set, const btDbvtProxy* proxy, const btDbvtVolume& box);
    // A tree's pairs for a moved proxy held apart, from the copies of that tree; false
    // when they cannot stand in for the tree's search.
    bool pairsFromCopies(int set, btDbvtProxy* proxy);
    void takeSettling();  // before the base's collide moves proxies to its fixed tree
    void moveSettled();   // after: their copies go with them

    int apartGroups_;
    bool sparing_;
    // Copies of the leaves of the proxies not held apart, in a tree for each of Bullet's
    // (moving, fixed), with the same boxes: all one held apart can pair with there.
    btDbvt copies_[2];
    btNodeStack stack_;
    std::vector<btDbvtProxy*> settling_;
    PairFinder finder_;
    long long spared_ = 0, made_ = 0;
};

}  // namespace engine
