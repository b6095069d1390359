// Host frames: counted records with 64-byte aligned pixels (or a larger alignment), one reference per
// handle. Bad formats, sizes and dead handles are refused and recorded.

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <type_traits>
#include <unordered_set>

#include "HostState.h"

namespace velstra::detail {

// A handle points to a pointer to the header. As the header is the first member, that address is
// also the record's, and RecordOf can cast back. The count starts at 0 and NewHandle adds the
// first reference.
struct FrameRecord {
    Zpix header;  // first: plug-ins read the row bytes and the first row through the handle
    std::atomic<int32_t> references{0};
    SxPixelFormat format = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t aspectNumerator = 1;
    uint32_t aspectDenominator = 1;
    int64_t bytes = 0;  // of the pixel block
};
// The cast between header and record holds only for a standard-layout type; a virtual method, for
// one, would break it.
static_assert(std::is_standard_layout_v<FrameRecord>);

namespace {

constexpr int32_t kRowAlignment = 64;
constexpr int32_t kLargestSide = 32767;  // the record's bounds are 16-bit
// 2 GiB; a block of exactly this size is still allowed.
constexpr int64_t kLargestFrame = int64_t{1} << 31;

// The set tells live handles from dead ones by address, without reading through them. The record
// count is atomic because it changes outside the lock.
struct Frames {
    std::mutex lock;
    std::unordered_set<Zpix**> handles;
    std::atomic<int64_t> records{0};
};

Frames& TheFrames() {
    static Frames* frames = new Frames;
    return *frames;
}

// Reads through the handle, so it is only for one that was found in the set, with the lock still
// held.
FrameRecord* RecordOf(Zpix** handle) { return reinterpret_cast<FrameRecord*>(*handle); }

std::string Describe(const char* operation, const void* what) {
    std::ostringstream out;
    out << operation << ": " << what;
    return out.str();
}

// For values from 0 and a positive step: 100 with step 64 gives 163 / 64 = 2, times 64 = 128.
int64_t RoundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

int32_t MakeFrame(Zpix*** outFrame, SxPixelFormat format, int32_t width, int32_t height, uint32_t aspectNumerator,
                  uint32_t aspectDenominator, int64_t alignment) {
    State& state = TheState();
    if (!outFrame) {
        state.RecordMisuse("frame creation without an out pointer");
        return suiteError_InvalidParameter;
    }
    *outFrame = nullptr;
    // Zero stands for a format the host does not know, which is refused along with the bad sizes.
    // The out pointer is already null by now, so any refusal leaves it null.
    const int32_t pixelBytes = BytesPerPixel(format);
    if (pixelBytes == 0 || width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) {
        std::ostringstream out;
        out << "frame refused: format 0x" << std::hex << format << std::dec << " " << width << "x" << height;
        state.RecordMisuse(out.str());
        return suiteError_InvalidParameter;
    }
    if (state.ShouldFail(FailPoint::FrameCreation)) return suiteError_OutOfMemory;
    const Configuration config = state.Config();
    // A row of 100 pixels at 4 bytes is 400, rounded up to 448. The pad is added after the
    // rounding, so with a pad that is no multiple of 64 the later rows are not all aligned to 64.
    const int64_t rowBytes = RoundUp(int64_t{pixelBytes} * width, kRowAlignment) + config.frameRowPad;
    // Rounded up because aligned_alloc wants a size that is a multiple of the alignment: 3 rows of
    // 448 are 1344, which becomes 4096 for an alignment of 4096.
    const int64_t bytes = RoundUp(rowBytes * height, alignment);
    if (bytes > kLargestFrame) return suiteError_OutOfMemory;
    void* pixels = std::aligned_alloc(static_cast<size_t>(alignment), static_cast<size_t>(bytes));
    if (!pixels) return suiteError_OutOfMemory;
    // Fills the padding as well as the pixels, so parts of a frame that nobody writes hold a known
    // byte.
    std::memset(pixels, config.frameFillByte, static_cast<size_t>(bytes));

    auto* record = new FrameRecord;
    // The casts to 16 bits lose nothing, as both sides were checked against kLargestSide.
    record->header = {0,
                      0,
                      static_cast<int16_t>(height),
                      static_cast<int16_t>(width),
                      static_cast<int32_t>(rowBytes),
                      0,
                      static_cast<char*>(pixels)};
    record->format = format;
    record->width = width;
    record->height = height;
    record->aspectNumerator = aspectNumerator;
    record->aspectDenominator = aspectDenominator;
    record->bytes = bytes;
    // Counted here once and taken off in ReleaseRecord when the last reference goes.
    TheFrames().records.fetch_add(1);
    *outFrame = NewHandle(record);
    return suiteError_NoError;
}

int32_t CreateZpix(Zpix*** outFrame, int32_t access, SxPixelFormat format, int32_t width, int32_t height, int32_t,
                   int32_t, uint32_t aspectNumerator, uint32_t aspectDenominator) {
    if (access != kZpixAccess_Write) {
        TheState().RecordMisuse("frame creation with access " + std::to_string(access));
        if (outFrame) *outFrame = nullptr;
        return suiteError_InvalidParameter;
    }
    return MakeFrame(outFrame, format, width, height, aspectNumerator, aspectDenominator, kRowAlignment);
}

int32_t CreateAlignedZpix(Zpix*** outFrame, SxPixelFormat format, int32_t width, int32_t height, int32_t, int32_t,
                          int32_t alignment, int32_t, int32_t) {
    // A power of two shares no bit with the number below it: 128 & 127 is 0, while 96 & 95 is 64
    // and is refused.
    if (alignment < kRowAlignment || (alignment & (alignment - 1)) != 0) {
        TheState().RecordMisuse("frame creation with alignment " + std::to_string(alignment));
        if (outFrame) *outFrame = nullptr;
        return suiteError_InvalidParameter;
    }
    // This way of creation has no aspect to pass on, so the pixels are square.
    return MakeFrame(outFrame, format, width, height, 1, 1, alignment);
}

// Fills the slots of the creator table that this host does not offer.
int32_t Unsupported() { return suiteError_Unsupported; }

int32_t Dispose(Zpix** handle) {
    Frames& frames = TheFrames();
    FrameRecord* record = nullptr;
    {
        std::lock_guard<std::mutex> lock(frames.lock);
        // The erase under the lock decides who disposes: of two calls with the same handle, one
        // goes on and the other is recorded as misuse.
        if (!handle || frames.handles.erase(handle) == 0) {
            TheState().RecordMisuse(Describe("dispose of a dead frame handle", handle));
            return suiteError_InvalidParameter;
        }
        record = RecordOf(handle);
    }
    // Only the handle and its one reference go. The pixels stay while the cache or another handle
    // still refers to the record.
    delete handle;
    ReleaseRecord(record);
    return suiteError_NoError;
}

// Runs read on the record of a live handle; the answer of the operation, or an error recorded.
template <class Read>
int32_t WithRecord(Zpix** handle, const char* operation, const void* out, Read read) {
    if (!out) {
        TheState().RecordMisuse(std::string(operation) + " without an out pointer");
        return suiteError_InvalidParameter;
    }
    // The extra reference keeps the record alive during read, even if another thread disposes of
    // the handle meanwhile.
    FrameRecord* record = RetainRecordOf(handle, operation);
    if (!record) return suiteError_InvalidParameter;
    const int32_t result = read(*record);
    ReleaseRecord(record);
    return result;
}

int32_t GetPixels(Zpix** handle, int32_t access, char** out) {
    if (access != kZpixAccess_Read && access != kZpixAccess_Write) {
        TheState().RecordMisuse("pixels asked with access " + std::to_string(access));
        return suiteError_InvalidParameter;
    }
    // The pointer handed out carries no reference of its own, so it is good only while the
    // caller's handle or another reference lives.
    return WithRecord(handle, "pixels of a dead frame handle", out, [&](const FrameRecord& record) {
        *out = record.header.firstRow;
        return suiteError_NoError;
    });
}

int32_t GetBounds(Zpix** handle, ZpixRect* out) {
    return WithRecord(handle, "bounds of a dead frame handle", out, [&](const FrameRecord& record) {
        *out = {0, 0, record.width, record.height};
        return suiteError_NoError;
    });
}

// The distance from one row to the next, with rounding and pad, so it can be more than width times
// pixel size.
int32_t GetRowBytes(Zpix** handle, int32_t* out) {
    return WithRecord(handle, "row bytes of a dead frame handle", out, [&](const FrameRecord& record) {
        *out = record.header.rowBytes;
        return suiteError_NoError;
    });
}

int32_t GetPixelAspectRatio(Zpix** handle, uint32_t* numerator, uint32_t* denominator) {
    // WithRecord checks a single out pointer, here the numerator, so the second one is checked
    // first.
    if (!denominator) return suiteError_InvalidParameter;
    return WithRecord(handle, "aspect of a dead frame handle", numerator, [&](const FrameRecord& record) {
        *numerator = record.aspectNumerator;
        *denominator = record.aspectDenominator;
        return suiteError_NoError;
    });
}

int32_t GetPixelFormat(Zpix** handle, SxPixelFormat* out) {
    return WithRecord(handle, "format of a dead frame handle", out, [&](const FrameRecord& record) {
        *out = record.format;
        return suiteError_NoError;
    });
}

}  // namespace

int32_t BytesPerPixel(SxPixelFormat format) {
    switch (format) {
    case kSxPixelFormat_BGRX_32f: return 16;
    case kSxPixelFormat_BGRX_8u: return 4;
    default: return 0;
    }
}

// The look-up and the increment share the lock under which Dispose erases, so the handle's own
// reference still holds the record here. Each success needs a ReleaseRecord from the caller; a
// dead handle is recorded and gives null.
FrameRecord* RetainRecordOf(Zpix** handle, const char* operation) {
    Frames& frames = TheFrames();
    std::lock_guard<std::mutex> lock(frames.lock);
    if (!handle || frames.handles.count(handle) == 0) {
        TheState().RecordMisuse(Describe(operation, handle));
        return nullptr;
    }
    FrameRecord* record = RecordOf(handle);
    record->references.fetch_add(1);
    return record;
}

void RetainRecord(FrameRecord* record) { record->references.fetch_add(1); }

void ReleaseRecord(FrameRecord* record) {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference, and just one caller sees it and frees the record.
    if (record->references.fetch_sub(1) != 1) return;
    std::free(record->header.firstRow);
    delete record;
    TheFrames().records.fetch_sub(1);
}

// Each call makes a separate handle with its own reference, to be given up through Dispose. The
// caller must keep the record alive during the call, as the cache does by holding its lock, or
// have just created it.
Zpix** NewHandle(FrameRecord* record) {
    RetainRecord(record);
    auto** handle = new Zpix*(&record->header);
    Frames& frames = TheFrames();
    std::lock_guard<std::mutex> lock(frames.lock);
    frames.handles.insert(handle);
    return handle;
}

int32_t RecordWidth(const FrameRecord* record) { return record->width; }
int32_t RecordHeight(const FrameRecord* record) { return record->height; }
SxPixelFormat RecordFormat(const FrameRecord* record) { return record->format; }
int64_t RecordBytes(const FrameRecord* record) { return record->bytes; }

// Handles and frames are counted apart: a frame that is cached and whose handle was disposed of
// gives 0 handles here and still 1 in LiveFrames.
int64_t LiveFrameHandles() {
    Frames& frames = TheFrames();
    std::lock_guard<std::mutex> lock(frames.lock);
    return static_cast<int64_t>(frames.handles.size());
}

int64_t LiveFrames() { return TheFrames().records.load(); }

// Filled in by position, so the order has to follow the members of the suite's struct.
const VelsZpixSuite1 kZpixSuite = {Dispose, GetPixels, GetBounds, GetRowBytes, GetPixelAspectRatio, GetPixelFormat};
const VelsZpixCreator2Suite3 kZpixCreatorSuite = {CreateZpix, Unsupported, Unsupported, CreateAlignedZpix};

}  // namespace velstra::detail
