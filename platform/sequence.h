// Timed sequences: behaviour that spans frames, written as C++20 coroutines.
//
//   Sequence Patrol() {
//       while (true) {
//           co_await waitSeconds(2);     // game time: frozen while the time scale is 0
//           co_await nextFrame();
//       }
//   }
//   startSequence(Patrol(), "Patrol");  // runs its first step at once
//
// A sequence belongs to a component. It stops when stopped by handle or name, when its
// component's object is deactivated, and when the component is destroyed.
#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace engine {

struct SequenceRecord;  // the scheduler's entry of a running sequence

// What a suspended sequence waits for.
enum class WaitKind : std::uint8_t {
    None,         // ready at the next resume point of the frame
    Frame,        // the next frame
    GameTime,     // until game time reaches `until`
    RealTime,     // until real time reaches `until`
    PhysicsStep,  // the end of the next physics step
    Sequence,     // another sequence to end
    Condition,    // a condition checked once a frame
};

struct SequenceWait {
    WaitKind kind = WaitKind::None;
    double seconds = 0;               // for the time waits: how long
    std::function<bool()> condition;  // for Condition: true when ready
    std::function<void()> join;       // for Condition: called once before resuming
    std::uint64_t sequenceId = 0;     // for Sequence
};

class Sequence {
public:
    struct promise_type {
        SequenceRecord* record = nullptr;
        Sequence get_return_object() {
            return Sequence(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
        // Frames come from the scheduler's pool: once as many sequences of a size have
        // run as run at once, starting another allocates nothing.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;
        // Every co_await inside a sequence goes through one of these.
        struct WaitAwaiter {
            SequenceWait wait;
            promise_type* promise;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) noexcept;
            void await_resume() const noexcept {}
        };
        WaitAwaiter await_transform(SequenceWait w) { return {std::move(w), this}; }
        WaitAwaiter await_transform(Sequence nested);  // start nested, wait for its end
    };
    using Handle = std::coroutine_handle<promise_type>;

    Sequence() = default;
    Sequence(Sequence&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Sequence& operator=(Sequence&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() {
        if (h_) h_.destroy();
    }
    bool valid() const { return static_cast<bool>(h_); }
    Handle release() { return std::exchange(h_, {}); }

private:
    explicit Sequence(Handle h) : h_(h) {}
    Handle h_;
};

// A started sequence, for stopping it or waiting for it. Reads as ended once it has
// finished or was stopped.
class SequenceHandle {
public:
    SequenceHandle() = default;
    explicit SequenceHandle(std::uint64_t id) : id_(id) {}
    bool running() const;
    std::uint64_t id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    operator SequenceWait() const {  // co_await handle: wait for it to end
        SequenceWait w;
        w.kind = WaitKind::Sequence;
        w.sequenceId = id_;
        return w;
    }

private:
    std::uint64_t id_ = 0;
};

// ---- Waits -------------------------------------------------------------------------
inline SequenceWait makeWait(WaitKind kind, double seconds = 0) {
    SequenceWait w;
    w.kind = kind;
    w.seconds = seconds;
    return w;
}
inline SequenceWait nextFrame() {
    return makeWait(WaitKind::Frame);
}
inline SequenceWait waitSeconds(float s) {
    return makeWait(WaitKind::GameTime, s);
}  // game time
inline SequenceWait waitRealSeconds(float s) {
    return makeWait(WaitKind::RealTime, s);
}  // real time
inline SequenceWait waitPhysicsStep() {
    return makeWait(WaitKind::PhysicsStep);
}
inline SequenceWait waitUntil(std::function<bool()> ready) {
    SequenceWait w = makeWait(WaitKind::Condition);
    w.condition = std::move(ready);
    return w;
}
inline SequenceWait waitWhile(std::function<bool()> busy) {
    return waitUntil([busy = std::move(busy)] { return !busy(); });
}

}  // namespace engine
