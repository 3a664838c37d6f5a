/*
 * Checks how work handed to engine::runOnWorker comes back through a Task: its result, completion,
 * continuations and failure. Where timing matters, a promise holds the worker until the test has
 * made its checks or added its continuations. Several callables capture test locals by reference,
 * so a test has to wait for those tasks before its locals go away. The last test submits from
 * several threads at once and checks the total.
 */
#include "platform/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"

using engine::LogCapture;
using engine::LogLevel;
using engine::Task;

namespace {

TEST(Tasks, GiveTheResultOfTheFunctionFromAWorker) {
    const auto caller = std::this_thread::get_id();
    Task<std::thread::id> where = engine::runOnWorker([] { return std::this_thread::get_id(); });
    Task<std::string> text = engine::runOnWorker([] { return std::string("Kill 5 Enemies"); });
    ASSERT_TRUE(where.result().has_value());
    EXPECT_NE(*where.result(), caller);
    EXPECT_EQ(text.result().value_or(""), "Kill 5 Enemies");
    EXPECT_TRUE(text.isDone());
    EXPECT_FALSE(text.failed());
}

TEST(Tasks, WaitBlocksUntilTheWorkIsDone) {
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::atomic<bool> ran{false};
    // Until the promise is set the function cannot pass gate.wait(), so the isDone() check below
    // does not race with the worker.
    Task<void> t = engine::runOnWorker([gate, &ran] {
        gate.wait();
        ran = true;
    });
    EXPECT_FALSE(t.isDone());
    release.set_value();
    t.wait();
    EXPECT_TRUE(t.isDone());
    EXPECT_TRUE(ran);
    EXPECT_FALSE(t.failed());
}

TEST(Tasks, TakeMoveOnlyFunctionsAndResults) {
    auto owned = std::make_unique<int>(41);
    // The captured unique_ptr makes the lambda non-copyable, so this compiles only if runOnWorker
    // moves the callable all the way.
    auto t = engine::runOnWorker([p = std::move(owned)] { return std::make_unique<int>(*p + 1); });
    ASSERT_TRUE(t.result().has_value());
    EXPECT_EQ(**t.result(), 42);
}

// ---- Continuations -----------------------------------------------------------------

TEST(Continuations, RunAfterTheFunctionOnTheWorkerInTheOrderAdded) {
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::mutex mutex;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
    };

    // The gate holds the function until the continuations are added. Had it finished earlier,
    // then() would run them on this thread and the thread check below would fail.
    Task<int> first = engine::runOnWorker([&, gate] {
        gate.wait();
        note("function");
        return 20;
    });
    const auto caller = std::this_thread::get_id();
    Task<int> doubled = first.then([&](const Task<int>& done) {
        note("first continuation");
        EXPECT_NE(std::this_thread::get_id(), caller);
        return *done.result() * 2;
    });
    Task<void> second = first.then([&](const Task<int>&) { note("second continuation"); });
    Task<std::string> chained = doubled.then(
        [&](const Task<int>& done) { return "got " + std::to_string(*done.result()); });
    release.set_value();

    EXPECT_EQ(chained.result().value_or(""), "got 40");
    // chained depends on doubled, not on second, so its result may be ready before the second
    // continuation has run. Without this wait, order could be read with an entry missing.
    second.wait();
    std::lock_guard lock(mutex);
    EXPECT_EQ(order,
              (std::vector<std::string>{"function", "first continuation", "second continuation"}));
}

TEST(Continuations, OnAFinishedTaskRunAtOnceOnTheCallingThread) {
    Task<int> t = engine::runOnWorker([] { return 1; });
    // The task must be finished here for then() to run its function on this thread, which is also
    // why ranOn needs no lock.
    t.wait();
    std::thread::id ranOn;
    Task<int> next = t.then([&](const Task<int>& done) {
        ranOn = std::this_thread::get_id();
        return *done.result() + 1;
    });
    EXPECT_TRUE(next.isDone());  // before then() returned
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(next.result().value_or(0), 2);
}

// ---- Failures ----------------------------------------------------------------------

TEST(Failures, AnExceptionIsLoggedAndTheTaskCountsAsFailed) {
    LogCapture log;
    Task<int> bad = engine::runOnWorker([]() -> int { throw std::runtime_error("no network"); });
    // An int carries no what() text, yet it must still count as a failure and add one logged
    // error.
    Task<void> odd = engine::runOnWorker([] { throw 42; });
    bad.wait();
    odd.wait();
    EXPECT_TRUE(bad.failed());
    EXPECT_FALSE(bad.result().has_value());
    EXPECT_TRUE(odd.failed());
    EXPECT_EQ(log.count(LogLevel::Error), 2);
    EXPECT_TRUE(log.contains("no network"));
}

TEST(Failures, ContinuationsSeeTheFailureAndMayFailThemselves) {
    LogCapture log;
    Task<int> bad = engine::runOnWorker([]() -> int { throw std::runtime_error("first"); });
    Task<bool> sawFailure = bad.then([](const Task<int>& done) { return done.failed(); });
    Task<int> rethrows = bad.then([](const Task<int>& done) -> int {
        if (!done.result()) throw std::runtime_error("second");
        return *done.result();
    });
    EXPECT_EQ(sawFailure.result().value_or(false), true);
    rethrows.wait();
    EXPECT_TRUE(rethrows.failed());
    EXPECT_TRUE(log.contains("second"));
}

TEST(Failures, AnEmptyHandleIsDoneAndFailedWithoutBlocking) {
    Task<int> none;
    EXPECT_FALSE(none.valid());
    none.wait();
    EXPECT_TRUE(none.isDone());
    EXPECT_TRUE(none.failed());
    EXPECT_FALSE(none.result().has_value());
    // Created after the calls above, so the count of one belongs to then() alone.
    LogCapture log;
    EXPECT_TRUE(none.then([](const Task<int>&) { return 1; }).failed());
    EXPECT_EQ(log.count(LogLevel::Error), 1);
}

// ---- Load --------------------------------------------------------------------------

TEST(Load, ManyTasksFromManyThreadsAllComplete) {
    constexpr int threads = 4;
    constexpr int perThread = 2500;
    std::vector<std::vector<Task<long>>> tasks(threads);
    std::vector<std::thread> submitters;
    for (int s = 0; s < threads; ++s) {
        submitters.emplace_back([&, s] {
            for (int i = 0; i < perThread; ++i) {
                long n = static_cast<long>(s) * perThread + i;
                // Values run from 0 to 9999: s = 2 and i = 5 give 5005, doubled to 10010. Each
                // submitter appends to its own inner vector, so no lock is needed.
                tasks[s].push_back(engine::runOnWorker([n] {
                                       return n;
                                   }).then([](const Task<long>& t) { return *t.result() * 2; }));
            }
        });
    }
    for (auto& t : submitters) t.join();
    long sum = 0;
    for (auto& list : tasks) {
        // A task without a result adds minus a million, so a single failure breaks the sum.
        for (auto& t : list) sum += t.result().value_or(-1'000'000);
    }
    const long n = static_cast<long>(threads) * perThread;
    // Twice the sum of 0 to n - 1 is n * (n - 1), here 10000 * 9999 = 99990000, which fits a
    // 32-bit long.
    EXPECT_EQ(sum, n * (n - 1));
    EXPECT_GE(engine::workerThreadCount(), 2);
    EXPECT_LE(engine::workerThreadCount(), 4);
}

}  // namespace
