#pragma once
// The importer's manager of DOZ RUVOZA boards. No board is opened yet: every board call answers as
// it does when no board is in use.

#include <boost/shared_ptr.hpp>
#include <cstdint>

#include "TrevixClient.h"
#include "VelstraSDK/ImporterEntry.h"

namespace Ruvoza {

// Counts and opens the boards to use; called at the plug-in's start-up. Opens none yet.
void Initialize();
// Takes the board queue out of use and closes the boards; called at the plug-in's shut-down.
void Shutdown();

// Boards present and allowed (0: none).
int GetNumberAvailable();
// Boards the board queue uses (0 without a queue).
int GetNumberInUse();

// A clip opened in process for board decodes, shared by the asynchronous importer and the jobs.
class Clip {
public:
    Clip(int32_t fileID, int32_t streamIndex) : mFileID(fileID), mStreamIndex(streamIndex) {}
    virtual ~Clip() = default;
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    int32_t FileID() const { return mFileID; }
    int32_t StreamIndex() const { return mStreamIndex; }

private:
    int32_t mFileID;       // the low 32 bits of the clip record's file id
    int32_t mStreamIndex;  // 0, the video stream
};

// The clip opened in process, or empty when it is not opened.
boost::shared_ptr<Clip> OpenClipForDecodes(TrevixClient::VelsR3FileClient* clip);
// True when a job was queued for the boards; false: decode through the clip servers.
bool InitiateFrameDecode(const boost::shared_ptr<Clip>& clip, uint32_t frameNumber, int32_t width, int32_t height,
                         SxPixelFormat pixelFormat, const TrevixClient::ImportOptions_V10& options);
// True when a pending job matching the request was removed.
bool CancelFrameDecode(const boost::shared_ptr<Clip>& clip, uint32_t frameNumber, int32_t width, int32_t height,
                       SxPixelFormat pixelFormat, const TrevixClient::ImportOptions_V10& options);
// True when no job of the clip remains on a board.
bool CancelAllDecodes(const boost::shared_ptr<Clip>& clip);

}  // namespace Ruvoza
