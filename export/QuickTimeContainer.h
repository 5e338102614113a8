#pragma once
// The movie atom of a MOV file is built in memory as a tree of containers and written in one
// pass. A container has a four-character type, an optional payload atom holding its own fields
// and child containers; leaf atoms carry a payload, grouping atoms carry children.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Payload of one atom: its fields after the 8-byte atom header, written big-endian.
class AtomBase {
public:
    virtual ~AtomBase() = default;
    // The fixed field block in file order, or null for atoms of variable length.
    virtual const uint8_t* GetData() const = 0;
    virtual uint32_t GetSize() const = 0;
    // True when all GetSize() bytes reached the descriptor.
    virtual bool Write(int fd) const = 0;
};

class QuickTimeContainer {
public:
    explicit QuickTimeContainer(const std::string& type);
    virtual ~QuickTimeContainer();
    QuickTimeContainer(const QuickTimeContainer&) = delete;
    QuickTimeContainer& operator=(const QuickTimeContainer&) = delete;

    // Replaces (and destroys) the previous payload. The atom size follows the payload's own
    // GetSize at every call, so a payload whose fields grow never leaves a stale size behind.
    void SetPayloadAtom(std::unique_ptr<AtomBase> atom);
    AtomBase* GetPayloadAtom() const { return m_payload.get(); }
    // Appends the child; null is ignored. Returns the child for chaining.
    QuickTimeContainer* AddChild(std::unique_ptr<QuickTimeContainer> child);

    // Bytes Write produces: header, payload and every child. A tree past 4 GiB uses the
    // 16-byte header with a 64-bit size instead of wrapping the 32-bit one.
    uint64_t GetSize() const;
    // Writes the tree; true when every byte was written. Nothing is written to -1.
    bool Write(int fd) const;

    const std::string& GetType() const { return m_type; }
    const std::vector<std::unique_ptr<QuickTimeContainer>>& GetChildren() const { return m_children; }
    QuickTimeContainer* FindChild(const std::string& type) const;
    // Depth-first, pre-order.
    QuickTimeContainer* FindDescendant(const std::string& type) const;
    void CollectAll(const std::string& type, std::vector<QuickTimeContainer*>& result) const;

private:
    uint64_t ContentSize() const;

    std::unique_ptr<AtomBase> m_payload;
    std::string m_type;
    std::vector<std::unique_ptr<QuickTimeContainer>> m_children;
};

// A name as one length byte and its characters; longer than 255 characters it is first cut to
// its first 253.
std::string ToPascalString(const std::string& name);

// Atom types. "ms" is written as 'm', 's', 0x00, 0x11 (the IMA ADPCM sound format).
namespace atomtype {
extern const char* const kMoov;
extern const char* const kMvhd;
extern const char* const kUdta;
extern const char* const kNvrd;
extern const char* const kTrak;
extern const char* const kTkhd;
extern const char* const kMdia;
extern const char* const kMdhd;
extern const char* const kStsz;
extern const char* const kStco;
extern const char* const kStsc;
extern const char* const kStsd;
extern const char* const kStss;
extern const char* const kDinf;
extern const char* const kDref;
extern const char* const kAlis;
extern const char* const kEdts;
extern const char* const kElst;
extern const char* const kTref;
extern const char* const kFree;
extern const char* const kMdat;
extern const char* const kTime;
extern const char* const kTrfr;
extern const char* const kSmpl;
extern const char* const kHdlr;
extern const char* const kMinf;
extern const char* const kVmhd;
extern const char* const kSmhd;
extern const char* const kHmhd;
extern const char* const kMnhd;
extern const char* const kStbl;
extern const char* const kStts;
extern const char* const kGmhd;
extern const char* const kJpeg;
extern const char* const kMp4v;
extern const char* const kMp4a;
extern const char* const kUlaw;
extern const char* const kMs;
extern const char* const kFiel;
extern const char* const kEsds;
extern const char* const kFtyp;
extern const char* const kAvc1;
extern const char* const kAvcC;
extern const char* const kCo64;
extern const char* const kText;
extern const char* const kGmin;
}  // namespace atomtype
