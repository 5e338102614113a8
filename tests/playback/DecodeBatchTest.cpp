/*
 * Tests DecodeBatch and WorkerPool. DecodeBatch::Run hands each request index and a thread number
 * to a callback. The tests check that every request runs once, that a channel's requests run in
 * the order given and on one thread, and that everything runs on thread 0 when not parallel.
 * Begin, Add and End nest: only the outermost End returns true and hands over the requests
 * collected in Add order. Buffer(thread) gives each thread its own packet buffer.
 * WorkerPool::RunAll returns only once every task has finished, and rethrows a task's exception
 * after that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "playback/DecodeBatch.h"
#include "playback/WorkerPool.h"

namespace {

// The request's position in the request vector, and the thread number Run passed with it.
struct Call {
    size_t request;
    int thread;
};

// Runs a batch and returns, per channel, the calls its requests got, in the order they ran.
// Each channel's list is written by the one thread that runs that channel, as the panel's
// per-channel state is.
std::vector<std::vector<Call>> RunBatch(DecodeBatch& batch, const std::vector<DecodeBatch::Request>& requests,
                                        bool parallel) {
    // One list per channel, indexed by channel number; every case here uses channels 0 to 15.
    std::vector<std::vector<Call>> calls(16);
    batch.Run(requests, parallel, [&](size_t i, int thread) {
        // A little work, so that several threads really take part.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        // There is no lock here, so this relies on the rule the test checks: one channel's
        // requests never run on two threads at once.
        calls[requests[i].channel].push_back({i, thread});
    });
    return calls;
}

}  // namespace

TEST(DecodeBatch, EveryRequestRunsOnceEachChannelInOrderOnOneThread) {
    struct Case {
        const char* name;
        std::vector<uint16_t> channels;
        bool parallel;
    };
    // A channel's expected order is the order its requests appear in the vector.
    const Case cases[] = {
        {"sixteen channels, one frame each", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true},
        {"a channel due several times in one step", {3, 0, 3, 1, 0, 3, 2, 3, 3, 1, 15, 0}, true},
        {"a single channel", {5, 5, 5, 5}, true},
        {"not parallel", {2, 1, 2, 0, 1}, false},
    };
    DecodeBatch batch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DecodeBatch::Request> requests;
        // The index field is the request's own position i, so it is unique within a case.
        for (size_t i = 0; i < c.channels.size(); ++i) requests.push_back({c.channels[i], static_cast<uint32_t>(i)});
        // Three rounds reuse one batch, so any state a run leaves behind would change a later
        // round's result.
        for (int round = 0; round < 3; ++round) {
            const auto calls = RunBatch(batch, requests, c.parallel);
            size_t total = 0;
            for (uint16_t ch = 0; ch < 16; ++ch) {
                std::vector<size_t> expected;
                for (size_t i = 0; i < requests.size(); ++i)
                    if (requests[i].channel == ch) expected.push_back(i);
                std::vector<size_t> got;
                std::set<int> threads;
                for (const Call& call : calls[ch]) {
                    got.push_back(call.request);
                    threads.insert(call.thread);
                }
                EXPECT_EQ(got, expected) << "channel " << ch;
                // The check is at most one thread rather than exactly one, because a channel
                // without requests collects an empty set.
                EXPECT_LE(threads.size(), 1u) << "channel " << ch;
                if (!c.parallel) {
                    for (const Call& call : calls[ch]) EXPECT_EQ(call.thread, 0);
                }
                total += got.size();
            }
            // The per-channel lists already match, and summing them to the request count also
            // proves that no call went to a channel outside its requests.
            EXPECT_EQ(total, requests.size());
        }
    }
}

TEST(DecodeBatch, NestedBatchesCollectUntilTheOutermostEnds) {
    DecodeBatch batch;
    std::vector<DecodeBatch::Request> out;
    EXPECT_FALSE(batch.IsOpen());
    EXPECT_FALSE(batch.End(&out));  // an end without a begin hands over nothing
    batch.Begin();
    batch.Add(1, 10);
    batch.Begin();
    batch.Add(2, 20);
    // An inner End returns false and leaves out as it was; the batch stays open.
    EXPECT_FALSE(batch.End(&out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(batch.IsOpen());
    batch.Add(1, 11);
    // The order is {1,10}, {2,20}, {1,11}, as added across both nesting levels.
    ASSERT_TRUE(batch.End(&out));
    EXPECT_FALSE(batch.IsOpen());
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].channel, 1);
    EXPECT_EQ(out[0].index, 10u);
    EXPECT_EQ(out[1].channel, 2);
    EXPECT_EQ(out[2].index, 11u);
    // The next batch starts empty.
    batch.Begin();
    // out held three requests before this call, so an End with nothing added must clear it rather
    // than append.
    ASSERT_TRUE(batch.End(&out));
    EXPECT_TRUE(out.empty());
}

TEST(DecodeBatch, EachThreadHasItsOwnPacketBuffer) {
    DecodeBatch batch;
    std::vector<DecodeBatch::Request> requests;
    for (uint16_t c = 0; c < 16; ++c) requests.push_back({c, 0});
    std::vector<uint8_t*> buffers(requests.size());
    std::vector<int> threadOf(requests.size());
    batch.Run(requests, true, [&](size_t i, int thread) {
        uint8_t* b = batch.Buffer(thread);
        // Filled and checked while other channels fill theirs: a shared buffer would show it.
        for (uint32_t k = 0; k < DecodeBatch::BUFFER_SIZE; k += 4096) b[k] = static_cast<uint8_t>(i);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        for (uint32_t k = 0; k < DecodeBatch::BUFFER_SIZE; k += 4096) ASSERT_EQ(b[k], static_cast<uint8_t>(i));
        buffers[i] = b;
        threadOf[i] = thread;
    });
    // Two requests share a buffer exactly when they ran on the same thread.
    for (size_t i = 0; i < requests.size(); ++i)
        for (size_t j = 0; j < requests.size(); ++j)
            EXPECT_EQ(buffers[i] == buffers[j], threadOf[i] == threadOf[j]) << i << " " << j;
}

TEST(WorkerPool, RunAllReturnsOnlyWhenEveryTaskHasFinished) {
    WorkerPool pool(3);
    // Three workers plus one more give thread numbers 0 to 3, as each task checks.
    EXPECT_EQ(pool.GetThreadCount(), 4);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> runs(40);
        std::vector<WorkerPool::Task> tasks;
        for (size_t i = 0; i < runs.size(); ++i)
            tasks.push_back([&runs, i](int thread) {
                EXPECT_GE(thread, 0);
                EXPECT_LT(thread, 4);
                // Tasks 0, 7, 14, 21, 28 and 35 sleep, so the tasks finish out of order.
                if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
                runs[i].fetch_add(1);
            });
        pool.RunAll(tasks);
        // A count of 0 means RunAll returned before that task ran; a count of 2 means it ran
        // twice.
        for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i << " round " << round;
    }
    pool.RunAll({});  // nothing to do returns at once
}

TEST(WorkerPool, ATaskThatThrowsReachesTheCallerOnceAllHaveFinished) {
    WorkerPool pool(3);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> runs(16);
        std::vector<WorkerPool::Task> tasks;
        for (size_t i = 0; i < runs.size(); ++i)
            tasks.push_back([&runs, i](int) {
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                runs[i].fetch_add(1);
                // Several throw, on whichever threads take them: the caller's among them.
                if (i % 5 == 1) throw std::runtime_error("task " + std::to_string(i));
            });
        // Of the 16 tasks, numbers 1, 6 and 11 throw.
        EXPECT_THROW(pool.RunAll(tasks), std::runtime_error);
        // Each task still ran exactly once, so one task throwing does not stop the others.
        for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i << " round " << round;
    }
    // The pool still works, and a set that throws nothing throws nothing.
    std::atomic<int> count{0};
    // Eight copies of one lambda share the counter.
    std::vector<WorkerPool::Task> tasks(8, [&count](int) { count.fetch_add(1); });
    EXPECT_NO_THROW(pool.RunAll(tasks));
    EXPECT_EQ(count.load(), 8);
}
