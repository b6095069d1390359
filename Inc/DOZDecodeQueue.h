#pragma once
// The process-wide decode queue with its pool of clip servers, and the frame requests it serves.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "KLN/CriticalSection.h"
#include "KLN/KLNUnknown.h"
#include "TrevixClient.h"
#include "VelstraSDK/ImporterEntry.h"
#include "VelstraSDK/Suites.h"
#include "moxcore/threads/Gate.h"
#include "moxcore/utility/Strings.h"

// One frame request for the clip servers. An empty request (empty path) asks for nothing.
struct DecodeRequest {
    moxcore::utility::UTF16String path;
    int64_t fileID = 0;
    uint32_t frameNumber = 0;
    SxPixelFormat pixelFormat = 0;
    CLIENTV3A::VideoDecodeJob decodeJob{};
    uint32_t outputFlag = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t aspectNumerator = 0;
    int32_t aspectDenominator = 0;
    TrevixClient::ImportOptions_V10 options{};  // also the frame's key in the host's frame cache

    bool IsEmpty() const { return path.empty(); }
    // Equal file, frame, size, pixel format and selected HDRx track; looks are not compared.
    bool IsSameFrame(const DecodeRequest& other) const;
};

// The request for a host frame request on an open clip; empty when the host accepts no format this
// importer makes, or when the clip record or the request cannot be used (ticks per frame not
// positive, a frame number outside 0 to 2^32 - 1, an options block that is not 431 bytes, a path
// without its terminator or not valid UTF-8).
DecodeRequest CreateDecodeRequest(const TrevixClient::VelsR3FileClient* clip, const imSourceVideoRec* request);

namespace Zul {

// The host's pixels: "BGrx" four 32-bit floats, "bgrx" four 8-bit values.
struct PixelStorage128 {
    float b, g, r, x;
};
struct PixelStorage32 {
    uint8_t b, g, r, x;
};

}  // namespace Zul

namespace Trevix {

// Mirrors each of height rows in place; the first row at first, each next one row bytes (which may be
// negative) further.
template <class Pixel>
void HorizontalFlip(char* first, int32_t rowBytes, int32_t width, int32_t height);

}  // namespace Trevix

// The most servers the pool starts and the most host work items at once: 1 in a headless application of
// type 1, else the processor count; at least 1. Settled on first use.
int32_t MaxServers();

// One pooled clip server: its connection's id and the clip it was last lent for.
struct ServerInfo {
    int32_t serverID = 0;
    TrevixClient::ClientCommandStruct* commandMemory = nullptr;  // from InitIPC, not used further
    char path[4096] = {};                                        // UTF-8, zero-terminated
    int64_t fileID = 0;
};

// The decode queue: one per process, made through KLN::SingletonSupport, counted by it. It owns the
// pool of clip servers, lends them one at a time, and runs queued frame requests on host work items.
class DOZDecodeQueue : public KLN::KLNUnknown {
public:
    static const KLN::InterfaceID kIID;

    DOZDecodeQueue();
    // Empties the queue, waits until no request is processed and no work item is outstanding, shuts the
    // idle servers down, then leaves the host's threaded work.
    ~DOZDecodeQueue() override;

    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t QueryInterface(const KLN::InterfaceID& id, void** out) override;
    operator KLN::InterfaceRef<KLN::KLNUnknown>() override;

    // Queues a copy unless an equal request is queued; starts a host work item when allowed.
    void AddRequest(const DecodeRequest& request);
    bool RequestPending(const DecodeRequest& request);
    // Removes the first queued request equal to it.
    void CancelRequest(const DecodeRequest& request);
    // Removes the file's queued requests, then waits while one of the file's is processed.
    void CancelAllMatching(int64_t fileID);
    // Empties the queue and waits until no request is processed.
    void CancelAllAndWaitForCompletion();

    // One request: from the host's frame cache, else decoded by a leased server into a new host frame.
    // With an out slot the frame is handed back there, without one it is added to the frame cache.
    void ProcessRequest(DecodeRequest& request, Zpix*** outFrame);

    // A server lent to the caller (the one that last served the clip when idle, else the front one, else
    // a new one while fewer than MaxServers run); null when none can be started.
    std::unique_ptr<ServerInfo> RetrieveOrCreateIdleServer(int64_t fileID, const moxcore::utility::UTF16String& path);
    // Releases its replies and puts it at the front of the idle list; a dead server is retired instead.
    void ReturnIdleServer(std::unique_ptr<ServerInfo> server);

    // Tells every idle clip server to let go of the clip's files.
    void QuietFileInIdleServers(TrevixClient::VelsR3FileClient* clip);
    // Shuts every idle server down; servers on loan are not touched.
    void ShutdownIdleServers();
    std::unique_ptr<ServerInfo> CreateServer();
    void DestroyServer(std::unique_ptr<ServerInfo> server);

    // The function registered with the host's threaded work; user data is the queue.
    static void HostCallback(void* userData);
    // One host work item.
    void ProcessCallback();

    // What the queue holds now, for tests.
    struct Counts {
        int32_t queued;
        int32_t inFlight;
        int32_t outstandingWork;
        int32_t serversStarted;
        int32_t idleServers;
    };
    Counts CountsForTesting();

private:
    // With the queue lock held: asks the host for one more work item when fewer than MaxServers are out.
    void QueueCallback();
    // With the pool lock held: moves the idle servers that have gone out of the list, each counted one fewer.
    void TakeDeadIdleServers(std::vector<std::unique_ptr<ServerInfo>>& dead);
    // A dead server leaves the pool: shut down, counted one fewer, the idle gate opened.
    void Retire(std::unique_ptr<ServerInfo> server);
    // The request's pixels from a server into the frame; false when nothing usable came back.
    bool DecodeIntoFrame(const DecodeRequest& request, char* pixels, int32_t rowBytes);

    std::deque<DecodeRequest> mQueue;
    int32_t mThreadedWorkID = 0;  // 0 when not registered
    KLN::CriticalSection mQueueLock;
    // Waits on the queue lock for the in-flight set and the outstanding count to change.
    std::condition_variable_any mInFlightChanged;
    KLN::CriticalSection mPoolLock;
    moxcore::threads::Gate mIdleGate;
    int32_t mServersStarted = 0;
    int32_t mOutstandingWork = 0;
    std::multiset<int64_t> mInFlight;
    std::atomic<int32_t> mLastServerID{0};
    std::deque<std::unique_ptr<ServerInfo>> mIdle;  // the front was returned most recently
};

// A scoped loan of one server from the queue singleton.
class StackServer {
public:
    // Throws KLN::NullInterfaceException when there is no queue.
    StackServer(int64_t fileID, const moxcore::utility::UTF16String& path);
    ~StackServer();
    StackServer(const StackServer&) = delete;
    StackServer& operator=(const StackServer&) = delete;

    // The leased server, or null when none could be had.
    ServerInfo* GetServer() const { return mServer.get(); }

private:
    std::unique_ptr<ServerInfo> mServer;
};
