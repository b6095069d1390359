// The client look and its translation, frame sizes and decode modes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DOZUtils.h"

namespace {

// Packed fields are compared by value: a copy, never a reference to the field.
template <class T>
T V(T value) {
    return value;
}

using Client = CLIENTV3A::ImageProcessingSettings;
using Sdk = D3UZIR::ImageProcessingSettings;

// A record whose every byte differs from its neighbours'.
template <class Record>
Record Patterned(unsigned char seed) {
    // The step of 7 is odd, so 256 consecutive bytes are all different; with seed 3 they run 3,
    // 10, 17 and on, wrapping at 256. A copy that skips or swaps words therefore shows in a byte
    // comparison.
    Record record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return record;
}

std::vector<unsigned char> Bytes(const void* record, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    return std::vector<unsigned char>(bytes, bytes + size);
}

TEST(Look, ServerTranslationCopiesEveryWord) {
    const Client client = Patterned<Client>(3);
    const Sdk sdk = DOZUtils::TranslateImageProcessingSettingsToServer(client);
    EXPECT_EQ(Bytes(&sdk, sizeof sdk), Bytes(&client, sizeof client));
}

TEST(Look, ClientTranslationClampsAndReplacesUnlistedCodes) {
    struct Case {
        const char* name;
        int32_t gamma, colorSpace;
        float kelvin, saturation;
        int32_t wantGamma, wantColorSpace;
        float wantKelvin, wantSaturation;
    };
    using L = D3UZIR::ImageProcessingLimits;
    // Codes outside the maps become the default code, while numbers outside a range move to its
    // nearest end: 500 kelvin gives KelvinMin and a saturation of 9 gives SaturationMax.
    const Case cases[] = {
        {"listed codes stay", 1, 1, 3200.0f, 1.5f, 1, 1, 3200.0f, 1.5f},
        {"last listed", L::GammaCurveMap[L::GammaCurveCount - 1], L::ColorSpaceMap[L::ColorSpaceCount - 1], 5600.0f,
         1.0f, L::GammaCurveMap[L::GammaCurveCount - 1], L::ColorSpaceMap[L::ColorSpaceCount - 1], 5600.0f, 1.0f},
        {"unlisted gamma", 6, 1, 5600.0f, 1.0f, L::GammaCurveDefault, 1, 5600.0f, 1.0f},  // custom PDlog
        {"unknown codes", 99, -1, 5600.0f, 1.0f, L::GammaCurveDefault, L::ColorSpaceDefault, 5600.0f, 1.0f},
        {"clamped", 1, 1, 500.0f, 9.0f, 1, 1, L::KelvinMin, L::SaturationMax},
    };
    for (const Case& c : cases) {
        Sdk sdk;
        sdk.GammaCurve = static_cast<D3UZIR::ImageGammaCurve>(c.gamma);
        sdk.ColorSpace = static_cast<D3UZIR::ImageColorSpace>(c.colorSpace);
        sdk.Kelvin = c.kelvin;
        sdk.Saturation = c.saturation;
        // The call takes the record by reference and writes its corrections back, so sdk is built
        // afresh for each case and read again below.
        const Client client = DOZUtils::TranslateImageProcessingSettingsToClient(sdk);
        EXPECT_EQ(V(client.GammaCurve), static_cast<uint32_t>(c.wantGamma)) << c.name;
        EXPECT_EQ(V(client.ColorSpace), static_cast<uint32_t>(c.wantColorSpace)) << c.name;
        EXPECT_EQ(V(client.Kelvin), c.wantKelvin) << c.name;
        EXPECT_EQ(V(client.Saturation), c.wantSaturation) << c.name;
        // The caller's record is changed to what was answered, word for word.
        EXPECT_EQ(Bytes(&sdk, sizeof sdk), Bytes(&client, sizeof client)) << c.name;
    }
}

TEST(Look, LggAndCurveCopiesTouchOnlyTheirWords) {
    // Seeds 1 and 101 make the two records differ by 100 at every offset, so a copied byte can
    // never pass for one left alone.
    const Sdk sdk = DOZUtils::TranslateImageProcessingSettingsToServer(Patterned<Client>(1));
    const Client original = Patterned<Client>(101);
    struct Case {
        void (*copy)(const Sdk&, Client&);
        size_t first, end;  // bytes copied
    };
    // The ranges are half-open and meet at 248: 36 bytes, or nine 32-bit words, for the first
    // function and 120 bytes, or thirty words, for the second.
    const Case cases[] = {{DOZUtils::TranslateLGGProcessingSettingsToClient, 248, 284},
                          {DOZUtils::TranslateUserCurveProcessingSettingsToClient, 128, 248}};
    for (const Case& c : cases) {
        Client client = original;
        c.copy(sdk, client);
        const auto after = Bytes(&client, sizeof client);
        const auto from = Bytes(&sdk, sizeof sdk);
        const auto before = Bytes(&original, sizeof original);
        for (size_t i = 0; i < sizeof client; ++i) {
            EXPECT_EQ(after[i], i >= c.first && i < c.end ? from[i] : before[i]) << c.first << " byte " << i;
        }
    }
}

TEST(Look, FrameSizesAndBytesPerPixel) {
    EXPECT_EQ(DOZUtils::GetBytesPerPixel(CLIENTV3A::PixelType_32Bit_Float_BGRA), 16u);
    EXPECT_EQ(DOZUtils::GetBytesPerPixel(CLIENTV3A::PixelType_8Bit_BGRA), 4u);
    EXPECT_EQ(DOZUtils::GetBytesPerPixel(0), 4u);
    struct Case {
        uint32_t width, height, bytesPerPixel, size;
    };
    // Width is rounded up to a multiple of 16 pixels before multiplying: 17 by 2 at 4 bytes is 32
    // * 2 * 4 = 256, and a single 16-byte pixel still takes 16 * 16 = 256.
    const Case cases[] = {
        {17, 2, 4, 256},       {16, 2, 4, 128}, {1, 1, 16, 256}, {0, 5, 4, 0}, {4096, 2160, 16, 4096u * 2160 * 16},
        {65536, 65536, 16, 0},  // past 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DOZUtils::GetFrameSizeInBytes(c.width, c.height, c.bytesPerPixel), c.size) << c.width;
    }
    // A pixel type given as the third argument stands for its 16 bytes: 32 * 2 * 16 = 1024.
    EXPECT_EQ(DOZUtils::GetFrameSizeInBytes(17, 2, CLIENTV3A::PixelType_32Bit_Float_BGRA), 1024u);
    // Twelve characters are just enough for the longest 32-bit value: a sign, ten digits and the
    // terminator.
    char buffer[12];
    EXPECT_STREQ(DOZUtils::_itoa(-2147483647 - 1, buffer), "-2147483648");
}

TEST(Look, DecodeModeByRequestedWidth) {
    struct Case {
        bool premium;
        int32_t clip, requested;
        const char* mode;
    };
    // A reduced mode needs the requested width to equal the clip's width divided by 2, 4, 8 or 16,
    // rounded down: a width of 5 gives 2, 1 and 0. Other widths, such as 1000 or 128 from 4096,
    // get the full mode. The premium flag picks between the two half-width modes.
    const Case cases[] = {
        {true, 4096, 4096, "DFRP"},  {true, 4096, 2048, "DHRP"}, {false, 4096, 2048, "DHRG"},
        {false, 4096, 1024, "DQRG"}, {true, 4096, 512, "DERG"},  {false, 4096, 256, "DSRG"},
        {false, 4096, 1000, "DFRP"}, {true, 4096, 128, "DFRP"},  {false, 5, 2, "DHRG"},
        {true, 5, 2, "DHRP"},        {false, 5, 1, "DQRG"},      {false, 5, 0, "DERG"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DOZUtils::ImageWidthToDecodeMode(c.premium, c.clip, c.requested),
                  CLIENTV3A::FourCC({c.mode[0], c.mode[1], c.mode[2], c.mode[3], 0}))
            << c.clip << " at " << c.requested;
    }
}

}  // namespace
