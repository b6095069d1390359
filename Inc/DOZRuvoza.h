#pragma once
// The importer's manager of DOZ RUVOZA boards and its board decode queue: how many boards the plug-in
// drives, opening and closing them, and the asynchronous importer's frame requests decoded on them and
// delivered into the host's frame cache under the request's options record.

#include <boost/shared_ptr.hpp>

#include <cstdint>

#include "DOZDecodeQueue.h"
#include "TrevixClient.h"
#include "VelstraSDK/ImporterEntry.h"
#include "moxcore/utility/Strings.h"

namespace Ruvoza {

// The host's debug-database keys of the board path.
inline constexpr char kCompletelyDisabledKey[] = "DOZRuvozaCompletelyDisabled";
inline constexpr char kMaximumNumberOfCardsKey[] = "DOZRuvozaMaximumNumberOfCardsToUse";

// ---- The manager ----

// Counts and opens the boards to use and reports to the user when fewer opened than asked for, or
// when the one board asked for runs on a slow bus. Does nothing while a board queue exists.
void Initialize();
// Takes the board queue out of use and closes every board without jobs in flight; a busy board stays
// open for the rest of the process and its completions are dropped.
void Shutdown();

// "DOZRuvozaCompletelyDisabled", default false.
bool IsExplicitlyDisabled();
// Writes "DOZRuvozaCompletelyDisabled"; takes effect at the next Initialize or SetNumberRequested.
void SetExplictlyDisabled(bool disabled);
// "DOZRuvozaMaximumNumberOfCardsToUse", default 0 (no board); negative: every board present.
int GetNumberRequested();
// Stores the number and applies it at once: boards are opened, or closed once they are idle.
void SetNumberRequested(int requested);
// 0 when explicitly disabled, else the boards present.
int GetNumberAvailable();
// The boards to use: every present one for a negative request, else at most the request.
int GetNumberRequestedAsCount();
// The boards open and taking jobs.
int GetNumberInUse();

// ---- The board decode queue ----

// A clip opened in process for board decodes, shared by the asynchronous importer and every board
// job of the clip; the in-process clip closes when the last reference goes.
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

// The clip of the record opened in process; empty when it does not open.
boost::shared_ptr<Clip> OpenClipForDecodes(TrevixClient::VelsR3FileClient* clip);

// Queues a board job for one frame of one track (the options' selected HDRx track: 2 decodes the
// board's track 1, else track 0). False when it is not taken: no clip, no board open, a format other
// than "BGrx" and "bgrx", or a size that is not a decode mode's output size; the caller then asks the
// clip servers. Once true, a job that the boards drop or fail hands serverRequest (unless empty) to the
// decode queue, so the frame still arrives; jobs cancelled, flushed or left at shut-down do not.
bool InitiateFrameDecode(const boost::shared_ptr<Clip>& clip, uint32_t frame, int32_t width, int32_t height,
                         SxPixelFormat format, const TrevixClient::ImportOptions_V10& options,
                         const DecodeRequest& serverRequest);
// Removes the oldest pending job of that clip, frame, size, format and selected HDRx track; false when
// none waits (jobs on a board are not touched).
bool CancelFrameDecode(const boost::shared_ptr<Clip>& clip, uint32_t frame, int32_t width, int32_t height,
                       SxPixelFormat format, const TrevixClient::ImportOptions_V10& options);
// Removes every pending job of the clip; false while a job of it is still on a board.
bool CancelAllDecodes(const boost::shared_ptr<Clip>& clip);

// ---- Helpers ----

// Unpacks rows of 12-bit pixel pairs (9 bytes: B0 G0 R0 B1 G1 R1, 12 bits each, most significant
// first) into pixels of four floats (the three values / 4095, then 1.0). Row bytes may be negative;
// with an odd width the last pixel of each row is not written.
void Unpack12BitRuvozaData(const void* source, int32_t sourceRowBytes, int32_t width, int32_t height, void* destination,
                           int32_t destinationRowBytes);

// "a.b.c.d" of a four-part version.
moxcore::utility::UTF16String FormatVersion(int32_t a, int32_t b, int32_t c, int32_t d);

}  // namespace Ruvoza
