// The codec functions are part of the program's exported interface: the executables that link
// the decoders carry them in their dynamic symbol table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "decoding/G711.h"
#include "decoding/IMA_ADPCM.h"

TEST(ExportedCodecs, FunctionsAreFoundByTheirDecoratedNames) {
    // Keep every exported function linked into this test program.
    volatile auto keep = &IMA_ADPCM::EncodeInit;
    (void)keep;
    const char* names[] = {
        "_ZN4G71110ALawEncodeEs",          "_ZN4G71110ALawDecodeEh",
        "_ZN4G71110ULawEncodeEs",          "_ZN4G71110ULawDecodeEh",
        "_ZN4G71110ALawToULawEh",          "_ZN4G71110ULawToALawEh",
        "_ZN4G71110ALawEncodeEPhPsj",      "_ZN4G71110ALawDecodeEPsPKhj",
        "_ZN4G71110ULawEncodeEPhPsj",      "_ZN4G71110ULawDecodeEPsPKhj",
        "_ZN4G71110ALawToULawEPhPKhj",     "_ZN4G71110ULawToALawEPhPKhj",
        "_ZN9IMA_ADPCM10EncodeInitEss",    "_ZN9IMA_ADPCM6EncodeEs",
        "_ZN9IMA_ADPCM6DecodeEj",          "_ZN9IMA_ADPCM6EncodeEPhiPKsj",
        "_ZN9IMA_ADPCM6DecodeEPsPKhij",
    };
    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    for (const char* name : names) EXPECT_NE(dlsym(self, name), nullptr) << name;
    auto decode = reinterpret_cast<int (*)(unsigned char)>(dlsym(self, "_ZN4G71110ULawDecodeEh"));
    ASSERT_NE(decode, nullptr);
    EXPECT_EQ(decode(0x80), G711::ULawDecode((unsigned char)0x80));
    dlclose(self);
}
