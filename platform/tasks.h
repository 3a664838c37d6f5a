// Tasks: a function run on one of a few worker threads, with a handle to wait for it,
// read its result and chain more work after it.
//
//     engine::Task<int> t = engine::runOnWorker([] { return slowCount(); });
//     t.then([](const engine::Task<int>& done) { if (!done.failed()) use(*done.result()); });
//
// A function that throws does not take the game down: the exception is caught on the
// worker and logged as an error, and the task counts as failed. Handles are cheap to copy
// and may be used from any thread. Waiting blocks on a condition; nothing spins.
#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/sequence.h"

namespace engine {

// ---- Running work ------------------------------------------------------------------

template <class T>
class Task;

// Queues fn on the worker pool (started on first use, joined at exit after the queue has
// drained) and returns its task. The result type is what fn returns, copied, or void.
template <class F>
auto runOnWorker(F&& fn) -> Task<std::remove_cvref_t<std::invoke_result_t<std::decay_t<F>&>>>;

int workerThreadCount();  // the fixed size of the pool

// ---- Task handles ------------------------------------------------------------------

namespace detail {
class TaskState;
}

// What every task offers whatever its result type; a timed sequence can wait on this.
class TaskBase {
public:
    bool valid() const { return state_ != nullptr; }  // false for a default-made handle
    bool isDone() const;  // finished, well or not; an empty handle counts as done
    void wait() const;    // blocks until done; do not wait on a worker for queued work
    bool failed() const;  // finished by an exception; an empty handle counts as failed

    // co_await task inside a timed sequence: the sequence resumes in the next frame,
    // joining the worker there if it is still busy, so fixed-step runs stay reproducible.
    operator SequenceWait() const {
        SequenceWait w = makeWait(WaitKind::Condition);
        w.join = [state = state_] { TaskBase(state).wait(); };
        return w;
    }

protected:
    TaskBase() = default;
    explicit TaskBase(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::TaskState> state_;
};

template <class T>
class Task : public TaskBase {
public:
    Task() = default;

    // Waits, then gives the value; empty when the task failed.
    // clang-format off
    template <class U = T> requires(!std::is_void_v<U>)
    const std::optional<U>& result() const;
    // clang-format on

    // Runs fn(thisTask) once this task is done: on the worker right after the function,
    // or at once on the calling thread when the task is already done. Continuations added
    // before the end run in the order they were added. Returns the task of fn.
    template <class F>
    auto then(F&& fn) const
        -> Task<std::remove_cvref_t<std::invoke_result_t<std::decay_t<F>&, const Task<T>&>>>;

private:
    template <class>
    friend class Task;
    template <class F>
    friend auto runOnWorker(F&& fn)
        -> Task<std::remove_cvref_t<std::invoke_result_t<std::decay_t<F>&>>>;
    using TaskBase::TaskBase;
};

// ---- Inside the handles ------------------------------------------------------------

namespace detail {

// A unit of work, type-erased so that move-only functions fit.
struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
};

template <class F>
struct JobOf final : Job {
    explicit JobOf(F f) : fn(std::move(f)) {}
    void run() override { fn(); }
    F fn;
};

template <class F>
std::unique_ptr<Job> makeJob(F&& fn) {
    return std::make_unique<JobOf<std::decay_t<F>>>(std::forward<F>(fn));
}

void postToWorker(std::unique_ptr<Job> job);
void reportFailure(const char* what);  // logs; what is null for a non-standard exception

class TaskState {
public:
    virtual ~TaskState() = default;
    bool isDone() const;
    void wait() const;
    bool failed() const;
    void finish(bool failed);                        // wakes waiters, then runs continuations
    void addContinuation(std::unique_ptr<Job> job);  // runs it at once when already done

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable doneSignal_;
    bool done_ = false;
    bool failed_ = false;
    std::vector<std::unique_ptr<Job>> continuations_;
};

template <class T>
struct ValueState final : TaskState {
    std::optional<T> value;
};

template <>
struct ValueState<void> final : TaskState {};

// Runs fn into the state, turning an exception into a failure.
template <class T, class F>
void complete(ValueState<T>& state, F& fn) {
    bool ok = false;
    try {
        if constexpr (std::is_void_v<T>) {
            fn();
        } else {
            state.value.emplace(fn());
        }
        ok = true;
    } catch (const std::exception& e) {
        reportFailure(e.what());
    } catch (...) {
        reportFailure(nullptr);
    }
    state.finish(!ok);
}

}  // namespace detail

template <class F>
auto runOnWorker(F&& fn) -> Task<std::remove_cvref_t<std::invoke_result_t<std::decay_t<F>&>>> {
    using T = std::remove_cvref_t<std::invoke_result_t<std::decay_t<F>&>>;
    auto state = std::make_shared<detail::ValueState<T>>();
    detail::postToWorker(detail::makeJob(
        [state, fn = std::forward<F>(fn)]() mutable { detail::complete(*state, fn); }));
    return Task<T>(state);
}

// clang-format off
template <class T>
template <class U> requires(!std::is_void_v<U>)
const std::optional<U>& Task<T>::result() const {
    // clang-format on
    static const std::optional<U> none;
    if (!state_) return none;
    state_->wait();
    return static_cast<const detail::ValueState<U>&>(*state_).value;
}

template <class T>
template <class F>
auto Task<T>::then(F&& fn) const
    -> Task<std::remove_cvref_t<std::invoke_result_t<std::decay_t<F>&, const Task<T>&>>> {
    using R = std::remove_cvref_t<std::invoke_result_t<std::decay_t<F>&, const Task<T>&>>;
    auto next = std::make_shared<detail::ValueState<R>>();
    if (!state_) {
        detail::reportFailure("a continuation was added to an empty task");
        next->finish(true);
        return Task<R>(next);
    }
    // The job holds this task until it has run, so fn always sees a live handle.
    state_->addContinuation(
        detail::makeJob([next, self = *this, fn = std::forward<F>(fn)]() mutable {
            auto call = [&]() -> R { return fn(std::as_const(self)); };
            detail::complete(*next, call);
        }));
    return Task<R>(next);
}

}  // namespace engine
