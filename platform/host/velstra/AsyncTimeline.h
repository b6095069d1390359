#pragma once
// A playing timeline on an asynchronous importer (46): a playhead thread initiates a window of frames
// ahead, seeks now and then and cancels what a seek leaves behind, while reader threads ask for the frame
// at the playhead; then the importer is flushed and every frame still missing is asked for until it comes.
// Each frame is written once as a PNG picture.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ClipSession.h"

namespace velstra::cli {

class AsyncTimeline {
public:
    // Called once per frame with the delivered frame, before it is written.
    using Delivered = std::function<void(uint32_t frame, Zpix** slot)>;

    // Requests of the key's precision ("BGrx" with FloatPrecision, else "bgrx") at the size, then any
    // format at that size; pictures go to outDir as FrameFileName + suffix + ".png".
    AsyncTimeline(ClipSession& clip, const TrevixClient::ImportOptions_V10& key, std::pair<int32_t, int32_t> size,
                  std::vector<uint32_t> frames, std::string outDir, std::string suffix, Delivered delivered = {});
    ~AsyncTimeline();
    AsyncTimeline(const AsyncTimeline&) = delete;
    AsyncTimeline& operator=(const AsyncTimeline&) = delete;

    // 0 when every frame came and no selector failed.
    int Play();
    // The frames in order, each initiated once a window ahead of the playhead and asked for until it
    // comes, so that nothing is left decoding at the end; 0 as Play.
    int PlayInOrder();
    // The picture written for a frame.
    std::string PathOf(uint32_t frame) const;

private:
    struct Request;
    std::unique_ptr<Request> MakeRequest(uint32_t frame) const;
    int32_t Entry(int32_t selector, void* param) const;
    int32_t Call(int32_t selector, uint32_t frame);
    void Check(int32_t answer, int32_t selector);
    bool Written(uint32_t frame);
    bool Deliver(uint32_t frame);
    void Playhead();
    void Reader();
    void AwaitDelivery(uint32_t frame);

    static constexpr size_t kWindow = 4;
    ClipSession& mClip;
    std::vector<uint32_t> mFrames;
    std::pair<int32_t, int32_t> mSize;
    TrevixClient::ImportOptions_V10 mKey;
    std::string mOutDir;
    std::string mSuffix;
    Delivered mDelivered;
    imAsyncImporterCreationRec mCreation{};
    std::atomic<uint32_t> mPlayhead{0};
    std::atomic<bool> mPlaying{true};
    std::atomic<uint32_t> mInitiated{0}, mCancelled{0}, mDuringPlay{0};
    std::mutex mLock;
    std::set<uint32_t> mWritten;
    std::string mFailure;
};

}  // namespace velstra::cli
