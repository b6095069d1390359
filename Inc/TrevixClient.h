#pragma once
// Records that the importer and the clip server exchange and that the host stores with a clip.
// All of them are packed, native-endian (little-endian) and hold no pointer, so their bytes are the
// same in both processes and on disk. Packed fields are read and written by value only: never take
// a pointer or a reference to one (copy the bytes out with memcpy where an array is needed).
// This header stands alone: it needs nothing but the standard library.

#include <cstddef>
#include <cstdint>

namespace CLIENTV3A {

// A four-character code, first character in the most significant byte.
constexpr uint32_t FourCC(const char (&text)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

// Pixel layouts of frames that a clip server renders.
enum VideoPixelType : uint32_t {
    PixelType_32Bit_Float_BGRA = FourCC("BRFB"),  // four 32-bit floats per pixel, 16 bytes
    PixelType_8Bit_BGRA = FourCC("BR8B"),         // four 8-bit values per pixel, 4 bytes
};

// Decode modes: output size and debayer quality.
enum VideoDecodeMode : uint32_t {
    DecodeFullResPremium = FourCC("DFRP"),
    DecodeHalfResPremium = FourCC("DHRP"),
    DecodeHalfResGood = FourCC("DHRG"),
    DecodeQuarterResGood = FourCC("DQRG"),
    DecodeEighthResGood = FourCC("DERG"),
    DecodeSixteenthResGood = FourCC("DSRG"),
};

#pragma pack(push, 1)

// Five control points of a user curve, from shadows to highlights, each x then y.
struct UserCurve {
    float BlackX, BlackY;
    float ToeX, ToeY;
    float MidX, MidY;
    float KneeX, KneeY;
    float WhiteX, WhiteY;
};

struct Lgg {
    float Lift;
    float Gamma;
    float Gain;
};

// The client copy of the look: the SDK's public look word for word, in the same order.
struct ImageProcessingSettings {
    uint32_t ColorVersion;
    float Kelvin;
    float Tint;
    float ExposureCompensation;
    float GainRed;
    float GainGreen;
    float GainBlue;
    float Saturation;
    float Contrast;
    float Brightness;
    float DRX;
    uint32_t ISO;
    uint32_t GammaCurve;
    uint32_t ColorSpace;
    int32_t CustomPDLogBlackPoint;
    int32_t CustomPDLogWhitePoint;
    float CustomPDLogGamma;
    UserCurve LumaCurve;
    uint32_t Detail;
    uint32_t OLPFCompensation;
    uint32_t Denoise;
    float Shadow;
    float FLUT;
    UserCurve RedCurve;
    UserCurve GreenCurve;
    UserCurve BlueCurve;
    Lgg LggRed;
    Lgg LggGreen;
    Lgg LggBlue;
};

// The decode block of a frame command.
struct VideoDecodeJob {
    uint32_t DecodeMode;  // VideoDecodeMode
    uint32_t PixelType;   // VideoPixelType
    uint32_t RowBytes;    // of the destination frame
    uint32_t BufferSize;  // row bytes x height
    ImageProcessingSettings ImageProcessing;
};

#pragma pack(pop)

static_assert(sizeof(UserCurve) == 40);
static_assert(sizeof(Lgg) == 12);
static_assert(sizeof(ImageProcessingSettings) == 284);
static_assert(offsetof(ImageProcessingSettings, Kelvin) == 4);
static_assert(offsetof(ImageProcessingSettings, Tint) == 8);
static_assert(offsetof(ImageProcessingSettings, ExposureCompensation) == 12);
static_assert(offsetof(ImageProcessingSettings, GainRed) == 16);
static_assert(offsetof(ImageProcessingSettings, GainGreen) == 20);
static_assert(offsetof(ImageProcessingSettings, GainBlue) == 24);
static_assert(offsetof(ImageProcessingSettings, Saturation) == 28);
static_assert(offsetof(ImageProcessingSettings, Contrast) == 32);
static_assert(offsetof(ImageProcessingSettings, Brightness) == 36);
static_assert(offsetof(ImageProcessingSettings, DRX) == 40);
static_assert(offsetof(ImageProcessingSettings, ISO) == 44);
static_assert(offsetof(ImageProcessingSettings, GammaCurve) == 48);
static_assert(offsetof(ImageProcessingSettings, ColorSpace) == 52);
static_assert(offsetof(ImageProcessingSettings, CustomPDLogBlackPoint) == 56);
static_assert(offsetof(ImageProcessingSettings, CustomPDLogWhitePoint) == 60);
static_assert(offsetof(ImageProcessingSettings, CustomPDLogGamma) == 64);
static_assert(offsetof(ImageProcessingSettings, LumaCurve) == 68);
static_assert(offsetof(ImageProcessingSettings, Detail) == 108);
static_assert(offsetof(ImageProcessingSettings, OLPFCompensation) == 112);
static_assert(offsetof(ImageProcessingSettings, Denoise) == 116);
static_assert(offsetof(ImageProcessingSettings, Shadow) == 120);
static_assert(offsetof(ImageProcessingSettings, FLUT) == 124);
static_assert(offsetof(ImageProcessingSettings, RedCurve) == 128);
static_assert(offsetof(ImageProcessingSettings, GreenCurve) == 168);
static_assert(offsetof(ImageProcessingSettings, BlueCurve) == 208);
static_assert(offsetof(ImageProcessingSettings, LggRed) == 248);
static_assert(offsetof(ImageProcessingSettings, LggGreen) == 260);
static_assert(offsetof(ImageProcessingSettings, LggBlue) == 272);

static_assert(sizeof(VideoDecodeJob) == 300);
static_assert(offsetof(VideoDecodeJob, PixelType) == 4);
static_assert(offsetof(VideoDecodeJob, RowBytes) == 8);
static_assert(offsetof(VideoDecodeJob, BufferSize) == 12);
static_assert(offsetof(VideoDecodeJob, ImageProcessing) == 16);

}  // namespace CLIENTV3A

namespace TrevixClient {

inline constexpr uint32_t kImportOptionsVersion = 17;
inline constexpr int32_t kPresetNameUnits = 64;

// Timecode preference of the options record (any other value: the clip's own preference).
enum TimecodePreference : uint32_t {
    kTimecodeEdge = 0,
    kTimecodeAbsolute = 1,
};

// Command codes of the clip-server protocol.
enum Command : uint32_t {
    kCommandHello = 0,
    kCommandDecodeFrame = 1,
    kCommandQuietFile = 2,
    kCommandOpenClip = 3,
    kCommandClipInfo = 4,
    kCommandSaveLook = 5,
    kCommandReadAudio = 6,
    kCommandLimits = 7,
    kCommandTimecode = 8,
    kCommandQuit = 9,
    kCommandWhiteBalancePick = 10,
};

#pragma pack(push, 1)

// The per-clip options record, version 17: stored by the host with the clip, carried by every frame
// request and used whole as the key of frames in the host's frame cache.
struct ImportOptions_V10 {
    uint32_t Version;
    uint32_t TimecodePreference;
    uint8_t FloatPrecision;  // not 0: synchronous frames are 32-bit float, else 8-bit
    CLIENTV3A::ImageProcessingSettings ImageProcessing;
    uint16_t PresetName[kPresetNameUnits];  // UTF-16, zero-terminated when shorter
    uint8_t CustomLook;                     // sent with every decode as the custom-look flag
    uint8_t UseCameraOrientation;           // not 0: frames are flipped as the clip server asks
    uint32_t HDRxTrack;                     // 0 blends both tracks, 1 or 2 that track alone
    float HDRxBias;                         // -1 track 1 alone .. 1 track 2 alone
};

// The per-clip record that a clip server answers on open and the importer keeps for the clip.
struct VelsR3FileClient {
    int64_t FileID;
    int64_t AudioStreamIndex;
    uint8_t IsCompositingHost;
    char Path[4096];  // UTF-8, zero-terminated
    ImportOptions_V10 Options;
    CLIENTV3A::ImageProcessingSettings DefaultLook;
    char ReelID[512];
    uint32_t TimecodePreference;  // not 0 absolute, 0 edge
    char EdgeTimecode[512];
    char AbsoluteTimecode[512];
    char CameraID[512];
    char ClipID[512];
    int32_t Width;
    int32_t Height;
    uint32_t PixelAspectNumerator;
    uint32_t PixelAspectDenominator;
    uint32_t FrameDuration;  // in time-scale units
    uint32_t TimeScale;      // units per second
    uint32_t FrameCount;
    int64_t TicksPerFrame;  // host ticks
    uint32_t AudioPresent;
    float AudioSampleRate;
    uint32_t Reserved7436;
    uint32_t AudioChannelMask;
    int64_t AudioReadPosition;  // sample frames
    char Brightness[512];
    char Contrast[512];
    char DigitalGainBlue[512];
    char DigitalGainGreen[512];
    char DigitalGainRed[512];
    char ExposureCompensation[512];
    char ExposureTime[512];
    char GenlockSetting[512];
    char GMTDate[512];
    char GMTTime[512];
    char ISO[512];
    char JamSyncSetting[512];
    char LocalDate[512];
    char LocalTime[512];
    char MonitorColorSpace[512];
    char Saturation[512];
    char Shadow[512];
    char ShutterDegrees[512];
    char ShutterFractions[512];
    char ShutterPhaseOffset[512];
    char WhiteBalanceKelvin[512];
    char WhiteBalanceTint[512];
    char CameraFirmwareVersion[512];
    uint32_t MinimumColorVersion;
    uint32_t HDRxTrackCount;  // 1: a single track
};

// Parameters of a command, behind the clip record.
struct CommandParameters {
    char Path[4096];  // UTF-8, the terminating zero inside
    int64_t FileID;
    uint32_t FrameNumber;  // 0-based
    CLIENTV3A::VideoDecodeJob DecodeJob;
    uint32_t OutputFlag;  // 1: 8-bit output asked by a synchronous request
    uint32_t Width;
    uint32_t Height;
    CLIENTV3A::ImageProcessingSettings ImageProcessing;
    uint32_t CustomLook;
    uint32_t HDRxTrack;
    float HDRxBias;
    int64_t FirstAudioSampleFrame;
    uint32_t AudioSampleFrames;
};

// Fields that commands 0 and 10 lay over the start of the clip record.
struct HelloFields {
    int32_t ProcessID;
};

struct WhiteBalancePickFields {
    uint32_t FrameNumber;
    float X;  // fraction of the preview's width, 0 at the left edge
    float Y;  // fraction of its height, 0 at the top edge
};

// The command record written into a server's command memory.
struct ClientCommandStruct {
    uint32_t Command;
    union {
        VelsR3FileClient Clip;
        HelloFields Hello;
        WhiteBalancePickFields Pick;
    };
    CommandParameters Parameters;
};

// Ranges of one look setting; the third value is the server's.
struct LimitTriple {
    float Minimum;
    float Maximum;
    float Third;
};

enum LimitIndex : int32_t {
    kLimitKelvin = 0,
    kLimitTint,
    kLimitExposure,
    kLimitGains,
    kLimitSaturation,
    kLimitContrast,
    kLimitBrightness,
    kLimitDRX,
    kLimitShadow,
    kLimitFLUT,
    kLimitLift,
    kLimitGamma,
    kLimitGain,
    kLimitCount,
};

inline constexpr int32_t kLimitISOSlots = 26;
inline constexpr int32_t kLimitListSlots = 25;
inline constexpr int32_t kLimitNameBytes = 256;

// The dialog's limits and item lists, answered by command 7.
struct LimitsBlock {
    LimitTriple Limits[kLimitCount];
    uint32_t ISOCount;
    uint32_t ISOValues[kLimitISOSlots];
    uint32_t GammaCurveCount;
    char GammaCurveNames[kLimitListSlots][kLimitNameBytes];
    uint32_t GammaCurveCodes[kLimitListSlots];
    uint32_t Reserved6768;
    uint32_t ColorSpaceCount;
    char ColorSpaceNames[kLimitListSlots][kLimitNameBytes];
    uint32_t ColorSpaceCodes[kLimitListSlots];
    uint8_t Reserved13276[40];
};

// The fixed part of the reply record that a server writes into its data memory; pixels and audio
// samples follow inside the data area, at kReplyDataOffset + DataOffset.
struct DataReturnStruct {
    uint32_t Status;     // 0 success
    uint32_t TotalSize;  // of the whole reply
    uint32_t Remap;      // not 0: map the reply again with the total size
    uint8_t Reserved12[4104];
    VelsR3FileClient Clip;      // command 3
    ImportOptions_V10 Options;  // command 4: default options; command 10: the picked look inside
    uint8_t Reserved23783[8];
    uint32_t RowBytes;  // of the returned pixels (command 1)
    uint32_t Reserved23795;
    uint32_t DataOffset;
    uint8_t DataArea;            // the variable data area starts here
    uint8_t FlipHorizontal;      // command 1
    uint8_t FlipVertical;        // command 1
    uint32_t AudioSampleFrames;  // command 6
    LimitsBlock Limits;          // command 7
    char Timecode[256];          // command 8, zero-terminated
};

#pragma pack(pop)

inline constexpr size_t kImportOptionsSize = 431;
inline constexpr size_t kCommandRecordSize = 23968;
inline constexpr size_t kReplyFixedSize = 37382;
inline constexpr size_t kReplyDataOffset = 23803;

static_assert(sizeof(ImportOptions_V10) == kImportOptionsSize);
static_assert(offsetof(ImportOptions_V10, TimecodePreference) == 4);
static_assert(offsetof(ImportOptions_V10, FloatPrecision) == 8);
static_assert(offsetof(ImportOptions_V10, ImageProcessing) == 9);
static_assert(offsetof(ImportOptions_V10, PresetName) == 293);
static_assert(offsetof(ImportOptions_V10, CustomLook) == 421);
static_assert(offsetof(ImportOptions_V10, UseCameraOrientation) == 422);
static_assert(offsetof(ImportOptions_V10, HDRxTrack) == 423);
static_assert(offsetof(ImportOptions_V10, HDRxBias) == 427);

static_assert(sizeof(VelsR3FileClient) == 19236);
static_assert(offsetof(VelsR3FileClient, AudioStreamIndex) == 8);
static_assert(offsetof(VelsR3FileClient, IsCompositingHost) == 16);
static_assert(offsetof(VelsR3FileClient, Path) == 17);
static_assert(offsetof(VelsR3FileClient, Options) == 4113);
static_assert(offsetof(VelsR3FileClient, DefaultLook) == 4544);
static_assert(offsetof(VelsR3FileClient, ReelID) == 4828);
static_assert(offsetof(VelsR3FileClient, TimecodePreference) == 5340);
static_assert(offsetof(VelsR3FileClient, EdgeTimecode) == 5344);
static_assert(offsetof(VelsR3FileClient, AbsoluteTimecode) == 5856);
static_assert(offsetof(VelsR3FileClient, CameraID) == 6368);
static_assert(offsetof(VelsR3FileClient, ClipID) == 6880);
static_assert(offsetof(VelsR3FileClient, Width) == 7392);
static_assert(offsetof(VelsR3FileClient, Height) == 7396);
static_assert(offsetof(VelsR3FileClient, PixelAspectNumerator) == 7400);
static_assert(offsetof(VelsR3FileClient, PixelAspectDenominator) == 7404);
static_assert(offsetof(VelsR3FileClient, FrameDuration) == 7408);
static_assert(offsetof(VelsR3FileClient, TimeScale) == 7412);
static_assert(offsetof(VelsR3FileClient, FrameCount) == 7416);
static_assert(offsetof(VelsR3FileClient, TicksPerFrame) == 7420);
static_assert(offsetof(VelsR3FileClient, AudioPresent) == 7428);
static_assert(offsetof(VelsR3FileClient, AudioSampleRate) == 7432);
static_assert(offsetof(VelsR3FileClient, Reserved7436) == 7436);
static_assert(offsetof(VelsR3FileClient, AudioChannelMask) == 7440);
static_assert(offsetof(VelsR3FileClient, AudioReadPosition) == 7444);
static_assert(offsetof(VelsR3FileClient, Brightness) == 7452);
static_assert(offsetof(VelsR3FileClient, Contrast) == 7452 + 1 * 512);
static_assert(offsetof(VelsR3FileClient, DigitalGainBlue) == 7452 + 2 * 512);
static_assert(offsetof(VelsR3FileClient, DigitalGainGreen) == 7452 + 3 * 512);
static_assert(offsetof(VelsR3FileClient, DigitalGainRed) == 7452 + 4 * 512);
static_assert(offsetof(VelsR3FileClient, ExposureCompensation) == 7452 + 5 * 512);
static_assert(offsetof(VelsR3FileClient, ExposureTime) == 7452 + 6 * 512);
static_assert(offsetof(VelsR3FileClient, GenlockSetting) == 7452 + 7 * 512);
static_assert(offsetof(VelsR3FileClient, GMTDate) == 7452 + 8 * 512);
static_assert(offsetof(VelsR3FileClient, GMTTime) == 7452 + 9 * 512);
static_assert(offsetof(VelsR3FileClient, ISO) == 7452 + 10 * 512);
static_assert(offsetof(VelsR3FileClient, JamSyncSetting) == 7452 + 11 * 512);
static_assert(offsetof(VelsR3FileClient, LocalDate) == 7452 + 12 * 512);
static_assert(offsetof(VelsR3FileClient, LocalTime) == 7452 + 13 * 512);
static_assert(offsetof(VelsR3FileClient, MonitorColorSpace) == 7452 + 14 * 512);
static_assert(offsetof(VelsR3FileClient, Saturation) == 7452 + 15 * 512);
static_assert(offsetof(VelsR3FileClient, Shadow) == 7452 + 16 * 512);
static_assert(offsetof(VelsR3FileClient, ShutterDegrees) == 7452 + 17 * 512);
static_assert(offsetof(VelsR3FileClient, ShutterFractions) == 7452 + 18 * 512);
static_assert(offsetof(VelsR3FileClient, ShutterPhaseOffset) == 7452 + 19 * 512);
static_assert(offsetof(VelsR3FileClient, WhiteBalanceKelvin) == 7452 + 20 * 512);
static_assert(offsetof(VelsR3FileClient, WhiteBalanceTint) == 7452 + 21 * 512);
static_assert(offsetof(VelsR3FileClient, CameraFirmwareVersion) == 7452 + 22 * 512);
static_assert(offsetof(VelsR3FileClient, MinimumColorVersion) == 19228);
static_assert(offsetof(VelsR3FileClient, HDRxTrackCount) == 19232);

static_assert(sizeof(CommandParameters) == 4728);
static_assert(offsetof(CommandParameters, FileID) == 4096);
static_assert(offsetof(CommandParameters, FrameNumber) == 4104);
static_assert(offsetof(CommandParameters, DecodeJob) == 4108);
static_assert(offsetof(CommandParameters, OutputFlag) == 4408);
static_assert(offsetof(CommandParameters, Width) == 4412);
static_assert(offsetof(CommandParameters, Height) == 4416);
static_assert(offsetof(CommandParameters, ImageProcessing) == 4420);
static_assert(offsetof(CommandParameters, CustomLook) == 4704);
static_assert(offsetof(CommandParameters, HDRxTrack) == 4708);
static_assert(offsetof(CommandParameters, HDRxBias) == 4712);
static_assert(offsetof(CommandParameters, FirstAudioSampleFrame) == 4716);
static_assert(offsetof(CommandParameters, AudioSampleFrames) == 4724);

static_assert(sizeof(ClientCommandStruct) == kCommandRecordSize);
static_assert(offsetof(ClientCommandStruct, Clip) == 4);
static_assert(offsetof(ClientCommandStruct, Hello.ProcessID) == 4);
static_assert(offsetof(ClientCommandStruct, Pick.FrameNumber) == 4);
static_assert(offsetof(ClientCommandStruct, Pick.X) == 8);
static_assert(offsetof(ClientCommandStruct, Pick.Y) == 12);
static_assert(offsetof(ClientCommandStruct, Clip.IsCompositingHost) == 20);
static_assert(offsetof(ClientCommandStruct, Clip.Options.TimecodePreference) == 4121);
static_assert(offsetof(ClientCommandStruct, Parameters) == 19240);

static_assert(sizeof(LimitTriple) == 12);
static_assert(sizeof(LimitsBlock) == 13316);
static_assert(offsetof(LimitsBlock, Limits[kLimitGain]) == 12 * 12);
static_assert(offsetof(LimitsBlock, ISOCount) == 156);
static_assert(offsetof(LimitsBlock, ISOValues) == 160);
static_assert(offsetof(LimitsBlock, GammaCurveCount) == 264);
static_assert(offsetof(LimitsBlock, GammaCurveNames) == 268);
static_assert(offsetof(LimitsBlock, GammaCurveCodes) == 6668);
static_assert(offsetof(LimitsBlock, Reserved6768) == 6768);
static_assert(offsetof(LimitsBlock, ColorSpaceCount) == 6772);
static_assert(offsetof(LimitsBlock, ColorSpaceNames) == 6776);
static_assert(offsetof(LimitsBlock, ColorSpaceCodes) == 13176);
static_assert(offsetof(LimitsBlock, Reserved13276) == 13276);

static_assert(sizeof(DataReturnStruct) == kReplyFixedSize);
static_assert(offsetof(DataReturnStruct, TotalSize) == 4);
static_assert(offsetof(DataReturnStruct, Remap) == 8);
static_assert(offsetof(DataReturnStruct, Clip) == 4116);
static_assert(offsetof(DataReturnStruct, Options) == 23352);
static_assert(offsetof(DataReturnStruct, Options.ImageProcessing) == 23361);
static_assert(offsetof(DataReturnStruct, Clip.DefaultLook) == 8660);
static_assert(offsetof(DataReturnStruct, RowBytes) == 23791);
static_assert(offsetof(DataReturnStruct, DataOffset) == 23799);
static_assert(offsetof(DataReturnStruct, DataArea) == kReplyDataOffset);
static_assert(offsetof(DataReturnStruct, FlipHorizontal) == 23804);
static_assert(offsetof(DataReturnStruct, FlipVertical) == 23805);
static_assert(offsetof(DataReturnStruct, AudioSampleFrames) == 23806);
static_assert(offsetof(DataReturnStruct, Limits) == 23810);
static_assert(offsetof(DataReturnStruct, Timecode) == 37126);

}  // namespace TrevixClient
