// The decode job: defaults, payload references given back exactly once, detail factors and row strides.
#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"

#include "color/ImageProcessingSettingsInt.h"
#include "color/PayloadCaches.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace DUROVAV {
namespace {

// The colour temperature is the one varying field, so two calls with different values ask for two
// different looks.
ImageProcessingSettingsInt TestLook(float kelvin) {
    ImageProcessingSettingsInt look;
    look.gamma = 1;
    look.colorSpace = 1;
    look.kelvin = kelvin;
    look.saturation = 1.0f;
    look.gainRed = look.gainGreen = look.gainBlue = 1.0f;
    look.iso = 320;
    look.blackLevel = 50;
    look.sensorCode = 1;
    look.colorVersion = 3;
    return look;
}

// Uses handed out by a cache, over all its entries.
template <typename Cache>
std::int32_t UsesHeld(const Cache& cache) {
    // Entries with a zero or negative count add nothing: counts of 2, 0 and -1 give 2.
    std::int32_t held = 0;
    for (std::int32_t count : cache.UseCounts()) {
        held += count > 0 ? count : 0;
    }
    return held;
}

TEST(ImageProcessingJob, NewJobHoldsTheDefaults) {
    ImageProcessingJob job;
    EXPECT_EQ(job.planeWidth, 0u);
    EXPECT_EQ(job.planeHeight, 0u);
    EXPECT_EQ(job.layerMode, 0u);
    EXPECT_EQ(job.componentCount, 0u);
    EXPECT_EQ(job.softwarePayload, nullptr);
    EXPECT_EQ(job.boardPayload, nullptr);
    EXPECT_EQ(job.detail, 2u);
    EXPECT_EQ(job.denoise, 0u);
    EXPECT_EQ(job.sharpen, 0u);
    EXPECT_EQ(job.colorVersion, 3);
    EXPECT_EQ(job.drxAmount, 0.0f);
    EXPECT_EQ(job.outputBuffer, nullptr);
    EXPECT_EQ(job.rowStride, 0u);
    EXPECT_EQ(job.pixelType, PixelTypeNone);
    EXPECT_TRUE(UsesFloatSamples(job));
}

TEST(ImageProcessingJob, SoftwarePayloadIsGivenBackOnceAtDestruction) {
    SoftwarePayloadCache& software = SoftwarePayloadCache::Instance();
    BoardPayloadCache& board = BoardPayloadCache::Instance();
    // The caches belong to the whole process and other tests may have used them, so the checks
    // compare with the counts before the job, not with zero.
    const std::int32_t softwareBefore = UsesHeld(software);
    const std::int32_t boardBefore = UsesHeld(board);
    {
        // The inner scope destroys the job before the counts are read again; without it the
        // release would come after the checks.
        ImageProcessingJob job;
        IPPointers* payload = job.GetLUTAndMatrix(TestLook(5600.0f));
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(job.softwarePayload, payload);
        EXPECT_EQ(UsesHeld(software), softwareBefore + 1);
    }
    EXPECT_EQ(UsesHeld(software), softwareBefore);
    EXPECT_EQ(UsesHeld(board), boardBefore);
}

TEST(ImageProcessingJob, ZeroFilledJobReleasesOnlyTheBoardPayload) {
    SoftwarePayloadCache& software = SoftwarePayloadCache::Instance();
    BoardPayloadCache& board = BoardPayloadCache::Instance();
    const std::int32_t softwareBefore = UsesHeld(software);
    const std::int32_t boardBefore = UsesHeld(board);
    {
        ImageProcessingJob job;
        // Sets to zero the fields whose defaults are not zero, so that the release cannot depend
        // on them.
        job.detail = 0;
        job.colorVersion = 0;
        job.pixelType = static_cast<PixelType>(0);
        ASSERT_NE(job.GetRuvozaLUTAndMatrix(TestLook(3200.0f)), nullptr);
        EXPECT_EQ(UsesHeld(board), boardBefore + 1);
        // The board fetch must leave the software pointer null, or the destructor would have two
        // payloads to give back.
        EXPECT_EQ(job.softwarePayload, nullptr);
    }
    EXPECT_EQ(UsesHeld(board), boardBefore);
    EXPECT_EQ(UsesHeld(software), softwareBefore);
}

TEST(ImageProcessingJob, SecondFetchGivesTheFirstPayloadBack) {
    SoftwarePayloadCache& software = SoftwarePayloadCache::Instance();
    const std::int32_t before = UsesHeld(software);
    {
        ImageProcessingJob job;
        ASSERT_NE(job.GetLUTAndMatrix(TestLook(4300.0f)), nullptr);
        ASSERT_NE(job.GetLUTAndMatrix(TestLook(6500.0f)), nullptr);
        // One use, not two: the job has room for one software payload, so the first must go back
        // when the second arrives. Otherwise its use would remain counted after the job is gone.
        EXPECT_EQ(UsesHeld(software), before + 1);
    }
    EXPECT_EQ(UsesHeld(software), before);
}

TEST(ImageProcessingJob, DestroyingAJobWithoutPayloadsTouchesNoCache) {
    // Copies the whole count lists, because equal sums could hide a use that moved from one entry
    // to another.
    const auto softwareCounts = SoftwarePayloadCache::Instance().UseCounts();
    const auto boardCounts = BoardPayloadCache::Instance().UseCounts();
    { ImageProcessingJob job; }
    EXPECT_EQ(SoftwarePayloadCache::Instance().UseCounts(), softwareCounts);
    EXPECT_EQ(BoardPayloadCache::Instance().UseCounts(), boardCounts);
}

TEST(ImageProcessingJob, DetailCodesGiveTheirFactors) {
    // Codes 0, 1 and 2 have factors of their own; anything else, up to the largest 32-bit value,
    // falls back to 1.
    const struct {
        std::uint32_t code;
        float factor;
    } cases[] = {{0, 1.0f}, {1, 5.0f}, {2, 10.0f}, {7, 1.0f}, {0xFFFFFFFFu, 1.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(DetailFactor(c.code), c.factor) << "code " << c.code;
    }
}

// The job keeps the stride in row units; the rows lie at the stride's bytes, or at a row of the width.
TEST(ImageProcessingJob, RowStrideBecomesRowUnitsInPlace) {
    // Units are 2 bytes for the planar type and 4 for the others, rounded down: 31 bytes become 7
    // units while the rows stay 31 bytes apart. A stride shorter than a row gives way to the row:
    // 4096 float pixels need 4096 * 16 = 65536 bytes, not 8192. A stride of 0 also means a tight
    // row, and five 12-bit pixels count as two pairs, 18 bytes.
    const struct {
        PixelType type;
        std::uint32_t strideBytes;
        std::uint32_t width;
        std::uint32_t units;
        std::uint64_t rowBytes;
    } cases[] = {
        {PixelTypeRGBDegasPlanar, 8192, 1024, 4096, 8192},
        {PixelTypeBGRAInterleaved, 8192, 1024, 2048, 8192},
        {PixelTypeBGRAInterleaved, 256, 10, 64, 256},
        {PixelTypeBGRAInterleaved, 0, 10, 0, 40},
        {PixelTypeBGRDegasFloatFlipped, 8192, 4096, 2048, 65536},
        {PixelTypeNone, 7, 1, 1, 7},
        // Strides that are no whole number of the units, or of pixels.
        {PixelTypeRGBInterleaved, 31, 5, 7, 31},
        {PixelTypeRGBHalfFloatInterleaved, 0, 5, 0, 30},
        {PixelTypeBGRInterleaved, 14, 4, 3, 14},
        {PixelTypeRGBDegasPlanar, 7, 3, 3, 7},
        {PixelType12BitInterleaved, 0, 5, 0, 18},
        {PixelType12BitInterleaved, 20, 5, 5, 20},
    };
    for (const auto& c : cases) {
        ImageProcessingJob job;
        job.pixelType = c.type;
        // The field enters in bytes and leaves in units, so each case needs a fresh job; a second
        // conversion would take units for bytes.
        job.rowStride = c.strideBytes;
        EXPECT_EQ(ConvertRowStride(job, c.width), c.rowBytes) << "type " << c.type;
        EXPECT_EQ(job.rowStride, c.units) << "type " << c.type;
    }
}

TEST(LineProcessor, MarginsPackAndUnpack) {
    // One byte per margin, top first: 3, 5, 2 and 255 give 0x030502FF, and 255 is the largest
    // margin that fits. The static_asserts check this at compile time.
    constexpr std::uint32_t packed = PackMargins(3, 5, 2, 255);
    static_assert(packed == 0x030502FFu);
    static_assert(TopMargin(packed) == 3 && BottomMargin(packed) == 5);
    static_assert(LeftMargin(packed) == 2 && RightMargin(packed) == 255);
}

}  // namespace
}  // namespace DUROVAV
