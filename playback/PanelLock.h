#pragma once
// The panel's one lock, shared by the GUI thread and the audio callback thread. It knows its
// owner so that code which must never run under it (PortAudio calls that join the callback
// thread) can check.
#include <atomic>
#include <mutex>
#include <thread>

class PanelLock {
public:
    void lock() {
        m_mutex.lock();
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock() {
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }
    bool HeldByCurrentThread() const {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};
