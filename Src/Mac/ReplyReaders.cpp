/*
 * Copies a server's reply out of its raw bytes and brings counts and texts within bounds on the
 * copy, so the reply itself is never changed. Records are taken by memcpy at their field offsets.
 * Pixels and samples are not copied: those two readers return pointers into the reply, which must
 * outlive them.
 */
#include "ReplyReaders.h"

#include <algorithm>
#include <cstring>

namespace ClientIPC {

namespace {

using TrevixClient::DataReturnStruct;
using TrevixClient::VelsR3FileClient;

struct TextField {
    size_t offset;
    size_t size;
};

#define TEXT(field) \
    { offsetof(VelsR3FileClient, field), sizeof(VelsR3FileClient::field) }
// ReadClipRecord terminates just the fields listed here, so a new text field in the record needs
// its entry too.
constexpr TextField kClipTexts[] = {
    TEXT(Path),
    TEXT(ReelID),
    TEXT(EdgeTimecode),
    TEXT(AbsoluteTimecode),
    TEXT(CameraID),
    TEXT(ClipID),
    TEXT(Brightness),
    TEXT(Contrast),
    TEXT(DigitalGainBlue),
    TEXT(DigitalGainGreen),
    TEXT(DigitalGainRed),
    TEXT(ExposureCompensation),
    TEXT(ExposureTime),
    TEXT(GenlockSetting),
    TEXT(GMTDate),
    TEXT(GMTTime),
    TEXT(ISO),
    TEXT(JamSyncSetting),
    TEXT(LocalDate),
    TEXT(LocalTime),
    TEXT(MonitorColorSpace),
    TEXT(Saturation),
    TEXT(Shadow),
    TEXT(ShutterDegrees),
    TEXT(ShutterFractions),
    TEXT(ShutterPhaseOffset),
    TEXT(WhiteBalanceKelvin),
    TEXT(WhiteBalanceTint),
    TEXT(CameraFirmwareVersion),
};
#undef TEXT

const uint8_t* Bytes(const DataReturnStruct& reply) { return reinterpret_cast<const uint8_t*>(&reply); }

// Copies bytes instead of casting the pointer, so the offset need not be aligned for T, which must
// be trivially copyable.
template <class T>
T Field(const DataReturnStruct& reply, size_t offset) {
    T value;
    std::memcpy(&value, Bytes(reply) + offset, sizeof value);
    return value;
}

}  // namespace

uint32_t ReplyStatus(const DataReturnStruct& reply) { return reply.Status; }

VelsR3FileClient ReadClipRecord(const DataReturnStruct& reply) {
    VelsR3FileClient record;
    std::memcpy(&record, Bytes(reply) + offsetof(DataReturnStruct, Clip), sizeof record);
    auto* bytes = reinterpret_cast<char*>(&record);
    // A field at offset 100 with size 32 gets its zero at byte 131; a text that fills its field
    // loses its last character.
    for (const TextField& text : kClipTexts) bytes[text.offset + text.size - 1] = 0;
    return record;
}

TrevixClient::ImportOptions_V10 ReadOptions(const DataReturnStruct& reply) {
    TrevixClient::ImportOptions_V10 options;
    std::memcpy(&options, Bytes(reply) + offsetof(DataReturnStruct, Options), sizeof options);
    return options;
}

TrevixClient::LimitsBlock ReadLimits(const DataReturnStruct& reply) {
    TrevixClient::LimitsBlock limits;
    std::memcpy(&limits, Bytes(reply) + offsetof(DataReturnStruct, Limits), sizeof limits);
    // A count above its slots is cut to the slots, so loops up to the count stay inside the
    // arrays.
    limits.ISOCount = std::min(uint32_t{limits.ISOCount}, uint32_t(TrevixClient::kLimitISOSlots));
    limits.GammaCurveCount = std::min(uint32_t{limits.GammaCurveCount}, uint32_t(TrevixClient::kLimitListSlots));
    limits.ColorSpaceCount = std::min(uint32_t{limits.ColorSpaceCount}, uint32_t(TrevixClient::kLimitListSlots));
    // Terminates every slot, also those past the counts.
    for (int32_t i = 0; i < TrevixClient::kLimitListSlots; ++i) {
        limits.GammaCurveNames[i][TrevixClient::kLimitNameBytes - 1] = 0;
        limits.ColorSpaceNames[i][TrevixClient::kLimitNameBytes - 1] = 0;
    }
    return limits;
}

void ReadTimecodeText(const DataReturnStruct& reply, char* text) {
    const char* source = reply.Timecode;
    // The search stops one byte early to leave room for the zero: "01:02:03:04" gives length 11
    // and the zero goes to text[11].
    const size_t length = strnlen(source, sizeof reply.Timecode - 1);
    std::memcpy(text, source, length);
    text[length] = 0;
}

// DataOffset counts from kReplyDataOffset, not from the start of the reply: a value of 64 means
// kReplyDataOffset + 64.
FramePixels ReadFramePixels(const DataReturnStruct& reply) {
    return {
        Bytes(reply) + TrevixClient::kReplyDataOffset + Field<uint32_t>(reply, offsetof(DataReturnStruct, DataOffset)),
        reply.RowBytes, reply.FlipHorizontal != 0, reply.FlipVertical != 0};
}

AudioSamples ReadAudioSamples(const DataReturnStruct& reply, uint32_t wanted) {
    // With 800 wanted, a reply of 1000 gives 800 and one of 500 gives 500.
    return {
        Bytes(reply) + TrevixClient::kReplyDataOffset + Field<uint32_t>(reply, offsetof(DataReturnStruct, DataOffset)),
        std::min(uint32_t{reply.AudioSampleFrames}, wanted)};
}

}  // namespace ClientIPC
