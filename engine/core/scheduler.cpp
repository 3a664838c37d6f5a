// Timed sequences and calls by method name.
#include <algorithm>

#include "engine/core/guarded_call.h"
#include "engine/core/world_internals.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace engine {

// ---- Coroutine plumbing ------------------------------------------------------------

// Handed to the scheduler's resume, which logs it like any other throwing call; the
// sequence counts as ended.
void Sequence::promise_type::unhandled_exception() {
    throw;
}

void Sequence::promise_type::WaitAwaiter::await_suspend(std::coroutine_handle<>) noexcept {
    SequenceRecord* r = promise->record;
    if (!r) return;
    World& w = *r->world;
    r->wait = std::move(wait);
    r->suspendedFrame = w.time().frameCount();
    r->suspendedStep = w.internals().physicsStepCount;
    if (r->wait.kind == WaitKind::PhysicsStep) w.internals().physicsWaits = true;
    if (r->wait.kind == WaitKind::GameTime) r->until = w.time().timePrecise() + r->wait.seconds;
    if (r->wait.kind == WaitKind::RealTime) r->until = w.time().realTimePrecise() + r->wait.seconds;
}

Sequence::promise_type::WaitAwaiter Sequence::promise_type::await_transform(Sequence nested) {
    SequenceWait w;
    if (record) {
        if (Component* owner = record->owner.get()) {
            SequenceHandle h = owner->startSequence(std::move(nested), record->name);
            w.kind = WaitKind::Sequence;
            w.sequenceId = h.id();
        }
    }
    return {std::move(w), this};
}

bool SequenceHandle::running() const {
    if (id_ == 0 || !hasWorld()) return false;
    return world().internals().findRunning(id_) != nullptr;
}

// ---- Frame pool ----------------------------------------------------------------------
// Coroutine frames by size class, kept for reuse (main thread only). Never freed: frames
// may be released during static destruction.
namespace {
constexpr std::size_t kFrameClass = 64;
constexpr std::size_t kPooledClasses = 64;  // frames up to 4 KiB
struct FramePool {
    std::vector<void*> free[kPooledClasses];
};
FramePool& framePool() {
    static FramePool* pool = new FramePool;
    return *pool;
}
std::size_t frameClass(std::size_t size) {
    return (size + kFrameClass - 1) / kFrameClass;
}
}  // namespace

void* Sequence::promise_type::operator new(std::size_t size) {
    const std::size_t c = frameClass(size);
    if (c == 0 || c > kPooledClasses) return ::operator new(size);
    std::vector<void*>& list = framePool().free[c - 1];
    if (list.empty()) return ::operator new(c* kFrameClass);
    void* frame = list.back();
    list.pop_back();
    return frame;
}

void Sequence::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    const std::size_t c = frameClass(size);
    if (c == 0 || c > kPooledClasses) return ::operator delete(frame);
    std::vector<void*>& list = framePool().free[c - 1];
    try {
        list.push_back(frame);
    } catch (...) {
        ::operator delete(frame);
    }
}

SequenceRecord* World::Internals::findRunning(std::uint64_t id) const {
    auto it =
        std::lower_bound(running.begin(), running.end(), id,
                         [](const auto& entry, std::uint64_t key) { return entry.first < key; });
    return it != running.end() && it->first == id ? it->second : nullptr;
}

void World::Internals::eraseRunning(std::uint64_t id) {
    auto it =
        std::lower_bound(running.begin(), running.end(), id,
                         [](const auto& entry, std::uint64_t key) { return entry.first < key; });
    if (it != running.end() && it->first == id) running.erase(it);
}

// ---- Scheduler ---------------------------------------------------------------------

SequenceHandle World::Internals::start(World& world, Component& owner, Sequence s,
                                       std::string_view name) {
    if (running.capacity() < 256) running.reserve(256), sequences.reserve(256);
    std::unique_ptr<SequenceRecord> record;
    if (spareRecords.empty()) {
        record = std::make_unique<SequenceRecord>();
    } else {
        record = std::move(spareRecords.back());
        spareRecords.pop_back();
    }
    SequenceRecord& r = *record;
    r.id = nextSequenceId++;
    r.handle = s.release();
    r.owner = ComponentHandle{owner.handleId()};
    r.name.assign(name);  // keeps the capacity of the record's last name
    r.wait = {};
    r.until = 0;
    r.suspendedFrame = r.suspendedStep = 0;
    r.world = &world;
    r.running = r.finished = false;
    r.handle.promise().record = &r;
    sequences.push_back(std::move(record));
    running.emplace_back(r.id, &r);
    resume(r);  // the first step runs at once
    return SequenceHandle{r.id};
}

void World::Internals::resume(SequenceRecord& r) {
    if (r.finished || r.running) return;
    Component* owner = r.owner.get();
    if (!owner) return stop(r);
    r.running = true;
    r.wait = {};
    bool ok = guardedCall(*owner, "sequence", r.name, [&] { r.handle.resume(); });
    r.running = false;
    if (!ok || r.handle.done() || r.finished) {
        r.finished = true;
        eraseRunning(r.id);
    }
}

void World::Internals::stop(SequenceRecord& r) {
    if (r.finished) return;
    r.finished = true;
    eraseRunning(r.id);
    // A sequence that stops itself is freed once it has suspended (collectFinished).
}

void World::Internals::stopOwnedBy(const Component& c) {
    for (auto& r : sequences)
        if (!r->finished && r->owner.get() == &c) stop(*r);
}

void World::Internals::stopOwnedByObject(const SceneObject& o) {
    for (auto& r : sequences) {
        if (r->finished) continue;
        Component* c = r->owner.get();
        if (!c || &c->object() == &o) stop(*r);
    }
}

// Runs a sequence's wait condition; one that throws is logged and stops its sequence,
// as a throwing step would end it, instead of leaving the frame half run.
template <class F>
bool World::Internals::checkWait(SequenceRecord& r, Component& owner, F&& check) {
    bool ready = false;
    if (!guardedCall(owner, "sequence wait", r.name, [&] { ready = check(); })) stop(r);
    return ready;
}

void World::Internals::resumeDue(World& world, bool physicsPass) {
    // Most frames nobody waits for a physics step: its passes have nothing to look at.
    if (physicsPass && !physicsWaits) return;
    if (!physicsPass) physicsWaits = false;  // set again below by those still waiting
    const Time& t = world.time();
    const std::int64_t frame = t.frameCount();
    // Sequences started while resuming ran their first step already: snapshot the count.
    const std::size_t count = sequences.size();
    for (std::size_t i = 0; i < count; ++i) {
        SequenceRecord& r = *sequences[i];
        if (r.finished || r.running) continue;
        const SequenceWait& w = r.wait;
        // What the wait itself says first; the owner is looked up only for a sequence that
        // may go on (or whose condition it runs).
        bool ready = false;
        if (physicsPass) {
            if (w.kind != WaitKind::PhysicsStep) continue;
            ready = physicsStepCount > r.suspendedStep;
        } else if (w.kind == WaitKind::PhysicsStep) {
            physicsWaits = true;
            continue;
        } else if (frame > r.suspendedFrame) {
            switch (w.kind) {
                case WaitKind::None:
                case WaitKind::Frame:
                    ready = true;
                    break;
                case WaitKind::GameTime:
                    ready = t.timePrecise() + 1e-5 >= r.until;
                    break;
                case WaitKind::RealTime:
                    ready = t.realTimePrecise() + 1e-5 >= r.until;
                    break;
                case WaitKind::Sequence:
                    ready = findRunning(w.sequenceId) == nullptr;
                    break;
                case WaitKind::Condition:
                    ready = true;  // asked below
                    break;
                case WaitKind::PhysicsStep:
                    break;
            }
        }
        if (!ready) continue;
        Component* owner = r.owner.get();
        if (!owner) {
            stop(r);
            continue;
        }
        if (w.kind == WaitKind::Condition) {
            if (w.condition && !checkWait(r, *owner, w.condition)) continue;
            if (r.finished) continue;  // a throwing condition stopped it
            if (w.join && !checkWait(r, *owner, [&] { return w.join(), true; })) continue;
        }
        resume(r);
    }
}

void World::Internals::collectFinished() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        std::unique_ptr<SequenceRecord>& r = sequences[i];
        if (!r->finished || r->running) {
            if (kept != i) sequences[kept] = std::move(r);
            ++kept;
            continue;
        }
        if (r->handle) r->handle.destroy();
        r->handle = {};
        r->wait = {};
        spareRecords.push_back(std::move(r));
    }
    sequences.resize(kept);
}

void World::Internals::runCalls(World& world) {
    if (calls.empty()) return;
    const double now = world.time().timePrecise();
    // Calls scheduled by the calls made here wait for the next pass. The list is borrowed
    // from the last pass, so a repeating call costs no allocation.
    std::vector<std::size_t> due = std::move(dueCalls);
    due.clear();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (!calls[i].cancelled && calls[i].due <= now + 1e-5) due.push_back(i);
    std::sort(due.begin(), due.end(), [&](std::size_t a, std::size_t b) {
        return calls[a].due != calls[b].due ? calls[a].due < calls[b].due
                                            : calls[a].order < calls[b].order;
    });
    for (std::size_t i : due) {
        // Copy: the call may schedule more and grow the list.
        ScheduledCall call = calls[i];
        if (calls[i].cancelled) continue;
        if (call.interval < 0)
            calls[i].cancelled = true;
        else
            calls[i].due = call.due + std::max(call.interval, 1e-4f);
        Component* target = call.target.get();
        if (!target || target->destroying_ || target->object().destroyed()) {
            calls[i].cancelled = true;
            continue;
        }
        const TypeInfo* type = target->typeInfo();
        const MethodInfo* m = type ? type->method(call.method) : nullptr;
        if (!m) {
            logError("no method \"" + call.method + "\" on " + target->typeName() + " of \"" +
                     target->name() + "\" for a scheduled call");
            calls[i].cancelled = true;
            continue;
        }
        std::string error;
        bool fits = true;
        guardedCall(*target, "delayed call", call.method,
                    [&] { fits = m->invoke(*target, {}, &error); });
        if (!fits) logError(target->typeName() + "." + call.method + ": " + error);
    }
    dueCalls = std::move(due);
    std::erase_if(calls, [](const ScheduledCall& c) { return c.cancelled; });
}

}  // namespace engine
