#include "engine/physics/apart_broadphase.h"

#include <algorithm>

namespace engine {

namespace {
bool sameVolume(const btDbvtVolume& a, const btDbvtVolume& b) {
    return a.Mins() == b.Mins() && a.Maxs() == b.Maxs();
}
}  // namespace

ApartBroadphase::ApartBroadphase(int apartGroups, bool sparing)
    : apartGroups_(apartGroups), sparing_(sparing) {
    finder_.broadphase = this;
    listed_.reserve(kMaxListed * 2);
}

// As Bullet's own tree search reports a pair: every report counts towards the clean-up.
void ApartBroadphase::PairFinder::Process(const btDbvtNode* a, const btDbvtNode* b) {
    if (a == b) return;
    broadphase->m_paircache->addOverlappingPair(static_cast<btDbvtProxy*>(a->data),
                                                static_cast<btDbvtProxy*>(b->data));
    ++broadphase->m_newpairs;
}

btBroadphaseProxy* ApartBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax,
                                                int shapeType, void* userPtr, int group, int mask,
                                                btDispatcher* dispatcher) {
    auto* proxy = static_cast<btDbvtProxy*>(btDbvtBroadphase::createProxy(
        aabbMin, aabbMax, shapeType, userPtr, group, mask, dispatcher));
    if (sparing_ && !apart(proxy)) listed_.push_back(proxy);  // new proxies start moving
    return proxy;
}

void ApartBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    // By address: a body's filter bits change just before its proxy is remade.
    unlist(static_cast<btDbvtProxy*>(proxy));
    btDbvtBroadphase::destroyProxy(proxy, dispatcher);
}

void ApartBroadphase::unlist(const btDbvtProxy* proxy) {
    auto at = std::find(listed_.begin(), listed_.end(), proxy);
    if (at == listed_.end()) return;
    *at = listed_.back();
    listed_.pop_back();
}

void ApartBroadphase::setAabb(btBroadphaseProxy* absProxy, const btVector3& aabbMin,
                              const btVector3& aabbMax, btDispatcher* dispatcher) {
    auto* proxy = static_cast<btDbvtProxy*>(absProxy);
    const bool wasFixed = proxy->stage == STAGECOUNT;
    if (!sparing_ || m_deferedcollide || !apart(proxy)) {
        btDbvtBroadphase::setAabb(absProxy, aabbMin, aabbMax, dispatcher);
        if (sparing_ && wasFixed && !apart(proxy)) listed_.push_back(proxy);  // moving again
        return;
    }
    // The base moves the leaf and the proxy's stage; its search is done below.
    const btDbvtVolume before = proxy->leaf->volume;
    m_deferedcollide = true;
    btDbvtBroadphase::setAabb(absProxy, aabbMin, aabbMax, dispatcher);
    m_deferedcollide = false;
    // The base searches when the leaf left the fixed tree or took a new box; a box still
    // inside its grown leaf searches nothing.
    if (!wasFixed && sameVolume(before, proxy->leaf->volume)) return;
    finder_.proxy = proxy;
    m_sets[1].collideTTpersistentStack(m_sets[1].m_root, proxy->leaf, finder_);
    if (pairsFromList(proxy)) {
        ++spared_;
        return;
    }
    ++made_;
    m_sets[0].collideTTpersistentStack(m_sets[0].m_root, proxy->leaf, finder_);
}

// The tree's search would report every leaf the proxy's leaf overlaps; of those only the
// listed can pair with it. One listed leaf overlapped gives the same one pair; more than
// one go to the tree, whose walk sets the order they are added in. The reports of the
// others would only have counted: the clean-up looks at that many pairs (at the least a
// share of them) when a step collides, so the count matters until it covers every pair
// there is, and from then on it does no longer (each pair added counts one more).
bool ApartBroadphase::pairsFromList(btDbvtProxy* proxy) {
    if (listed_.size() > kMaxListed || m_newpairs < m_paircache->getNumOverlappingPairs())
        return false;
    const btDbvtVolume& box = proxy->leaf->volume;
    btDbvtProxy* hit = nullptr;
    for (btDbvtProxy* other : listed_) {
        if (!Intersect(other->leaf->volume, box)) continue;
        if (hit) return false;
        hit = other;
    }
    if (hit) finder_.Process(hit->leaf, proxy->leaf);
    return true;
}

void ApartBroadphase::dropFixed() {
    std::erase_if(listed_, [](const btDbvtProxy* p) { return p->stage == STAGECOUNT; });
}

void ApartBroadphase::calculateOverlappingPairs(btDispatcher* dispatcher) {
    btDbvtBroadphase::calculateOverlappingPairs(dispatcher);
    dropFixed();
}

void ApartBroadphase::collide(btDispatcher* dispatcher) {
    btDbvtBroadphase::collide(dispatcher);
    dropFixed();
}

}  // namespace engine
