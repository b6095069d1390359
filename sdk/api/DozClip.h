#pragma once
// The internal clip: the clip loader and the clip's metadata, the process-wide lock every open, compressed
// read, audio read and processor decode takes, and the decode of one frame into an output target.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "D3UZIRClip.h"
#include "D3UZIRTypes.h"
#include "api/DecodeRequest.h"
#include "core/Buffer.h"
#include "core/ClipLoader.h"
#include "core/MetadataStore.h"
#include "core/Metastore.h"

namespace DUROVAV {

class ClipSaver;
class DozClip;
class WaveletDecoder;
struct ImageProcessingSettingsInt;

// The one lock over every clip open, compressed read, audio read and processor decode of the process.
class DOZ {
public:
    // Created on first use; never destroyed, so that threads still running at exit find it intact.
    static DOZ& Instance();

    std::mutex& Mutex() { return mutex_; }
    // A clip opened on the path when it is valid; null otherwise.
    std::unique_ptr<DozClip> LoadClip(const char* path);

private:
    DOZ() = default;
    std::mutex mutex_;
};

// The open clip's loader, record and decoder.
struct DozClipData {
    DozClipData();
    ~DozClipData();
    DozClipData(const DozClipData&) = delete;
    DozClipData& operator=(const DozClipData&) = delete;

    enum class Path { Full, Half, Small };
    // One of the three decode paths; the frame is one converted payload, the row stride the distance in
    // bytes between output rows (0: rows packed at the output width).
    D3UZIR::DecodeResult DecodePath(Path path, const OutputJob& target, const Buffer& frame, uint32_t rowStride,
                                    const ImageProcessingSettingsInt* look);

    WaveletDecoder* decoder = nullptr;  // the process-wide decoder, not owned
    ClipLoader loader;
    MetadataStore record;
    uint8_t loaded = 0;
    // The converted frame of the current decode (made on the first decode).
    std::unique_ptr<Buffer> frameBuffer;
    // The loader keeps one timecode text per kind; queries copy it out under this lock.
    std::mutex timecodeMutex;
};

class DozClip : public Metastore {
public:
    // Opens the clip at the path under the process-wide lock; a null path leaves it not valid.
    explicit DozClip(const char* path);
    ~DozClip();
    DozClip(const DozClip&) = delete;
    DozClip& operator=(const DozClip&) = delete;

    // Clip data exists, the loader opened the clip and it has a video frame; with the flag the camera must
    // also be an R1.
    bool IsValidClip(bool requireR1) const;
    bool IsDsmc() const;
    void CloseFileHandles();

    int32_t GetNumberOfVideoFrames() const;
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    float GetFramerate() const;
    // The largest stored frame rounded up to a multiple of 16.
    uint32_t GetMaximumVideoBlockSize() const;
    // Black level (12-bit scale); the colour flag, sensor code (1..7, else 0) and colour-science field.
    uint32_t BL(bool& colour, int32_t& sensorCode, int32_t& versionField) const;
    bool GetUuid(uint8_t* uuid) const;
    // The metadata record of a valid clip; null otherwise.
    const MetadataStore* Record() const;
    int32_t DefaultGammaCode() const { return defaultGammaCode_; }
    int32_t DefaultColourSpaceCode() const { return defaultColourSpaceCode_; }

    // The frame converted for a board decode (style 2 with the flag, else style 1) into the caller's
    // memory; the byte count, 0 on failure.
    uint32_t GetVideoFrame(bool trackA, uint64_t frame, void* buffer, uint64_t size, bool style2);
    // The frame's stored block unchanged; the byte count, 0 on failure (also when it does not fit).
    uint32_t GetVideoBlock(bool trackA, uint64_t frame, void* buffer, uint64_t size);

    // Decodes a frame (0-based) of track A or the X track into the target, with the override's look or
    // the camera's; DSDecodeOK, DSDecodeFailed or DSOutOfMemory.
    D3UZIR::DecodeResult DecodeVideoFrame(bool trackA, uint64_t frame, const OutputJob& target, bool premium,
                                          const BufferImageOverride* override);

    // Timecode texts of a frame (0-based); empty when there is none.
    std::string GetAbsoluteTimecode(uint64_t frame);
    std::string GetEdgeTimecode(uint64_t frame);

    // Audio. Channel counts are the record's: the stored layout.
    uint32_t GetNumberOfAudioFrames() const;
    uint32_t GetMaximumAudioBlockSize() const;
    uint64_t GetNumberOfAudioSamples() const;
    uint32_t GetAudioChannelCount() const;
    // A stored block (0-based) into the buffer; its byte count, 0 on failure.
    uint32_t DecodeAudioBlock(uint64_t block, void* buffer, uint64_t size, bool* byteOrderFlag);
    // Samples per channel copied, 0 on failure; the buffer must hold count × channels × 4 bytes.
    uint32_t DecodeAudio(uint64_t firstSample, uint64_t count, void* buffer, uint64_t size, bool* byteOrderFlag);

    // Copies frames first..last unchanged into a new clip at the path; every final status also goes to
    // the callback when there is one.
    static D3UZIR::CreateStatus CreateTrimFrom(D3UZIR::CreateCallback callback, void* privateData, DozClip* source,
                                               const char* path, uint64_t firstFrame, uint64_t lastFrame);
    // The same through a saver of the caller's (which decides where the files fill up).
    static D3UZIR::CreateStatus CreateTrimFrom(D3UZIR::CreateCallback callback, void* privateData, DozClip* source,
                                               const char* path, uint64_t firstFrame, uint64_t lastFrame,
                                               ClipSaver& saver);
    static D3UZIR::CreateStatus CreateSnapshotFrom(DozClip* source, const char* path, uint64_t frame);

private:
    bool Valid() const { return IsValidClip(false); }

    int32_t defaultGammaCode_ = 0;
    int32_t defaultColourSpaceCode_ = 0;
    std::unique_ptr<DozClipData> data_;
};

}  // namespace DUROVAV
