/*
 * Judges a reply by its own header and by the command that was sent. AcceptedReplyLength comes
 * first and needs just the header: it works out how much to map and whether that fits the object.
 * ReplyIsSound then looks at the mapped bytes and, for frames and audio, checks that the data they
 * describe ends inside the mapping. Nothing is kept between calls.
 */
#include "ReplyCheck.h"

#include <cstring>

namespace ClientIPC {

namespace {

using TrevixClient::DataReturnStruct;

constexpr uint64_t kHeaderEnd = 12;

constexpr uint64_t End(size_t offset, size_t size) { return offset + size; }

template <class T>
T Field(const uint8_t* reply, size_t offset) {
    T value;
    std::memcpy(&value, reply + offset, sizeof value);
    return value;
}

// a + b x c + d within `length`, without overflow.
bool Inside(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t length) {
    uint64_t product = 0, sum = 0;
    return !__builtin_mul_overflow(b, c, &product) && !__builtin_add_overflow(a, product, &sum) &&
           !__builtin_add_overflow(sum, d, &sum) && sum <= length;
}

// Every other pixel type counts as 4 bytes, so a wider one has to be added here or its frames
// would be measured too small.
uint32_t BytesPerPixel(uint32_t pixelType) { return pixelType == CLIENTV3A::PixelType_32Bit_Float_BGRA ? 16 : 4; }

bool FrameInside(const TrevixClient::ClientCommandStruct& command, const uint8_t* reply, uint64_t length) {
    const uint64_t width = command.Parameters.Width;
    const uint64_t height = command.Parameters.Height;
    const uint64_t bytesPerPixel = BytesPerPixel(command.Parameters.DecodeJob.PixelType);
    const uint64_t rowBytes = Field<uint32_t>(reply, offsetof(DataReturnStruct, RowBytes));
    const uint64_t start =
        TrevixClient::kReplyDataOffset + Field<uint32_t>(reply, offsetof(DataReturnStruct, DataOffset));
    if (rowBytes < width * bytesPerPixel) return false;
    // Must come before the next line, where a height of 0 would make height - 1 wrap to a huge
    // number.
    if (width == 0 || height == 0) return start <= length;
    // The last row needs only its pixels, not the full stride. For 1920 x 1080 at 4 bytes with
    // 8,192-byte rows that is 1,079 x 8,192 + 7,680 = 8,846,848 bytes after the start.
    return Inside(start, height - 1, rowBytes, width * bytesPerPixel, length);
}

bool AudioInside(const TrevixClient::ClientCommandStruct& command, const uint8_t* reply, uint64_t length) {
    const uint64_t returned = Field<uint32_t>(reply, offsetof(DataReturnStruct, AudioSampleFrames));
    const uint64_t wanted = command.Parameters.AudioSampleFrames;
    const uint64_t start =
        TrevixClient::kReplyDataOffset + Field<uint32_t>(reply, offsetof(DataReturnStruct, DataOffset));
    // Counts the smaller of the two frame numbers at 4 bytes each: 2,000 returned for 1,600 wanted
    // needs 6,400 bytes.
    return Inside(start, returned < wanted ? returned : wanted, 4, 0, length);
}

}  // namespace

// A reader that starts to use a later field needs its case extended here, or the field could lie
// beyond the accepted length.
uint64_t ReplyFieldsEnd(uint32_t command) {
    switch (command) {
    case TrevixClient::kCommandDecodeFrame: return End(offsetof(DataReturnStruct, FlipVertical), 1);
    case TrevixClient::kCommandOpenClip:
        return End(offsetof(DataReturnStruct, Clip), sizeof(TrevixClient::VelsR3FileClient));
    case TrevixClient::kCommandClipInfo:
    case TrevixClient::kCommandWhiteBalancePick:
        return End(offsetof(DataReturnStruct, Options), sizeof(TrevixClient::ImportOptions_V10));
    case TrevixClient::kCommandReadAudio: return End(offsetof(DataReturnStruct, AudioSampleFrames), 4);
    case TrevixClient::kCommandLimits:
        return End(offsetof(DataReturnStruct, Limits), sizeof(TrevixClient::LimitsBlock));
    case TrevixClient::kCommandTimecode: return End(offsetof(DataReturnStruct, Timecode), 256);
    default: return kHeaderEnd;
    }
}

uint64_t ReplyMappingLength(uint32_t total, uint32_t remap) {
    return remap != 0 || total > TrevixClient::kReplyFixedSize ? total : TrevixClient::kReplyFixedSize;
}

bool AcceptedReplyLength(uint64_t objectSize, const uint8_t* header, uint32_t command, uint64_t& length) {
    if (objectSize < kHeaderEnd) return false;
    length = ReplyMappingLength(Field<uint32_t>(header, offsetof(DataReturnStruct, TotalSize)),
                                Field<uint32_t>(header, offsetof(DataReturnStruct, Remap)));
    // length is written before this test, so it means something only when the result is true. It
    // may not pass the object's end, where a mapping could not be read.
    return length <= objectSize && length >= ReplyFieldsEnd(command);
}

bool ReplyIsSound(const TrevixClient::ClientCommandStruct& command, const uint8_t* reply, uint64_t length) {
    const uint32_t code = command.Command;
    if (length < kHeaderEnd || length < ReplyFieldsEnd(code)) return false;
    // A reply with a non-zero status passes without a look at its data fields, so readers must
    // test the status before they use frame or audio data.
    if (Field<uint32_t>(reply, offsetof(DataReturnStruct, Status)) != 0) return true;
    switch (code) {
    case TrevixClient::kCommandDecodeFrame: return FrameInside(command, reply, length);
    case TrevixClient::kCommandReadAudio: return AudioInside(command, reply, length);
    default: return true;
    }
}

}  // namespace ClientIPC
