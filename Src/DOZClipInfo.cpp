// Clip open (39), information and options (37), time information (52) and preferred frame sizes (45).

#include <cstring>
#include <memory>
#include <string>

#include "DOZAsyncImporter.h"
#include "DOZClip.h"
#include "DOZClipPath.h"
#include "DOZDecodeQueue.h"
#include "DOZImport.h"
#include "DOZServerCommand.h"
#include "HostApplication.h"
#include "ImportOptions.h"
#include "KLN/PathUtils.h"
#include "KLN/Support.h"
#include "PluginSuiteAccess.h"
#include "color/NumericConvert.h"

namespace {

using moxcore::utility::UTF16String;
using TrevixClient::ImportOptions_V10;
using TrevixClient::VelsR3FileClient;

constexpr int32_t kOpenWord36 = 32000000;
constexpr int32_t kVideoDepth = 32;
constexpr uint8_t kFieldType = 5;
constexpr int32_t kAudioSampleType = 9;
constexpr uint32_t kCodec = CLIENTV3A::FourCC("DOZC");
constexpr int32_t kOptionsSize = static_cast<int32_t>(TrevixClient::kImportOptionsSize);

// The decode queue's existence stands for having clip servers to ask; the open fails without it,
// while PrepareOptions then leaves the options alone.
bool QueueExists() { return static_cast<bool>(KLN::SingletonSupport<DOZDecodeQueue>::Get()); }

// A text field of the clip record, read no further than its end.
template <size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Writes text into a field of N bytes, cut to leave room for its terminator.
template <size_t N>
void PutText(char (&field)[N], const std::string& text) {
    // With a field of 4 bytes, "untitled" is stored as "unt" and a zero. The rest of the field is
    // cleared too, so no earlier, longer text shows behind a shorter one.
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

// The UTF-8 of a preset name (up to its terminator or its 64 units), cut to `limit` bytes at a
// character's start; empty when it is not valid UTF-16.
std::string PresetNameText(const ImportOptions_V10& options, size_t limit) {
    const PresetName name = GetPresetName(options);
    size_t length = 0;
    while (length < name.size() && name[length] != 0) ++length;
    std::string utf8;
    if (!moxcore::utility::TryUTF16to8(name.data(), length, utf8)) return {};
    if (utf8.size() > limit) {
        // utf8[cut] is the first byte to be dropped; while it is a continuation byte, the cut
        // would split a character and moves back. With a limit of 4, "abc" followed by a two-byte
        // character has such a byte at index 4, so the cut moves to 3 and leaves "abc".
        size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
        utf8.resize(cut);
    }
    return utf8;
}

// The options block of the information record as a version-17 record: a 431-byte version-17 block
// stays as it is; another one is laid over the server's default options (versions 13 to 16
// migrated, anything else the defaults) into a new block, which replaces it. False when the server
// or the host fails; the stored block is then left as it was.
bool PrepareOptions(imFileInfoRec8& record, VelsR3FileClient& clip, const imMemoryFuncs* memory) {
    char* stored = record.prefs;
    // The size stays 0 when there is no block or no way to ask for its size, and the migration
    // below is then told that it has no stored bytes.
    const int32_t storedSize = stored && memory && memory->blockSize ? memory->blockSize(stored) : 0;
    // The size alone does not settle it: a block of the right size with another version still goes
    // through the migration.
    if (storedSize == kOptionsSize) {
        uint32_t version = 0;
        std::memcpy(&version, stored, sizeof version);
        if (version == TrevixClient::kImportOptionsVersion) return true;
    }
    if (!QueueExists()) return true;  // no options without servers
    // Both functions are needed to replace the block, so this is settled before a server is
    // troubled.
    if (!memory || !memory->allocateBlock || !memory->disposeBlock) return false;

    const std::unique_ptr<TrevixClient::ClientCommandStruct> command = NewServerCommand(TrevixClient::kCommandClipInfo);
    PutClip(*command, clip);
    ImportOptions_V10 defaults{};
    if (!SendServerCommand(clip.FileID, ClipPathOf(clip), *command, [&](const TrevixClient::DataReturnStruct& reply) {
            defaults = ClientIPC::ReadOptions(reply);
        })) {
        return false;
    }
    const ImportOptions_V10 options =
        MigrateImportOptions(stored, storedSize > 0 ? static_cast<size_t>(storedSize) : 0, defaults);
    // The order protects the stored block: the options have already been read from it, and it is
    // disposed of only once the new block exists and is filled. A failed allocation therefore
    // leaves record.prefs pointing at a valid block.
    char* block = memory->allocateBlock(TrevixClient::kImportOptionsSize);
    if (!block) return false;
    std::memcpy(block, &options, sizeof options);
    if (stored) memory->disposeBlock(stored);
    record.prefs = block;
    // The clip's own record takes the same options as the new block, so the two agree after a
    // replacement.
    clip.Options = options;
    return true;
}

void DescribeVideo(imFileInfoRec8& record, const VelsR3FileClient& clip) {
    record.hasVideo = 1;
    record.hasAudio = 0;
    record.subType = kCodec;
    record.imageWidth = clip.Width;
    record.imageHeight = clip.Height;
    record.vidScale = static_cast<int32_t>(clip.TimeScale);
    record.vidSampleSize = static_cast<int32_t>(clip.FrameDuration);
    // The duration counts units of the time scale, not frames: 240 frames of 1001 are 240240
    // units, or 10.01 seconds at a scale of 24000. The product is formed in 64 bits, and its low
    // 32 bits are stored.
    record.vidDuration = static_cast<int32_t>(static_cast<uint32_t>(uint64_t(clip.FrameDuration) * clip.FrameCount));
    record.isStill = clip.FrameCount == 1 ? 1 : 0;
    record.pixelAspectNum = static_cast<int32_t>(clip.PixelAspectNumerator);
    record.pixelAspectDen = static_cast<int32_t>(clip.PixelAspectDenominator);
    record.depth = kVideoDepth;
    record.fieldType = kFieldType;
    record.supportsAsyncIO = SystemSupportsAsyncIO() ? 1 : 0;
    record.reserved54 = 1;
    record.reserved18 = record.reserved19 = record.reserved30 = record.reserved32 = record.reserved42 = 0;
    record.reserved206 = record.reserved728 = 0;
    record.reserved26 = record.reserved58 = record.reserved62 = record.reserved66 = record.reserved70 = 0;
    record.streamIsAudio = 0;
}

// Audio stream n: one channel of the clip.
int32_t DescribeAudio(imFileInfoRec8& record, VelsR3FileClient& clip, int32_t stream) {
    record.streamIsAudio = 1;
    record.hasVideo = 0;
    record.hasAudio = 1;
    record.reserved174 = 1;
    const float rate = clip.AudioSampleRate;
    record.audSampleRate = rate;
    record.audSampleType = kAudioSampleType;
    // Rate times running time, with the division left to the end. At 48000 Hz, 240 frames of 1001
    // at a scale of 24000 give 48000 * 240240 / 24000 = 480480 samples.
    const double samplesTimesScale = double(rate) * (double(clip.FrameCount) * double(clip.FrameDuration));
    const int64_t samples = DUROVAV::TruncToInt<int64_t>(samplesTimesScale / double(clip.TimeScale));
    record.audDuration = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(samples)));
    record.reserved190 = 0;
    // The clip record is shared between calls, so it holds the audio stream described last.
    clip.AudioStreamIndex = stream;
    // Stream 0 is the video, so audio streams count from 1. A mask of 0x3 has two channels: stream
    // 1 answers that another follows, and stream 2 ends the list.
    return GetAudioChannelCount(clip.AudioChannelMask) > static_cast<uint32_t>(stream) ? imAnotherStream : imNoErr;
}

}  // namespace

// Opens the clip on a server and attaches a newly allocated record to the host's file record. The
// fields of the host's record are written only after all checks have passed, so a refused open
// leaves them as they were.
int32_t ImporterOpenFile(intptr_t param1, intptr_t param2, imStdParms*) {
    auto* record = reinterpret_cast<imFileAccessRec8*>(param2);
    if (!record) return imServerFailure;
    const UTF16String path = HostPathOf(record->filepath);
    if (path.empty() || !KLN::PathUtils::ExistsOnDisk(path)) return imFileMissing;
    const ImporterFileManagerSuite3* fileManager = nullptr;
    Zul::LoadSuite(kImporterFileManagerSuite, kImporterFileManagerSuiteVersion, &fileManager);

    const std::unique_ptr<TrevixClient::ClientCommandStruct> command = NewServerCommand(TrevixClient::kCommandOpenClip);
    if (ConvertWideToDOZSDKPath(path, command->Parameters.Path, sizeof command->Parameters.Path) != 0) {
        return imServerFailure;
    }
    int64_t ticksPerSecond = 0;
    const VelsTimeSuite1* time = Zul::TimeSuite::Get();
    if (!time || time->GetTicksPerSecond(&ticksPerSecond) != 0 || ticksPerSecond <= 0) return imServerFailure;
    if (!QueueExists()) return imServerFailure;

    const int64_t fileID = record->fileID;
    command->Parameters.FileID = fileID;
    // When the host's record already has a clip attached, its data goes along with the open
    // command. The host flag is set after this copy, which would otherwise overwrite it.
    if (const auto* existing = static_cast<const VelsR3FileClient*>(record->privateData)) {
        std::memcpy(static_cast<void*>(&command->Clip), existing, sizeof *existing);
    }
    command->Clip.IsCompositingHost = HostApplicationIsKw() ? 1 : 0;

    // Owned here until the checks are done, so the early returns below free it.
    auto clip = std::make_unique<VelsR3FileClient>();
    if (!SendServerCommand(fileID, path, *command, [&](const TrevixClient::DataReturnStruct& reply) {
            *clip = ClientIPC::ReadClipRecord(reply);
        })) {
        return imServerFailure;
    }
    // Later steps divide by the time scale and the ticks per frame: a clip without them is refused.
    const int64_t ticksPerFrame = ClipTicksPerFrame(clip->FrameDuration, clip->TimeScale, ticksPerSecond);
    if (ticksPerFrame == 0 || clip->Width <= 0 || clip->Height <= 0) return imServerFailure;
    // The reply replaced the whole record, so the file ID and the ticks per frame can only be
    // filled in after it.
    clip->FileID = fileID;
    clip->TicksPerFrame = ticksPerFrame;

    // From here the raw pointers in the host's record are what keeps the clip reachable; nothing
    // in this function frees it any more.
    VelsR3FileClient* opened = clip.release();
    // A record attached earlier stays in privateData, while the file reference takes the new one.
    if (!record->privateData) record->privateData = opened;
    if (auto** fileRef = reinterpret_cast<void**>(param1)) *fileRef = opened;
    record->fileRef = opened;
    record->importerWord36 = kOpenWord36;
    return imNoErr;
}

// Describes one stream per call, chosen by streamIdx: 0 is the video, which also gets its options
// block brought up to date, and higher numbers are audio channels. The return value tells the host
// whether a further stream exists.
int32_t ImporterGetInfo(intptr_t param2, imStdParms* stdParms) {
    auto* record = reinterpret_cast<imFileInfoRec8*>(param2);
    if (!record || !record->privateData) return imServerFailure;
    auto& clip = *static_cast<VelsR3FileClient*>(record->privateData);
    const int32_t stream = record->streamIdx;
    if (stream < 0) return imServerFailure;
    if (stream > 0) return DescribeAudio(*record, clip, stream);
    const imMemoryFuncs* memory = stdParms && stdParms->suites ? stdParms->suites->memoryFuncs : nullptr;
    // Done before the description, so a failure here returns without any video fields filled in.
    if (!PrepareOptions(*record, clip, memory)) return imServerFailure;
    DescribeVideo(*record, clip);
    return clip.AudioPresent != 0 ? imAnotherStream : imNoErr;
}

int32_t ImporterGetTimeInfo(intptr_t param2) {
    auto* record = reinterpret_cast<imTimeInfoRec8*>(param2);
    if (!record || !record->privateData) return imServerFailure;
    const auto& clip = *static_cast<const VelsR3FileClient*>(record->privateData);
    ImportOptions_V10 options{};
    uint32_t preference = 2;  // without options: the clip's own
    if (record->prefs) {
        std::memcpy(&options, record->prefs, sizeof options);
        preference = options.TimecodePreference;
    }
    // An explicit absolute or edge preference wins; any other value defers to the clip, where
    // nonzero means absolute. Without an options block, a clip preference of 0 thus gives the edge
    // timecode.
    const bool absolute = preference == TrevixClient::kTimecodeAbsolute ||
                          (preference != TrevixClient::kTimecodeEdge && clip.TimecodePreference != 0);
    const std::string timecode = absolute ? Text(clip.AbsoluteTimecode) : Text(clip.EdgeTimecode);
    PutText(record->orgtime, timecode);
    PutText(record->alttime, timecode);
    record->orgScale = record->altScale = static_cast<int32_t>(clip.TimeScale);
    record->orgSampleSize = record->altSampleSize = static_cast<int32_t>(clip.FrameDuration);
    const std::string reel = Text(clip.ReelID);
    // Camera "A", reel "001" and clip "002" give "A001_C002". The reel decides alone: when it is
    // empty, camera and clip are ignored.
    const std::string name = reel.empty() ? "untitled" : Text(clip.CameraID) + reel + "_C" + Text(clip.ClipID);
    PutText(record->orgreel, name);
    PutText(record->altreel, name);
    // Cutting to one byte less than the field here keeps whole characters; PutText would cut at a
    // byte without regard to them.
    PutText(record->logcomment, record->prefs ? PresetNameText(options, sizeof record->logcomment - 1) : std::string());
    record->reserved396 = 1;
    return imNoErr;
}

int32_t ImporterGetPreferredFrameSize(intptr_t param1) {
    auto* record = reinterpret_cast<imPreferredFrameSizeRec*>(param1);
    if (!record || !record->privateData) return imServerFailure;
    const auto& clip = *static_cast<const VelsR3FileClient*>(record->privateData);
    const int32_t width = clip.Width;
    const int32_t height = clip.Height;
    // These clips are offered only four sizes, from one eighth upward.
    const int64_t index = int64_t{record->inIndex} + (width == 3296 && height == 2700 ? 1 : 0);
    // Past the last size the answer is plain success with the output untouched, in contrast to
    // imPreferredSizeGiven for each size offered. The index is 64 bits wide, so adding 1 to the
    // largest inIndex cannot overflow.
    if (record->inIndex < 0 || index > 4) return imNoErr;
    // Indexes 0 to 4 give the divisors 16, 8, 4, 2 and 1, from the smallest size to the full one.
    // A 3296 x 2700 clip starts at index 1, so its first size is 412 x 337, with the half pixel
    // dropped.
    const int32_t divisor = 16 >> index;
    record->outWidth = width / divisor;
    record->outHeight = height / divisor;
    return imPreferredSizeGiven;
}
