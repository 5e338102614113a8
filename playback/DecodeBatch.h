#pragma once
// The decode requests of one playback step, collected while the step runs and then carried out
// together: different channels on different threads at once, each channel's requests in the
// order they came, on one thread. The decoders of 16 panes are independent of each other; the
// caller keeps the toolkit and applies the results once every request has run.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class WorkerPool;

class DecodeBatch {
public:
    struct Request {
        uint16_t channel;
        uint32_t index;         // entry number within the channel
        uint32_t position = 0;  // in the merged list, where the request came from
    };
    using Work = std::function<void(size_t request, int thread)>;

    // Packet buffer of each thread; the size of the panel's own.
    static constexpr uint32_t BUFFER_SIZE = 2097152;

    DecodeBatch();
    ~DecodeBatch();
    DecodeBatch(const DecodeBatch&) = delete;
    DecodeBatch& operator=(const DecodeBatch&) = delete;

    // Batches nest; requests are collected until the outermost one ends.
    void Begin() { ++m_depth; }
    bool IsOpen() const { return m_depth > 0; }
    void Add(uint16_t channel, uint32_t index, uint32_t position = 0) {
        m_requests.push_back({channel, index, position});
    }
    // Ends one Begin. The outermost end hands over what was collected and returns true.
    bool End(std::vector<Request>* requests);

    // Calls work once for every request. With parallel, channels are spread over a few threads
    // (the caller's among them); otherwise, or with a single channel, everything runs on the
    // calling thread in request order.
    void Run(const std::vector<Request>& requests, bool parallel, const Work& work);

    // The packet buffer of a thread that Run named, BUFFER_SIZE bytes.
    uint8_t* Buffer(int thread);

private:
    int m_depth = 0;
    std::vector<Request> m_requests;
    std::unique_ptr<WorkerPool> m_pool;
    std::vector<std::unique_ptr<uint8_t[]>> m_buffers;
};
