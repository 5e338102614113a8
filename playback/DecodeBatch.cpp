#include "playback/DecodeBatch.h"

#include <algorithm>
#include <thread>

#include "playback/WorkerPool.h"

namespace {
// Sixteen panes on a few cores: more threads than this only add switching.
constexpr unsigned kMostThreads = 8;
}  // namespace

DecodeBatch::DecodeBatch() = default;
DecodeBatch::~DecodeBatch() = default;

bool DecodeBatch::End(std::vector<Request>* requests) {
    if (m_depth == 0 || --m_depth > 0) return false;
    requests->swap(m_requests);
    m_requests.clear();
    return true;
}

uint8_t* DecodeBatch::Buffer(int thread) {
    // Made by the thread that first needs it; Run sized the table beforehand.
    std::unique_ptr<uint8_t[]>& buffer = m_buffers[static_cast<size_t>(thread)];
    if (!buffer) buffer.reset(new uint8_t[BUFFER_SIZE]);
    return buffer.get();
}

void DecodeBatch::Run(const std::vector<Request>& requests, bool parallel, const Work& work) {
    // Each channel's requests, in their order.
    std::vector<std::vector<size_t>> channels;
    std::vector<int> slot;
    for (size_t i = 0; i < requests.size(); ++i) {
        const size_t c = requests[i].channel;
        if (slot.size() <= c) slot.resize(c + 1, -1);
        if (slot[c] < 0) {
            slot[c] = static_cast<int>(channels.size());
            channels.emplace_back();
        }
        channels[static_cast<size_t>(slot[c])].push_back(i);
    }
    // Asked once: the library reads the kernel's list of processors on every call, once a frame.
    static const unsigned cores = std::min(std::max(std::thread::hardware_concurrency(), 1u), kMostThreads);
    if (!parallel || channels.size() < 2 || cores < 2) {
        if (m_buffers.empty()) m_buffers.resize(1);
        for (size_t i = 0; i < requests.size(); ++i) work(i, 0);
        return;
    }
    if (!m_pool) m_pool.reset(new WorkerPool(static_cast<int>(cores) - 1));
    if (m_buffers.size() < static_cast<size_t>(m_pool->GetThreadCount()))
        m_buffers.resize(static_cast<size_t>(m_pool->GetThreadCount()));
    std::vector<std::function<void(int)>> tasks;
    tasks.reserve(channels.size());
    for (const std::vector<size_t>& list : channels)
        tasks.push_back([&list, &work](int thread) {
            for (size_t i : list) work(i, thread);
        });
    m_pool->RunAll(tasks);
}
