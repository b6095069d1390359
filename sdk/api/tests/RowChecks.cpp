/*
 * Decodes frame 0 into buffers of exact size and compares the bytes row by row. ShapeOf gives the
 * geometry, DecodeTight makes the reference through two calls of DecodeRows, and ExpectRowsAsTight
 * holds a padded decode against it. The fill given to DecodeRows must be the one passed to
 * ExpectRowsAsTight, or the padding check fails.
 */
#include "RowChecks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ClipFixtures.h"

namespace apitest {

using namespace D3UZIR;

// Size 0 still allocates one byte. The alignment of 16 must match the one in the deleter.
ExactBuffer::ExactBuffer(uint64_t size, uint8_t fill)
    : data_(static_cast<uint8_t*>(::operator new[](size == 0 ? 1 : size, std::align_val_t(16)))), size_(size) {
    std::memset(data_.get(), fill, size);
}

// The highest byte comes first: 0x41424344 gives "ABCD".
std::string CodeText(uint32_t code) { return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)}; }

RowShape ShapeOf(const Clip& clip, uint32_t mode, uint32_t pixelType) {
    RowShape s;
    const uint32_t shift = ModeShift(mode);
    s.width = clip.Width() >> shift;
    s.height = clip.Height() >> shift;
    s.planes = pixelType == PixelType_16Bit_RGB_Planar ? 3 : 1;
    s.ownBytes = PackedRowBytes(pixelType, s.width);
    return s;
}

RowDecode DecodeRows(Clip& clip, uint32_t mode, uint32_t pixelType, uint64_t rowBytes, uint8_t fill,
                     HdrProcessingSettings* hdr) {
    const RowShape shape = ShapeOf(clip, mode, pixelType);
    RowDecode d;
    d.rowBytes = rowBytes;
    d.buffer = std::make_unique<ExactBuffer>(rowBytes * shape.height * shape.planes, fill);
    ImageProcessingSettings look;
    look.GammaCurve = ImageGammaRec709;
    look.ColorSpace = ImageColorRec709;
    VideoDecodeJob job;
    job.Mode = mode;
    job.PixelType = pixelType;
    job.OutputBuffer = d.buffer->Data();
    job.RowBytes = static_cast<uint32_t>(rowBytes);
    job.OutputBufferSize = static_cast<uint32_t>(d.buffer->Size());
    job.ImageProcessing = &look;
    job.HdrProcessing = hdr;
    d.result = clip.DecodeVideoFrame(0, job);
    return d;
}

RowDecode DecodeTight(Clip& clip, uint32_t mode, uint32_t pixelType, HdrProcessingSettings* hdr) {
    const RowShape shape = ShapeOf(clip, mode, pixelType);
    const HdrProcessingSettings given = hdr ? *hdr : HdrProcessingSettings();
    RowDecode zeros = DecodeRows(clip, mode, pixelType, shape.ownBytes, 0x00, hdr);
    // The decode gets a pointer it may write through, so the settings are put back and both
    // decodes start from equal input.
    if (hdr) *hdr = given;
    // The two fills differ in every bit, so a byte that neither decode writes is 0x00 in one
    // buffer and 0xFF in the other.
    const RowDecode ones = DecodeRows(clip, mode, pixelType, shape.ownBytes, 0xFF, hdr);
    EXPECT_EQ(zeros.result, DSDecodeOK);
    EXPECT_EQ(ones.result, DSDecodeOK);
    // EXPECT_EQ does not stop the function, so the rows are compared only when both decodes
    // succeeded.
    if (zeros.result == DSDecodeOK && ones.result == DSDecodeOK) {
        for (uint64_t row = 0; row < uint64_t(shape.height) * shape.planes; ++row) {
            const uint64_t at = row * shape.ownBytes;
            if (std::memcmp(zeros.buffer->Data() + at, ones.buffer->Data() + at, shape.ownBytes) != 0) {
                ADD_FAILURE() << "the tight decode leaves bytes of row " << row << " unwritten";
                break;
            }
        }
    }
    return zeros;
}

// A failing ASSERT leaves only this function; the calling test runs on.
void ExpectRowsAsTight(const RowShape& shape, const RowDecode& tight, const RowDecode& padded, uint8_t fill,
                       const std::string& what) {
    ASSERT_EQ(padded.result, DSDecodeOK) << what;
    ASSERT_EQ(tight.result, DSDecodeOK) << what;
    // Planes count as further rows: with height 270 and 3 planes, row 270 is the first of the
    // second plane.
    for (uint64_t row = 0; row < uint64_t(shape.height) * shape.planes; ++row) {
        const uint8_t* got = padded.buffer->Data() + row * padded.rowBytes;
        const uint8_t* want = tight.buffer->Data() + row * tight.rowBytes;
        ASSERT_EQ(std::memcmp(got, want, shape.ownBytes), 0) << what << ": row " << row;
        // The last row's padding is checked too, as the buffer holds full row bytes for every row.
        for (uint64_t i = shape.ownBytes; i < padded.rowBytes; ++i) {
            ASSERT_EQ(got[i], fill) << what << ": padding byte " << i << " of row " << row;
        }
    }
}

}  // namespace apitest
