#pragma once
// The pool tests' fixture: the host stand-in reset, the importer started with selector 0 and shut down
// with selector 1, and after that no server process, no connection folder and nothing held in the host.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "DOZDecodeQueue.h"
#include "DOZImport.h"
#include "KLN/Support.h"
#include "ServerTestSupport.h"
#include "VelstraHost/Host.h"

namespace trevixtest {

class PoolTest : public ::testing::Test {
protected:
    using Support = KLN::SingletonSupport<DOZDecodeQueue>;

    velstra::Host& host = velstra::Host::Get();
    KLN::InterfaceRef<DOZDecodeQueue> queue;

    void SetUp() override {
        host.Reset();
        imImportInfoRec info{};
        ASSERT_EQ(xImportEntry(imStartup, host.StdParms(), reinterpret_cast<intptr_t>(&info), 0), imStartupDone);
        queue = Support::Get();
        ASSERT_TRUE(queue);
    }

    void TearDown() override {
        queue.Reset();
        EXPECT_EQ(xImportEntry(imShutdown, host.StdParms(), 0, 0), 0);
        EXPECT_FALSE(Support::Get());
        ClientIPC::Internal::SetServerPathForTesting("");
        int status = 0;
        EXPECT_TRUE(waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD) << "a server process is left";
        EXPECT_TRUE(LeftoverFolders().empty()) << "a connection folder is left";
        host.ClearFrameCache();
        for (const std::string& line : host.Leftovers()) ADD_FAILURE() << "left held: " << line;
        for (const std::string& line : host.Misuse()) ADD_FAILURE() << "misuse: " << line;
        host.Reset();
    }

    // A request for a frame of a generated clip at a mode's size.
    static DecodeRequest Request(const std::string& kind, int64_t fileID, uint32_t frame, uint32_t shift,
                                 SxPixelFormat format, bool orientation = false) {
        const std::string& path = ClipPath(kind);
        D3UZIR::Clip clip(path.c_str());
        DecodeRequest r;
        moxcore::utility::TryUTF8to16(path, r.path);
        r.fileID = fileID;
        r.frameNumber = frame;
        r.pixelFormat = format;
        static const uint32_t kModes[] = {CLIENTV3A::DecodeFullResPremium, CLIENTV3A::DecodeHalfResPremium,
                                          CLIENTV3A::DecodeQuarterResGood, CLIENTV3A::DecodeEighthResGood,
                                          CLIENTV3A::DecodeSixteenthResGood};
        r.decodeJob.DecodeMode = kModes[shift];
        r.decodeJob.PixelType =
            format == kSxPixelFormat_BGRX_32f ? CLIENTV3A::PixelType_32Bit_Float_BGRA : CLIENTV3A::PixelType_8Bit_BGRA;
        r.decodeJob.ImageProcessing = ToClient(TestLook(clip));
        r.width = int32_t(clip.Width() >> shift);
        r.height = int32_t(clip.Height() >> shift);
        r.aspectNumerator = r.aspectDenominator = 1;
        std::memset(&r.options, 0, sizeof r.options);
        r.options.Version = TrevixClient::kImportOptionsVersion;
        r.options.ImageProcessing = r.decodeJob.ImageProcessing;
        r.options.UseCameraOrientation = orientation ? 1 : 0;
        return r;
    }

    // The request decoded here, as its frame's bytes would be with tight rows.
    static std::vector<uint8_t> Expected(const DecodeRequest& r, const std::string& kind) {
        D3UZIR::Clip clip(ClipPath(kind).c_str());
        D3UZIR::ImageProcessingSettings look;
        std::memcpy(static_cast<void*>(&look), &r.decodeJob.ImageProcessing, sizeof look);
        return SdkFrame(clip, r.decodeJob.DecodeMode, r.decodeJob.PixelType, r.frameNumber, 0, look);
    }

    // A host frame's pixels with tight rows; the handle is disposed.
    std::vector<uint8_t> Take(Zpix** frame, const DecodeRequest& r) {
        std::vector<uint8_t> out;
        if (!frame) return out;
        const size_t row = size_t(r.width) * (r.pixelFormat == kSxPixelFormat_BGRX_32f ? 16 : 4);
        out.resize(row * r.height);
        for (int32_t y = 0; y < r.height; ++y) {
            std::memcpy(out.data() + y * row, (*frame)->firstRow + int64_t{y} * (*frame)->rowBytes, row);
        }
        host.Zpix()->Dispose(frame);
        return out;
    }

    // The frame cached under the request's key, or null.
    Zpix** Cached(const DecodeRequest& r) {
        const imFrameFormat format{r.width, r.height, r.pixelFormat};
        Zpix** frame = nullptr;
        if (host.ZpixCache()->GetFrameFromCache(int32_t(r.fileID), 0, int32_t(r.frameNumber), 1, &format, &frame,
                                                &r.options, int32_t(sizeof r.options)) < 0) {
            return nullptr;
        }
        return frame;
    }

    // Waits (CTest's time-out is the only clock) until the counts say so.
    template <class Predicate>
    void WaitUntil(Predicate done) {
        while (!done(queue->CountsForTesting())) usleep(1000);
    }
};

}  // namespace trevixtest
