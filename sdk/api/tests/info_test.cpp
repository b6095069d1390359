/*
 * Pins down values that callers of the SDK can observe: the version and build strings, the
 * configuration answers, the default contents of decode records and the numeric form of
 * four-character codes.
 */
#include "D3UZIRInfo.h"
#include "D3UZIRTypes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace D3UZIR;

TEST(Info, VersionAndBuild) {
    uint32_t major = 0, minor = 0;
    Info::Version(major, minor);
    EXPECT_EQ(major, 4u);
    EXPECT_EQ(minor, 2u);
    EXPECT_STREQ(Info::BuildNumber(), "18C34");
    EXPECT_STREQ(Info::BuildDate(), "20111219");
}

TEST(Info, SdkConfiguration) {
    EXPECT_EQ(GetSdkConfiguration(SDK_CONFIG_RUVOZA_RESILIENCE), 1);
    EXPECT_EQ(GetSdkConfiguration(SDK_CONFIG_RUVOZA_MAX_CARDS), 3);
    // The two named items answer 1 and 3, so codes 0 and 3 are neither of them and must answer 0.
    EXPECT_EQ(GetSdkConfiguration(SdkConfiguration(0)), 0);
    EXPECT_EQ(GetSdkConfiguration(SdkConfiguration(3)), 0);
}

TEST(DecodeRecords, Defaults) {
    const HdrProcessingSettings hdr;
    EXPECT_EQ(hdr.BlendType, FourCharCode("HDRS"));
    EXPECT_EQ(hdr.Bias, 0.0f);

    // Checked byte by byte, so padding between fields has to be zero as well.
    VideoDecodeJob job;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&job);
    for (size_t i = 0; i < sizeof(job); ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(DecodeRecords, FourCharacterCodes) {
    EXPECT_EQ(uint32_t(DECODE_FULL_RES_PREMIUM), 0x44465250u);  // 'DFRP'
    EXPECT_EQ(uint32_t(PixelType_8Bit_BGRA), 0x42524138u);      // 'BRA8'
    EXPECT_EQ(uint32_t(HDRx_MAGIC_MOTION), 0x4844524Du);        // 'HDRM'
}

}  // namespace
