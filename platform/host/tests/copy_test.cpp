/*
 * Tests the host's pixel copy between 8-bit and float images, and its transmit suite. The copy
 * takes a row stride and a base pointer for each side, so padding and bottom-up images are
 * covered, and refused calls must leave the destination untouched. The transmit test follows one
 * frame from registration through query and delivery to unregistering.
 */
#include <cstring>
#include <vector>

#include "HostFixture.h"

namespace {

using Copy = HostTest;

TEST_F(Copy, ConvertsBetweenTheFormatsAndWalksNegativeRowBytes) {
    const float floats[2][8] = {{0.0f, 1.0f, 0.5f, 1.0f, -0.5f, 2.0f, 0.2f, 0.0f},
                                {0.25f, 0.75f, 1.0f, 0.0f, 0.1f, 0.8f, 0.3f, 0.6f}};
    std::vector<unsigned char> bytes(2 * 12, 0xEE);  // rows of 12 bytes: 8 used, 4 of padding
    ASSERT_EQ(host.ImageProcessing()->CopyConvert(kSxPixelFormat_BGRX_32f, 2, 2, 32, 0, floats, kSxPixelFormat_BGRX_8u,
                                                  2, 2, 12, 0, bytes.data(), 3),
              0);
    // Floats are clamped to 0..1, scaled by 255 and rounded to nearest: 0.5 gives 127.5 and so
    // 128, 0.25 gives 63.75 and so 64, -0.5 gives 0 and 2.0 gives 255.
    const unsigned char want[2][8] = {{0, 255, 128, 255, 0, 255, 51, 0}, {64, 191, 255, 0, 26, 204, 77, 153}};
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[y * 12 + i], want[y][i]) << y << " " << i;
        // The four padding bytes of each row must keep their fill value.
        for (int i = 8; i < 12; ++i) EXPECT_EQ(bytes[y * 12 + i], 0xEE);
    }

    // Bottom-up into floats: the first source row lands in the last destination row.
    float back[2][8];
    // With a negative stride the pointer names the row written first: row 0 goes to back[1], row 1
    // lies 32 bytes before it in back[0].
    ASSERT_EQ(host.ImageProcessing()->CopyConvert(kSxPixelFormat_BGRX_8u, 2, 2, 12, 0, bytes.data(),
                                                  kSxPixelFormat_BGRX_32f, 2, 2, -32, 0, back[1], 3),
              0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(back[1][i], want[0][i] / 255.0f);
        EXPECT_EQ(back[0][i], want[1][i] / 255.0f);
    }

    float same[2][8];
    ASSERT_EQ(host.ImageProcessing()->CopyConvert(kSxPixelFormat_BGRX_32f, 2, 2, 32, 0, floats, kSxPixelFormat_BGRX_32f,
                                                  2, 2, 32, 0, same, 3),
              0);
    // Equal formats copy bit for bit, so -0.5 and 2.0 survive without clamping.
    EXPECT_EQ(std::memcmp(same, floats, sizeof same), 0);
}

TEST_F(Copy, RefusesWhatItCannotCopy) {
    expectMisuse = true;
    std::vector<unsigned char> source(64, 1), destination(64, 2);
    struct Case {
        SxPixelFormat from, to;
        int32_t width, height, sourceRowBytes, destinationRowBytes, destinationWidth;
    };
    // One reason to refuse per row: an unknown source format, a source stride of 7 below the 8
    // bytes of two pixels, a destination stride whose magnitude is too small, unequal widths, and
    // an empty image.
    const Case cases[] = {
        {0x41524742u, kSxPixelFormat_BGRX_8u, 2, 2, 8, 8, 2},
        {kSxPixelFormat_BGRX_8u, kSxPixelFormat_BGRX_8u, 2, 2, 7, 8, 2},
        {kSxPixelFormat_BGRX_8u, kSxPixelFormat_BGRX_8u, 2, 2, 8, -7, 2},
        {kSxPixelFormat_BGRX_8u, kSxPixelFormat_BGRX_8u, 2, 2, 8, 8, 3},
        {kSxPixelFormat_BGRX_8u, kSxPixelFormat_BGRX_8u, 0, 2, 8, 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NE(host.ImageProcessing()->CopyConvert(c.from, c.width, c.height, c.sourceRowBytes, 0, source.data(),
                                                      c.to, c.destinationWidth, c.height, c.destinationRowBytes, 0,
                                                      destination.data(), 3),
                  0);
        EXPECT_EQ(destination, std::vector<unsigned char>(64, 2));
    }
}

TEST_F(Copy, TransmitTakesTheDeliveredFrame) {
    // The suite is offered and its answer chosen before a plug-in would acquire it.
    host.OfferTransmit(true);
    host.SetTransmitQueryAnswer(1);
    const auto* transmit = Acquire<OstrelTransmitInvocationSuite1>(kOstrelTransmitInvocationSuite, 1);
    ASSERT_NE(transmit, nullptr);
    tmInstance instance{};
    ASSERT_EQ(transmit->Register(&instance, nullptr, nullptr), 0);
    int32_t enabled = 0;
    EXPECT_EQ(transmit->Query(&instance, &enabled), 0);
    EXPECT_EQ(enabled, 1);
    Zpix** frames[2] = {NewFrame(kSxPixelFormat_BGRX_32f, 32, 18), nullptr};
    tmFrameRecord record{-1, -1, 0, 3, frames, 1};
    EXPECT_EQ(transmit->Deliver(&instance, &record), 0);
    // Delivery takes over the frame handle, so the test must not dispose it.
    EXPECT_EQ(host.LiveFrameHandles(), 0);
    ASSERT_EQ(host.DeliveredFrames().size(), 1u);
    EXPECT_EQ(host.DeliveredFrames()[0].width, 32);
    EXPECT_EQ(transmit->Unregister(&instance), 0);
    // Balances the acquire above, so that the suite is not still held at teardown.
    host.BasicSuite()->ReleaseSuite(kOstrelTransmitInvocationSuite, 1);
}

}  // namespace
