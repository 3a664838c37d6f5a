#include "platform/tasks.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <thread>

#include "platform/log.h"

namespace engine {
namespace {

int poolSize() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 2, 4);
}

// A fixed set of threads taking jobs from one queue. On destruction it lets the workers
// finish what is queued, then joins them.
class Pool {
public:
    explicit Pool(int size) {
        for (int i = 0; i < size; ++i) threads_.emplace_back([this] { work(); });
    }

    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    void post(std::unique_ptr<detail::Job> job) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::unique_ptr<detail::Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;  // stopping, and nothing left
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job->run();  // jobs catch their own exceptions
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<detail::Job>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Work posted while the pool is being joined at exit runs on the posting thread.
std::atomic<bool> shutDown{false};

struct PoolHolder {
    PoolHolder() {
        // Touch the log first so that it is built before, and destroyed after, this holder:
        // jobs still draining at exit may log.
        removeLogSink(0);
    }
    ~PoolHolder() {
        shutDown = true;
        std::unique_ptr<Pool> last;
        {
            std::lock_guard lock(mutex);
            last = std::move(pool);
        }
        last.reset();  // drains and joins
    }
    std::mutex mutex;
    std::unique_ptr<Pool> pool;
};

PoolHolder& holder() {
    static PoolHolder h;
    return h;
}

}  // namespace

int workerThreadCount() {
    return poolSize();
}

namespace detail {

void postToWorker(std::unique_ptr<Job> job) {
    if (!shutDown) {
        auto& h = holder();
        std::unique_lock lock(h.mutex);
        if (!h.pool && !shutDown) h.pool = std::make_unique<Pool>(poolSize());
        if (h.pool) {
            h.pool->post(std::move(job));
            return;
        }
    }
    job->run();
}

void reportFailure(const char* what) {
    logError(std::string("task failed: ") + (what ? what : "an unknown exception"));
}

// ---- TaskState ---------------------------------------------------------------------

bool TaskState::isDone() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void TaskState::wait() const {
    std::unique_lock lock(mutex_);
    doneSignal_.wait(lock, [this] { return done_; });
}

bool TaskState::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

void TaskState::finish(bool failed) {
    std::vector<std::unique_ptr<Job>> continuations;
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        failed_ = failed;
        continuations.swap(continuations_);
    }
    doneSignal_.notify_all();
    for (auto& job : continuations) job->run();
}

void TaskState::addContinuation(std::unique_ptr<Job> job) {
    {
        std::lock_guard lock(mutex_);
        if (!done_) {
            continuations_.push_back(std::move(job));
            return;
        }
    }
    job->run();
}

}  // namespace detail

// ---- TaskBase ----------------------------------------------------------------------

bool TaskBase::isDone() const {
    return !state_ || state_->isDone();
}

void TaskBase::wait() const {
    if (state_) state_->wait();
}

bool TaskBase::failed() const {
    return !state_ || state_->failed();
}

}  // namespace engine
