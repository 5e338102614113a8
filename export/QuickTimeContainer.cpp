/*
 * Sizes and writes the in-memory atom tree. Each container adds its payload's size to its
 * children's sizes whenever asked, chooses a compact or extended header from that total, and
 * writes its header, payload and then its children, depth first, in one pass. Lookups by type
 * search the direct children, find the first pre-order match, or collect every match.
 */
#include "export/QuickTimeContainer.h"

#include "export/ByteOrder.h"

namespace atomtype {
const char* const kMoov = "moov";
const char* const kMvhd = "mvhd";
const char* const kUdta = "udta";
const char* const kNvrd = "nvrd";
const char* const kTrak = "trak";
const char* const kTkhd = "tkhd";
const char* const kMdia = "mdia";
const char* const kMdhd = "mdhd";
const char* const kStsz = "stsz";
const char* const kStco = "stco";
const char* const kStsc = "stsc";
const char* const kStsd = "stsd";
const char* const kStss = "stss";
const char* const kDinf = "dinf";
const char* const kDref = "dref";
const char* const kAlis = "alis";
const char* const kEdts = "edts";
const char* const kElst = "elst";
const char* const kTref = "tref";
const char* const kFree = "free";
const char* const kMdat = "mdat";
const char* const kTime = "time";
const char* const kTrfr = "trfr";
const char* const kSmpl = "smpl";
const char* const kHdlr = "hdlr";
const char* const kMinf = "minf";
const char* const kVmhd = "vmhd";
const char* const kSmhd = "smhd";
const char* const kHmhd = "hmhd";
const char* const kMnhd = "mnhd";
const char* const kStbl = "stbl";
const char* const kStts = "stts";
const char* const kGmhd = "gmhd";
const char* const kJpeg = "jpeg";
const char* const kMp4v = "mp4v";
const char* const kMp4a = "mp4a";
const char* const kUlaw = "ulaw";
const char* const kMs = "ms";
const char* const kFiel = "fiel";
const char* const kEsds = "esds";
const char* const kFtyp = "ftyp";
const char* const kAvc1 = "avc1";
const char* const kAvcC = "avcC";
const char* const kCo64 = "co64";
const char* const kText = "text";
const char* const kGmin = "gmin";
}  // namespace atomtype

namespace {
// Largest size the 32-bit header field can hold. A bigger atom stores 1 there and writes a 64-bit
// size after its type.
constexpr uint64_t kLargestCompactAtom = 0xFFFFFFFFu;
}

QuickTimeContainer::QuickTimeContainer(const std::string& type) : m_type(type) {}

QuickTimeContainer::~QuickTimeContainer() = default;

void QuickTimeContainer::SetPayloadAtom(std::unique_ptr<AtomBase> atom) { m_payload = std::move(atom); }

QuickTimeContainer* QuickTimeContainer::AddChild(std::unique_ptr<QuickTimeContainer> child) {
    if (!child) return nullptr;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

uint64_t QuickTimeContainer::ContentSize() const {
    uint64_t size = m_payload ? m_payload->GetSize() : 0;
    for (const auto& child : m_children) size += child->GetSize();
    return size;
}

uint64_t QuickTimeContainer::GetSize() const {
    uint64_t content = ContentSize();
    // The header counts towards the limit. For example, content of 0xFFFFFFF8 bytes plus 8 gives
    // 0x100000000, which is over the limit, so the header grows to 16 bytes.
    return content + 8 > kLargestCompactAtom ? content + 16 : content + 8;
}

bool QuickTimeContainer::Write(int fd) const {
    if (fd == -1) return false;
    const uint64_t size = GetSize();
    // Same test as in GetSize, because a size over the limit only arises in the 16-byte form. So a
    // 1 written here is always followed by the 64-bit size.
    const bool large = size > kLargestCompactAtom;
    bool ok = WriteUInt32(fd, ByteSwap32(large ? 1u : uint32_t(size)));
    if (m_type == atomtype::kMs) {
        static const uint8_t kImaAdpcmType[4] = {'m', 's', 0x00, 0x11};
        // The type's last two bytes are 0x00 and 0x11, which the two-character type string cannot
        // carry. Each write is ANDed into ok after it runs, so one failure is remembered while the
        // remaining writes still happen.
        ok = WriteBytes(fd, kImaAdpcmType, 4) && ok;
    } else {
        ok = WriteByteString(fd, m_type) && ok;
    }
    if (large) ok = WriteUInt64(fd, ByteSwap64(size)) && ok;
    if (m_payload) ok = m_payload->Write(fd) && ok;
    for (const auto& child : m_children) ok = child->Write(fd) && ok;
    return ok;
}

QuickTimeContainer* QuickTimeContainer::FindChild(const std::string& type) const {
    for (const auto& child : m_children)
        if (child->m_type == type) return child.get();
    return nullptr;
}

QuickTimeContainer* QuickTimeContainer::FindDescendant(const std::string& type) const {
    for (const auto& child : m_children) {
        if (child->m_type == type) return child.get();
        // A child is checked before its subtree, and that subtree before the next sibling, so a
        // match in an earlier branch wins even when it sits deeper.
        if (QuickTimeContainer* found = child->FindDescendant(type)) return found;
    }
    return nullptr;
}

void QuickTimeContainer::CollectAll(const std::string& type, std::vector<QuickTimeContainer*>& result) const {
    for (const auto& child : m_children) {
        // A matching node is still searched, so nested atoms of the same type are all collected,
        // each parent before its children.
        if (child->m_type == type) result.push_back(child.get());
        child->CollectAll(type, result);
    }
}

std::string ToPascalString(const std::string& name) {
    // Names of up to 255 bytes fit the length byte unchanged. A 300-byte name becomes 253 bytes
    // with a length byte of 253.
    std::string text = name.size() > 255 ? name.substr(0, 253) : name;
    return std::string(1, char(uint8_t(text.size()))) + text;
}
