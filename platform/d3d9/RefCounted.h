#pragma once
// AddRef/Release for the layer's objects and our D3DX's: one reference at creation, destroyed
// with the last Release.
#include <atomic>
#include <cstdint>

namespace d3d9 {

template <class Interface>
class RefCounted : public Interface {
public:
    uint32_t AddRef() override { return ++m_references; }
    uint32_t Release() override
    {
        uint32_t left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<uint32_t> m_references{1};
};

}  // namespace d3d9
