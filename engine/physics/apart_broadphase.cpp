#include "engine/physics/apart_broadphase.h"

#include <algorithm>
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
    moving_.reserve(kMaxListed * 2);
    resting_.reserve(kMaxListed * 2);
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
    if (sparing_ && !apart(proxy)) moving_.push_back(proxy);  // new proxies start moving
    return proxy;
}

void ApartBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    // By address: a body's filter bits change just before its proxy is remade.
    unlist(moving_, static_cast<btDbvtProxy*>(proxy));
    unlist(resting_, static_cast<btDbvtProxy*>(proxy));
    btDbvtBroadphase::destroyProxy(proxy, dispatcher);
}

void ApartBroadphase::unlist(std::vector<btDbvtProxy*>& list, const btDbvtProxy* proxy) {
    auto at = std::find(list.begin(), list.end(), proxy);
    if (at == list.end()) return;
    *at = list.back();
    list.pop_back();
}

void ApartBroadphase::setAabb(btBroadphaseProxy* absProxy, const btVector3& aabbMin,
                              const btVector3& aabbMax, btDispatcher* dispatcher) {
    auto* proxy = static_cast<btDbvtProxy*>(absProxy);
    const bool wasFixed = proxy->stage == STAGECOUNT;
    if (!sparing_ || m_deferedcollide || !apart(proxy)) {
        btDbvtBroadphase::setAabb(absProxy, aabbMin, aabbMax, dispatcher);
        if (sparing_ && wasFixed && !apart(proxy)) {  // moving again
            unlist(resting_, proxy);
            moving_.push_back(proxy);
        }
        return;
    }
    // The base moves the leaf and the proxy's stage; its search is done below.
    const btDbvtVolume before = proxy->leaf->volume;
    m_deferedcollide = true;
    btDbvtBroadphase::setAabb(absProxy, aabbMin, aabbMax, dispatcher);
    m_deferedcollide = false;
    // The base searches when the leaf left the fixed tree or took a new box; a box still
    // inside its grown leaf searches nothing. It searches the fixed tree, then the moving.
    if (!wasFixed && sameVolume(before, proxy->leaf->volume)) return;
    finder_.proxy = proxy;
    for (int set : {1, 0}) {
        if (pairsFromList(set ? resting_ : moving_, proxy)) {
            ++spared_;
            continue;
        }
        ++made_;
        m_sets[set].collideTTpersistentStack(m_sets[set].m_root, proxy->leaf, finder_);
    }
}

// The tree's search would report every leaf the proxy's leaf overlaps; of those only the
// listed can pair with it. One listed leaf overlapped gives the same one pair; more than
// one go to the tree, whose walk sets the order they are added in. The reports of the
// others would only have counted: the clean-up looks at that many pairs (at the least a
// share of them) when a step collides, so the count matters until it covers every pair
// there is, and from then on it does no longer (each pair added counts one more).
bool ApartBroadphase::pairsFromList(const std::vector<btDbvtProxy*>& list, btDbvtProxy* proxy) {
    if (list.size() > kMaxListed || m_newpairs < m_paircache->getNumOverlappingPairs())
        return false;
    const btDbvtVolume& box = proxy->leaf->volume;
    btDbvtProxy* hit = nullptr;
    for (btDbvtProxy* other : list) {
        if (!Intersect(other->leaf->volume, box)) continue;
        if (hit) return false;
        hit = other;
    }
    if (hit) finder_.Process(hit->leaf, proxy->leaf);
    return true;
}

// Proxies the base moved to its fixed tree go from the one list to the other.
void ApartBroadphase::dropFixed() {
    std::erase_if(moving_, [this](btDbvtProxy* p) {
        if (p->stage != STAGECOUNT) return false;
        resting_.push_back(p);
        return true;
    });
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
