#pragma once
// A few threads that run a set of independent tasks alongside the calling thread and return
// when every task has finished: the due pictures of several channels are decoded at once.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // A task learns which thread runs it: 0 is the caller, 1..helpers the pool's own.
    using Task = std::function<void(int thread)>;

    explicit WorkerPool(int helpers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int GetThreadCount() const { return static_cast<int>(m_threads.size()) + 1; }

    // Runs every task once, in any order and on any of the threads, and returns when all have
    // finished. Not reentrant: one RunAll at a time. The first exception a task throws is
    // thrown here once every task has finished.
    void RunAll(const std::vector<Task>& tasks);

private:
    void HelperLoop(int thread);
    // Takes the next task of the current set, or returns false when none is left.
    bool RunNext(int thread);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    const std::vector<Task>* m_tasks = nullptr;
    size_t m_next = 0;
    size_t m_unfinished = 0;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::vector<std::thread> m_threads;
};
