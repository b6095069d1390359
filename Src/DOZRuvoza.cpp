/*
 * Decodes frames on accelerator boards and passes whatever they cannot deliver to the server
 * decode queue. InitiateFrameDecode queues a job, CommitPendingDecodes spreads jobs over the open
 * boards, and the completion callback, on a board's thread, finishes the job and refills the
 * boards. One recursive lock guards the queue and all in it; pixel work and hand-over run after it
 * is released and are counted, so that Shutdown can wait for them. A board may not be closed from
 * its own threads, so boards given up there are parked until a host thread closes them.
 */
#include "DOZRuvoza.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>

#include "DOZRuvozaQueue.h"
#include "DOZUtils.h"
#include "KLN/Support.h"
#include "moxcore/debug/DebugDatabase.h"

namespace Ruvoza {

namespace {

// Work of completions after they released the lock (unpacking, caching, handing on), which shut-down
// waits for since it uses suites that shut-down then releases; and the board jobs alive.
struct AfterLockWork {
    // Apart from the queue's lock, so that a completion can count itself out while Shutdown waits
    // with the queue's lock held. Where both are needed, the queue's lock is taken first.
    std::mutex mLock;
    std::condition_variable mChanged;
    int32_t mRunning = 0;
    int64_t mJobs = 0;
    int64_t mDropped = 0;  // completions that found no queue
};

// The manager's process-wide state. Boards left open at shut-down call back into it for the rest of
// the process, so it is freed at unload only when none was left.
struct ManagerState {
    // Guards the queue and everything in it. Recursive: SetNumberRequested runs Initialize, and the
    // queue's steps run under their caller's lock.
    boost::recursive_mutex mMutex;
    std::unique_ptr<DecodeQueue> mQueue;
    std::vector<DecodeQueue*> mLeftBehind;  // never freed: their boards' threads reach them
    AfterLockWork mWork;
};

ManagerState* sState = new ManagerState;

struct StateOwner {
    ~StateOwner() {
        if (sState->mLeftBehind.empty()) {
            delete sState;
            sState = nullptr;
        }
    }
} sStateOwner;

// These refer into the heap state, not to static objects, so board threads can still use them
// during process exit when a queue was left behind.
boost::recursive_mutex& sGlobalRuvozaMutex = sState->mMutex;
std::unique_ptr<DecodeQueue>& sGlobalDecodeQueue = sState->mQueue;
AfterLockWork& sAfterLockWork = sState->mWork;

void BeginAfterLockWork() {
    std::lock_guard<std::mutex> lock(sAfterLockWork.mLock);
    ++sAfterLockWork.mRunning;
}

void EndAfterLockWork() {
    std::lock_guard<std::mutex> lock(sAfterLockWork.mLock);
    --sAfterLockWork.mRunning;
    // Notifies on each decrement, because WaitForAfterLockWork needs only mRunning at 0 and does
    // not care about living jobs.
    sAfterLockWork.mChanged.notify_all();
}

void CountDroppedCompletion() {
    std::lock_guard<std::mutex> lock(sAfterLockWork.mLock);
    ++sAfterLockWork.mDropped;
    sAfterLockWork.mChanged.notify_all();
}

// Reads both counts without locking; the caller must hold mLock, as the waits and CountJob do.
bool Quiet() { return sAfterLockWork.mRunning == 0 && sAfterLockWork.mJobs == 0; }

void WaitForAfterLockWork() {
    std::unique_lock<std::mutex> lock(sAfterLockWork.mLock);
    // Jobs still on a board are not waited for here: Shutdown leaves such boards open instead.
    sAfterLockWork.mChanged.wait(lock, [] { return sAfterLockWork.mRunning == 0; });
}

moxcore::debug::DebugDatabase& Database() { return moxcore::debug::DebugDatabase::Instance(); }

int32_t BoardsPresent() {
    const unsigned long present = D3UZIR::DozRuvoza::RuvozasAvailable();
    return static_cast<int32_t>(std::min<unsigned long>(present, std::numeric_limits<int32_t>::max()));
}

// The plug-in stays mapped for the rest of the process: boards left open call back into it.
void KeepPluginLoaded() {
    Dl_info info{};
    // The callback's address identifies this library. RTLD_NOLOAD then loads nothing new but
    // applies RTLD_NODELETE to the copy already mapped, so a later dlclose by the host does not
    // unmap it.
    if (dladdr(reinterpret_cast<void*>(&DecodeQueue::DecodeCompletionCallback), &info) == 0 || !info.dli_fname) {
        return;
    }
    // The handle is never closed: that is the point.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Called with the board lock released, since AddRequest takes the server queue's lock and calls
// into the host. Without a server queue the requests are not served.
void HandOnToServers(HandOn& requests) {
    if (requests.empty()) return;
    KLN::InterfaceRef<DOZDecodeQueue> queue = KLN::SingletonSupport<DOZDecodeQueue>::Get();
    if (!queue) return;
    for (const DecodeRequest& request : requests) {
        if (!request.IsEmpty()) queue->AddRequest(request);
    }
    requests.clear();
}

// The decode mode's output size for a requested width, or false when no mode gives width x height.
bool IsModeOutputSize(const D3UZIR::Clip& clip, int32_t width, int32_t height) {
    const uint64_t clipWidth = clip.Width();
    const uint64_t clipHeight = clip.Height();
    if (clipWidth == 0 || clipHeight == 0 || clipWidth > uint64_t(std::numeric_limits<int32_t>::max())) return false;
    // Widths are passed as int32_t, hence the limit checked above. If the mode for a 4096 x 2160
    // clip is the quarter one, the divisor is 4 and only 1024 x 540 is accepted. Odd sizes round
    // down as integer division does.
    const uint32_t mode = DOZUtils::ImageWidthToDecodeMode(true, int32_t(clipWidth), width);
    uint32_t divisor = 1;
    switch (mode) {
    case D3UZIR::DECODE_HALF_RES_PREMIUM: divisor = 2; break;
    case D3UZIR::DECODE_QUARTER_RES_GOOD: divisor = 4; break;
    case D3UZIR::DECODE_EIGHTH_RES_GOOD: divisor = 8; break;
    case D3UZIR::DECODE_SIXTEENTH_RES_GOOD: divisor = 16; break;
    default: break;
    }
    return uint64_t(width) == clipWidth / divisor && uint64_t(height) == clipHeight / divisor;
}

// Clips are compared by object, not by file ID, so the same file opened twice counts as two clips.
// Of the options only the HDRx track matters.
bool SameRequest(const DecodeJob& job, const Clip* clip, uint32_t frame, int32_t width, int32_t height,
                 SxPixelFormat format, uint32_t track) {
    return job.mClip.get() == clip && job.mJob.Frame == frame && job.mWidth == width && job.mHeight == height &&
           job.mFormat == format && job.mOptions.HDRxTrack == track;
}

}  // namespace

void CountJob(int delta) {
    std::lock_guard<std::mutex> lock(sAfterLockWork.mLock);
    sAfterLockWork.mJobs += delta;
    // WaitUntilNoJob needs both counts at 0, so a change that leaves either above 0 wakes nobody.
    if (Quiet()) sAfterLockWork.mChanged.notify_all();
}

// Gives up after two minutes and returns false if a job or completion work is still there.
bool WaitUntilNoJob() {
    std::unique_lock<std::mutex> lock(sAfterLockWork.mLock);
    return sAfterLockWork.mChanged.wait_for(lock, std::chrono::minutes(2), Quiet);
}

bool WaitForDroppedCompletions(int64_t count) {
    std::unique_lock<std::mutex> lock(sAfterLockWork.mLock);
    return sAfterLockWork.mChanged.wait_for(lock, std::chrono::minutes(2),
                                            [&] { return sAfterLockWork.mDropped >= count; });
}

// ---- The board queue ----

void BoardCloser::operator()(D3UZIR::DozRuvoza* board) const {
    // Close joins the board's threads, so a BoardPtr must never be destroyed on one of them.
    board->Close();
    delete board;
}

DecodeQueue::DecodeQueue(int32_t wanted) : mWanted(wanted) {}

DecodeQueue::~DecodeQueue() {
    // The boards close first, while the records still hold their jobs, so that no board thread is
    // left using a job when the lists are cleared.
    for (RuvozaRecord& record : mRecords) record.mBoard.reset();
    mRetired.clear();
    mRecords.clear();
    mLaunchResults.clear();
    mPending.clear();
}

// Opens boards by rising number until count are open, skipping open ones and passing over those
// that fail. With count 2 and three boards of which board 0 fails, boards 1 and 2 open and there
// are three results. The Lock parameter is not used; it makes the caller show that it holds the
// lock.
void DecodeQueue::Launch(int32_t count, Lock&) {
    const int32_t present = BoardsPresent();
    if (count > 0 && mLaunchResults.size() < size_t(count)) {
        mLaunchResults.resize(size_t(count), LaunchResult{D3UZIR::DozRuvozaStatus_Success, D3UZIR::RuvozaInfo{}});
    }
    for (int32_t i = 0; i < present && mRecords.size() < size_t(std::max(count, 0)); ++i) {
        const auto open = std::find_if(mRecords.begin(), mRecords.end(),
                                       [&](const RuvozaRecord& r) { return r.mNumber == uint32_t(i); });
        if (open != mRecords.end()) continue;
        auto board = std::make_unique<D3UZIR::DozRuvoza>();
        D3UZIR::RuvozaInfo info{};
        const D3UZIR::DozRuvozaStatus status = board->Open(static_cast<unsigned long>(i), &info);
        // An earlier board that failed puts later numbers past the count: the results grow.
        if (mLaunchResults.size() <= size_t(i)) {
            mLaunchResults.resize(size_t(i) + 1, LaunchResult{D3UZIR::DozRuvozaStatus_Success, D3UZIR::RuvozaInfo{}});
        }
        mLaunchResults[size_t(i)] = LaunchResult{status, info};
        if (status != D3UZIR::DozRuvozaStatus_Success) continue;  // the board is deleted, closed
        RuvozaRecord record;
        // Only an opened board gets the closing deleter; until here the plain unique_ptr deletes
        // it without calling Close.
        record.mBoard = BoardPtr(board.release());
        record.mNumber = uint32_t(i);
        mRecords.push_back(std::move(record));
    }
}

// Closes idle boards until mWanted are left and skips busy ones, which a later completion gives up
// by calling this again. With 1 wanted and three boards, the first of them busy, the second and
// third go.
void DecodeQueue::LandSoftly(Lock& lock, Caller caller, HandOn* handOn) {
    if (caller == Caller::HostThread) CloseRetired(lock);
    const size_t wanted = size_t(std::max(mWanted, 0));
    if (mRecords.size() <= wanted) return;
    for (auto record = mRecords.begin(); record != mRecords.end() && mRecords.size() > wanted;) {
        if (!record->mInFlight.empty()) {
            ++record;
            continue;
        }
        // Never on one of the board's own threads: closing joins them.
        if (caller == Caller::BoardThread) mRetired.push_back(std::move(record->mBoard));
        // On a host thread the record still owns its board, so the erase closes it right here; on
        // a board thread the board has moved to mRetired and only an empty record goes.
        record = mRecords.erase(record);
    }
    // With a board left, pending jobs can still run. Without one nothing would ever commit them,
    // so their requests go to the servers, or are dropped when Shutdown passes no list.
    if (!mRecords.empty()) return;
    JobList dropped;
    dropped.swap(mPending);
    if (handOn) {
        for (const JobRef& job : dropped) handOn->push_back(job->mServerRequest);
    }
}

// For host threads only: this is where the boards parked by LandSoftly are closed and their
// threads joined.
void DecodeQueue::CloseRetired(Lock&) { mRetired.clear(); }

// False means that no board has the job, and the caller hands its request to the servers.
bool DecodeQueue::Commit(const JobRef& job, RuvozaRecord& record) {
    unsigned long aligned = static_cast<unsigned long>(job->mWidth);
    // A board that cannot say keeps the width as it is.
    if (record.mBoard->AlignOutputWidth(&aligned, D3UZIR::VideoPixelType(job->mJob.PixelType)) !=
            D3UZIR::DozRuvozaStatus_Success ||
        aligned > std::numeric_limits<uint32_t>::max()) {
        aligned = static_cast<unsigned long>(job->mWidth);
    }
    if (!job->PrepareOutput(uint32_t(aligned))) return false;
    if (record.mBoard->Decode(&job->mJob, 1) != D3UZIR::DozRuvozaStatus_Success) return false;
    // Listed only after the board accepted the job. A completion on a board thread cannot miss it,
    // because the callback first needs the lock that our caller holds.
    record.mInFlight.push_back(job);
    return true;
}

void DecodeQueue::CommitPendingDecodes(Lock&, HandOn& handOn) {
    if (mRecords.empty() || mPending.empty()) return;
    // Each call starts one board further on, so that the first board does not get all the single
    // jobs. With three boards that have room, the cursor moving to 1 and four jobs pending, the
    // jobs go to boards 1, 2, 0 and 1.
    ++mCursor;
    if (mCursor >= mRecords.size()) mCursor = 0;
    size_t first = mCursor;
    for (;;) {
        bool foundRoom = false;
        for (size_t i = first; i < mRecords.size() && !mPending.empty(); ++i) {
            RuvozaRecord& record = mRecords[i];
            if (record.mInFlight.size() < kMaxInFlightPerBoard) {
                JobRef job = mPending.front();
                mPending.pop_front();
                // A refused job is not tried on another board; its request goes to the servers
                // once the lock is released.
                if (!Commit(job, record)) handOn.push_back(job->mServerRequest);
            }
            if (record.mInFlight.size() < kMaxInFlightPerBoard) foundRoom = true;
        }
        if (mPending.empty() || !foundRoom) return;
        first = 0;
    }
}

void DecodeQueue::DecodeCompletionCallback(D3UZIR::RuvozaDecodeJob* boardJob, D3UZIR::DozRuvozaStatus status) {
    JobRef job;
    HandOn handOn;
    {
        Lock lock(sGlobalRuvozaMutex);
        DecodeQueue* queue = sGlobalDecodeQueue.get();
        if (!queue) {  // after shut-down: dropped
            CountDroppedCompletion();
            return;
        }
        for (RuvozaRecord& record : queue->mRecords) {
            // The board returns the pointer it was given, which is the mJob inside our DecodeJob,
            // so its address identifies the job.
            const auto found = std::find_if(record.mInFlight.begin(), record.mInFlight.end(),
                                            [&](const JobRef& j) { return &j->mJob == boardJob; });
            if (found != record.mInFlight.end()) {
                // This copy keeps the job alive once it has left the list.
                job = *found;
                record.mInFlight.erase(found);
                break;
            }
        }
        // Runs before the refill, so that a surplus board that has just become idle is given up
        // instead of receiving new work.
        queue->LandSoftly(lock, Caller::BoardThread, &handOn);
        queue->CommitPendingDecodes(lock, handOn);
        // Counted while the queue lock is still held. Shutdown takes the same lock, so it either
        // ran first and this completion was dropped above, or it finds the count raised and waits.
        BeginAfterLockWork();
    }
    // A failed decode and a failed Postflight end alike: the frame is requested from the servers
    // instead.
    if (job && !job->Postflight(status == D3UZIR::DozRuvozaStatus_Success)) {
        handOn.push_back(job->mServerRequest);
    }
    // Let go before the work is counted out, so that anything its destruction touches is still
    // there while Shutdown waits.
    job.reset();
    HandOnToServers(handOn);
    EndAfterLockWork();
}

// ---- The manager ----

bool IsExplicitlyDisabled() { return Database().GetEntryAs<bool>(kCompletelyDisabledKey, false); }

void SetExplictlyDisabled(bool disabled) { Database().SetEntry(kCompletelyDisabledKey, disabled ? "true" : "false"); }

// Without a stored entry this is 0, so no board is used until a number is set.
int GetNumberRequested() { return Database().GetEntryAs<int>(kMaximumNumberOfCardsKey, 0); }

int GetNumberAvailable() { return IsExplicitlyDisabled() ? 0 : BoardsPresent(); }

int GetNumberRequestedAsCount() {
    const int present = GetNumberAvailable();
    const int requested = GetNumberRequested();
    // A negative number asks for all boards. With 2 present, -1 gives 2, 4 gives 2 and 1 gives 1;
    // when boards are disabled the result is 0.
    return requested < 0 ? present : std::min(requested, present);
}

int GetNumberInUse() {
    Lock lock(sGlobalRuvozaMutex);
    // This query also closes parked boards, so it must not be called from a board's thread.
    if (sGlobalDecodeQueue) sGlobalDecodeQueue->CloseRetired(lock);
    return sGlobalDecodeQueue ? static_cast<int>(sGlobalDecodeQueue->mRecords.size()) : 0;
}

void Initialize() {
    const int32_t presentAtStart = BoardsPresent();
    int32_t toUse = 0;
    int32_t opened = 0;
    std::vector<LaunchResult> results;
    {
        Lock lock(sGlobalRuvozaMutex);
        // A second call changes nothing. The queue is made even when no board is wanted yet, as
        // long as one is present and use is not disabled; SetNumberRequested can then open boards
        // in it.
        if (sGlobalDecodeQueue) return;
        toUse = GetNumberRequestedAsCount();
        if (!IsExplicitlyDisabled() && presentAtStart > 0) {
            auto queue = std::make_unique<DecodeQueue>(toUse);
            queue->Launch(toUse, lock);
            opened = static_cast<int32_t>(queue->mRecords.size());
            // Copied so that the reports below can run after the lock is released.
            results = queue->mLaunchResults;
            sGlobalDecodeQueue = std::move(queue);
        }
    }
    if (toUse <= 0 || presentAtStart <= 0) return;
    if (opened < toUse) {
        ReportInitializationFailure(toUse, opened, presentAtStart, results);
    } else if (results.size() == 1 && !results[0].second.FullSpeed) {
        ReportSlowBus();
    }
}

void SetNumberRequested(int requested) {
    // Stored first, because GetNumberRequestedAsCount below reads the number back from the
    // database.
    Database().SetEntry(kMaximumNumberOfCardsKey, std::to_string(requested));
    HandOn handOn;
    bool queueExists = false;
    {
        Lock lock(sGlobalRuvozaMutex);
        DecodeQueue* queue = sGlobalDecodeQueue.get();
        queueExists = queue != nullptr;
        if (queue) {
            queue->CloseRetired(lock);
            const int32_t toUse = GetNumberRequestedAsCount();
            if (toUse != queue->mWanted) {
                const int32_t old = queue->mWanted;
                queue->mWanted = toUse;
                if (old > toUse) {
                    // Lowering from 3 to 1 closes idle boards now; busy ones above the new number
                    // go as their jobs complete.
                    queue->LandSoftly(lock, Caller::HostThread, &handOn);
                } else {
                    queue->Launch(toUse, lock);
                }
            }
        }
    }
    // Initialize checks again under the lock, and reports with the lock released.
    if (!queueExists) Initialize();
    HandOnToServers(handOn);
}

void Shutdown() {
    Lock lock(sGlobalRuvozaMutex);
    std::unique_ptr<DecodeQueue> queue = std::move(sGlobalDecodeQueue);
    if (!queue) return;
    // From here completions find no queue and are dropped, and no job is taken.
    queue->mWanted = 0;
    queue->LandSoftly(lock, Caller::HostThread, nullptr);
    // Waits with the queue lock held. This cannot block the completions being waited for from
    // counting out, since EndAfterLockWork takes only its own lock.
    WaitForAfterLockWork();
    if (queue->mRecords.empty()) return;  // the queue goes, with its pending jobs
    // Boards with jobs in flight stay open with their queue, reachable by their threads.
    KeepPluginLoaded();
    sState->mLeftBehind.push_back(queue.release());
}

// ---- Public operations of the board decode queue ----

ClipImpl::ClipImpl(int32_t fileID, std::unique_ptr<D3UZIR::Clip> clip) : Clip(fileID, 0), mClip(std::move(clip)) {}

ClipImpl::~ClipImpl() {
    if (mClip) mClip->Close();
}

boost::shared_ptr<Clip> OpenClipForDecodes(TrevixClient::VelsR3FileClient* record) {
    if (!record) return {};
    Lock lock(sGlobalRuvozaMutex);
    if (sGlobalDecodeQueue) sGlobalDecodeQueue->CloseRetired(lock);
    const size_t length = strnlen(record->Path, sizeof record->Path);
    // A length equal to the field size means there is no terminator, and the clip constructor
    // below reads the path as a C string.
    if (length == 0 || length == sizeof record->Path) return {};
    auto clip = std::make_unique<D3UZIR::Clip>(record->Path);
    if (clip->Status() != D3UZIR::ClipOpenStatus(0)) return {};
    return boost::shared_ptr<Clip>(new ClipImpl(static_cast<int32_t>(record->FileID & 0xFFFFFFFF), std::move(clip)));
}

// True means the frame was taken on: it comes from a board, or its request went to the servers
// because no board accepted it. False means nothing was queued and the caller has to get the frame
// another way.
bool InitiateFrameDecode(const boost::shared_ptr<Clip>& clip, uint32_t frame, int32_t width, int32_t height,
                         SxPixelFormat format, const TrevixClient::ImportOptions_V10& options,
                         const DecodeRequest& serverRequest) {
    HandOn handOn;
    {
        Lock lock(sGlobalRuvozaMutex);
        DecodeQueue* queue = sGlobalDecodeQueue.get();
        if (!clip || !queue) return false;
        queue->CloseRetired(lock);
        if (queue->mRecords.empty()) return false;
        // The board writes four bytes a pixel, or 12-bit pairs: only the two BGRX formats.
        if (format != kSxPixelFormat_BGRX_32f && format != kSxPixelFormat_BGRX_8u) return false;
        const auto* impl = dynamic_cast<const ClipImpl*>(clip.get());
        if (!impl) return false;  // not a clip this unit opened
        D3UZIR::Clip* sdkClip = impl->SDKClip();
        // Rows of any other size would be left unwritten, or refused once the job is on its way.
        if (width <= 0 || height <= 0 || !IsModeOutputSize(*sdkClip, width, height)) return false;

        auto job = boost::shared_ptr<DecodeJob>(new DecodeJob(clip, format, options, width, height, serverRequest));
        D3UZIR::RuvozaDecodeJob& j = job->mJob;
        j.ClipHandle = sdkClip;
        j.Mode = DOZUtils::ImageWidthToDecodeMode(true, int32_t(sdkClip->Width()), width);
        // The option counts tracks from 1 with 0 for none, the board from 0: option values 0 and 1
        // both give track 0, and 2 gives track 1.
        j.Track = options.HDRxTrack != 0 ? options.HDRxTrack - 1 : 0;
        j.Frame = frame;
        j.Callback = &DecodeQueue::DecodeCompletionCallback;
        j.PixelType =
            format == kSxPixelFormat_BGRX_32f ? D3UZIR::PixelType_12Bit_RGB_Packed : D3UZIR::PixelType_8Bit_BGRA_Board;
        job->mLook = DOZUtils::TranslateImageProcessingSettingsToServer(options.ImageProcessing);
        // Points into the DecodeJob itself, so the settings live as long as the job the board
        // works on.
        j.ImageProcessing = &job->mLook;
        if (sdkClip->MetadataExists("flip_horizontal")) {
            job->mFlipHorizontal = sdkClip->MetadataItemAsInt("flip_horizontal") != 0;
        }
        if (sdkClip->MetadataExists("flip_vertical")) {
            job->mFlipVertical = sdkClip->MetadataItemAsInt("flip_vertical") != 0;
        }
        queue->mPending.push_back(job);
        queue->CommitPendingDecodes(lock, handOn);
    }
    HandOnToServers(handOn);
    return true;
}

bool CancelFrameDecode(const boost::shared_ptr<Clip>& clip, uint32_t frame, int32_t width, int32_t height,
                       SxPixelFormat format, const TrevixClient::ImportOptions_V10& options) {
    JobRef removed;  // destroyed with the lock released
    Lock lock(sGlobalRuvozaMutex);
    DecodeQueue* queue = sGlobalDecodeQueue.get();
    if (!clip || !queue) return false;
    queue->CloseRetired(lock);
    // Only waiting jobs can be withdrawn. One already on a board is not found, and the answer is
    // false.
    const auto found = std::find_if(queue->mPending.begin(), queue->mPending.end(), [&](const JobRef& job) {
        return SameRequest(*job, clip.get(), frame, width, height, format, options.HDRxTrack);
    });
    if (found == queue->mPending.end()) return false;
    removed = *found;
    queue->mPending.erase(found);
    return true;
}

bool CancelAllDecodes(const boost::shared_ptr<Clip>& clip) {
    // Declared before the lock, so the jobs are destroyed after it is released.
    JobList removed;
    Lock lock(sGlobalRuvozaMutex);
    DecodeQueue* queue = sGlobalDecodeQueue.get();
    if (!clip || !queue) return true;
    queue->CloseRetired(lock);
    for (auto job = queue->mPending.begin(); job != queue->mPending.end();) {
        if ((*job)->mClip == clip) {
            removed.push_back(*job);
            job = queue->mPending.erase(job);
        } else {
            ++job;
        }
    }
    for (const DecodeQueue::RuvozaRecord& record : queue->mRecords) {
        for (const JobRef& job : record.mInFlight) {
            // A job on a board cannot be recalled. False tells the caller that the clip is still
            // in use, though its waiting jobs are gone.
            if (job->mClip == clip) return false;
        }
    }
    return true;
}

// A copy taken under one hold of the lock, so its parts agree with each other; inFlight[i] lists
// the frames on the board numbered boards[i].
QueueView ViewQueue() {
    QueueView view;
    Lock lock(sGlobalRuvozaMutex);
    const DecodeQueue* queue = sGlobalDecodeQueue.get();
    if (!queue) return view;
    view.exists = true;
    for (const DecodeQueue::RuvozaRecord& record : queue->mRecords) {
        view.boards.push_back(record.mNumber);
        std::vector<uint32_t> frames;
        for (const JobRef& job : record.mInFlight) frames.push_back(job->mJob.Frame);
        view.inFlight.push_back(std::move(frames));
    }
    for (const JobRef& job : queue->mPending) view.pending.push_back(job->mJob.Frame);
    view.retired = queue->mRetired.size();
    view.wanted = queue->mWanted;
    view.launchResults = queue->mLaunchResults.size();
    return view;
}

}  // namespace Ruvoza
