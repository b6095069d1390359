/*
 * Answers the host's settings request for a clip: it gathers the clip's record, default options,
 * looks and limits from the clip servers, shows them in a modal dialog and copies the chosen
 * options back into the host's block. ImporterGetPrefs drives the sequence and calls AskTheServers
 * before it fills the exchange, a reference-counted object through which the dialog reads its
 * input and leaves its result. For a preview frame, DecodeVideo on the exchange goes through the
 * stored callback to DecodeVideoDialogCallback. The dialog works on a copy of the options, so the
 * block changes only after it ends without cancel or exception, or when defaults alone are asked
 * for.
 */
#include "DOZClip.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "DOZClipPath.h"
#include "DOZDecodeQueue.h"
#include "DOZHostFrame.h"
#include "DOZImport.h"
#include "DOZRuvoza.h"
#include "DOZServerCommand.h"
#include "DOZSourceVideo.h"
#include "Dialog/TrevixSetupDialog.h"
#include "HostApplication.h"
#include "KLN/Directory.h"
#include "KLN/String.h"
#include "KLN/Support.h"
#include "PluginSuiteAccess.h"
#include "WorkspaceUtils.h"

// Multiplies before dividing so that only the final result is truncated, and does so in 128 bits
// because the product may exceed 64. With a duration of 1001, a scale of 24000 and 240000 ticks
// per second, a frame lasts 240240000 / 24000 = 10010 ticks. Callers take 0 to mean that the clip
// has no usable rate.
int64_t ClipTicksPerFrame(uint32_t frameDuration, uint32_t timeScale, int64_t ticksPerSecond) {
    if (frameDuration == 0 || timeScale == 0 || ticksPerSecond <= 0) return 0;
    const __int128 ticks = static_cast<__int128>(frameDuration) * ticksPerSecond / timeScale;
    // A frame shorter than one tick truncates to 0 and is refused like a missing rate: duration 1
    // at scale 1000 with 500 ticks per second gives 500 / 1000 = 0.
    if (ticks <= 0 || ticks > std::numeric_limits<int64_t>::max()) return 0;
    return static_cast<int64_t>(ticks);
}

KLN::InterfaceRef<TrevixSetupDialogDataExchange> TrevixSetupDialogDataExchange::Create() {
    return KLN::FreeSupport<TrevixSetupDialogDataExchange>::Create();
}

TrevixSetupDialogDataExchange::TrevixSetupDialogDataExchange() : mRuvozaChoice(Ruvoza::GetNumberRequested()) {}
TrevixSetupDialogDataExchange::~TrevixSetupDialogDataExchange() = default;

// fetch_add returns the count before the addition, so one is added again to report the new count.
uint32_t TrevixSetupDialogDataExchange::AddRef() { return mRefCount.fetch_add(1, std::memory_order_seq_cst) + 1; }

uint32_t TrevixSetupDialogDataExchange::Release() {
    // The new count is kept in a local because the object may be gone by the time it is returned.
    // Going from 1 to 0 deletes the object, so no member may be touched after that.
    const uint32_t count = mRefCount.fetch_sub(1, std::memory_order_seq_cst) - 1;
    if (count == 0) delete this;
    return count;
}

// Answers the base interface alone; for another identifier the out pointer is cleared, so the
// caller is not left with a stale one.
int32_t TrevixSetupDialogDataExchange::QueryInterface(const KLN::InterfaceID& id, void** out) {
    if (!out) return KLN::kNoInterface;
    if (!(id == KLN::kKLNUnknownIID)) {
        *out = nullptr;
        return KLN::kNoInterface;
    }
    *out = this;
    // The pointer handed out carries its own reference, which the caller has to give back with
    // Release.
    AddRef();
    return 0;
}

TrevixSetupDialogDataExchange::operator KLN::InterfaceRef<KLN::KLNUnknown, KLN::KLNUnknown>() {
    return KLN::InterfaceRef<KLN::KLNUnknown, KLN::KLNUnknown>(this);
}

std::string TrevixSetupDialogDataExchange::ClipPath() const {
    char field[sizeof mClipRecord.Path];
    std::memcpy(field, mClipRecord.Path, sizeof field);
    // The length is bounded by the field, so a path that fills it without a terminator comes back
    // whole, and one that ends early stops at its terminator.
    return std::string(field, strnlen(field, sizeof field));
}

moxcore::utility::UTF16String TrevixSetupDialogDataExchange::ClipPathUTF16() const {
    moxcore::utility::UTF16String path;
    // A path that is not valid UTF-8 becomes empty instead of half converted.
    if (!moxcore::utility::TryUTF8to16(ClipPath(), path)) path.clear();
    return path;
}

// Completes the dialog's frame request with what the exchange already holds: path, pixel aspect
// and file ID from the clip record, and the timecode preference from the options passed in.
// Without a callback it returns null and leaves outPixels and outText untouched.
Zpix** TrevixSetupDialogDataExchange::DecodeVideo(int trackCount, unsigned long long frame,
                                                  moxcore::geom::RectT<int> source,
                                                  moxcore::geom::RectT<int> destination,
                                                  const TrevixClient::ImportOptions_V10& options, char** outPixels,
                                                  char* outText) {
    const DecodeVideoDialogCallbackFunction callback = mDecodeCallback;
    if (!callback) return nullptr;
    const int64_t fileID = mClipRecord.FileID;
    // Keeps the low 32 bits: 0x100000005 becomes 5. For an exchange filled by ImporterGetPrefs
    // from the servers the value is 0, since AskTheServers clears the record's FileID.
    const auto fileID32 = static_cast<unsigned int>(static_cast<uint64_t>(fileID) & 0xFFFFFFFFu);
    const int timecode = static_cast<int>(options.TimecodePreference);
    // The path field may lack its terminator: read no further than the field.
    const moxcore::utility::UTF16String path = KLN::MakeString(ClipPath().c_str());
    const moxmediatypes::PixelAspectRatio aspect{mClipRecord.PixelAspectNumerator, mClipRecord.PixelAspectDenominator};
    return callback(trackCount, frame, source, destination, aspect, options, path, fileID32, timecode, outPixels,
                    outText);
}

// ---- The settings request ----

namespace {

using moxcore::utility::UTF16String;
using TrevixClient::ImportOptions_V10;
using TrevixClient::VelsR3FileClient;

constexpr int32_t kOptionsSize = static_cast<int32_t>(TrevixClient::kImportOptionsSize);
constexpr char kPresetsSubfolder[] = "Corvane/Common/Doz/";

// The host's options block as a record of 431 bytes: false when the block is of another size.
bool UsableBlock(char* block, const imStdParms* stdParms) {
    const imMemoryFuncs* memory = stdParms && stdParms->suites ? stdParms->suites->memoryFuncs : nullptr;
    // The order of the tests matters: the size can be asked only once the block, the memory
    // functions and blockSize itself are known to be there.
    return block && memory && memory->blockSize && memory->blockSize(block) == kOptionsSize;
}

uint32_t BlockVersion(const char* block) {
    uint32_t version = 0;
    // Copied bytewise because a char block promises no alignment for a 32-bit read.
    std::memcpy(&version, block, sizeof version);
    return version;
}

// What the three commands answer for the dialog.
struct ServerAnswers {
    VelsR3FileClient clip{};
    ImportOptions_V10 defaults{};
    CLIENTV3A::ImageProcessingSettings asShot{};
    CLIENTV3A::ImageProcessingSettings defaultLook{};
    TrevixClient::LimitsBlock limits{};
    int32_t serverID = 0;
};

// Commands 3, 4 and 7, each on a loan of its own; 0, or the answer for the first that fails.
int32_t AskTheServers(const imFileAccessRec8& access, const UTF16String& path, ServerAnswers& answers) {
    // One command structure serves all three requests. Only its command number and clip record
    // change in between, so the path and file ID set here go with each of them.
    const std::unique_ptr<TrevixClient::ClientCommandStruct> command = NewServerCommand(TrevixClient::kCommandOpenClip);
    if (ConvertWideToDOZSDKPath(path, command->Parameters.Path, sizeof command->Parameters.Path) != 0)
        return imFileMissing;
    const int64_t fileID = access.fileID;
    command->Parameters.FileID = fileID;
    command->Clip.IsCompositingHost = HostApplicationIsKw() ? 1 : 0;
    VelsR3FileClient opened{};
    if (!SendServerCommand(fileID, path, *command, [&](const TrevixClient::DataReturnStruct& reply) {
            opened = ClientIPC::ReadClipRecord(reply);
        })) {
        return imFileMissing;
    }
    int64_t ticksPerSecond = 0;
    const VelsTimeSuite1* time = Zul::TimeSuite::Get();
    // A missing time suite is turned into 0 ticks per second, which makes ClipTicksPerFrame return
    // 0 and ends the request below.
    if (!time || time->GetTicksPerSecond(&ticksPerSecond) != 0) ticksPerSecond = 0;
    const int64_t ticksPerFrame = ClipTicksPerFrame(opened.FrameDuration, opened.TimeScale, ticksPerSecond);
    if (ticksPerFrame == 0) return imFileMissing;  // a clip without a rate, as its open refuses it
    // The dialog's copy of the record differs from the server's: file ID and audio stream are
    // cleared, and the ticks per frame are worked out here.
    answers.clip = opened;
    answers.clip.FileID = 0;
    answers.clip.AudioStreamIndex = 0;
    answers.clip.TicksPerFrame = ticksPerFrame;
    // The next two commands carry the record as the open returned it, not the adjusted copy in
    // answers.clip.
    std::memcpy(static_cast<void*>(&command->Clip), &opened, sizeof opened);

    command->Command = TrevixClient::kCommandClipInfo;
    if (!SendServerCommand(
            fileID, path, *command,
            [&](const TrevixClient::DataReturnStruct& reply) {
                // One reply supplies both looks: the as-shot look comes from the options in it,
                // the default look from its clip record.
                answers.defaults = ClientIPC::ReadOptions(reply);
                answers.asShot = answers.defaults.ImageProcessing;
                answers.defaultLook = ClientIPC::ReadClipRecord(reply).DefaultLook;
            },
            &answers.serverID)) {
        return imServerFailure;
    }
    command->Command = TrevixClient::kCommandLimits;
    if (!SendServerCommand(fileID, path, *command, [&](const TrevixClient::DataReturnStruct& reply) {
            answers.limits = ClientIPC::ReadLimits(reply);
        })) {
        return imServerFailure;
    }
    return imNoErr;
}

// The user's Application Support folder ($XDG_DATA_HOME when absolute, else ~/.local/share), made
// 0700 when missing; empty when it cannot be found or made.
std::string UserApplicationSupportFolder() {
    std::string folder;
    // A relative or empty value fails the test for a leading slash, and HOME is tried next under
    // the same test.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        folder = data;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        folder = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    UTF16String path;
    if (!moxcore::utility::TryUTF8to16(folder, path)) return {};
    if (!KLN::Directory::IsDirectory(path) && !KLN::Directory::CreateOnDisk(path, true)) return {};
    return folder;
}

// The user's presets folder, made when missing; empty when the user's folders cannot be found.
UTF16String PresetsFolder() {
    const std::string support = UserApplicationSupportFolder();
    if (support.empty()) return {};
    UTF16String folder;
    if (!moxcore::utility::TryUTF8to16(support + "/" + kPresetsSubfolder, folder)) return {};
    KLN::Directory::CreateOnDisk(folder, true);
    return folder;
}

}  // namespace

// A request without a block is answered with the needed size before param1 is looked at. With a
// block, param1 has to be the file access record, and the result is either the defaults or what
// the user chose in the dialog.
int32_t ImporterGetPrefs(intptr_t param1, intptr_t param2, int32_t, imStdParms* stdParms) {
    auto* prefs = reinterpret_cast<imGetPrefsRec*>(param2);
    if (!prefs) return imServerFailure;
    // 1. No block: its size.
    if (!prefs->prefs) {
        prefs->prefsLength = kOptionsSize;
        return imNoErr;
    }
    const auto* access = reinterpret_cast<const imFileAccessRec8*>(param1);
    if (!access) return imServerFailure;
    // Found out before the servers are asked, because the defaults may be copied only into a block
    // of exactly the options' size.
    const bool usable = UsableBlock(prefs->prefs, stdParms);
    const bool defaultsOnly = prefs->defaultsOnly != 0;

    // 2. to 5. The clip, its defaults and its limits from the clip servers, when there are any.
    ServerAnswers answers;
    // Without a decode queue the answers stay zeroed, and the dialog can still open on the options
    // stored in the block.
    if (KLN::SingletonSupport<DOZDecodeQueue>::Get()) {
        const int32_t asked = AskTheServers(*access, HostPathOf(access->filepath), answers);
        if (asked != imNoErr) return asked;
        // This comes before the version check, so a block that held no valid version yet is
        // checked with the version the defaults brought along.
        if (defaultsOnly && usable) std::memcpy(prefs->prefs, &answers.defaults, sizeof answers.defaults);
    }
    // 6. and 7.
    if (!usable || BlockVersion(prefs->prefs) != TrevixClient::kImportOptionsVersion) return imOtherVersion;
    if (defaultsOnly) return imNoErr;

    // 8. The exchange.
    const KLN::InterfaceRef<TrevixSetupDialogDataExchange> exchange = TrevixSetupDialogDataExchange::Create();
    // From here the dialog edits this copy, and prefs->prefs is not written again until the end.
    std::memcpy(&exchange->mOptions, prefs->prefs, sizeof exchange->mOptions);
    exchange->mAsShotLook = answers.asShot;
    exchange->mDefaultLook = answers.defaultLook;
    exchange->mLimits = answers.limits;
    exchange->mPresetsFolder = PresetsFolder();
    exchange->mHostIsEditor = HostApplicationIsVels() ? 1 : 0;
    exchange->mClipRecord = answers.clip;
    exchange->mDecodeCallback = &DecodeVideoDialogCallback;
    exchange->mServerID = answers.serverID;

    // 9. The dialog, modally. Whatever goes wrong in it, the host's block stays as it was.
    try {
        Dialog::HandleTrevixSetupDialog(Dialog::kTrevixSetupDialogID, exchange, Zul::GetDrawSupplier(),
                                        Zul::GetTopLevelMenu());
    } catch (...) {
        return imServerFailure;
    }
    // 10. to 12.
    if (exchange->mCancelled != 0) return imCancel;
    // A cancelled dialog has already returned, so neither this choice nor the options take effect
    // after a cancel. The number is set only when it differs from the one in force.
    if (!Ruvoza::IsExplicitlyDisabled()) {
        const int32_t choice = exchange->mRuvozaChoice;
        if (choice != Ruvoza::GetNumberRequested()) Ruvoza::SetNumberRequested(choice);
    }
    std::memcpy(prefs->prefs, &exchange->mOptions, sizeof exchange->mOptions);
    return imNoErr;
}

// Decodes one frame for the dialog, together with its timecode text. The returned frame belongs to
// the caller, and outPixels points into that same frame.
Zpix** DecodeVideoDialogCallback(int trackCount, unsigned long long frame, moxcore::geom::RectT<int> source,
                                 moxcore::geom::RectT<int> destination, moxmediatypes::PixelAspectRatio aspect,
                                 const TrevixClient::ImportOptions_V10& options, const UTF16String& path,
                                 unsigned int fileID, int timecodePreference, char** outPixels, char* outText) {
    ImportOptions_V10 copy = options;
    // A single track leaves nothing to blend, so a track is forced on the local copy, and the test
    // below then takes the plain decode. With two tracks and HDRxTrack at 0, the blended frame is
    // fetched instead.
    if (trackCount == 1) copy.HDRxTrack = 1;
    HostFrame decoded;
    if (copy.HDRxTrack != 0) {
        SynchronousVideoDecode(frame, source, destination, aspect.numerator, aspect.denominator, copy, path, fileID,
                               &decoded.Handle());
    } else {
        GetHDRBlendedFrame(frame, source, destination, aspect.numerator, aspect.denominator, copy, path, fileID,
                           &decoded.Handle());
    }
    // Asked for before the frame is checked, so the timecode request is made even when the decode
    // gave no frame.
    SynchronousGetTimecodeString(frame, fileID, path, timecodePreference, outText);
    if (!decoded) return nullptr;
    const VelsZpixSuite1* zpix = Zul::ZpixSuite::Get();
    char* pixels = nullptr;
    // Failing to get at the pixels does not discard the frame: the caller receives it with a null
    // pixel pointer.
    if (!zpix || zpix->GetPixels(decoded.Get(), kZpixAccess_Write, &pixels) != 0) pixels = nullptr;
    if (outPixels) *outPixels = pixels;
    // Release gives up the local holder's claim, so the frame outlives this function.
    return decoded.Release();
}
