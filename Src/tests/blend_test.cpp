// The blend of two HDRx track frames, on host frames.

#include <cmath>
#include <cstring>
#include <vector>

#include "DOZBlendTwoFrames.h"
#include "ImporterFixtures.h"

namespace {

// Checks BlendTwoFrames value by value on frames the host creates, with inputs and output that
// differ in size and row padding. Frame() fills each frame from a seed, so a test can work out
// again what a place held before the blend, and Get() and Set() hide whether a value is a byte or
// a float. The expected result is a * (1 - amount) + b * amount over a's bounds, with the rest of
// the output and its padding unchanged; a declined blend must leave the output as it was. Frames
// made by Frame() are disposed in TearDown.
class Blend : public SuiteLayerTest {
protected:
    // A frame with rows padded by pad bytes, each value set from its position and the seed.
    Zpix** Frame(SxPixelFormat format, int32_t width, int32_t height, int32_t pad, int seed) {
        // Takes effect on frames created afterwards, so it has to come before CreateZpix.
        host.SetFrameRowPad(pad);
        Zpix** frame = nullptr;
        EXPECT_EQ(host.ZpixCreator()->CreateZpix(&frame, 2, format, width, height, 0, 0, 1, 1), 0);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t i = 0; i < width * 4; ++i) Set(frame, y, i, Seeded(seed, y, i));
        }
        frames.push_back(frame);
        return frame;
    }
    void TearDown() override {
        for (Zpix** frame : frames) host.Zpix()->Dispose(frame);
        SuiteLayerTest::TearDown();
    }

    // Whole numbers from 0 to 255, exact as a byte and as a float. Seed 1, row 2, value 3 gives 53
    // + 34 + 15 = 102.
    static float Seeded(int seed, int32_t y, int32_t i) {
        return static_cast<float>((seed * 53 + y * 17 + i * 5) % 256);
    }
    static bool IsFloat(Zpix** frame) {
        SxPixelFormat format = 0;
        velstra::Host::Get().Zpix()->GetPixelFormat(frame, &format);
        return format == kSxPixelFormat_BGRX_32f;
    }
    static float Get(Zpix** frame, int32_t y, int32_t i) {
        const char* row = (*frame)->firstRow + static_cast<int64_t>(y) * (*frame)->rowBytes;
        // Read as unsigned, or bytes above 127 would come out negative where char is signed.
        if (!IsFloat(frame)) return static_cast<uint8_t>(row[i]);
        float value;
        std::memcpy(&value, row + 4 * i, 4);
        return value;
    }
    static void Set(Zpix** frame, int32_t y, int32_t i, float value) {
        char* row = (*frame)->firstRow + static_cast<int64_t>(y) * (*frame)->rowBytes;
        if (IsFloat(frame)) {
            std::memcpy(row + 4 * i, &value, 4);
        } else {
            row[i] = static_cast<char>(static_cast<uint8_t>(value));
        }
    }
    static std::vector<char> Pixels(Zpix** frame, int32_t height) {
        // Whole rows including padding, so a write beyond the pixels shows up too.
        return std::vector<char>((*frame)->firstRow, (*frame)->firstRow + height * (*frame)->rowBytes);
    }

    std::vector<Zpix**> frames;
};

TEST_F(Blend, BothFormatsOnPaddedRowsAtTheThreeAmounts) {
    for (const SxPixelFormat format : {kSxPixelFormat_BGRX_8u, kSxPixelFormat_BGRX_32f}) {
        for (const float bias : {-1.0f, 0.0f, 1.0f}) {
            Zpix** a = Frame(format, 5, 3, 16, 1);
            Zpix** b = Frame(format, 7, 4, 48, 2);  // larger than a: read over a's bounds only
            Zpix** out = Frame(format, 6, 3, 80, 3);
            const std::vector<char> before = Pixels(out, 3);
            EXPECT_TRUE(BlendTwoFrames(a, b, bias, out));
            // Biases -1, 0 and 1 become 0, 0.5 and 1, the share of b.
            const float amount = bias * 0.5f + 0.5f;
            const int pixelBytes = format == kSxPixelFormat_BGRX_32f ? 16 : 4;
            const std::vector<char> after = Pixels(out, 3);
            for (int32_t y = 0; y < 3; ++y) {
                for (int32_t i = 0; i < 6 * 4; ++i) {
                    float want = Get(a, y, i) * (1.0f - amount) + Get(b, y, i) * amount;
                    // Halves round up. The values of seeds 1 and 2 differ by 53 or 203, both odd,
                    // so every 8-bit value at bias 0 ends in .5 before rounding: 53 and 106 give
                    // 79.5, stored as 80.
                    if (format == kSxPixelFormat_BGRX_8u) want = std::floor(want + 0.5f);
                    // Values 20 to 23 are the sixth pixel, which a does not have.
                    if (i >= 5 * 4) want = Seeded(3, y, i);  // beyond a's width: untouched
                    EXPECT_EQ(Get(out, y, i), want) << format << " bias " << bias << " at " << y << "," << i;
                }
                // Padding starts after 6 pixels, at byte 24 in the 8-bit format and 96 in float.
                for (int32_t p = 6 * pixelBytes; p < (*out)->rowBytes; ++p) {
                    EXPECT_EQ(after[y * (*out)->rowBytes + p], before[y * (*out)->rowBytes + p]) << "padding";
                }
            }
        }
    }
}

TEST_F(Blend, DeclinedCasesLeaveTheOutputUntouched) {
    const SxPixelFormat f8 = kSxPixelFormat_BGRX_8u, f32 = kSxPixelFormat_BGRX_32f;
    struct Case {
        const char* name;
        SxPixelFormat aFormat, bFormat, outFormat;
        int32_t bWidth, bHeight, outWidth, outHeight;
        float bias;
        bool nullA = false, nullB = false;
    };
    const Case cases[] = {
        {"no a", f8, f8, f8, 4, 4, 4, 4, 0.0f, true},
        {"no b", f8, f8, f8, 4, 4, 4, 4, 0.0f, false, true},
        {"b in another format", f8, f32, f8, 4, 4, 4, 4, 0.0f},
        {"output in another format", f32, f32, f8, 4, 4, 4, 4, 0.0f},
        {"b narrower", f8, f8, f8, 3, 4, 4, 4, 0.0f},
        {"b shorter", f8, f8, f8, 4, 3, 4, 4, 0.0f},
        {"output narrower", f32, f32, f32, 4, 4, 3, 4, 0.0f},
        {"output shorter", f32, f32, f32, 4, 4, 4, 3, 0.0f},
        {"bias not a number", f8, f8, f8, 4, 4, 4, 4, std::nanf("")},
    };
    for (const Case& c : cases) {
        // a is 4 by 4 in each case that has one, so a side of 3 in b or the output is one too
        // small.
        Zpix** a = c.nullA ? nullptr : Frame(c.aFormat, 4, 4, 0, 1);
        Zpix** b = c.nullB ? nullptr : Frame(c.bFormat, c.bWidth, c.bHeight, 0, 2);
        Zpix** out = Frame(c.outFormat, c.outWidth, c.outHeight, 0, 3);
        const std::vector<char> before = Pixels(out, c.outHeight);
        EXPECT_FALSE(BlendTwoFrames(a, b, c.bias, out)) << c.name;
        EXPECT_EQ(Pixels(out, c.outHeight), before) << c.name;
    }
    Zpix** a = Frame(f8, 4, 4, 0, 1);
    Zpix** none = nullptr;
    EXPECT_FALSE(BlendTwoFrames(a, a, 0.0f, none));  // no output: nothing to do, nothing touched
    EXPECT_EQ(none, nullptr);
}

}  // namespace
