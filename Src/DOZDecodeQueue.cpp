/*
 * Decodes clip frames for the host on pooled servers and stores them in the host's frame cache or
 * hands them to a caller. A request waits in mQueue until a host work item takes it, looks in the
 * cache, borrows a server, copies and flips the reply's pixels and returns the server. mQueueLock
 * guards the queue, the in-flight files and the work count; mPoolLock guards the idle servers and
 * the started count. No method here takes one of these locks while holding the other, and servers
 * are started and shut down with both released. mIdleGate holds back leasers while every place in
 * the pool is taken.
 */
#include "DOZDecodeQueue.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "DOZClipPath.h"
#include "KLN/Support.h"
#include "Mac/ClientIPC_Mac.h"
#include "Mac/ReplyReaders.h"
#include "PluginSuiteAccess.h"
#include "QRT/QRT.h"
#include "moxcore/utility/CPUCount.h"

namespace {

using Support = KLN::SingletonSupport<DOZDecodeQueue>;
using QueueLock = std::unique_lock<KLN::CriticalSection>;
using TrevixClient::ClientCommandStruct;

// The options record goes to the cache whole as part of the key, so lookup and insertion must pass
// the same size and the same bytes for a frame to be found again.
constexpr int32_t kCacheKeySize = static_cast<int32_t>(TrevixClient::kImportOptionsSize);
constexpr int32_t kStream = 0;
constexpr int32_t kCopyQuality = 3;

// Asked for at each use (the suite layer keeps it): a queue that outlives the suites finds none.
const VelsThreadedWorkSuite2* ThreadedWork() {
    const VelsThreadedWorkSuite2* suite = nullptr;
    if (Zul::LoadSuite(kVelsThreadedWorkSuite, kVelsThreadedWorkSuiteVersion, &suite) != 0) return nullptr;
    return suite;
}

// The host format's bytes per pixel and the client pixel type that goes with it; 0 for another format.
uint32_t BytesPerPixel(SxPixelFormat format) {
    switch (format) {
    case kSxPixelFormat_BGRX_32f: return 16;
    case kSxPixelFormat_BGRX_8u: return 4;
    default: return 0;
    }
}

// Everything but the float format maps to the 8-bit type, so this is meaningful only after
// BytesPerPixel has ruled out foreign formats; ProcessRequest tests in that order.
uint32_t ClientPixelType(SxPixelFormat format) {
    return format == kSxPixelFormat_BGRX_32f ? CLIENTV3A::PixelType_32Bit_Float_BGRA : CLIENTV3A::PixelType_8Bit_BGRA;
}

// The decode command of a request: the parameter block filled, the clip-record area left empty.
std::unique_ptr<ClientCommandStruct> DecodeCommand(const DecodeRequest& request) {
    auto command = std::make_unique<ClientCommandStruct>();
    // Clears padding too, so whatever is not set below goes to the server as zero.
    std::memset(static_cast<void*>(command.get()), 0, sizeof *command);
    command->Command = TrevixClient::kCommandDecodeFrame;
    char path[sizeof command->Parameters.Path];
    // Converted into a local buffer of the field's own size. A path that cannot be converted gives
    // no command, and DecodeIntoFrame then stops before it borrows a server.
    if (ConvertWideToDOZSDKPath(request.path, path, sizeof path) != 0) return nullptr;
    std::memcpy(command->Parameters.Path, path, sizeof path);
    TrevixClient::CommandParameters& p = command->Parameters;
    p.FileID = request.fileID;
    p.FrameNumber = request.frameNumber;
    p.DecodeJob = request.decodeJob;
    p.OutputFlag = request.outputFlag;
    p.Width = static_cast<uint32_t>(request.width);
    p.Height = static_cast<uint32_t>(request.height);
    p.ImageProcessing = request.options.ImageProcessing;
    p.CustomLook = request.options.CustomLook != 0 ? 1 : 0;
    p.HDRxTrack = request.options.HDRxTrack;
    p.HDRxBias = request.options.HDRxBias;
    return command;
}

bool SamePath(const ServerInfo& server, const char* path) {
    return std::strncmp(server.path, path, sizeof server.path) == 0;
}

}  // namespace

// ---- The row mirror and the pool size ----

namespace Trevix {

// Mirrors each row in place by swapping pixels from both ends inwards; with width 5 it swaps 0
// with 4 and 1 with 3 and leaves 2 alone. rowBytes may be negative, with first at the last row in
// memory, which is how DecodeIntoFrame passes a vertically flipped frame. Offsets are computed in
// 64 bits so that a large frame does not overflow them.
template <class Pixel>
void HorizontalFlip(char* first, int32_t rowBytes, int32_t width, int32_t height) {
    if (!first || height < 1 || width < 2) return;
    for (int32_t y = 0; y < height; ++y) {
        char* row = first + int64_t{y} * rowBytes;
        for (int32_t i = 0, j = width - 1; i < j; ++i, --j) {
            Pixel a, b;
            // Copied by memcpy because the rows are plain bytes with no promise of alignment for
            // Pixel.
            std::memcpy(&a, row + int64_t{i} * sizeof(Pixel), sizeof a);
            std::memcpy(&b, row + int64_t{j} * sizeof(Pixel), sizeof b);
            std::memcpy(row + int64_t{i} * sizeof(Pixel), &b, sizeof b);
            std::memcpy(row + int64_t{j} * sizeof(Pixel), &a, sizeof a);
        }
    }
}

// The two pixel sizes DecodeIntoFrame needs, 16 and 4 bytes. The template body is in this file, so
// a further pixel type used elsewhere needs its own line here to link.
template void HorizontalFlip<Zul::PixelStorage128>(char*, int32_t, int32_t, int32_t);
template void HorizontalFlip<Zul::PixelStorage32>(char*, int32_t, int32_t, int32_t);

}  // namespace Trevix

// Worked out at the first call and kept, so the limit cannot change while servers are counted
// against it. It caps both the started servers and the outstanding work items, and is at least 1
// even if the CPU count comes back as 0.
int32_t MaxServers() {
    static const int32_t servers = [] {
        if (QRT::GetApplicationType() == 1 && QRT::GetIsHeadless()) return 1;
        return std::max(1, moxcore::utility::CPUCount());
    }();
    return servers;
}

// ---- The queue's life ----

const KLN::InterfaceID DOZDecodeQueue::kIID = {
    {0xc3, 0x82, 0x1f, 0xb1, 0xa4, 0xcb, 0x45, 0x3b, 0xb1, 0x52, 0x9d, 0x9c, 0xa7, 0xb8, 0xde, 0xf3}};

DOZDecodeQueue::DOZDecodeQueue() : mIdleGate(false) {
    if (const VelsThreadedWorkSuite2* work = ThreadedWork()) {
        int32_t id = 0;
        // The ID is kept only when the host reports success, since QueueCallback and the
        // destructor read 0 as not registered. The host gets this as a raw pointer, which is why
        // the destructor has to wait for outstanding items.
        if (work->RegisterForThreadedWork(&DOZDecodeQueue::HostCallback, this, &id) == 0) mThreadedWorkID = id;
    }
    // An open gate means that looking at the pool is worthwhile, not that a server is idle. The
    // first leaser has to get through to start the first server.
    mIdleGate.Open();
}

DOZDecodeQueue::~DOZDecodeQueue() {
    {
        // Work items already queued with the host still come; each finds the queue empty and counts
        // itself out, so that none runs after the queue is gone.
        QueueLock lock(mQueueLock);
        mQueue.clear();
        mInFlightChanged.wait(lock, [this] { return mInFlight.empty() && mOutstandingWork == 0; });
    }
    // Comes after the wait because a running item returns its server to mIdle before it counts
    // itself out; earlier, such a server would be put into the pool after the pool had been
    // emptied.
    ShutdownIdleServers();
    const VelsThreadedWorkSuite2* work = ThreadedWork();
    if (work && mThreadedWorkID != 0) work->UnregisterForThreadedWork(mThreadedWorkID);
}

uint32_t DOZDecodeQueue::AddRef() { return Support::AddRef(); }

uint32_t DOZDecodeQueue::Release() { return Support::Release(this); }

// A successful query adds a reference that the caller must release; a refused one clears the
// output.
int32_t DOZDecodeQueue::QueryInterface(const KLN::InterfaceID& id, void** out) {
    if (!out) return KLN::kNoInterface;
    if (id == kIID || id == KLN::kKLNUnknownIID) {
        AddRef();
        *out = this;
        return 0;
    }
    *out = nullptr;
    return KLN::kNoInterface;
}

DOZDecodeQueue::operator KLN::InterfaceRef<KLN::KLNUnknown>() { return KLN::InterfaceRef<KLN::KLNUnknown>(this); }

// ---- The request queue ----

void DOZDecodeQueue::AddRequest(const DecodeRequest& request) {
    if (request.IsEmpty()) return;
    KLN::CriticalSectionLock lock(mQueueLock);
    // Check and insertion share one hold of the lock, so two threads cannot both add the same
    // frame. RequestPending takes mQueueLock again on this thread, so the lock has to be
    // recursive. Only waiting requests are compared: a frame already being decoded can be queued
    // again.
    if (RequestPending(request)) return;
    mQueue.push_back(request);
    QueueCallback();
}

bool DOZDecodeQueue::RequestPending(const DecodeRequest& request) {
    KLN::CriticalSectionLock lock(mQueueLock);
    return std::any_of(mQueue.begin(), mQueue.end(), [&](const DecodeRequest& r) { return r.IsSameFrame(request); });
}

// Removes a request that is still waiting and does not wait for one in progress. One match is
// enough, since AddRequest refuses duplicates.
void DOZDecodeQueue::CancelRequest(const DecodeRequest& request) {
    KLN::CriticalSectionLock lock(mQueueLock);
    const auto found =
        std::find_if(mQueue.begin(), mQueue.end(), [&](const DecodeRequest& r) { return r.IsSameFrame(request); });
    if (found != mQueue.end()) mQueue.erase(found);
}

// Drops the file's waiting requests, then blocks until none of its decodes is running. A work item
// must not call this for its own file, as it would wait for itself.
void DOZDecodeQueue::CancelAllMatching(int64_t fileID) {
    QueueLock lock(mQueueLock);
    mQueue.erase(
        std::remove_if(mQueue.begin(), mQueue.end(), [&](const DecodeRequest& r) { return r.fileID == fileID; }),
        mQueue.end());
    // Only this file's requests are waited for; other clips may keep decoding.
    mInFlightChanged.wait(lock, [&] { return mInFlight.count(fileID) == 0; });
}

// Waits for running requests but not for outstanding work items. Items that come later find the
// queue empty and end, which is harmless while the queue lives; the destructor needs the stronger
// wait.
void DOZDecodeQueue::CancelAllAndWaitForCompletion() {
    QueueLock lock(mQueueLock);
    mQueue.clear();
    mInFlightChanged.wait(lock, [this] { return mInFlight.empty(); });
}

// The caller must hold mQueueLock, which guards mOutstandingWork. With a limit of 8 and 20
// requests added at once, the first 8 ask for a work item and the other 12 wait until a finishing
// item asks again in ProcessCallback.
void DOZDecodeQueue::QueueCallback() {
    if (mThreadedWorkID == 0 || mOutstandingWork >= MaxServers()) return;
    const VelsThreadedWorkSuite2* work = ThreadedWork();
    // Counted only when the host took it, so that the count always comes back to 0.
    if (work && work->QueueThreadedWork(mThreadedWorkID) == 0) ++mOutstandingWork;
}

void DOZDecodeQueue::HostCallback(void* userData) {
    if (userData) static_cast<DOZDecodeQueue*>(userData)->ProcessCallback();
}

void DOZDecodeQueue::ProcessCallback() {
    std::optional<DecodeRequest> request;
    {
        KLN::CriticalSectionLock lock(mQueueLock);
        if (!mQueue.empty()) {
            request = std::move(mQueue.front());
            mQueue.pop_front();
            // Marked in the same locked step that takes the request off the queue. Otherwise
            // CancelAllMatching could look in between, see it in neither place and return while
            // the decode is about to start.
            mInFlight.insert(request->fileID);
        }
    }
    if (request) {
        try {
            ProcessRequest(*request, nullptr);
        } catch (...) {
            // Nothing is delivered; the work item still ends as every other.
        }
    }
    // The last touch of the queue: a destruction waiting for this item goes on only after the unlock.
    KLN::CriticalSectionLock lock(mQueueLock);
    // Removes just this request's entry. Erasing by key would also drop the entries of the file's
    // other running decodes and let CancelAllMatching return too early.
    if (request) mInFlight.erase(mInFlight.find(request->fileID));
    // Counted out before asking again: at the limit QueueCallback would refuse, and the requests
    // still waiting would have no item to run them.
    --mOutstandingWork;
    if (!mQueue.empty()) QueueCallback();
    mInFlightChanged.notify_all();
}

// The locks are taken one after the other, so the pool figures may belong to a slightly later
// moment than the queue figures.
DOZDecodeQueue::Counts DOZDecodeQueue::CountsForTesting() {
    Counts counts{};
    {
        KLN::CriticalSectionLock lock(mQueueLock);
        counts.queued = static_cast<int32_t>(mQueue.size());
        counts.inFlight = static_cast<int32_t>(mInFlight.size());
        counts.outstandingWork = mOutstandingWork;
    }
    KLN::CriticalSectionLock lock(mPoolLock);
    counts.serversStarted = mServersStarted;
    counts.idleServers = static_cast<int32_t>(mIdle.size());
    return counts;
}

// ---- One request ----

void DOZDecodeQueue::ProcessRequest(DecodeRequest& request, Zpix*** outFrame) {
    // With outFrame the caller receives the frame and must dispose of it; without it the frame
    // only goes to the cache. No failure is reported and outFrame is left untouched, so a caller
    // has to set it to null beforehand. The cache suite is optional, the other two are not.
    const VelsZpixSuite1* zpix = Zul::ZpixSuite::Get();
    const VelsZpixCreator2Suite3* creator = Zul::ZpixCreator2Suite::Get();
    const VelsZpixCacheSuite5* cache = Zul::ZpixCacheSuite::Get();
    if (request.IsEmpty() || !zpix || !creator) return;

    if (request.fileID != 0 && cache) {
        const imFrameFormat format{request.width, request.height, request.pixelFormat};
        Zpix** found = nullptr;
        if (cache->GetFrameFromCache(static_cast<int32_t>(request.fileID), kStream,
                                     static_cast<int32_t>(request.frameNumber), 1, &format, &found, &request.options,
                                     kCacheKeySize) >= 0 &&
            found) {
            if (outFrame) {
                *outFrame = found;
            } else {
                // A frame found for a prefetch has nobody to receive it, so the reference that
                // came with the hit is dropped.
                zpix->Dispose(found);
            }
            return;
        }
    }

    // A frame the host format and the client pixel type agree on, whose size fits in 32 bits.
    const uint64_t bytesPerPixel = BytesPerPixel(request.pixelFormat);
    // The product is formed in 64 bits: 8192 x 4320 at 16 bytes is 566,231,040 and passes, while
    // 20000 x 20000 at 16 bytes is 6,400,000,000 and is refused, where 32-bit arithmetic would
    // have wrapped.
    if (bytesPerPixel == 0 || request.decodeJob.PixelType != ClientPixelType(request.pixelFormat) ||
        request.width < 1 || request.height < 1 ||
        uint64_t(request.width) * request.height * bytesPerPixel > UINT32_MAX) {
        return;
    }
    Zpix** frame = nullptr;
    if (creator->CreateZpix(&frame, kZpixAccess_Write, request.pixelFormat, request.width, request.height, 0, 0,
                            static_cast<uint32_t>(request.aspectNumerator),
                            static_cast<uint32_t>(request.aspectDenominator)) < 0 ||
        !frame) {
        return;
    }
    char* pixels = nullptr;
    int32_t rowBytes = 0;
    // Checked again with the row length the host really gave, which may include padding beyond
    // width times pixel size. Zero or negative row lengths are refused because the unsigned casts
    // below need a positive value.
    if (zpix->GetPixels(frame, kZpixAccess_Write, &pixels) != 0 || zpix->GetRowBytes(frame, &rowBytes) != 0 ||
        !pixels || rowBytes <= 0 || uint64_t(rowBytes) * uint64_t(request.height) > UINT32_MAX) {
        zpix->Dispose(frame);
        return;
    }
    // Only the created frame knows its row length, so CreateDecodeRequest leaves both fields at 0.
    // They must be set before DecodeIntoFrame copies the job into the command. For 1080 rows of
    // 7680 bytes BufferSize becomes 8,294,400.
    request.decodeJob.RowBytes = static_cast<uint32_t>(rowBytes);
    request.decodeJob.BufferSize = static_cast<uint32_t>(uint64_t(rowBytes) * uint64_t(request.height));
    if (!DecodeIntoFrame(request, pixels, rowBytes)) {
        zpix->Dispose(frame);
        return;
    }
    // Ownership passes to the caller, and on this path the frame is not added to the cache.
    if (outFrame) {
        *outFrame = frame;
        return;
    }
    if (cache) {
        cache->AddFrameToCache(static_cast<int32_t>(request.fileID), kStream, frame,
                               static_cast<int32_t>(request.frameNumber), &request.options, kCacheKeySize);
    }
    zpix->Dispose(frame);
}

bool DOZDecodeQueue::DecodeIntoFrame(const DecodeRequest& request, char* pixels, int32_t rowBytes) {
    const VelsImageProcessingSuite2* copier = Zul::ImageProcessingSuite::Get();
    // The command is built before a server is borrowed, so a bad path neither waits for the pool
    // nor takes a place in it.
    const std::unique_ptr<ClientCommandStruct> command = DecodeCommand(request);
    if (!copier || !command) return false;
    std::unique_ptr<ServerInfo> server = RetrieveOrCreateIdleServer(request.fileID, request.path);
    if (!server) return false;
    TrevixClient::DataReturnStruct* reply = nullptr;
    bool delivered = ClientIPC::SendCommandToServer(server->serverID, *command, &reply) && reply &&
                     ClientIPC::ReplyStatus(*reply) == 0;
    if (delivered) {
        const ClientIPC::FramePixels source = ClientIPC::ReadFramePixels(*reply);
        const bool oriented = request.options.UseCameraOrientation != 0;
        // A vertical flip is the copy written bottom-up.
        char* destination = pixels;
        int32_t destinationRowBytes = rowBytes;
        // For 1080 rows of 7680 bytes the copy starts at byte 8,286,720, the last row, and steps
        // by -7680.
        if (oriented && source.flipVertical) {
            destination = pixels + int64_t{request.height - 1} * rowBytes;
            destinationRowBytes = -rowBytes;
        }
        delivered =
            source.rowBytes <= INT32_MAX &&
            copier->CopyConvert(request.pixelFormat, request.width, request.height,
                                static_cast<int32_t>(source.rowBytes), 0, source.first, request.pixelFormat,
                                request.width, request.height, destinationRowBytes, 0, destination, kCopyQuality) == 0;
        // Runs on the host's copy with the same start and signed row length as the copy, so both
        // flips together give a half turn.
        if (delivered && oriented && source.flipHorizontal) {
            if (request.pixelFormat == kSxPixelFormat_BGRX_8u) {
                Trevix::HorizontalFlip<Zul::PixelStorage32>(destination, destinationRowBytes, request.width,
                                                            request.height);
            } else if (request.pixelFormat == kSxPixelFormat_BGRX_32f) {
                Trevix::HorizontalFlip<Zul::PixelStorage128>(destination, destinationRowBytes, request.width,
                                                             request.height);
            }
        }
    }
    // Comes after the copy because returning the server releases its reply data. Failed decodes
    // come through here as well, so that their place in the pool is not lost.
    ReturnIdleServer(std::move(server));
    return delivered;
}

// ---- The pool ----

std::unique_ptr<ServerInfo> DOZDecodeQueue::RetrieveOrCreateIdleServer(int64_t fileID,
                                                                       const moxcore::utility::UTF16String& path) {
    char utf8[sizeof ServerInfo::path] = {};
    if (ConvertWideToDOZSDKPath(path, utf8, sizeof utf8) != 0) utf8[0] = 0;  // matches no server
    // Several leasers may pass the gate for one returned server. Each looks again under the lock,
    // and one that finds neither an idle server nor a free place closes the gate and goes round.
    for (;;) {
        mIdleGate.PassThrough(-1);
        std::vector<std::unique_ptr<ServerInfo>> dead;
        std::unique_ptr<ServerInfo> taken;
        bool start = false;
        {
            KLN::CriticalSectionLock lock(mPoolLock);
            // Servers that went while idle give their places back.
            TakeDeadIdleServers(dead);
            // A server last lent for the same file and path is preferred. Otherwise the front one
            // is taken, the most recently returned, since ReturnIdleServer adds at the front.
            auto chosen = std::find_if(mIdle.begin(), mIdle.end(), [&](const std::unique_ptr<ServerInfo>& s) {
                return s->fileID == fileID && SamePath(*s, utf8);
            });
            if (chosen == mIdle.end() && !mIdle.empty()) chosen = mIdle.begin();
            if (chosen != mIdle.end()) {
                taken = std::move(*chosen);
                mIdle.erase(chosen);
            } else if (mServersStarted < MaxServers()) {
                // The place is counted under the lock before the server exists, so leasers
                // starting servers at the same time cannot go past the limit together.
                // CreateServer then runs unlocked.
                ++mServersStarted;
                start = true;
            } else {
                // Closed under mPoolLock, which a returning thread also holds when it opens the
                // gate. Closed later, it could undo that opening and leave leasers waiting beside
                // an idle server.
                mIdleGate.Close();
            }
            // Several servers may have died, but this leaser takes one place at most; the others
            // waiting may use the rest.
            if (!dead.empty()) mIdleGate.Open();
        }
        for (std::unique_ptr<ServerInfo>& server : dead) DestroyServer(std::move(server));
        if (start) {
            taken = CreateServer();
            if (!taken) {
                // The place is given back, and a leaser waiting for it may try in turn.
                KLN::CriticalSectionLock lock(mPoolLock);
                --mServersStarted;
                mIdleGate.Open();
                return nullptr;
            }
        }
        if (taken) {
            // Marks the server with its new clip, so that a later loan for the same clip can find
            // it.
            taken->fileID = fileID;
            std::memcpy(taken->path, utf8, sizeof taken->path);
            return taken;
        }
    }
}

// The caller must hold mPoolLock and pass the collected servers to DestroyServer after releasing
// it. Their places are already given back here, so Retire would count them down twice.
void DOZDecodeQueue::TakeDeadIdleServers(std::vector<std::unique_ptr<ServerInfo>>& dead) {
    for (auto it = mIdle.begin(); it != mIdle.end();) {
        if (ClientIPC::ServerIsLive((*it)->serverID)) {
            ++it;
        } else {
            dead.push_back(std::move(*it));
            it = mIdle.erase(it);
            --mServersStarted;
        }
    }
}

void DOZDecodeQueue::ReturnIdleServer(std::unique_ptr<ServerInfo> server) {
    if (!server) return;
    // Done before the server goes back, so that the next leaser does not start with this loan's
    // reply data still held.
    ClientIPC::ReleaseServerData(server->serverID);
    if (!ClientIPC::ServerIsLive(server->serverID)) {
        Retire(std::move(server));
        return;
    }
    KLN::CriticalSectionLock lock(mPoolLock);
    mIdle.push_front(std::move(server));
    mIdleGate.Open();
}

// Shuts the server down before giving up its place; the other way round, a replacement could start
// while the old one still runs and exceed MaxServers.
void DOZDecodeQueue::Retire(std::unique_ptr<ServerInfo> server) {
    DestroyServer(std::move(server));
    KLN::CriticalSectionLock lock(mPoolLock);
    --mServersStarted;
    mIdleGate.Open();
}

void DOZDecodeQueue::QuietFileInIdleServers(TrevixClient::VelsR3FileClient* clip) {
    if (!clip) return;
    auto command = std::make_unique<ClientCommandStruct>();
    std::memset(static_cast<void*>(command.get()), 0, sizeof *command);
    command->Command = TrevixClient::kCommandQuietFile;
    std::memcpy(command->Parameters.Path,
                reinterpret_cast<const char*>(clip) + offsetof(TrevixClient::VelsR3FileClient, Path),
                sizeof command->Parameters.Path);
    // The copied field may be filled to its last byte, so a terminator is forced.
    command->Parameters.Path[sizeof command->Parameters.Path - 1] = 0;

    std::vector<std::unique_ptr<ServerInfo>> dead;
    {
        // Held while the idle servers are told, so that none is lent meanwhile.
        KLN::CriticalSectionLock lock(mPoolLock);
        for (const std::unique_ptr<ServerInfo>& server : mIdle) {
            TrevixClient::DataReturnStruct* reply = nullptr;
            // The answer is not examined. A server that has gone is caught by the liveness check
            // after the loop.
            ClientIPC::SendCommandToServer(server->serverID, *command, &reply);
            ClientIPC::ReleaseServerData(server->serverID);
        }
        TakeDeadIdleServers(dead);
        if (!dead.empty()) mIdleGate.Open();
    }
    for (std::unique_ptr<ServerInfo>& server : dead) DestroyServer(std::move(server));
}

// Takes the idle servers out in one step and lowers the count by their number. Servers on loan
// stay counted until they are returned, and leasers may start new ones at once.
void DOZDecodeQueue::ShutdownIdleServers() {
    std::deque<std::unique_ptr<ServerInfo>> idle;
    {
        KLN::CriticalSectionLock lock(mPoolLock);
        idle.swap(mIdle);
        mServersStarted -= static_cast<int32_t>(idle.size());
        mIdleGate.Open();
    }
    for (std::unique_ptr<ServerInfo>& server : idle) DestroyServer(std::move(server));
}

std::unique_ptr<ServerInfo> DOZDecodeQueue::CreateServer() {
    // The atomic step gives each server its own ID even when several threads create one at once.
    // An ID whose InitIPC fails is used up, not reused.
    const int32_t id = mLastServerID.fetch_add(1) + 1;
    TrevixClient::ClientCommandStruct* memory = nullptr;
    if (!ClientIPC::InitIPC(id, &memory)) return nullptr;
    auto server = std::make_unique<ServerInfo>();
    server->serverID = id;
    server->commandMemory = memory;
    return server;
}

// Leaves mServersStarted alone: callers adjust it under mPoolLock whenever the server had a
// counted place.
void DOZDecodeQueue::DestroyServer(std::unique_ptr<ServerInfo> server) {
    if (server) ClientIPC::ShutdownIPC(server->serverID);
}

// ---- Loans ----

StackServer::StackServer(int64_t fileID, const moxcore::utility::UTF16String& path) {
    // Waits as long as the pool is fully lent. Throws when there is no queue, but a server that
    // could not be started leaves mServer null, so a user of the loan has to check for that.
    KLN::InterfaceRef<DOZDecodeQueue> queue = Support::Get();
    if (!queue) throw KLN::NullInterfaceException();
    mServer = queue->RetrieveOrCreateIdleServer(fileID, path);
}

StackServer::~StackServer() {
    if (!mServer) return;
    if (KLN::InterfaceRef<DOZDecodeQueue> queue = Support::Get()) {
        queue->ReturnIdleServer(std::move(mServer));
    } else {
        // The queue went first: the server has no pool to go back to.
        ClientIPC::ShutdownIPC(mServer->serverID);
    }
}
