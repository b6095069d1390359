#pragma once
// A clip opened through the plug-in as the host opens one: selector 39, then 37 for every stream
// (which makes the clip's options block), 9 at the end; and the parts the subcommands share.

#include <cstdint>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "Cli.h"
#include "MediaFiles.h"
#include "TrevixClient.h"
#include "VelstraHost/FramePictures.h"
#include "VelstraSDK/ImporterEntry.h"
#include "moxcore/utility/Strings.h"

namespace velstra::cli {

// A selector that answered something else than the caller accepts.
struct SelectorFailed {
    int32_t selector;
    int32_t answer;
    std::string Text() const;
};

// Runs the body and answers its exit code; a selector that failed, or another exception, is written to
// err as "velstra NAME: ..." and answers 1.
int Guarded(const char* name, std::ostream& err, const std::function<int()>& body);

// What stream 0 and the audio streams said.
struct StreamFacts {
    int32_t answer = 0;
    imFileInfoRec8 record{};
};

class ClipSession {
public:
    // Opens the clip (throws SelectorFailed) and describes its streams until one answers 0.
    ClipSession(Session& session, const std::string& path, int32_t fileID = 1);
    ~ClipSession();  // closes the clip and gives the options block back
    ClipSession(const ClipSession&) = delete;
    ClipSession& operator=(const ClipSession&) = delete;

    void* Clip() const { return mClip; }
    const TrevixClient::VelsR3FileClient& Record() const {
        return *static_cast<const TrevixClient::VelsR3FileClient*>(mClip);
    }
    const std::string& Path() const { return mPath; }
    const moxcore::utility::UTF16String& Units() const { return mUnits; }
    // The options block as the host keeps it (a copy the caller may change).
    TrevixClient::ImportOptions_V10 Options() const;
    const std::vector<StreamFacts>& Streams() const { return mStreams; }
    int32_t AudioStreams() const { return static_cast<int32_t>(mStreams.size()) - 1; }

    // Selector 37 for one stream again (it also chooses the audio stream that selector 25 reads).
    StreamFacts Describe(int32_t stream);
    // Selector 45 through all sizes.
    std::vector<std::pair<int32_t, int32_t>> PreferredSizes();
    int32_t Call(int32_t selector, intptr_t param1, intptr_t param2);

private:
    Session& mSession;
    std::string mPath;
    moxcore::utility::UTF16String mUnits;
    void* mClip = nullptr;
    char* mOptions = nullptr;
    std::vector<StreamFacts> mStreams;
};

// Host frames as pictures and PNG files, as the host application makes them.
using velstra::FramePicture;
using velstra::WriteFramePng;

// The options record's preset name (units above 0x7F shown as '?').
std::string PresetNameOf(const TrevixClient::ImportOptions_V10& options);

// "name_000012_512x270" for a clip path, frame and size.
std::string FrameFileName(const std::string& clipPath, uint32_t frame, int32_t width, int32_t height);

// The host ticks of a frame's start.
int64_t FrameTime(const TrevixClient::VelsR3FileClient& clip, uint32_t frame);

// "0,3,10-12", "all" or "last" as frame numbers below count; throws std::invalid_argument.
std::vector<uint32_t> ParseFrameList(const std::string& text, uint32_t count);

}  // namespace velstra::cli
