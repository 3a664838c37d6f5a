#include "engine/physics/apart_broadphase.h"

#include <initializer_list>

namespace engine {

namespace {
bool sameVolume(const btDbvtVolume& a, const btDbvtVolume& b) {
    return a.Mins() == b.Mins() && a.Maxs() == b.Maxs();
}
}  // namespace

ApartBroadphase::ApartBroadphase(int apartGroups, bool sparing)
    : apartGroups_(apartGroups), sparing_(sparing) {
    finder_.broadphase = this;
    stack_.reserve(btDbvt::SIMPLE_STACKSIZE);
    settling_.reserve(64);
}

// As Bullet's own tree search reports a pair: every report counts towards the clean-up.
void ApartBroadphase::PairFinder::Process(const btDbvtNode* a, const btDbvtNode* b) {
    if (a == b) return;
    broadphase->m_paircache->addOverlappingPair(static_cast<btDbvtProxy*>(a->data),
                                                static_cast<btDbvtProxy*>(b->data));
    ++broadphase->m_newpairs;
}

// The leaves of a copy tree the query box overlaps: how many, the first, and the one of
// a given proxy.
struct ApartBroadphase::CopyFinder : btDbvt::ICollide {
    const btDbvtProxy* wanted = nullptr;
    const btDbvtNode* found = nullptr;
    const btDbvtNode* first = nullptr;
    int hits = 0;
    void Process(const btDbvtNode* n) override {
        if (!first) first = n;
        ++hits;
        if (n->data == wanted) found = n;
    }
};

btDbvtNode* ApartBroadphase::copyOf(int set, const btDbvtProxy* proxy, const btDbvtVolume& box) {
    CopyFinder f;
    f.wanted = proxy;
    copies_[set].collideTVNoStackAlloc(copies_[set].m_root, box, stack_, f);
    return const_cast<btDbvtNode*>(f.found);
}

btBroadphaseProxy* ApartBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax,
                                                int shapeType, void* userPtr, int group, int mask,
                                                btDispatcher* dispatcher) {
    auto* proxy = static_cast<btDbvtProxy*>(btDbvtBroadphase::createProxy(
        aabbMin, aabbMax, shapeType, userPtr, group, mask, dispatcher));
    if (sparing_ && !apart(proxy)) copies_[0].insert(proxy->leaf->volume, proxy);  // moving
    return proxy;
}

void ApartBroadphase::destroyProxy(btBroadphaseProxy* absProxy, btDispatcher* dispatcher) {
    auto* proxy = static_cast<btDbvtProxy*>(absProxy);
    // Looked for whatever its bits: a body's bits change just before its proxy is remade.
    if (sparing_) {
        const int set = proxy->stage == STAGECOUNT ? 1 : 0;
        if (btDbvtNode* copy = copyOf(set, proxy, proxy->leaf->volume)) copies_[set].remove(copy);
    }
    btDbvtBroadphase::destroyProxy(absProxy, dispatcher);
}

void ApartBroadphase::setAabb(btBroadphaseProxy* absProxy, const btVector3& aabbMin,
                              const btVector3& aabbMax, btDispatcher* dispatcher) {
    auto* proxy = static_cast<btDbvtProxy*>(absProxy);
    const bool wasFixed = proxy->stage == STAGECOUNT;
    const btDbvtVolume before = proxy->leaf->volume;
    if (!sparing_ || m_deferedcollide || !apart(proxy)) {
        btDbvtBroadphase::setAabb(absProxy, aabbMin, aabbMax, dispatcher);
        if (!sparing_ || apart(proxy)) return;
        // The copy follows the leaf: into the moving tree's copies, or to its new box.
        if (wasFixed) {
            if (btDbvtNode* copy = copyOf(1, proxy, before)) copies_[1].remove(copy);
            copies_[0].insert(proxy->leaf->volume, proxy);
        } else if (!sameVolume(before, proxy->leaf->volume)) {
            btDbvtVolume box = proxy->leaf->volume;
            if (btDbvtNode* copy = copyOf(0, proxy, before)) copies_[0].update(copy, box);
        }
        return;
    }
    // The base moves the leaf and the proxy's stage; its search is done below.
    m_deferedcollide = true;
    btDbvtBroadphase::setAabb(absProxy, aabbMin, aabbMax, dispatcher);
    m_deferedcollide = false;
    // The base searches when the leaf left the fixed tree or took a new box; a box still
    // inside its grown leaf searches nothing. It searches the fixed tree, then the moving.
    if (!wasFixed && sameVolume(before, proxy->leaf->volume)) return;
    finder_.proxy = proxy;
    for (int set : {1, 0}) {
        if (pairsFromCopies(set, proxy)) {
            ++spared_;
            continue;
        }
        ++made_;
        m_sets[set].collideTTpersistentStack(m_sets[set].m_root, proxy->leaf, finder_);
    }
}

// The tree's search would report every leaf the proxy's leaf overlaps; of those only the
// copied can pair with it. One copy overlapped gives the same one pair; more than one go
// to the tree, whose walk sets the order they are added in. The reports of the others
// would only have counted: the clean-up looks at that many pairs (at the least a share
// of them) when a step collides, so the count matters until it covers every pair there
// is, and from then on it does no longer (each pair added counts one more).
bool ApartBroadphase::pairsFromCopies(int set, btDbvtProxy* proxy) {
    if (m_newpairs < m_paircache->getNumOverlappingPairs()) return false;
    CopyFinder f;
    copies_[set].collideTVNoStackAlloc(copies_[set].m_root, proxy->leaf->volume, stack_, f);
    if (f.hits > 1) return false;
    if (f.hits == 1) finder_.Process(static_cast<btDbvtProxy*>(f.first->data)->leaf, proxy->leaf);
    return true;
}

// The proxies of the stage the base's collide moves to its fixed tree, taken before it
// does: their copies move with them, to the boxes their new leaves get.
void ApartBroadphase::takeSettling() {
    settling_.clear();
    if (!sparing_) return;
    for (btDbvtProxy* p = m_stageRoots[(m_stageCurrent + 1) % STAGECOUNT]; p; p = p->links[1])
        if (!apart(p)) settling_.push_back(p);
}

void ApartBroadphase::moveSettled() {
    for (btDbvtProxy* p : settling_) {
        if (p->stage != STAGECOUNT) continue;
        // Its box lies inside the moving leaf it had, which its copy still has.
        const btDbvtVolume box = btDbvtVolume::FromMM(p->m_aabbMin, p->m_aabbMax);
        if (btDbvtNode* copy = copyOf(0, p, box)) copies_[0].remove(copy);
        copies_[1].insert(p->leaf->volume, p);
    }
    settling_.clear();
}

void ApartBroadphase::calculateOverlappingPairs(btDispatcher* dispatcher) {
    takeSettling();
    btDbvtBroadphase::calculateOverlappingPairs(dispatcher);
    moveSettled();
}

void ApartBroadphase::collide(btDispatcher* dispatcher) {
    takeSettling();
    btDbvtBroadphase::collide(dispatcher);
    moveSettled();
}

}  // namespace engine
