#pragma once
// Inside the board manager (DOZRuvoza.cpp): the one board queue, its board records, the board jobs,
// and the manager's reports. Every member of the queue is guarded by the manager's lock.

#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "D3UZIRClip.h"
#include "D3UZIRRuvoza.h"
#include "DOZDecodeQueue.h"
#include "DOZRuvoza.h"
#include "KLN/MemoryRecycler.h"

namespace Ruvoza {

using Lock = boost::unique_lock<boost::recursive_mutex>;

// The in-process clip behind a Ruvoza::Clip; closed when the last reference goes.
class ClipImpl : public Clip {
public:
    ClipImpl(int32_t fileID, std::unique_ptr<D3UZIR::Clip> clip);
    ~ClipImpl() override;
    D3UZIR::Clip* SDKClip() const { return mClip.get(); }

private:
    std::unique_ptr<D3UZIR::Clip> mClip;
};

// The intermediate buffer of one job, from the host's memory recycler.
struct RecycledMemory {
    KLN::MemoryBuffer mBuffer = nullptr;
    size_t mSize = 0;
    void Free();
};

// One frame request on its way through a board.
struct DecodeJob {
    DecodeJob(const boost::shared_ptr<Clip>& clip, SxPixelFormat format, const TrevixClient::ImportOptions_V10& options,
              int32_t width, int32_t height, const DecodeRequest& serverRequest);
    ~DecodeJob();
    DecodeJob(const DecodeJob&) = delete;
    DecodeJob& operator=(const DecodeJob&) = delete;

    // Sets the host frame and the board's output up for a board whose rows are alignedWidth pixels
    // wide; false (nothing held) when the frame or a buffer cannot be had, or the size does not fit.
    bool PrepareOutput(uint32_t alignedWidth);
    // Converts, flips and caches the frame when success is true, then hands frame and buffer back;
    // true when the frame reached the cache.
    bool Postflight(bool success);

    D3UZIR::RuvozaDecodeJob mJob;  // the board reports this address
    boost::shared_ptr<Clip> mClip;
    SxPixelFormat mFormat;
    Zpix** mFrame = nullptr;
    TrevixClient::ImportOptions_V10 mOptions;  // the cache key
    D3UZIR::ImageProcessingSettings mLook;     // mJob points here
    int32_t mWidth;
    int32_t mHeight;
    RecycledMemory mMemory;
    uint8_t mFlipHorizontal = 0;
    uint8_t mFlipVertical = 0;
    // Row bytes of the board's output, and whether it went straight into the frame (8-bit only).
    uint32_t mBoardRowBytes = 0;
    bool mIntoFrame = false;
    // What the clip servers decode when the boards drop or fail the job.
    DecodeRequest mServerRequest;
};

using JobRef = boost::shared_ptr<DecodeJob>;
using JobList = std::list<JobRef>;
// Requests handed to the clip servers once the manager's lock is released.
using HandOn = std::vector<DecodeRequest>;

struct BoardCloser {
    void operator()(D3UZIR::DozRuvoza* board) const;
};
using BoardPtr = std::unique_ptr<D3UZIR::DozRuvoza, BoardCloser>;

using LaunchResult = std::pair<D3UZIR::DozRuvozaStatus, D3UZIR::RuvozaInfo>;

// Where a queue operation runs: a board may be closed only on a host thread.
enum class Caller { HostThread, BoardThread };

class DecodeQueue {
public:
    static constexpr size_t kMaxInFlightPerBoard = 8;

    struct RuvozaRecord {
        BoardPtr mBoard;
        uint32_t mNumber = 0;
        JobList mInFlight;
    };

    explicit DecodeQueue(int32_t wanted);
    ~DecodeQueue();
    DecodeQueue(const DecodeQueue&) = delete;
    DecodeQueue& operator=(const DecodeQueue&) = delete;

    // Opens boards, lowest numbers first, until count are open or none is left to try.
    void Launch(int32_t count, Lock& lock);
    // Brings the open boards down to the boards wanted, closing idle ones; on a board thread they are
    // taken out of use instead and closed later by CloseRetired. With no board left, the pending jobs
    // are dropped (handed to the clip servers when handOn is given).
    void LandSoftly(Lock& lock, Caller caller, HandOn* handOn);
    // Closes the boards taken out of use on board threads. Host threads only.
    void CloseRetired(Lock& lock);
    // Hands pending jobs to boards with room, round-robin, at most 8 in flight each; jobs that fail
    // there are dropped and their requests handed on.
    void CommitPendingDecodes(Lock& lock, HandOn& handOn);

    static void DecodeCompletionCallback(D3UZIR::RuvozaDecodeJob* job, D3UZIR::DozRuvozaStatus status);

    JobList mPending;
    std::vector<RuvozaRecord> mRecords;
    std::vector<LaunchResult> mLaunchResults;
    uint32_t mCursor = 1000;
    int32_t mWanted;
    std::vector<BoardPtr> mRetired;  // idle, out of use, not yet closed

private:
    bool Commit(const JobRef& job, RuvozaRecord& record);
};

// ---- Reports (DOZRuvozaReports.cpp) ----

// The report of an Initialize that opened fewer boards than the boards to use.
void ReportInitializationFailure(int32_t toUse, int32_t opened, int32_t present,
                                 const std::vector<LaunchResult>& results);
// The warning for one board on a bus below full speed.
void ReportSlowBus();
// The device line's status text; empty for a status outside 1 to 13.
moxcore::utility::UTF16String StatusText(D3UZIR::DozRuvozaStatus status, const D3UZIR::RuvozaInfo& info);

// ---- For tests ----

struct QueueView {
    bool exists = false;
    std::vector<uint32_t> boards;                 // board numbers of the records, in order
    std::vector<std::vector<uint32_t>> inFlight;  // frame numbers in flight per record
    std::vector<uint32_t> pending;                // frame numbers, oldest first
    size_t retired = 0;
    int32_t wanted = 0;
    size_t launchResults = 0;
};
QueueView ViewQueue();
// Waits until no board job is alive and no completion is still at work; false after two minutes.
bool WaitUntilNoJob();
// Waits until that many completions arrived after shut-down and were dropped; false after two minutes.
bool WaitForDroppedCompletions(int64_t count);
// Counts board jobs made and destroyed.
void CountJob(int delta);

}  // namespace Ruvoza
