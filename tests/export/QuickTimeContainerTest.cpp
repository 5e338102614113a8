// The atom tree and the byte layouts of its payload atoms.
#include "export/QuickTimeContainer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "export/QtSampleAtoms.h"
#include "export/QuickTimeFile.h"
#include "support/TestSupport.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Writes the whole container to a fresh file in a temporary directory and reads the bytes back, so
// each check sees what Write actually put on disk.
Bytes Written(const QuickTimeContainer& c) {
    testsupport::TempDir dir;
    const std::string path = dir.file("atom");
    int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    EXPECT_TRUE(c.Write(fd));
    ::close(fd);
    return testsupport::ReadFileBytes(path);
}

Bytes Payload(const AtomBase& atom) {
    QuickTimeContainer c("test");
    // SetPayloadAtom takes ownership, so this wrapper forwards to the caller's atom without owning
    // it; the atom outlives the container because the container is local to this function.
    struct Borrowed : AtomBase {
        const AtomBase& a;
        explicit Borrowed(const AtomBase& x) : a(x) {}
        const uint8_t* GetData() const override { return a.GetData(); }
        uint32_t GetSize() const override { return a.GetSize(); }
        bool Write(int fd) const override { return a.Write(fd); }
    };
    c.SetPayloadAtom(std::make_unique<Borrowed>(atom));
    Bytes all = Written(c);
    // The "test" container adds only an 8-byte header (32-bit size plus type), so stripping the
    // first 8 bytes leaves the payload alone.
    EXPECT_EQ(all.size(), 8u + atom.GetSize());
    return Bytes(all.begin() + 8, all.end());
}

// A payload that claims a size without holding the bytes, for trees past 4 GiB.
struct HugeAtom : AtomBase {
    const uint8_t* GetData() const override { return nullptr; }
    // 0xC0000000 is 3 GiB; Write succeeds while writing nothing, so files stay small while sizes
    // grow large.
    uint32_t GetSize() const override { return 0xC0000000u; }
    bool Write(int) const override { return true; }
};

std::unique_ptr<QuickTimeContainer> WithPayload(const char* type, std::unique_ptr<AtomBase> atom) {
    auto c = std::make_unique<QuickTimeContainer>(type);
    c->SetPayloadAtom(std::move(atom));
    return c;
}

}  // namespace

TEST(QuickTimeContainer, HeadersAndSizes) {
    // An empty container is just its 8-byte header, with a size of 8.
    EXPECT_EQ(Written(QuickTimeContainer("free")), Bytes({0, 0, 0, 8, 'f', 'r', 'e', 'e'}));

    // 36 bytes in all is the 8-byte header plus a 28-byte payload.
    auto ms = WithPayload(atomtype::kMs, std::make_unique<SoundADPCMAtom>());
    Bytes b = Written(*ms);
    ASSERT_EQ(b.size(), 36u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), Bytes({0, 0, 0, 36, 0x6D, 0x73, 0x00, 0x11}));

    auto hdlr = WithPayload(atomtype::kHdlr, std::make_unique<HDLRAtom>("vide"));
    b = Written(*hdlr);
    ASSERT_EQ(b.size(), 45u);
    // Byte 32 is the length prefix of "VideoHandler", 12 characters that run to the end at byte
    // 45.
    EXPECT_EQ(b[32], 12);
    EXPECT_EQ(std::string(b.begin() + 33, b.end()), "VideoHandler");
    EXPECT_EQ(HDLRAtom("text").GetSize(), 24u + 25u);

    // Two 3 GiB payloads: the parent's 32-bit size would wrap, so it takes the 64-bit form.
    QuickTimeContainer parent("moov");
    parent.AddChild(WithPayload("free", std::make_unique<HugeAtom>()));
    parent.AddChild(WithPayload("free", std::make_unique<HugeAtom>()));
    // A null child is ignored, so the count stays at two.
    parent.AddChild(nullptr);
    EXPECT_EQ(parent.GetChildren().size(), 2u);
    const uint64_t children = 2 * (0xC0000000ull + 8);
    // Each child is 0xC0000000 plus its 8-byte header; the parent adds a 16-byte header, giving
    // 0x180000020 in all, which does not fit in 32 bits.
    EXPECT_EQ(parent.GetSize(), children + 16);
    b = Written(parent);
    // 32 bytes are the parent's 16-byte header plus two 8-byte child headers.
    ASSERT_EQ(b.size(), 32u);  // the huge payloads write nothing
    // In the 64-bit form the 32-bit size field holds 1 and the real size follows the type as a
    // 64-bit value.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 16),
              Bytes({0, 0, 0, 1, 'm', 'o', 'o', 'v', 0, 0, 0, 1, 0x80, 0, 0, 0x20}));

    EXPECT_EQ(ToPascalString(""), std::string(1, '\0'));
    EXPECT_EQ(ToPascalString(std::string(255, 'a')).size(), 256u);
    // A string longer than 255 characters is cut to 253 characters behind its length byte.
    const std::string cut = ToPascalString(std::string(256, 'a'));
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(uint8_t(cut[0]), 253);
}

// The movie tree of a writer: searches reach seven levels down and the size is what is written.
TEST(QuickTimeContainer, MovieTreeSearchAndSize) {
    QuickTimeFile movie;  // never opened: the tree is built all the same
    class Enabled : public quicktime::NoTextOverlayStyle {
        bool IsEnabled() const override { return true; }
    } text;
    movie.InitAudio(148, 1024, 16000, 2, text);
    movie.InitVideo(VIDEO_CODE_DIVX, 320, 240, 2, 50, text);
    QuickTimeContainer* moov = movie.GetMovie();
    ASSERT_NE(moov, nullptr);
    QuickTimeContainer* esds = moov->FindDescendant(atomtype::kEsds);
    ASSERT_NE(esds, nullptr);
    // Both mp4a and mp4v hold an esds, and the search returns the one under mp4a.
    EXPECT_EQ(esds, moov->FindDescendant(atomtype::kMp4a)->FindChild(atomtype::kEsds));
    QuickTimeContainer* mp4v = moov->FindDescendant(atomtype::kMp4v);
    ASSERT_NE(mp4v, nullptr);
    EXPECT_NE(mp4v->FindChild(atomtype::kEsds), nullptr);
    std::vector<QuickTimeContainer*> all;
    moov->CollectAll(atomtype::kText, all);
    EXPECT_EQ(all.size(), 2u);  // "text" below "gmhd" and the text sample description
    all.clear();
    moov->CollectAll(atomtype::kTrak, all);
    EXPECT_EQ(all.size(), 3u);
    // FindChild looks only at direct children, and stsd sits deeper than that.
    EXPECT_EQ(moov->FindChild(atomtype::kStsd), nullptr);
    // GetSize must equal the bytes Write produces, since parents store it in their headers.
    EXPECT_EQ(Written(*moov).size(), moov->GetSize());
}

TEST(QtSampleAtoms, DescriptionLayouts) {
    EXPECT_EQ(Payload(AVCCAtom()), Bytes({1, 0, 0, 0, 0xFF, 0xE1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(Payload(ESDSAtom()), Bytes({0, 0, 0, 0, 3, 0}));

    Bytes image = Payload(ImageAtom(VIDEO_CODE_MJPG, 704, 576));
    ASSERT_EQ(image.size(), 78u);
    // Width 704 is 0x02C0 and height 576 is 0x0240, each as a big-endian 16-bit value.
    EXPECT_EQ(Bytes(image.begin() + 24, image.begin() + 28), Bytes({0x02, 0xC0, 0x02, 0x40}));
    Bytes name = {4, 'J', 'P', 'E', 'G'};
    name.resize(32, 0);
    // The compressor name is a 32-byte field holding a Pascal string padded with zeros; DIVX
    // leaves it all zero.
    EXPECT_EQ(Bytes(image.begin() + 42, image.begin() + 74), name);
    EXPECT_EQ(Bytes(image.begin() + 74, image.end()), Bytes({0, 24, 0xFF, 0xFF}));
    image = Payload(ImageAtom(VIDEO_CODE_DIVX, 16, 16));
    EXPECT_EQ(Bytes(image.begin() + 42, image.begin() + 74), Bytes(32, 0));

    EXPECT_EQ(Payload(STSSMJPEGAtom(1)), Bytes({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1}));

    // The AAC configuration follows the sample rate: 8000 Hz gives 15 88, 16000 Hz 14 08, and a
    // rate outside the table is written out in 24 bits behind the index 15.
    const Bytes aac8000 = {0, 0, 0, 0, 3, 25, 0, 1, 0x1F, 4, 17, 0x40, 0x15, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 5, 2, 0x15, 0x88, 6, 1, 2};
    EXPECT_EQ(Payload(AudioMp4aESDSAtom(8000)), aac8000);
    Bytes aac = Payload(AudioMp4aESDSAtom(16000));
    ASSERT_EQ(aac.size(), 31u);
    EXPECT_EQ(Bytes(aac.begin() + 26, aac.begin() + 28), Bytes({0x14, 0x08}));
    // At 11000 Hz the configuration grows from 2 to 5 bytes, so each enclosing descriptor length
    // grows by 3: 25 to 28, 17 to 20, 2 to 5.
    aac = Payload(AudioMp4aESDSAtom(11000));
    ASSERT_EQ(aac.size(), 34u);
    EXPECT_EQ(aac[5], 28);
    EXPECT_EQ(aac[10], 20);
    EXPECT_EQ(aac[25], 5);
    // The bits read as object type 2, index 15, the 24-bit rate 0x002AF8 (11000) and then channel
    // configuration 1.
    EXPECT_EQ(Bytes(aac.begin() + 26, aac.begin() + 31), Bytes({0x17, 0x80, 0x15, 0x7C, 0x08}));
}

// Configurations too long for one-byte descriptor lengths use the multi-byte form, which an
// MPEG-4 descriptor reader follows to the configuration's bytes.
TEST(QtSampleAtoms, LongMpeg4ConfigurationStaysReadable) {
    for (size_t length : {18u, 104u, 105u, 300u}) {
        SCOPED_TRACE(length);
        Bytes config(length);
        for (size_t i = 0; i < length; ++i) config[i] = uint8_t(i + 1);
        ESDSAtom atom;
        atom.SetConfiguration(config.data(), config.size());
        Bytes p = Payload(atom);
        // The first 4 bytes of the payload are skipped before the first descriptor tag.
        size_t at = 4;
        // Reads a tag and then a length of 7 bits per byte, where a set high bit means another
        // byte follows.
        auto descriptor = [&](uint8_t tag) {
            EXPECT_EQ(p.at(at), tag);
            ++at;
            size_t size = 0;
            uint8_t b;
            do {
                b = p.at(at++);
                size = (size << 7) | (b & 0x7F);
            } while (b & 0x80);
            return size;
        };
        const size_t es = descriptor(3);
        EXPECT_EQ(at + es, p.size());
        // These 3 bytes lie between the tag 3 length and the tag 4 descriptor; at 175, 13 fixed
        // bytes lie between the tag 4 length and the tag 5 configuration.
        at += 3;
        const size_t dc = descriptor(4);
        at += 13;
        EXPECT_EQ(descriptor(5), length);
        EXPECT_EQ(Bytes(p.begin() + long(at), p.begin() + long(at + length)), config);
        at += length;
        EXPECT_EQ(descriptor(6), 1u);
        // The tag 4 contents are 13 fixed bytes, the tag 5 header (tag plus one length byte, or
        // two above 127) and the configuration.
        EXPECT_EQ(dc, 13 + 2 + length + (length > 127 ? 1 : 0));
        // The tag 3 length is 23 plus the configuration length, so 104 gives 127, the largest
        // one-byte length; from 105 on it takes two bytes.
        if (length <= 104) EXPECT_EQ(p.size(), 6 + length + 23);
    }
}
