/*
 * Drives an asynchronous importer through the entry point that the clip's plug-in hands out at
 * creation. Requests are built afresh for each selector call, and frames come back through one
 * delivery routine shared by the reader threads and the final collection. A set under the mutex
 * decides which caller writes a frame, while atomics carry the playhead, the counters and the end
 * of play. Selector and writing failures are stored rather than thrown, and turn the result into
 * 1. The playing flag is never raised again, so an object serves for one threaded play.
 */
#include "AsyncTimeline.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <thread>

namespace velstra::cli {

using TrevixClient::ImportOptions_V10;

// Owns everything the record points to: formats, options and the slot for the frame. The record
// holds addresses inside this object, so it must stay where it was allocated.
struct AsyncTimeline::Request {
    imAsyncRequestRec record{};
    imFrameFormat formats[2];
    ImportOptions_V10 options;
    Zpix** slot = nullptr;
};

AsyncTimeline::AsyncTimeline(ClipSession& clip, const ImportOptions_V10& key, std::pair<int32_t, int32_t> size,
                             std::vector<uint32_t> frames, std::string outDir, std::string suffix, Delivered delivered)
    : mClip(clip),
      mFrames(std::move(frames)),
      mSize(size),
      mKey(key),
      mOutDir(std::move(outDir)),
      mSuffix(std::move(suffix)),
      mDelivered(std::move(delivered)) {
    mCreation.inPrivateData = clip.Clip();
    const int32_t answer = clip.Call(imCreateAsyncImporter, reinterpret_cast<intptr_t>(&mCreation), 0);
    // Success without private data counts as failure too. Throwing here means the destructor does
    // not run, so no dispose is sent for an importer that was never created.
    if (answer != imNoErr || !mCreation.outAsyncPrivateData) throw SelectorFailed{imCreateAsyncImporter, answer};
}

AsyncTimeline::~AsyncTimeline() { Entry(aiDispose, mCreation.outAsyncPrivateData); }

std::string AsyncTimeline::PathOf(uint32_t frame) const {
    return (std::filesystem::path(mOutDir) /
            (FrameFileName(mClip.Path(), frame, mSize.first, mSize.second) + mSuffix + ".png"))
        .string();
}

int AsyncTimeline::Play() {
    std::thread playhead([this] { Playhead(); });
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) readers.emplace_back([this] { Reader(); });
    playhead.join();
    for (std::thread& reader : readers) reader.join();
    // Flushed only after all threads have joined, so none of them can initiate or ask for a frame
    // any more.
    Check(Entry(aiFlush, mCreation.outAsyncPrivateData), aiFlush);
    for (const uint32_t frame : mFrames) {
        if (Written(frame)) continue;
        // Initiated anew, since the earlier request may have been cancelled by a seek or dropped
        // by the flush.
        Check(Call(aiInitiateAsyncRead, frame), aiInitiateAsyncRead);
        AwaitDelivery(frame);
    }
    std::cout << "timeline: " << mInitiated << " initiated, " << mCancelled << " cancelled, " << mDuringPlay
              << " frames delivered while playing, " << mFrames.size() << " written\n";
    return mFailure.empty() ? 0 : 1;
}

int AsyncTimeline::PlayInOrder() {
    size_t initiated = 0;
    for (size_t at = 0; at < mFrames.size(); ++at) {
        // Keeps the requests up to a window ahead without repeating any. With 6 frames the first
        // pass initiates 0 to 3, the second 4, the third 5, and the rest none.
        for (; initiated < std::min(at + kWindow, mFrames.size()); ++initiated) {
            Check(Call(aiInitiateAsyncRead, mFrames[initiated]), aiInitiateAsyncRead);
            ++mInitiated;
        }
        if (!Written(mFrames[at])) AwaitDelivery(mFrames[at]);
    }
    std::cout << "timeline in order: " << mInitiated << " initiated, " << mFrames.size() << " written\n";
    return mFailure.empty() ? 0 : 1;
}

void AsyncTimeline::AwaitDelivery(uint32_t frame) {
    for (int tries = 0; !Deliver(frame); ++tries) {
        // With 1 ms of sleep per try this gives up after at least two minutes. A selector error
        // ends the loop sooner, because Deliver answers true for it.
        if (tries == 120000) throw std::runtime_error("frame " + std::to_string(frame) + " never came");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::unique_ptr<AsyncTimeline::Request> AsyncTimeline::MakeRequest(uint32_t frame) const {
    auto r = std::make_unique<Request>();
    r->formats[0] = {mSize.first, mSize.second, mKey.FloatPrecision ? kSxPixelFormat_BGRX_32f : kSxPixelFormat_BGRX_8u};
    // The second choice, tried after the exact format: pixel format 0 leaves the format open at
    // the same size.
    r->formats[1] = {mSize.first, mSize.second, 0};
    r->options = mKey;
    r->record.inAsyncPrivateData = mCreation.outAsyncPrivateData;
    imSourceVideoRec& v = r->record.sourceVideoRec;
    v.inFrameTime = FrameTime(mClip.Record(), frame);
    v.inFrameFormats = r->formats;
    v.inNumFrameFormats = 2;
    v.outFrame = &r->slot;
    v.inPrefs = &r->options;
    v.inPrefsLength = sizeof r->options;
    return r;
}

int32_t AsyncTimeline::Entry(int32_t selector, void* param) const { return mCreation.outEntry(selector, param); }

int32_t AsyncTimeline::Call(int32_t selector, uint32_t frame) {
    auto r = MakeRequest(frame);
    if (selector == aiGetFrame) {
        imSourceVideoRec v = r->record.sourceVideoRec;
        v.inPrivateData = mCreation.outAsyncPrivateData;
        return Entry(aiGetFrame, &v);
    }
    return Entry(selector, &r->record);
}

// Stores the failure instead of throwing, because an exception leaving the playhead or a reader
// thread would end the process. It takes mLock, so callers must not hold it. A later failure
// replaces an earlier one.
void AsyncTimeline::Check(int32_t answer, int32_t selector) {
    if (answer != aiNoError) {
        std::lock_guard<std::mutex> lock(mLock);
        mFailure = "asynchronous selector " + std::to_string(selector) + " answered " + std::to_string(answer);
    }
}

bool AsyncTimeline::Written(uint32_t frame) {
    std::lock_guard<std::mutex> lock(mLock);
    return mWritten.count(frame) != 0;
}

// False means only that the frame is not there yet. True ends the asking, whether the frame came
// or the selector failed.
bool AsyncTimeline::Deliver(uint32_t frame) {
    auto r = MakeRequest(frame);
    // aiGetFrame takes the video record itself, with the private data filled in. The copy still
    // points to the slot in the request, so the frame arrives there.
    imSourceVideoRec v = r->record.sourceVideoRec;
    v.inPrivateData = mCreation.outAsyncPrivateData;
    const int32_t answer = Entry(aiGetFrame, &v);
    if (answer == aiFrameNotFound) return false;
    if (answer != aiNoError || !r->slot) {
        Check(answer == aiNoError ? -1 : answer, aiGetFrame);
        return true;
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Claims the frame before writing it, so two readers that get the same one cannot both
        // write the file. The slow writing then runs outside the lock.
        first = mWritten.insert(frame).second;
    }
    if (first) {
        const std::string path = PathOf(frame);
        try {
            if (mDelivered) mDelivered(frame, r->slot);
            WriteFramePng(r->slot, path);
            std::lock_guard<std::mutex> lock(mLock);
            std::cout << "wrote " << path << "\n";
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(mLock);
            mFailure = e.what();
        }
    }
    // Each delivered frame is disposed of, repeats and failed writes included. The callback
    // therefore must not keep the slot.
    velstra::Host::Get().Zpix()->Dispose(r->slot);
    return true;
}

void AsyncTimeline::Playhead() {
    // A fixed seed gives the same seeks on every run.
    std::mt19937 random(1);
    const size_t count = mFrames.size();
    size_t at = 0;
    for (size_t step = 0; step < 2 * count + 4; ++step) {
        // Neighbouring windows overlap, so frames are initiated repeatedly. Near the end the
        // window shrinks: at 8 of 10 only 8 and 9 remain.
        for (size_t k = at; k < std::min(at + kWindow, count); ++k) {
            Check(Call(aiInitiateAsyncRead, mFrames[k]), aiInitiateAsyncRead);
            ++mInitiated;
        }
        mPlayhead.store(mFrames[at]);
        const uint32_t delivered = mDuringPlay.load();
        // Lingers up to about 200 ms for a reader to deliver something, so that playing does not
        // outrun the importer.
        for (int wait = 0; wait < 200 && mDuringPlay.load() == delivered; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        size_t next = (at + 1) % count;
        // Steps 4, 9, 14 and so on seek at random. The window cancelled is the one around the old
        // position, as at moves only afterwards.
        if (step % 5 == 4) {
            next = random() % count;
            for (size_t k = at; k < std::min(at + kWindow, count); ++k) {
                Check(Call(aiCancelAsyncRead, mFrames[k]), aiCancelAsyncRead);
                ++mCancelled;
            }
        }
        at = next;
    }
    // Releases the readers; without it Play would wait for them forever.
    mPlaying.store(false);
}

void AsyncTimeline::Reader() {
    while (mPlaying.load()) {
        const uint32_t frame = mPlayhead.load();
        // After about 20 ms the playhead is read again, so a reader does not cling to a frame that
        // a seek has cancelled.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const bool delivered = Deliver(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (delivered) {
                ++mDuringPlay;
                break;
            }
        }
    }
}

}  // namespace velstra::cli
