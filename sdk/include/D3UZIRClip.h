#pragma once
// The public handle of one V3A clip: opening, queries, decodes, audio, trims, snapshots and the
// look stored in the clip's DMD sidecar file.

#include <cstdint>
#include <memory>
#include <string>

#include "D3UZIRExport.h"
#include "D3UZIRImageProcessing.h"
#include "D3UZIRTypes.h"

namespace DUROVAV {
class DozClip;
struct ClipAccess;
}  // namespace DUROVAV

namespace D3UZIR {

// The value of Clip::Status().
enum ClipOpenStatus : uint32_t {
    CLIP_LOADED = 0,          // a clip with at least one video frame is open
    CLIP_LOAD_FAILED = 2,     // the last open failed
    CLIP_NOT_LOADED = 7,      // new handle, or closed
    CLIP_INVALID_HANDLE = 8,  // the handle has no state
};

// Status of trims and snapshots, answered and passed to the trim callback.
enum CreateStatus : uint32_t {
    CSStarted = 0,     // the trim thread was started
    CSFrameAdded = 1,  // one more frame written (callback only)
    CSComplete = 2,    // the new clip is complete
    CSOutOfMemory = 3,
    CSInvalidFrame = 4,        // a frame number is past the last frame
    CSInvalidParameters = 5,   // the clip saver refused the clip's parameters
    CSReadFailed = 6,          // reading a source frame failed
    CSCreateFailed = 7,        // the clip saver could not create the clip
    CSWriteFailed = 8,         // writing failed
    CSUnknownError = 9,        // any other failure of the clip saver at creation
    CSInvalidSourceClip = 10,  // the source is not open, or its file version cannot be trimmed
    CSInvalidPath = 11,        // bad destination
};

// Trim progress and completion: answering false stops the trim after the frame just written.
using CreateCallback = bool (*)(CreateStatus status, void* privateData, uint64_t frame, uint64_t lastFrame);

class D3UZIR_EXPORT Clip {
public:
    Clip();
    // Opens the clip at the path (any of its numbered files); read the outcome with Status().
    explicit Clip(const char* path);
    ~Clip();
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    // Opening and closing.
    ClipOpenStatus LoadFrom(const char* path);
    ClipOpenStatus Status() const;
    void Close();
    // Closes the operating-system handles of the clip's files; they are reopened when next read.
    void CloseFileHandles();

    // Looks and the sidecar file.
    bool CreateOrUpdateDmd(const ImageProcessingSettings& settings);
    bool CreateOrUpdateDmd(HdrMode mode, const HdrProcessingSettings& settings, uint64_t track);
    bool CreateOrUpdateDmd(const char* xmp);
    HdrMode GetDmdHdrProcessingSettings(HdrProcessingSettings& settings, uint64_t& track) const;
    bool GetDmdXmp(std::string& xmp) const;
    // The camera look with the sidecar file's look, as the file holds it now, laid over it.
    void GetDefaultImageProcessingSettings(ImageProcessingSettings& settings) const;
    // The look derived from the camera metadata.
    void GetClipImageProcessingSettings(ImageProcessingSettings& settings) const;
    // The look the clip was opened with; decodes that carry no look use it.
    void GetCachedImageProcessingSettings(ImageProcessingSettings& settings) const;

    // Decodes; frames count from 0.
    DecodeResult DecodeVideoFrame(uint64_t frame, const VideoDecodeJob& job);
    // Track 0 is track A, track 1 the HDRx X track.
    DecodeResult VideoTrackDecodeFrame(uint64_t track, uint64_t frame, const VideoDecodeJob& job);
    DecodeResult DecodeHDRxVideoFrame(uint64_t frame, const VideoDecodeJob& job);
    // Writes the Kelvin and tint that make the point (x, y), fractions of the picture size, neutral.
    DecodeResult GetWhitebalance(ImageProcessingSettings& settings, uint64_t frame, float x, float y);

    // Metadata, by key (case-insensitive) or by position in key order.
    uint32_t MetadataCount() const;
    bool MetadataExists(const char* key) const;
    std::string MetadataItemKey(uint32_t position) const;
    uint32_t MetadataItemType(const char* key) const;  // 0 none, 1 integer, 2 text, 3 float
    uint32_t MetadataItemType(uint32_t position) const;
    int32_t MetadataItemAsInt(const char* key) const;
    int32_t MetadataItemAsInt(uint32_t position) const;
    float MetadataItemAsFloat(const char* key) const;
    float MetadataItemAsFloat(uint32_t position) const;
    std::string MetadataItemAsString(const char* key) const;
    std::string MetadataItemAsString(uint32_t position) const;

    // Size, tracks and rates.
    uint32_t Width() const;
    uint32_t Height() const;
    uint32_t VideoFrameCount() const;
    uint32_t VideoTrackCount() const;
    double VideoAudioFramerate() const;
    double TimecodeFramerate() const;
    ColorVersion MinimumColorVersion() const;
    // Copies the clip's 16-byte identifier.
    bool Uuid(uint8_t* uuid) const;

    // Timecode texts of a frame; empty when there is none.
    std::string AbsoluteTimecode(uint64_t frame) const;
    std::string EdgeTimecode(uint64_t frame) const;
    std::string Timecode(uint64_t frame) const;

    // Audio: 32-bit samples, channels interleaved; buffers and sizes are multiples of 512 bytes.
    uint32_t AudioChannelCount() const;
    uint32_t AudioBlockCountAndSize(uint64_t* blockSize) const;
    uint64_t AudioSampleCount() const;
    DecodeResult DecodeAudioBlock(uint32_t block, void* buffer, uint64_t* size);
    DecodeResult DecodeAudio(uint64_t firstSample, uint64_t* sampleCount, void* buffer, uint64_t bufferSize);

    // Copies frames first..last into a new clip in the folder, on a thread of its own; the callback
    // reports progress and the final status.
    static CreateStatus CreateTrimFrom(const Clip& source, const char* folder, uint64_t firstFrame, uint64_t lastFrame,
                                       void* privateData, CreateCallback callback);
    // Copies one frame into a new clip at the path.
    static CreateStatus CreateSnapshotFrom(const Clip& source, const char* path, uint64_t frame);

private:
    friend struct ::DUROVAV::ClipAccess;
    struct ClipState;
    // The open clip; null unless the status is CLIP_LOADED.
    DUROVAV::DozClip* OpenClip() const;
    std::unique_ptr<ClipState> state_;  // null when it could not be allocated
};

}  // namespace D3UZIR
