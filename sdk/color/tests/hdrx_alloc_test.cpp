// The HDRx table builders when scratch memory runs out.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "color/HDRxTables.h"
#include "color/HalfFloat.h"
#include "color/ImageProcessingSettingsInt.h"

namespace {

// Counts down the non-throwing array allocations (the scratch tables) and fails the one that reaches zero.
int gFailAfter = -1;
int gNothrowArrays = 0;

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++gNothrowArrays;
    if (gFailAfter >= 0 && gFailAfter-- == 0) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace DUROVAV {
namespace {

using Codes = std::vector<std::uint16_t>;
constexpr std::uint16_t kSentinel = 0x5A5A;

// Bitwise, so that the NaN entries of the blend curve compare equal.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

DOZIPARAMS Look() {
    ImageProcessingSettingsInt look;
    look.gamma = GammaIntDEDerove2;
    look.colorSpace = ColorIntZERidoza2;
    look.kelvin = 4000.0f;
    look.saturation = 1.0f;
    look.gainRed = look.gainGreen = look.gainBlue = 1.0f;
    look.iso = 800;
    look.blackLevel = 50;
    look.sensorCode = 2;
    look.colorVersion = 3;
    DOZIPARAMS p;
    IPSToIParams(look, 3, 95.0f, 685.0f, 50.0f, true, true, 1.0f, look.gamma, look.colorSpace, p);
    return p;
}

struct Tables {
    std::vector<float> curve = std::vector<float>(kFLUTEntries, -7.0f);
    Codes blend = Codes(kFLUTEntries, kSentinel);
    Codes highlight = Codes(kFLUTEntries, kSentinel);
    Codes to16 = Codes(kFLUTEntries, kSentinel);
    Codes colour[3] = {Codes(kFLUTEntries, kSentinel), Codes(kFLUTEntries, kSentinel), Codes(kFLUTEntries, kSentinel)};

    bool Build() {
        DOZIPARAMS p = Look();
        return DOZIPHDRx(curve.data(), blend.data(), highlight.data(), to16.data(), colour[0].data(), colour[1].data(),
                         colour[2].data(), 800.0f, 3.0f, 0.0f, p);
    }
};

// Fails each scratch allocation of a build in turn; every failure is reported, and the tables that the blend
// reads are either not built at all (the blend tables failed) or readable.
TEST(HDRxAllocationTest, EveryScratchFailureIsReported) {
    gNothrowArrays = 0;
    Tables reference;
    ASSERT_TRUE(reference.Build());
    const int allocations = gNothrowArrays;
    ASSERT_GE(allocations, 3);

    Codes identity(kFLUTEntries);
    FLUTInitializeHalf(identity.data());
    bool blendTablesFailed = false;
    bool colourTablesFailed = false;
    for (int failing = 0; failing < allocations; ++failing) {
        Tables t;
        gFailAfter = failing;
        const bool ok = t.Build();
        gFailAfter = -1;
        EXPECT_FALSE(ok) << "allocation " << failing;
        const bool blendBuilt = t.blend == reference.blend;
        if (!blendBuilt) {
            // Nothing at all was written.
            blendTablesFailed = true;
            EXPECT_EQ(t.blend, Codes(kFLUTEntries, kSentinel)) << failing;
            EXPECT_TRUE(SameBits(t.curve, std::vector<float>(kFLUTEntries, -7.0f))) << failing;
            EXPECT_EQ(t.colour[0], Codes(kFLUTEntries, kSentinel)) << failing;
            continue;
        }
        colourTablesFailed = true;
        EXPECT_TRUE(SameBits(t.curve, reference.curve)) << failing;
        EXPECT_EQ(t.highlight, reference.highlight) << failing;
        EXPECT_EQ(t.to16, reference.to16) << failing;
        for (const Codes& c : t.colour) {
            EXPECT_EQ(c, identity) << failing;
        }
    }
    EXPECT_TRUE(blendTablesFailed);
    EXPECT_TRUE(colourTablesFailed);
}

TEST(HDRxAllocationTest, BlendLutsReleaseWhatTheyGot) {
    for (int failing = 0; failing < 3; ++failing) {
        std::vector<float> curve(kFLUTEntries, -7.0f);
        Codes blend(kFLUTEntries, kSentinel);
        gFailAfter = failing;
        EXPECT_FALSE(MakeHdrBlendLuts(curve.data(), blend.data(), 800.0f, 2.0f)) << failing;
        gFailAfter = -1;
        EXPECT_EQ(blend, Codes(kFLUTEntries, kSentinel));
    }
    // Leak checking of the sanitizer build covers the release of the scratch tables obtained before a failure.
}

}  // namespace
}  // namespace DUROVAV
