// Fuzzes the transaction reader over untrusted xml: the size and nesting bounds, the parser,
// the attribute conversions and the line measurement. Every record's counts must stay in range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "playback/TransactionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<SerialPortEntry> ports;
    const bool ok = ReadTransactionXml(reinterpret_cast<const char*>(data), size, &ports);
    if (!ok && !ports.empty()) std::abort();
    for (const SerialPortEntry& port : ports) {
        if (port.name.empty()) std::abort();
        for (const SerialRecord& r : port.records) {
            if (r.m_lineCount < 0 || r.m_widestLine < 0) std::abort();
            if ((r.m_lineCount == 0) != (r.m_widestLine == 0)) std::abort();
            if (r.m_start % 1000 != 0 || r.m_end % 1000 != 0) std::abort();
        }
    }
    return 0;
}
