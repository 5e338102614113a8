#include "playback/WorkerPool.h"

#include <algorithm>

WorkerPool::WorkerPool(int helpers) {
    for (int i = 0; i < helpers; ++i) m_threads.emplace_back([this, i] { HelperLoop(i + 1); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
}

bool WorkerPool::RunNext(int thread) {
    const Task* task = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_tasks || m_next >= m_tasks->size()) return false;
        task = &(*m_tasks)[m_next++];
    }
    // A task's exception would end the program on a helper, and on the caller it would leave
    // the others running on tasks that are gone: it is carried to RunAll's caller instead.
    std::exception_ptr error;
    try {
        (*task)(thread);
    } catch (...) {
        error = std::current_exception();
    }
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (error && !m_error) m_error = error;
        last = --m_unfinished == 0;
    }
    // Only RunAll's caller waits for the last task.
    if (last) m_finished.notify_one();
    return true;
}

void WorkerPool::HelperLoop(int thread) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || (m_tasks && m_next < m_tasks->size()); });
            if (m_stop) return;
        }
        while (RunNext(thread)) {
        }
    }
}

void WorkerPool::RunAll(const std::vector<Task>& tasks) {
    if (tasks.empty()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks = &tasks;
        m_next = 0;
        m_unfinished = tasks.size();
    }
    // The caller takes a task too: wake only the helpers the rest can keep busy. Each wake-up
    // is a system call, and a helper woken for nothing costs two switches.
    const size_t helpers = std::min(m_threads.size(), tasks.size() - 1);
    for (size_t i = 0; i < helpers; ++i) m_wake.notify_one();
    while (RunNext(0)) {
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [this] { return m_unfinished == 0; });
    m_tasks = nullptr;
    std::exception_ptr error;
    error.swap(m_error);
    lock.unlock();
    if (error) std::rethrow_exception(error);
}
