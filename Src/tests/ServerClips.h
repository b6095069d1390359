#pragma once
// What the importer's tests with real clip servers share: small generated clips, the plug-in started
// on a host with a pool of two servers, the clip selectors called as the host calls them, and a look at
// the server processes left behind.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ImporterFixtures.h"
#include "TrevixClient.h"
#include "moxcore/utility/Strings.h"

namespace servertest {

// The clip doz-test-clip writes for these KEY=VALUE arguments (once per process); its first file.
const std::string& TestClip(const std::string& arguments);
// The folder of a clip written by TestClip.
std::string FolderOf(const std::string& path);

moxcore::utility::UTF16String U(const std::string& text);

// Processes whose parent is this process, zombies included.
std::vector<int> ChildProcesses();

// The host's memory block holding these bytes.
char* HostBlock(const void* bytes, uint32_t size);

}  // namespace servertest

// The plug-in started on a host of two processors: two clip servers at most, two host workers.
class ServerTest : public PluginTest {
protected:
    static constexpr int kPool = 2;
    imImportInfoRec info{};
    bool started = false;

    void SetUp() override;
    void TearDown() override;

    // Selector 39; null (answer in *answer) when it fails.
    TrevixClient::VelsR3FileClient* Open(const std::string& path, int32_t fileID, int32_t* answer = nullptr);
    // Selector 9.
    void Close(TrevixClient::VelsR3FileClient* clip);
    // Selector 37 for a stream with the options block (may be null).
    int32_t Info(TrevixClient::VelsR3FileClient* clip, int32_t stream, char** block, imFileInfoRec8* out = nullptr);
    // Selector 37 for stream 0 with a fresh block: a clip opened and described as a host would.
    TrevixClient::ImportOptions_V10 Describe(TrevixClient::VelsR3FileClient* clip);
    // Ends the plug-in's session (selector 1) before the test does.
    void ShutDown();
    // Selector 0 again after ShutDown (SetUp makes the first).
    void StartUp();
};

namespace servertest {

// A frame decoded in process by the SDK, rows `rowBytes` apart.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowBytes = 0;
    uint32_t pixelBytes = 0;
    std::vector<uint8_t> pixels;
};

// The SDK's decode of a frame at the mode and pixel type ('BRFB' or 'BR8B') under the client look;
// track 1 decodes the second track of an HDRx clip. Empty when the decode fails.
Picture SdkDecode(const std::string& path, uint64_t frame, uint32_t mode, uint32_t pixelType,
                  const CLIENTV3A::ImageProcessingSettings& look, uint64_t track = 0);
// The host's cross-dissolve of two pictures (as the importer's blend makes it).
Picture Dissolve(const Picture& a, const Picture& b, float amount);
// "" when B, G and R of every pixel of the frame equal the picture's (turned by 180 degrees, or
// mirrored, when asked); else where they first differ.
std::string CompareBGR(Zpix** frame, const Picture& picture, bool mirrorX = false, bool mirrorY = false);

}  // namespace servertest

// The importer library itself, started in this process (no plug-in bundle), so that tests reach its
// internal functions and the clip-server protocol's test settings.
class InProcessTest : public HostedTest {
protected:
    static constexpr int kPool = 2;
    imImportInfoRec info{};
    bool started = false;

    void SetUp() override;
    void TearDown() override;
    int32_t Call(int32_t selector, intptr_t param1 = 0, intptr_t param2 = 0);
    TrevixClient::VelsR3FileClient* Open(const std::string& path, int32_t fileID, int32_t* answer = nullptr);
    void ShutDown();
};
