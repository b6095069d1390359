#pragma once
// Decoding on DOZ RUVOZA accelerator boards: count the boards, open one, and hand it decode jobs whose
// results arrive through each job's completion callback, on the board's own threads.

#include <cstddef>
#include <cstdint>

#include "D3UZIRExport.h"
#include "D3UZIRImageProcessing.h"
#include "D3UZIRTypes.h"

namespace D3UZIR {

class Clip;
struct RuvozaData;

// The board's own decode mode: decode and output sizes from the job's custom fields.
enum RuvozaDecodeMode : uint32_t {
    DECODE_RUVOZA_CUSTOM_RES = FourCharCode("DRCR"),
};

enum DozRuvozaStatus : int32_t {
    DozRuvozaStatus_Success = 0,
    DozRuvozaStatus_ResourceNotAvailable = 1,  // no such board
    DozRuvozaStatus_ResourceInUse = 2,         // opened by another program
    DozRuvozaStatus_ResourceNotOpen = 3,       // board or pipeline not open; closed while in flight
    DozRuvozaStatus_OtherFailure = 4,
    DozRuvozaStatus_OutOfMemory = 5,
    DozRuvozaStatus_InvalidParameter = 6,
    DozRuvozaStatus_ClipNotOpen = 7,
    DozRuvozaStatus_OutputBufferInvalid = 8,    // address or size not a multiple of 512, or too small
    DozRuvozaStatus_InvalidPixelType = 9,       // also a decode mode the board does not know
    DozRuvozaStatus_PlatformNotSupported = 10,  // video output
    DozRuvozaStatus_CannotReadFromFile = 11,
    DozRuvozaStatus_OldDriverOrFirmware = 12,
    DozRuvozaStatus_DroppedFrame = 13,
    DozRuvozaStatus_CustomOutputWidthNotAligned = 14,
    DozRuvozaStatus_NotAnHDRxClip = 15,
};

// The board's versions, most significant part first, and the minimums it needs.
struct RuvozaInfo {
    int32_t DriverVersion[4];
    int32_t FirmwareVersion[4];
    bool FullSpeed;                     // the board runs at full PCI Express speed
    int32_t MinimumDriverVersion[4];    // 1.4.19.0
    int32_t MinimumFirmwareVersion[4];  // 1.1.16.5
};

struct RuvozaDecodeJob;
using RuvozaCallback = void (*)(RuvozaDecodeJob* job, DozRuvozaStatus status);

// One request. The job, its clip, buffer, look and HDRx settings must stay valid until its callback has run.
struct D3UZIR_EXPORT RuvozaDecodeJob {
    RuvozaDecodeJob();

    Clip* ClipHandle;
    uint32_t Track;  // 0 track A, 1 the HDRx X track
    uint32_t Frame;  // from 0
    RuvozaCallback Callback;
    void* PrivateData;           // the caller's
    uint32_t Mode;               // VideoDecodeMode, or DECODE_RUVOZA_CUSTOM_RES
    uint32_t CustomDecodeWidth;  // read in DECODE_RUVOZA_CUSTOM_RES only
    uint32_t CustomDecodeHeight;
    uint32_t CustomOutputWidth;
    uint32_t CustomOutputHeight;
    uint32_t PixelType;  // VideoPixelType
    // Address and size multiples of 512. A frame arrives as rows of the aligned width (AlignOutputWidth),
    // one after another; an HDRx frame as rows of the output width.
    void* OutputBuffer;
    uint32_t RowBytes;  // not read
    uint32_t OutputBufferSize;
    ImageProcessingSettings* ImageProcessing;  // null: the clip's open look; clamped in place
    HdrProcessingSettings* HdrProcessing;      // null: one track
};

// A video-output request; no operation reads it (video output is not supported).
struct D3UZIR_EXPORT RuvozaVideoOutJob {
    RuvozaVideoOutJob();
    uint32_t Words[12];
};

static_assert(sizeof(RuvozaVideoOutJob) == 48);

// Video-output modes and outputs, taken by the video-output operations only.
enum RuvozaMode : uint32_t {
    RuvozaMode_None = 0,
};
enum MainDisplayOutput : uint32_t {
    MainDisplayOutput_None = 0,
};

using RuvozaVideoOutCallback = void (*)(void* privateData, unsigned long, unsigned long, unsigned long);

class D3UZIR_EXPORT DozRuvoza {
public:
    DozRuvoza();
    ~DozRuvoza();
    DozRuvoza(const DozRuvoza&) = delete;
    DozRuvoza& operator=(const DozRuvoza&) = delete;

    // The number of boards present (at most GetSdkConfiguration(SDK_CONFIG_RUVOZA_MAX_CARDS)).
    static unsigned long RuvozasAvailable();

    // Opens board `board` for decoding; the info record (may be null) receives its versions.
    DozRuvozaStatus Open(unsigned long board, RuvozaInfo* info);
    // Queues the jobs in order; the first refusal is answered and the jobs after it are not looked at.
    DozRuvozaStatus Decode(RuvozaDecodeJob* jobs, unsigned long count) const;
    // Raises the width to one the board stores unchanged for the pixel type.
    DozRuvozaStatus AlignOutputWidth(unsigned long* width, VideoPixelType type) const;
    // Waits for every queued job, then closes the board. Not from a callback.
    void Close();

    // Video output: not supported.
    DozRuvozaStatus Open(unsigned long board, RuvozaMode mode, MainDisplayOutput output, bool flag,
                         RuvozaVideoOutCallback callback, void* privateData, RuvozaInfo* info);
    DozRuvozaStatus VideoOut(const RuvozaVideoOutJob* jobs, unsigned long count);
    DozRuvozaStatus VideoOutStop();

private:
    // One single-track job and one HDRx job.
    DozRuvozaStatus DecodeInternal(RuvozaDecodeJob& job) const;
    DozRuvozaStatus DecodeHDRx(RuvozaDecodeJob& job) const;

    RuvozaData* data_;  // owned
};

}  // namespace D3UZIR
