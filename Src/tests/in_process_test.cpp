// The importer library started in this process: the timecode texts of the settings dialog's preview,
// and the clip servers of the protocol's test build with their faults.

#include <cstdlib>
#include <cstring>
#include <string>

#include "D3UZIRClip.h"
#include "DOZImport.h"
#include "DOZSourceVideo.h"
#include "ServerClips.h"

namespace {

using TrevixClient::VelsR3FileClient;
using servertest::TestClip;

using InProcess = InProcessTest;

TEST_F(InProcess, TimecodeTextsOfEachFrame) {
    const std::string& path = TestClip("version=5.1 audio=0 frames=4 timecode=0");
    D3UZIR::Clip sdk(path.c_str());
    VelsR3FileClient* clip = Open(path, 12);
    ASSERT_TRUE(clip);
    for (uint64_t frame = 0; frame < 4; ++frame) {
        const struct {
            int32_t preference;
            std::string want;
        } cases[] = {{0, sdk.EdgeTimecode(frame)}, {1, sdk.AbsoluteTimecode(frame)}, {2, sdk.Timecode(frame)}};
        for (const auto& c : cases) {
            char text[256];
            std::memset(text, 'x', sizeof text);
            SynchronousGetTimecodeString(frame, 12, servertest::U(path), c.preference, text);
            EXPECT_EQ(std::string(text), c.want) << frame << " " << c.preference;
            EXPECT_FALSE(c.want.empty());
        }
    }
    EXPECT_NE(sdk.EdgeTimecode(1), sdk.EdgeTimecode(2));
    // A failed command, a path that cannot be sent, and no decode queue: an empty text.
    char text[256] = "x";
    SynchronousGetTimecodeString(0, 12, servertest::U("/nowhere/A001_C001_0315AB_001.V3A"), 1, text);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "x");
    SynchronousGetTimecodeString(0, 12, moxcore::utility::UTF16String{'/', 0xD800}, 1, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(Call(imCloseFile, 0, reinterpret_cast<intptr_t>(clip)), imNoErr);
    ShutDown();
    std::strcpy(text, "x");
    SynchronousGetTimecodeString(0, 12, servertest::U(path), 1, text);
    EXPECT_STREQ(text, "");
}

}  // namespace
