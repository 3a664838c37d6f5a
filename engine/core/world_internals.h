// The world's bookkeeping that components reach through World::internals(): running
// sequences, calls scheduled by method name, timed destruction and work queued for the
// end of the frame.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/scene.h"

namespace engine {

struct SequenceRecord {
    std::uint64_t id = 0;
    Sequence::Handle handle;
    ComponentHandle owner;
    std::string name;
    SequenceWait wait;
    double until = 0;                 // for the time waits
    std::int64_t suspendedFrame = 0;  // never resumes in the frame it suspended in
    std::int64_t suspendedStep = 0;   // for physics-step waits
    World* world = nullptr;
    bool running = false;   // inside resume()
    bool finished = false;  // ran to the end or was stopped
};

struct ScheduledCall {
    ComponentHandle target;
    std::string method;
    double due = 0;
    float interval = -1;  // < 0: once
    std::uint64_t order = 0;
    bool cancelled = false;
};

struct ScheduledDestroy {
    ObjectHandle object;
    ComponentHandle component;
    double due = 0;
};

// Track slots of the transforms that moved, and of the watched ones that changed
// themselves (transform_tracking.h).
struct TrackLists {
    std::vector<int> moved;
    std::vector<int> ownChanges;
};

struct World::Internals {
    std::vector<std::unique_ptr<SequenceRecord>> sequences;
    // Running sequences by id, until finished. Ids only grow, so appending keeps the
    // list sorted; a list (not a map) so that starting one allocates nothing.
    std::vector<std::pair<std::uint64_t, SequenceRecord*>> running;
    std::vector<std::unique_ptr<SequenceRecord>> spareRecords;  // of finished sequences
    SequenceRecord* findRunning(std::uint64_t id) const;
    void eraseRunning(std::uint64_t id);
    std::uint64_t nextSequenceId = 1;
    std::int64_t physicsStepCount = 0;
    bool physicsWaits = false;  // a sequence may be waiting for a physics step

    std::vector<ScheduledCall> calls;
    std::vector<std::size_t> dueCalls;  // runCalls' list, kept so a due call allocates nothing
    std::uint64_t nextCallOrder = 1;

    std::vector<ScheduledDestroy> timedDestroys;
    std::vector<SceneObject*> objectsToDestroy;
    std::vector<Component*> componentsToDestroy;

    // Joined background work; true asks to run again at the next frame's start.
    std::vector<std::function<bool()>> atFrameStart;
    std::vector<std::function<bool()>> frameStartWork;  // atFrameStart's, while it runs
    std::vector<std::function<void()>> atFrameEnd;      // scene loads asked for mid-frame
    std::uint64_t componentsAdded = 0;  // ever attached: physics keeps who listens until then
    TrackLists trackLists;  // of the physics server's transforms (transform_tracking.h)
    // Tags looked up every frame ("MainCamera"): the last search's answer, kept until an
    // object with the tag joins or leaves the world, is switched on or off, or an object
    // takes or drops the tag. A few tags only; others are searched every time.
    struct TagLookup {
        std::string tag;
        SceneObject* found = nullptr;
        bool valid = false;
    };
    static constexpr std::size_t kKeptTags = 8;
    std::vector<TagLookup> tagLookups;
    void tagTouched(std::string_view tag) {
        for (TagLookup& l : tagLookups)
            if (l.tag == tag) l.valid = false;
    }
    void forgetTags() {
        for (TagLookup& l : tagLookups) l.valid = false;
    }

    bool inFrame = false;
    bool destroying = false;  // runDeferredDestruction is running
    int activating = 0;       // propagateActive is running (a commit, setActive, ...)
    // Loads, unloads and freeing at once wait for the frame's end while any of these
    // runs: objects may not vanish under it.
    bool busy() const { return inFrame || destroying || activating > 0; }

    // Scheduler.
    SequenceHandle start(World& world, Component& owner, Sequence s, std::string_view name);
    void resume(SequenceRecord& r);
    void resumeDue(World& world, bool physicsPass);
    template <class F>
    bool checkWait(SequenceRecord& r, Component& owner, F&& check);
    void stop(SequenceRecord& r);
    void stopOwnedBy(const Component& c);
    void stopOwnedByObject(const SceneObject& o);
    void collectFinished();
    void runCalls(World& world);
};

}  // namespace engine
