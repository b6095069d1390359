/*
 * Drives asynchronous importers through the entry point that the plug-in hands out when one is
 * created. A test opens a clip and makes an importer on it, builds requests whose records point at
 * their own formats, options and frame slot, and sends them by selector. It can then wait for the
 * host's work to drain and give the frames back. The fixture keeps the importers it made and
 * disposes of them at the end, before their clips are closed and the plug-in is shut down.
 */
#pragma once
// The asynchronous importer through the real plug-in with real clip servers, driven as the host drives
// it: importers made on opened clips, requests for frames, initiate, cancel, flush and get-frame.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServerClips.h"

class AsyncServerTest : public ServerTest {
protected:
    using ImportOptions_V10 = TrevixClient::ImportOptions_V10;
    using VelsR3FileClient = TrevixClient::VelsR3FileClient;

    struct Importer {
        VelsR3FileClient* clip = nullptr;
        imAsyncImporterCreationRec creation{};
        ImportOptions_V10 options{};
    };
    // Held by pointer, so the references Make returns stay valid while the vector grows.
    std::vector<std::unique_ptr<Importer>> importers;

    // Held work items are let go first. Each importer is then disposed of before the clip it was
    // created on is closed, and the base class shuts the plug-in down last. Clips are closed here,
    // so a test must not close one itself.
    void TearDown() override {
        host.HoldWorkItems(false);
        for (auto& importer : importers) {
            if (importer->creation.outAsyncPrivateData) Dispose(*importer);
            Close(importer->clip);
        }
        ServerTest::TearDown();
    }

    Importer& Make(const std::string& path, int32_t fileID) {
        auto importer = std::make_unique<Importer>();
        importer->clip = Open(path, fileID);
        EXPECT_TRUE(importer->clip);
        importer->options = Describe(importer->clip);
        importer->creation.inPrivateData = importer->clip;
        EXPECT_EQ(plugin->Call(imCreateAsyncImporter, reinterpret_cast<intptr_t>(&importer->creation)), imNoErr);
        importers.push_back(std::move(importer));
        return *importers.back();
    }
    void Dispose(Importer& importer) {
        EXPECT_EQ(importer.creation.outEntry(aiDispose, importer.creation.outAsyncPrivateData), aiNoError);
        // Cleared so that TearDown skips an importer the test has already disposed of.
        importer.creation.outAsyncPrivateData = nullptr;
    }

    // The host's request for a frame at a size: "bgrx" first, "BGrx" as a second choice.
    struct Request {
        // The record holds pointers to the other members, so a Request must stay where it was
        // built and outlive the work it was sent for. A copy would still point into the first one.
        imAsyncRequestRec record{};
        imFrameFormat formats[2];
        ImportOptions_V10 options;
        Zpix** slot = nullptr;
    };
    static std::unique_ptr<Request> MakeRequest(const Importer& importer, uint32_t frame, int32_t width, int32_t height,
                                                const ImportOptions_V10& options) {
        auto request = std::make_unique<Request>();
        request->formats[0] = {width, height, kSxPixelFormat_BGRX_8u};
        request->formats[1] = {width, height, kSxPixelFormat_BGRX_32f};
        request->options = options;
        request->record.inAsyncPrivateData = importer.creation.outAsyncPrivateData;
        imSourceVideoRec& video = request->record.sourceVideoRec;
        // The start of the frame in ticks: frame 3 asks for 3 * TicksPerFrame.
        video.inFrameTime = int64_t(frame) * importer.clip->TicksPerFrame;
        video.inFrameFormats = request->formats;
        video.inNumFrameFormats = 2;
        video.outFrame = &request->slot;
        video.inPrefs = &request->options;
        video.inPrefsLength = sizeof request->options;
        return request;
    }
    static int32_t Call(const Importer& importer, int32_t selector, Request& request) {
        if (selector == aiGetFrame) {
            // Get-frame takes the inner video record, not the asynchronous one. A copy receives
            // the importer's private data, while its outFrame still points at the request's slot,
            // so the frame arrives there as usual.
            imSourceVideoRec video = request.record.sourceVideoRec;
            video.inPrivateData = importer.creation.outAsyncPrivateData;
            return importer.creation.outEntry(aiGetFrame, &video);
        }
        return importer.creation.outEntry(selector, &request.record);
    }
    static int32_t Flush(const Importer& importer) {
        return importer.creation.outEntry(aiFlush, importer.creation.outAsyncPrivateData);
    }
    // Until the host has no work item queued or running (a guard against a hang, not a clock).
    void WaitForIdleWork() {
        // At least 120 seconds of 1 ms sleeps before giving up. The assertion ends this function
        // only; the calling test goes on unless it checks for a fatal failure.
        for (int tries = 0; host.QueuedWorkItems() != 0 || host.RunningWorkItems() != 0; ++tries) {
            ASSERT_LT(tries, 120000) << "the host's work never ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void DisposeFrame(Zpix**& frame) {
        if (frame) host.Zpix()->Dispose(frame);
        // The caller's own pointer is cleared, so a second call does nothing.
        frame = nullptr;
    }
};
