#pragma once
// The process-wide decode queue with its pool of clip servers, and the frame requests it serves.

#include <cstdint>

#include "KLN/KLNUnknown.h"
#include "TrevixClient.h"
#include "VelstraSDK/ImporterEntry.h"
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
DecodeRequest CreateDecodeRequest(const TrevixClient::VelsR3FileClient* clip,
                                  const imSourceVideoRec* request);

// The decode queue: one per process, made through KLN::SingletonSupport, counted by it.
class DOZDecodeQueue : public KLN::KLNUnknown {
public:
    static const KLN::InterfaceID kIID;

    DOZDecodeQueue();
    ~DOZDecodeQueue() override;

    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t QueryInterface(const KLN::InterfaceID& id, void** out) override;
    operator KLN::InterfaceRef<KLN::KLNUnknown>() override;

    // Tells every idle clip server to let go of the clip's files.
    void QuietFileInIdleServers(TrevixClient::VelsR3FileClient* clip);

    // The function registered with the host's threaded work; user data is the queue.
    static void HostCallback(void* userData);
    // One host work item.
    void ProcessCallback();

private:
    int32_t mThreadedWorkID = 0;  // 0 when not registered
};
