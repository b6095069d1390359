/*
 * Starts and cancels frame decodes ahead of need, and hands finished frames to the host from its
 * frame cache. Each host request is first turned into one or two track requests, which go to the
 * decode boards when these accept them and otherwise to the shared decode queue. Fetching a frame
 * starts no decode: it looks in the cache and, where two tracks are wanted, blends the cached
 * pair. The bytes of the options record are the cache key, so starting, cancelling and fetching
 * must all choose tracks by the same rule. Init has to succeed first, as it sets the clip and
 * queue the rest use.
 */
#include "DOZAsyncImporter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "DOZBlendTwoFrames.h"
#include "DOZHostFrame.h"
#include "DOZImport.h"
#include "KLN/Support.h"
#include "PluginSuiteAccess.h"
#include "moxcore/debug/Contract.h"

namespace {

using TrevixClient::ImportOptions_V10;
using TrevixClient::VelsR3FileClient;

// Serves both as the exact length a request's options must have and as the key length given to the
// cache.
constexpr int32_t kKeySize = static_cast<int32_t>(TrevixClient::kImportOptionsSize);
constexpr uint32_t kOneTrack = 1;

// The request's copy of the options record; false when it is missing or of another size.
bool ReadOptions(const imSourceVideoRec& request, ImportOptions_V10& options) {
    if (!request.inPrefs || request.inPrefsLength != kKeySize) return false;
    // Working on a copy lets callers change the track without altering the host's record.
    std::memcpy(&options, request.inPrefs, sizeof options);
    return true;
}

// The frame at the request's time; false when the clip's ticks per frame or the time give none.
bool FrameNumberOf(const imSourceVideoRec& request, const VelsR3FileClient& clip, uint32_t& frame) {
    const int64_t ticksPerFrame = clip.TicksPerFrame;
    if (ticksPerFrame <= 0) return false;
    // Whole division maps any time within a frame to that frame: with 100 ticks per frame, time
    // 250 gives frame 2.
    const int64_t number = request.inFrameTime / ticksPerFrame;
    if (number < 0 || number > std::numeric_limits<uint32_t>::max()) return false;
    frame = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

bool SystemSupportsAsyncIO() { return true; }

// Returns true when the track in the options must be replaced by those listed in `tracks`, which
// then holds one or two entries. False leaves the list empty and the options as they stand, which
// happens when they already name a track. A mode of 1 forces track 1 whatever the options say.
bool NeedsHDRBlendedFrameRequests(uint32_t hdrxMode, const ImportOptions_V10& options, std::vector<uint32_t>& tracks) {
    tracks.clear();
    if (hdrxMode == kOneTrack) {
        tracks = {1};
        return true;
    }
    if (options.HDRxTrack != 0) return false;
    // At either end of the bias the blend would consist of one track only, so a single decode is
    // enough. A bias of 0, for example, needs both.
    const float bias = options.HDRxBias;
    if (bias == -1.0f) {
        tracks = {1};
    } else if (bias == 1.0f) {
        tracks = {2};
    } else {
        tracks = {2, 1};
    }
    return true;
}

// Explicit resets fix the order, board clip before queue, independently of how the members are
// declared.
DOZAsyncImporter::~DOZAsyncImporter() {
    mBoardClip.reset();
    mQueue.Reset();
}

// Keeps the raw clip pointer, so the clip must outlive this object. A missing queue fails with -1,
// whereas missing boards do not.
int32_t DOZAsyncImporter::Init(VelsR3FileClient* clip) {
    MOX_INPUT_CONTRACT(clip != nullptr);
    mQueue = KLN::SingletonSupport<DOZDecodeQueue>::Get();
    if (!mQueue) return -1;
    mClip = clip;
    // The path is copied as bytes and measured with a bound, since it may fill its array without a
    // terminator.
    char path[sizeof clip->Path];
    std::memcpy(path, reinterpret_cast<const char*>(clip) + offsetof(VelsR3FileClient, Path), sizeof path);
    mPath.assign(path, strnlen(path, sizeof path));
    mFileID = clip->FileID;
    if (Ruvoza::GetNumberAvailable() >= 1) mBoardClip = Ruvoza::OpenClipForDecodes(clip);
    return 0;
}

// Calls `step` once with the options untouched, or once per chosen track with HDRxTrack
// overwritten; `replaced` tells the two apart. With tracks {2, 1} the step runs for track 2, then
// track 1.
template <class Step>
int32_t DOZAsyncImporter::ForEachTrack(const imSourceVideoRec& request, Step step) {
    if (mFileID == -1) return aiNoClip;
    ImportOptions_V10 options;
    if (!ReadOptions(request, options)) return aiNoError;  // nothing can be asked for
    std::vector<uint32_t> tracks;
    if (!NeedsHDRBlendedFrameRequests(mClip->HDRxTrackCount, options, tracks)) {
        step(options, false);
        return aiNoError;
    }
    for (const uint32_t track : tracks) {
        options.HDRxTrack = track;
        step(options, true);
    }
    return aiNoError;
}

int32_t DOZAsyncImporter::OnInitiateAsyncIO(imSourceVideoRec& request) {
    return ForEachTrack(request, [&](const ImportOptions_V10& options, bool replaced) {
        // A null pointer leaves the options that CreateDecodeRequest put in the request.
        StartDecode(request, replaced ? &options : nullptr);
    });
}

int32_t DOZAsyncImporter::OnCancelAsyncIO(imSourceVideoRec& request) {
    return ForEachTrack(request, [&](const ImportOptions_V10& options, bool replaced) {
        CancelDecode(request, replaced ? &options : nullptr);
    });
}

void DOZAsyncImporter::StartDecode(const imSourceVideoRec& request, const ImportOptions_V10* trackOptions) {
    DecodeRequest decode = CreateDecodeRequest(mClip, &request);
    // The track must be set before the boards are tried, because the same request is passed along
    // with the board job and also goes to the queue if they decline.
    if (trackOptions) decode.options = *trackOptions;
    uint32_t frame = 0;
    ImportOptions_V10 options;
    if (mBoardClip && request.inFrameFormats && request.inNumFrameFormats > 0 &&
        FrameNumberOf(request, *mClip, frame) && ReadOptions(request, options)) {
        if (trackOptions) options = *trackOptions;
        const imFrameFormat first = request.inFrameFormats[0];
        // A job the boards take and then cannot finish hands the request to the servers.
        if (Ruvoza::InitiateFrameDecode(mBoardClip, frame, first.width, first.height, first.pixelFormat, options,
                                        decode)) {
            return;
        }
    }
    if (decode.IsEmpty()) return;
    mQueue->AddRequest(decode);
}

// Does not stop after the boards as StartDecode does: a board job may have moved on to the
// servers, so the queue is asked as well. Frame, first format and options are derived just as in
// StartDecode, so that they describe the same job.
void DOZAsyncImporter::CancelDecode(const imSourceVideoRec& request, const ImportOptions_V10* trackOptions) {
    uint32_t frame = 0;
    ImportOptions_V10 options;
    if (mBoardClip && Ruvoza::GetNumberInUse() != 0 && request.inFrameFormats && request.inNumFrameFormats > 0 &&
        FrameNumberOf(request, *mClip, frame) && ReadOptions(request, options)) {
        if (trackOptions) options = *trackOptions;
        const imFrameFormat first = request.inFrameFormats[0];
        Ruvoza::CancelFrameDecode(mBoardClip, frame, first.width, first.height, first.pixelFormat, options);
    }
    DecodeRequest decode = CreateDecodeRequest(mClip, &request);
    if (decode.IsEmpty()) return;
    if (trackOptions) decode.options = *trackOptions;
    mQueue->CancelRequest(decode);
}

int32_t DOZAsyncImporter::OnFlush() {
    if (mFileID == -1) return aiNoClip;
    if (mBoardClip) Ruvoza::CancelAllDecodes(mBoardClip);
    // The queue is a shared singleton, so requests are dropped by file ID.
    mQueue->CancelAllMatching(mFileID);
    return aiNoError;
}

bool DOZAsyncImporter::LookUp(const imSourceVideoRec& request, uint32_t frameNumber, const ImportOptions_V10& key,
                              Zpix*** slot) const {
    const VelsZpixCacheSuite5* cache = Zul::ZpixCacheSuite::Get();
    if (!cache || !slot) return false;
    // A null format list or a negative count becomes a count of zero, so the cache is never given
    // a length without a list.
    const int32_t formats = request.inFrameFormats ? std::max(request.inNumFrameFormats, 0) : 0;
    return cache->GetFrameFromCache(static_cast<int32_t>(mFileID), 0, static_cast<int32_t>(frameNumber), formats,
                                    request.inFrameFormats, slot, &key, kKeySize) >= 0;
}

int32_t DOZAsyncImporter::OnGetFrame(imSourceVideoRec* request) {
    if (!request || mFileID == -1) return aiNoClip;
    ImportOptions_V10 key;
    uint32_t frame = 0;
    if (!request->outFrame || !ReadOptions(*request, key) || !FrameNumberOf(*request, *mClip, frame)) {
        return aiFrameNotFound;
    }
    // The request's own options come first, which also finds a blend that DeliverBlend stored
    // earlier under this key.
    if (LookUp(*request, frame, key, request->outFrame)) return aiNoError;
    ImportOptions_V10 local = key;
    std::vector<uint32_t> tracks;
    if (!NeedsHDRBlendedFrameRequests(mClip->HDRxTrackCount, local, tracks)) return aiFrameNotFound;
    if (tracks.size() == 2) return DeliverBlend(*request, frame, key, local);
    // The list cannot be empty here, since a true result above always fills it.
    local.HDRxTrack = tracks.front();
    return LookUp(*request, frame, local, request->outFrame) ? aiNoError : aiFrameNotFound;
}

// Needs both tracks in the cache already; if either is missing, the frame counts as not found.
// `key` stays as the host sent it, while `trackOptions` is changed for each lookup.
int32_t DOZAsyncImporter::DeliverBlend(imSourceVideoRec& request, uint32_t frameNumber, const ImportOptions_V10& key,
                                       ImportOptions_V10 trackOptions) const {
    const VelsZpixSuite1* zpix = Zul::ZpixSuite::Get();
    const VelsZpixCreator2Suite3* creator = Zul::ZpixCreator2Suite::Get();
    const VelsZpixCacheSuite5* cache = Zul::ZpixCacheSuite::Get();
    if (!zpix || !creator || !cache) return aiFrameNotFound;
    HostFrame a, b;
    trackOptions.HDRxTrack = 1;
    if (!LookUp(request, frameNumber, trackOptions, &a.Handle())) return aiFrameNotFound;
    trackOptions.HDRxTrack = 2;
    if (!LookUp(request, frameNumber, trackOptions, &b.Handle())) return aiFrameNotFound;

    // The blend is made in track 1's format and size, whatever the host lists first.
    ZpixRect bounds{};
    SxPixelFormat format = 0;
    if (zpix->GetBounds(a.Get(), &bounds) != 0 || zpix->GetPixelFormat(a.Get(), &format) != 0) return aiFrameNotFound;
    HostFrame blended;
    if (creator->CreateZpix(&blended.Handle(), kZpixAccess_Write, format, bounds.right, bounds.bottom, 0, 0,
                            mClip->PixelAspectNumerator, mClip->PixelAspectDenominator) != 0 ||
        !blended) {
        return aiFrameNotFound;
    }
    if (!BlendTwoFrames(a.Handle(), b.Handle(), trackOptions.HDRxBias, blended.Handle())) return aiFrameNotFound;
    // Stored under the unchanged key, so the next request finds it at the first lookup. The result
    // is not checked, because the frame can be delivered even if caching fails.
    cache->AddFrameToCache(static_cast<int32_t>(mFileID), 0, blended.Get(), static_cast<int32_t>(frameNumber), &key,
                           kKeySize);
    *request.outFrame = blended.Release();
    return aiNoError;
}

int32_t ImporterCreateAsyncImporter(intptr_t param1) {
    auto* record = reinterpret_cast<imAsyncImporterCreationRec*>(param1);
    if (!record || !record->inPrivateData) return imAsyncNotCreated;
    // The unique_ptr destroys the object if Init fails; after success, release passes ownership
    // out through the record.
    auto object = std::make_unique<DOZAsyncImporter>();
    if (object->Init(static_cast<VelsR3FileClient*>(record->inPrivateData)) != 0) return imAsyncNotCreated;
    record->outAsyncPrivateData = static_cast<Importer::AsyncImporter*>(object.release());
    record->outEntry = Importer::AsyncImporter::GetAsyncImporterEntry();
    return imNoErr;
}
