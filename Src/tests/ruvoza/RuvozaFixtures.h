#pragma once
// Fixtures of the board manager's tests: software boards configured per test, the manager's keys cleared
// around each test, generated clips, requests, and the board calls and host frames read back.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DOZRuvoza.h"
#include "ImporterFixtures.h"
#include "TrevixClient.h"
#include "gen/Scene.h"
#include "moxcore/debug/DebugDatabase.h"
#include "sv/SoftBoards.h"

namespace ruvozatest {

void ClearManagerKeys();
void SetKey(const char* key, const std::string& text);

// The boards opened for decoding, and closed, in the order the log has them.
std::vector<int32_t> BoardsOpened();
std::vector<int32_t> BoardsClosed();
// Logged calls of one kind.
size_t CallCount(const std::string& call);

// Clips written by doz-test-clip once per process, by kind: "small" (640x360, 1 frame), "long" (128x72,
// 20 frames), "hd" (1920x1080, 1 frame), "flip-none", "flip-h", "flip-v", "flip-hv" (256x144, one
// frame of the same scene, the camera's flips recorded), "big-flip-h", "big-flip-hv" (the same at
// 640x360), "hdrx" (256x144, 2 frames, two tracks), "big-hdrx" (640x360, 1 frame, two tracks).
const std::string& TestClip(const std::string& kind);

// A clip record as open leaves it, with only what the board queue reads: path and file id.
std::unique_ptr<TrevixClient::VelsR3FileClient> ClipRecord(const std::string& path, int64_t fileID);
// Options of version 17 with the clip's own look in Rec.709.
TrevixClient::ImportOptions_V10 OptionsFor(const std::string& path, uint32_t track = 0, bool orientation = false);

// A host frame's pixels as B, G, R floats (8-bit values / 255), rows in memory order.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> bgr;
    bool Empty() const { return bgr.empty(); }
    float At(int32_t x, int32_t y, int c) const { return bgr[(size_t(y) * width + x) * 3 + c]; }
    // The mean of channel c over memory rows y0 <= y < y1.
    float RowsMean(int32_t y0, int32_t y1, int c) const;
};
Picture PictureOf(Zpix** frame);
// The frame cached under the key, or an empty picture.
Picture CachedPicture(int32_t fileID, uint32_t frame, int32_t width, int32_t height, SxPixelFormat format,
                      const TrevixClient::ImportOptions_V10& key);
// The SDK's own decode in this process ('BRFB' or 'BR8B': rows bottom-up, as the host frames hold them);
// track 1 is an HDRx clip's second track.
Picture SoftwareDecode(const std::string& path, uint32_t frame, uint32_t mode, SxPixelFormat format,
                       const TrevixClient::ImportOptions_V10& options, uint64_t track = 0);

// The scene a test clip films, at the clip's size.
v3atest::gen::Scene SceneOf(const std::string& kind);
// Two pictures of the scene at a decode mode's scale agree on every patch's interior, within the boards'
// tolerance (2 codes of 8 bits, else 0.008); the patches where the camera's flips put them.
void ExpectSamePatches(const Picture& a, const Picture& b, const v3atest::gen::Scene& scene, uint32_t shift,
                       bool eightBit, const std::string& what, bool mirrored = false, bool flipped = false);

// The manager on the host's suites, in this process: shut down and every board released at the end.
class ManagerTest : public SuiteLayerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void Boards(const std::string& text);
};

}  // namespace ruvozatest
