// One board job: its host frame and intermediate buffer, and the conversion of the board's rows into the
// frame once the board is done.

#include <cstring>
#include <limits>

#include "DOZRuvozaQueue.h"
#include "MF/PixelFormats.h"
#include "MR/ImageRenderer.h"
#include "PluginSuiteAccess.h"
#include "moxmediatypes/MediaTypes.h"

namespace Ruvoza {

namespace {

// PrepareOutput creates the host frame and decides where the board writes: straight into that
// frame, or into a recycled buffer. Postflight later brings the rows into the frame if needed,
// applies the flips, offers the frame to the host's cache and gives frame and buffer back, so it
// must run only when the board no longer writes there. mBoardRowBytes and mIntoFrame, set by the
// first, tell the second how the rows lie. The destructor runs Postflight as well, so an abandoned
// job gives back what it holds.
constexpr uint64_t kBoardBufferMultiple = 512;
constexpr int32_t kCacheKeySize = static_cast<int32_t>(sizeof(TrevixClient::ImportOptions_V10));
constexpr uint32_t kBytePixelBytes = 4;

// Integer division drops the remainder after 511 is added, so 1000 becomes 1024 while 1024 and 0
// stay as they are.
uint64_t RoundUpToBoardMultiple(uint64_t bytes) {
    return (bytes + kBoardBufferMultiple - 1) / kBoardBufferMultiple * kBoardBufferMultiple;
}

}  // namespace

// Clearing the pointer makes a second call harmless; Postflight and the destructor both end up
// here for the same job.
void RecycledMemory::Free() {
    if (mBuffer) KLN::MemoryRecycler::Instance().RecycleBuffer(mBuffer);
    mBuffer = nullptr;
    mSize = 0;
}

DecodeJob::DecodeJob(const boost::shared_ptr<Clip>& clip, SxPixelFormat format,
                     const TrevixClient::ImportOptions_V10& options, int32_t width, int32_t height,
                     const DecodeRequest& serverRequest)
    : mClip(clip), mFormat(format), mOptions(options), mWidth(width), mHeight(height), mServerRequest(serverRequest) {
    CountJob(1);
}

DecodeJob::~DecodeJob() {
    Postflight(false);
    mMemory.Free();
    // The count drops only after frame and buffer are given back, so a count of zero means no job
    // still holds either.
    CountJob(-1);
}

bool DecodeJob::PrepareOutput(uint32_t alignedWidth) {
    const VelsZpixCreator2Suite3* creator = Zul::ZpixCreator2Suite::Get();
    // A job that already has a frame is refused, since a second one would overwrite the only
    // handle to the first.
    if (!creator || mFrame) return false;
    Zpix** frame = nullptr;
    if (creator->CreateAlignedZpix(&frame, mFormat, mWidth, mHeight, 1, 1, int32_t(kBoardBufferMultiple), 0, 0) < 0 ||
        !frame) {
        return false;
    }
    mFrame = frame;
    const Zpix& record = **mFrame;
    uint64_t boardRowBytes = 0;
    if (mFormat == kSxPixelFormat_BGRX_32f) {
        // Two pixels of three 12-bit channels pack into 72 bits, or 9 bytes: an aligned width of
        // 1920 gives 960 * 9 = 8640 bytes per row. These rows always need unpacking to floats, so
        // they never go straight into the frame.
        boardRowBytes = uint64_t(alignedWidth / 2) * 9;
        mIntoFrame = false;
    } else {
        boardRowBytes = uint64_t(
            moxmediatypes::PixelFormatSize(moxmediatypes::kPixelFormat_BGRX_4444_8u, int32_t(alignedWidth), 1));
        const uint64_t frameBytes = uint64_t(int64_t(record.rowBytes)) * uint64_t(mHeight);
        // Straight into the frame only when the board's rows are the frame's rows and the whole is
        // what the board accepts.
        mIntoFrame = record.rowBytes > 0 && uint64_t(record.rowBytes) == boardRowBytes &&
                     frameBytes % kBoardBufferMultiple == 0 &&
                     reinterpret_cast<uintptr_t>(record.firstRow) % kBoardBufferMultiple == 0;
    }
    // For a direct write the frame's size is already a multiple of 512, so rounding adds nothing
    // and the size given to the board stays within the frame.
    const uint64_t bytes = RoundUpToBoardMultiple(boardRowBytes * uint64_t(mHeight));
    // OutputBufferSize has 32 bits, so a larger size would be cut short by the cast below. The
    // frame exists by now, hence the Postflight(false) on this and the next failure.
    if (boardRowBytes == 0 || bytes > std::numeric_limits<uint32_t>::max()) {
        Postflight(false);
        return false;
    }
    if (mIntoFrame) {
        mJob.OutputBuffer = record.firstRow;
    } else {
        KLN::MemoryBuffer buffer = KLN::MemoryRecycler::Instance().AllocateBuffer(bytes);
        if (!buffer) {
            Postflight(false);
            return false;
        }
        mMemory.mBuffer = buffer;
        mMemory.mSize = bytes;
        mJob.OutputBuffer = buffer;
    }
    mBoardRowBytes = uint32_t(boardRowBytes);
    mJob.RowBytes = mBoardRowBytes;
    mJob.OutputBufferSize = uint32_t(bytes);
    return true;
}

bool DecodeJob::Postflight(bool success) {
    bool delivered = false;
    if (success && mFrame) {
        const Zpix& record = **mFrame;
        char* first = record.firstRow;
        const int32_t rowBytes = record.rowBytes;
        // The flips recorded for the clip count only when the request asks for camera orientation.
        const bool oriented = mOptions.UseCameraOrientation != 0;
        const bool flipH = oriented && mFlipHorizontal;
        const bool flipV = oriented && mFlipVertical;
        if (mFormat == kSxPixelFormat_BGRX_32f) {
            // The board's first row is the picture's top: it lands in the last row in memory.
            if (flipV) {
                // The vertical flip costs no extra pass here: rows are written in the board's
                // order when it is wanted, and otherwise from the last row upwards with a negative
                // stride. With 1080 rows, board row 0 then lands in memory row 1079.
                Unpack12BitRuvozaData(mMemory.mBuffer, int32_t(mBoardRowBytes), mWidth, mHeight, first, rowBytes);
            } else {
                Unpack12BitRuvozaData(mMemory.mBuffer, int32_t(mBoardRowBytes), mWidth, mHeight,
                                      first + int64_t(mHeight - 1) * rowBytes, -rowBytes);
            }
            if (flipH) Trevix::HorizontalFlip<Zul::PixelStorage128>(first, rowBytes, mWidth, mHeight);
        } else {
            if (!mIntoFrame) {
                const auto* source = static_cast<const char*>(mMemory.mBuffer);
                // Only the picture's own pixels are copied, because board rows may be wider than
                // the frame's and the two strides may differ.
                const size_t rowLength = size_t(mWidth) * kBytePixelBytes;
                for (int32_t y = 0; y < mHeight; ++y) {
                    std::memcpy(first + int64_t(y) * rowBytes, source + uint64_t(y) * mBoardRowBytes, rowLength);
                }
            }
            if (flipV) {
                MR_FlipInPlace(first, rowBytes, mWidth, mHeight,
                               MF::BEPixelFormatToMRPixelFormat(MF::SDKToBEPixelFormat(mFormat)));
            }
            if (flipH) Trevix::HorizontalFlip<Zul::PixelStorage32>(first, rowBytes, mWidth, mHeight);
        }
        const VelsZpixCacheSuite5* cache = Zul::ZpixCacheSuite::Get();
        // The cache must get the frame before the Dispose below. A missing suite or a nonzero
        // result counts as not delivered, though the frame is released all the same.
        delivered = cache && cache->AddFrameToCache(mClip->FileID(), mClip->StreamIndex(), mFrame, int32_t(mJob.Frame),
                                                    &mOptions, kCacheKeySize) == 0;
    }
    // The output pointer refers to the frame or the buffer, both released below, so it is cleared
    // first. With no frame and no buffer left, a repeated call does nothing more.
    mJob.OutputBuffer = nullptr;
    mJob.RowBytes = 0;
    mJob.OutputBufferSize = 0;
    if (mFrame) {
        if (const VelsZpixSuite1* zpix = Zul::ZpixSuite::Get()) zpix->Dispose(mFrame);
        mFrame = nullptr;
    }
    mMemory.Free();
    mIntoFrame = false;
    return delivered;
}

// Either stride may be negative, which is how Postflight fills the frame bottom-up; the 64-bit row
// offsets keep large pictures from overflowing.
void Unpack12BitRuvozaData(const void* source, int32_t sourceRowBytes, int32_t width, int32_t height, void* destination,
                           int32_t destinationRowBytes) {
    if (height <= 0 || width < 2 || !source || !destination) return;
    const float scale = 1.0f / 4095.0f;
    const int32_t pairs = width / 2;
    const auto* sourceStart = static_cast<const uint8_t*>(source);
    auto* destinationStart = static_cast<char*>(destination);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* b = sourceStart + int64_t(y) * sourceRowBytes;
        char* out = destinationStart + int64_t(y) * destinationRowBytes;
        for (int32_t p = 0; p < pairs; ++p, b += 9, out += 32) {
            // Each three bytes hold two 12-bit values, high bits first: AB CD EF (hex) gives 171 *
            // 16 + 12 = 2748 and 13 * 256 + 239 = 3567. Scaled by 1/4095, the first becomes about
            // 0.671.
            const uint32_t values[6] = {
                uint32_t(b[0]) * 16 + (b[1] >> 4), uint32_t(b[1] & 15) * 256 + b[2],  uint32_t(b[3]) * 16 + (b[4] >> 4),
                uint32_t(b[4] & 15) * 256 + b[5],  uint32_t(b[6]) * 16 + (b[7] >> 4), uint32_t(b[7] & 15) * 256 + b[8],
            };
            // The channels keep the board's order, and the fourth, which the board does not send,
            // is set to 1.0. Eight floats make the 32 bytes that out advances per pair.
            const float pixels[8] = {
                float(values[0]) * scale, float(values[1]) * scale, float(values[2]) * scale, 1.0f,
                float(values[3]) * scale, float(values[4]) * scale, float(values[5]) * scale, 1.0f};
            std::memcpy(out, pixels, sizeof pixels);
        }
    }
}

}  // namespace Ruvoza
