// Scene events: multicast events with 0 to 4 arguments. Listeners come from scene data
// (a target component, a method name and an optional constant argument) or are added
// at run time. Invoking calls every listener in order: scene-data listeners first, in
// their order, then run-time listeners in the order they were added.
#pragma once

#include <deque>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/data.h"
#include "platform/handle.h"
#include "platform/value.h"

namespace engine {

struct MethodInfo;
class CloneContext;

// A listener set in scene data.
struct PersistentListener {
    ComponentHandle target;
    std::string method;
    const MethodInfo* resolved = nullptr;  // looked up when the target is bound
    bool hasArgument = false;              // a constant argument replaces the event's
    Value argument;
};

class SceneEventBase {
public:
    virtual ~SceneEventBase() = default;
    std::vector<PersistentListener>& persistentListeners() { return persistent_; }
    const std::vector<PersistentListener>& persistentListeners() const { return persistent_; }
    int persistentListenerCount() const { return static_cast<int>(persistent_.size()); }
    void addPersistentListener(Component& target, std::string method);
    void addPersistentListener(Component& target, std::string method, Value constant);

    // Scene data: a list of listeners, or an object with "listeners" and options.
    void read(const DataNode& node, BindContext& ctx);

protected:
    // Options of a derived event in the object form, e.g. {"Locked": true}.
    virtual bool readOption(std::string_view key, const DataNode& value, BindContext& ctx);
    void invokePersistent(std::span<const Value> args) const;
    void copyPersistent(const SceneEventBase& src, CloneContext& ctx);

private:
    std::vector<PersistentListener> persistent_;
};

template <class... Args>
class SceneEvent : public SceneEventBase {
    static_assert(sizeof...(Args) <= 4, "scene events carry at most four arguments");

public:
    using Listener = std::function<void(Args...)>;

    int addListener(Listener fn) {  // returns an id for removeListener
        runtime_.push_back({nextId_, std::move(fn)});
        return nextId_++;
    }
    void removeListener(int id) {
        for (auto& l : runtime_)
            if (l.first == id) l = {0, nullptr};
        compact();
    }
    void removeAllListeners() {  // run-time listeners only
        for (auto& l : runtime_) l = {0, nullptr};
        compact();
    }
    int listenerCount() const {
        int n = persistentListenerCount();
        for (auto& l : runtime_) n += l.second ? 1 : 0;
        return n;
    }
    static constexpr int argumentCount() { return sizeof...(Args); }

    void invoke(Args... args) const {
        if (!persistentListeners().empty()) {
            if constexpr (sizeof...(Args) == 0) {
                invokePersistent({});
            } else {
                const Value values[] = {toEventValue(args)...};
                invokePersistent(values);
            }
        }
        if (runtime_.empty()) return;
        // A listener may add or remove listeners: those present at the start are called
        // unless removed meanwhile. The deque keeps the running one in place.
        // Counted down even when a listener throws, or removed listeners would stay.
        struct Invoking {
            const SceneEvent& event;
            explicit Invoking(const SceneEvent& e) : event(e) { ++event.invoking_; }
            ~Invoking() {
                --event.invoking_;
                event.compact();
            }
        } invoking(*this);
        const std::size_t count = runtime_.size();
        for (std::size_t i = 0; i < count; ++i)
            if (runtime_[i].second) runtime_[i].second(args...);
    }

    // A clone gets the scene-data listeners; run-time ones belong to whoever added them.
    void copyListeners(const SceneEvent& src, CloneContext& ctx) { copyPersistent(src, ctx); }

private:
    template <class A>
    static Value toEventValue(A& a);  // defined in platform/event_values.h

    void compact() const {
        if (invoking_ == 0) std::erase_if(runtime_, [](const auto& l) { return !l.second; });
    }

    mutable std::deque<std::pair<int, Listener>> runtime_;
    mutable int invoking_ = 0;
    int nextId_ = 1;
};

}  // namespace engine

#include "platform/event_values.h"
