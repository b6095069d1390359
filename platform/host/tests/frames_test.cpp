/*
 * Exercises the host's frame calls and its memory functions through the function tables that a
 * plug-in would use. A frame is made through ZpixCreator() or NewFrame, inspected through Zpix()
 * and given back with Dispose; the host's counters and misuse list are then compared with what the
 * test did. Frames and Memory are aliases of one fixture, so both groups use its host member and
 * its expectMisuse flag, which is set where a test provokes misuse on purpose.
 */
#include <cstring>
#include <vector>

#include "HostFixture.h"

namespace {

using Frames = HostTest;

// A row is the width times the pixel size (4 bytes for 8u, 16 for 32f) rounded up to 64; the pad,
// itself rounded up to 16, comes on top. Width 17 in 8u gives 68, so 128, and a pad of 32 makes
// 160. Width 3 in 32f gives 48, so 64, and a pad of 20 adds 32 to make 96.
TEST_F(Frames, RowsAreAlignedAndPaddedAndPixelsFilled) {
    struct Case {
        SxPixelFormat format;
        int32_t width, pad, rowBytes;
    };
    const Case cases[] = {
        {kSxPixelFormat_BGRX_8u, 1, 0, 64},   {kSxPixelFormat_BGRX_8u, 16, 0, 64},
        {kSxPixelFormat_BGRX_8u, 17, 0, 128}, {kSxPixelFormat_BGRX_32f, 5, 0, 128},
        {kSxPixelFormat_BGRX_32f, 4, 0, 64},  {kSxPixelFormat_BGRX_8u, 17, 32, 160},
        {kSxPixelFormat_BGRX_32f, 3, 20, 96},  // a pad rounds up to 16
    };
    for (const Case& c : cases) {
        // Pad and fill byte must be set before NewFrame, because the frame made next is the one
        // whose rows are checked.
        host.SetFrameRowPad(c.pad);
        host.SetFrameFillByte(0x3C);
        Zpix** frame = NewFrame(c.format, c.width, 3);
        ASSERT_NE(frame, nullptr);
        int32_t rowBytes = 0;
        char* pixels = nullptr;
        ASSERT_EQ(host.Zpix()->GetRowBytes(frame, &rowBytes), 0);
        ASSERT_EQ(host.Zpix()->GetPixels(frame, kZpixAccess_Read, &pixels), 0);
        EXPECT_EQ(rowBytes, c.rowBytes) << c.width << " " << c.pad;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pixels) % 64, 0u);
        // The record's own fields, as a plug-in reads them through the handle.
        EXPECT_EQ((*frame)->rowBytes, rowBytes);
        EXPECT_EQ((*frame)->firstRow, pixels);
        // The fill reaches the padding too, hence 3 * rowBytes and not just the bytes of the
        // visible pixels.
        EXPECT_EQ(std::vector<char>(pixels, pixels + 3 * rowBytes), std::vector<char>(3 * rowBytes, 0x3C));
        ZpixRect bounds{};
        SxPixelFormat format = 0;
        host.Zpix()->GetBounds(frame, &bounds);
        host.Zpix()->GetPixelFormat(frame, &format);
        EXPECT_EQ(bounds.right, c.width);
        EXPECT_EQ(bounds.bottom, 3);
        EXPECT_EQ(bounds.left + bounds.top, 0);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(host.Zpix()->Dispose(frame), 0);
    }
    EXPECT_EQ(host.LiveFrames(), 0);
}

TEST_F(Frames, AspectRatioAndAlignedFrames) {
    Zpix** frame = nullptr;
    ASSERT_EQ(host.ZpixCreator()->CreateZpix(&frame, 2, kSxPixelFormat_BGRX_32f, 8, 2, 0, 0, 10, 11), 0);
    uint32_t numerator = 0, denominator = 0;
    host.Zpix()->GetPixelAspectRatio(frame, &numerator, &denominator);
    EXPECT_EQ(numerator, 10u);
    EXPECT_EQ(denominator, 11u);
    host.Zpix()->Dispose(frame);

    Zpix** aligned = nullptr;
    // The 512 is the alignment asked of the first row, stricter than the 64 checked for ordinary
    // frames.
    ASSERT_EQ(host.ZpixCreator()->CreateAlignedZpix(&aligned, kSxPixelFormat_BGRX_8u, 960, 540, 1, 1, 512, 0, 0), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>((*aligned)->firstRow) % 512, 0u);
    host.Zpix()->Dispose(aligned);
}

TEST_F(Frames, BadRequestsAndDeadHandlesAreRefusedAndRecorded) {
    expectMisuse = true;
    struct Case {
        int32_t access;
        SxPixelFormat format;
        int32_t width, height;
    };
    const Case cases[] = {
        {2, 0x41524742u, 4, 4},  // a foreign format
        {2, 0, 4, 4},
        {2, kSxPixelFormat_BGRX_8u, 0, 4},
        {2, kSxPixelFormat_BGRX_8u, 4, -1},
        {2, kSxPixelFormat_BGRX_8u, 40000, 4},
        {0, kSxPixelFormat_BGRX_8u, 4, 4},  // access other than write
    };
    for (const Case& c : cases) {
        // A non-null start value proves that the refused call itself clears the handle.
        Zpix** frame = reinterpret_cast<Zpix**>(1);
        EXPECT_NE(host.ZpixCreator()->CreateZpix(&frame, c.access, c.format, c.width, c.height, 0, 0, 1, 1), 0);
        EXPECT_EQ(frame, nullptr);
    }
    Zpix** aligned = nullptr;
    EXPECT_NE(host.ZpixCreator()->CreateAlignedZpix(&aligned, kSxPixelFormat_BGRX_8u, 4, 4, 1, 1, 100, 0, 0), 0);
    // Each refused creation leaves one record: the cases, plus the aligned frame with its
    // alignment of 100.
    EXPECT_EQ(host.Misuse().size(), std::size(cases) + 1);

    Zpix** frame = NewFrame(kSxPixelFormat_BGRX_8u, 4, 4);
    ASSERT_EQ(host.Zpix()->Dispose(frame), 0);
    const size_t before = host.Misuse().size();
    char* pixels = nullptr;
    int32_t rowBytes = 0;
    // The handle is dead, yet its old value is passed in: the host has to answer with an error and
    // a record instead of reading through it. A null handle is recorded as well, which makes
    // three.
    EXPECT_NE(host.Zpix()->Dispose(frame), 0);
    EXPECT_NE(host.Zpix()->GetPixels(frame, 0, &pixels), 0);
    EXPECT_NE(host.Zpix()->GetRowBytes(nullptr, &rowBytes), 0);
    EXPECT_EQ(host.Misuse().size(), before + 3);
    EXPECT_EQ(pixels, nullptr);
}

TEST_F(Frames, CreationFailsWhenAsked) {
    host.FailNext(velstra::FailPoint::FrameCreation, 1);
    Zpix** frame = nullptr;
    EXPECT_EQ(host.ZpixCreator()->CreateZpix(&frame, 2, kSxPixelFormat_BGRX_8u, 4, 4, 0, 0, 1, 1),
              suiteError_OutOfMemory);
    EXPECT_EQ(frame, nullptr);
    frame = NewFrame(kSxPixelFormat_BGRX_8u, 4, 4);
    ASSERT_NE(frame, nullptr);
    host.Zpix()->Dispose(frame);

    // After two that succeed, one fails.
    host.FailNext(velstra::FailPoint::FrameCreation, 1, 2);
    std::vector<int32_t> answers;
    for (int i = 0; i < 4; ++i) {
        Zpix** made = nullptr;
        answers.push_back(host.ZpixCreator()->CreateZpix(&made, 2, kSxPixelFormat_BGRX_8u, 4, 4, 0, 0, 1, 1));
        if (made) host.Zpix()->Dispose(made);
    }
    // The last argument of FailNext lets two calls through, the third fails, and the fourth works
    // again because one failure was ordered.
    EXPECT_EQ(answers, (std::vector<int32_t>{0, 0, suiteError_OutOfMemory, 0}));
}

using Memory = HostTest;

TEST_F(Memory, BlocksAreCountedAndMisuseRecorded) {
    const imMemoryFuncs* memory = host.StdParms()->suites->memoryFuncs;
    char* block = memory->allocateBlock(431);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memory->blockSize(block), 431);
    EXPECT_EQ(host.LiveBlocks(), 1);
    std::memset(block, 7, 431);
    ASSERT_EQ(memory->resizeBlock(&block, 1000), 0);
    EXPECT_EQ(memory->blockSize(block), 1000);
    // Byte 430 is the last one of the old size, so growing the block has to keep its whole
    // content.
    EXPECT_EQ(block[430], 7);
    EXPECT_EQ(memory->blockSize(nullptr), 0);
    memory->disposeBlock(block);
    // Disposing null is allowed and leaves no record; only the three calls further down count as
    // misuse.
    memory->disposeBlock(nullptr);
    EXPECT_EQ(host.LiveBlocks(), 0);

    expectMisuse = true;
    memory->disposeBlock(block);  // twice
    char local[4];
    EXPECT_EQ(memory->blockSize(local), 0);
    char* unknown = local;
    EXPECT_NE(memory->resizeBlock(&unknown, 8), 0);
    // A refused resize leaves the caller's pointer as it was.
    EXPECT_EQ(unknown, local);
    EXPECT_EQ(host.Misuse().size(), 3u);

    host.FailNext(velstra::FailPoint::Allocation, 2);
    EXPECT_EQ(memory->allocateBlock(16), nullptr);
    EXPECT_EQ(memory->allocateBlock(16), nullptr);
    char* third = memory->allocateBlock(16);
    EXPECT_NE(third, nullptr);
    memory->disposeBlock(third);
}

}  // namespace
