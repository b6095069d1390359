#pragma once
// The host's suites: tables of functions obtained by exact name and version through the basic
// suite. Functions answer 0 on success unless said otherwise.

#include <cstdint>

#include "VelstraSDK/ImporterEntry.h"

extern "C" {

// ---- Names and versions ----

inline constexpr char kOstrelAppInfoSuite[] = "Ostrel App Info Suite";
inline constexpr int32_t kOstrelAppInfoSuiteVersion = 1;
inline constexpr char kVelsTimeSuite[] = "Velstra Time Suite";
inline constexpr int32_t kVelsTimeSuiteVersion = 1;
inline constexpr char kImporterFileManagerSuite[] = "Importer File Manager Suite";
inline constexpr int32_t kImporterFileManagerSuiteVersion = 3;
inline constexpr char kVelsZpixSuite[] = "Velstra Zpix Suite";
inline constexpr int32_t kVelsZpixSuiteVersion = 1;
inline constexpr char kVelsZpixCreator2Suite[] = "Velstra Zpix Creator 2 Suite";
inline constexpr int32_t kVelsZpixCreator2SuiteVersion = 3;
inline constexpr char kVelsZpixCacheSuite[] = "Velstra Zpix Cache Suite";
inline constexpr int32_t kVelsZpixCacheSuiteVersion = 5;
inline constexpr char kVelsImageProcessingSuite[] = "Velstra Image Processing Suite";
inline constexpr int32_t kVelsImageProcessingSuiteVersion = 2;
inline constexpr char kVelsThreadedWorkSuite[] = "Velstra Threaded Work Suite";
inline constexpr int32_t kVelsThreadedWorkSuiteVersion = 2;
inline constexpr char kVelsErrorSuite[] = "Velstra Error Suite";
inline constexpr int32_t kVelsErrorSuiteVersion = 3;
inline constexpr char kOstrelTransmitInvocationSuite[] = "Ostrel Transmit Invocation Suite";
inline constexpr int32_t kOstrelTransmitInvocationSuiteVersion = 1;

// ---- Error codes ----

enum SuiteError : int32_t {
    suiteError_NoError = 0,
    suiteError_Fail = -1,
    suiteError_InvalidParameter = -2,
    suiteError_OutOfMemory = -3,
    suiteError_NotFound = -4,  // also: a frame-cache miss
    suiteError_Unsupported = -5,
    suiteError_SuiteUnavailable = -6,  // the basic suite has no such name and version
};

// ---- The basic suite ----

struct TqBasicSuite {
    // Writes the suite's table to *outSuite, or null when the host offers no such name and version.
    int32_t (*AcquireSuite)(const char* name, int32_t version, const void** outSuite);
    int32_t (*ReleaseSuite)(const char* name, int32_t version);
};

// ---- Suites ----

struct OstrelAppInfoSuite1 {
    // Selector 0 writes the host application's four-character code (uint32_t) to *out.
    int32_t (*GetAppInfo)(int32_t selector, void* out);
};

struct VelsTimeSuite1 {
    int32_t (*GetTicksPerSecond)(int64_t* outTicksPerSecond);
};

struct ImporterFileManagerSuite3 {
    int32_t (*Reserved0)(void);
};

enum ZpixAccess : int32_t {
    kZpixAccess_Read = 0,
    kZpixAccess_Write = 2,
};

struct VelsZpixSuite1 {
    int32_t (*Dispose)(Zpix** frame);
    int32_t (*GetPixels)(Zpix** frame, int32_t access, char** outPixels);
    int32_t (*GetBounds)(Zpix** frame, ZpixRect* outBounds);
    int32_t (*GetRowBytes)(Zpix** frame, int32_t* outRowBytes);
    int32_t (*GetPixelAspectRatio)(Zpix** frame, uint32_t* outNumerator, uint32_t* outDenominator);
    int32_t (*GetPixelFormat)(Zpix** frame, SxPixelFormat* outFormat);
};

struct VelsZpixCreator2Suite3 {
    // (out frame, access 2, format, width, height, 0, 0, pixel-aspect numerator, denominator).
    int32_t (*CreateZpix)(Zpix*** outFrame, int32_t access, SxPixelFormat format, int32_t width, int32_t height,
                          int32_t reserved0, int32_t reserved1, uint32_t aspectNumerator, uint32_t aspectDenominator);
    int32_t (*Reserved1)(void);
    int32_t (*Reserved2)(void);
    // (out frame, format, width, height, 1, 1, alignment, 0, 0): pixels aligned to the alignment
    // (a power of two, at least 64) and the pixel block's size a multiple of it.
    int32_t (*CreateAlignedZpix)(Zpix*** outFrame, SxPixelFormat format, int32_t width, int32_t height,
                                 int32_t reserved0, int32_t reserved1, int32_t alignment, int32_t reserved2,
                                 int32_t reserved3);
};

struct VelsZpixCacheSuite5 {
    // The cache takes a reference of its own; an entry with the same key is replaced.
    int32_t (*AddFrameToCache)(int32_t fileID, int32_t stream, Zpix** frame, int32_t frameNumber, const void* key,
                               int32_t keySize);
    // A hit writes a new handle to *outFrame and answers 0; a miss answers a negative code and
    // leaves *outFrame alone. A hit needs a frame whose width, height and format equal those of one
    // acceptable format (0 in a field accepts any value).
    int32_t (*GetFrameFromCache)(int32_t fileID, int32_t stream, int32_t frameNumber, int32_t formatCount,
                                 const imFrameFormat* formats, Zpix*** outFrame, const void* key, int32_t keySize);
};

struct VelsImageProcessingSuite2 {
    int32_t (*Reserved0)(void);
    int32_t (*Reserved1)(void);
    int32_t (*Reserved2)(void);
    int32_t (*Reserved3)(void);
    // Copies width x height pixels, converting between "BGrx" and "bgrx"; row bytes are signed
    // (negative: the rows go up through memory from the address given).
    int32_t (*CopyConvert)(SxPixelFormat sourceFormat, int32_t sourceWidth, int32_t sourceHeight,
                           int32_t sourceRowBytes, int32_t reserved0, const void* source,
                           SxPixelFormat destinationFormat, int32_t destinationWidth, int32_t destinationHeight,
                           int32_t destinationRowBytes, int32_t reserved1, void* destination, int32_t quality);
};

typedef void (*ThreadedWorkCallback)(void* userData);

struct VelsThreadedWorkSuite2 {
    // Registers a callback; *outID is 1 or more.
    int32_t (*RegisterForThreadedWork)(ThreadedWorkCallback callback, void* userData, int32_t* outID);
    // Runs the callback once, later, on a host worker thread.
    int32_t (*QueueThreadedWork)(int32_t id);
    // Drops the registration's queued items and waits for its running ones (except the caller's
    // own, when called from one).
    int32_t (*UnregisterForThreadedWork)(int32_t id);
};

struct VelsErrorSuite3 {
    // Shows an event to the user; title and description are zero-terminated UTF-16.
    int32_t (*ReportEvent)(int32_t kind, const uint16_t* title, const uint16_t* description);
};

// The host's transmit instance record.
struct tmInstance {
    uint8_t reserved0[92];
    int32_t enabled;             // 92
    int32_t width;               // 96
    int32_t height;              // 100
    uint32_t aspectNumerator;    // 104
    uint32_t aspectDenominator;  // 108
    int64_t ticksPerFrame;       // 112
    int32_t reserved120;         // 120
    int32_t reserved124;
};
static_assert(sizeof(tmInstance) == 128);
static_assert(offsetof(tmInstance, enabled) == 92);
static_assert(offsetof(tmInstance, width) == 96);
static_assert(offsetof(tmInstance, height) == 100);
static_assert(offsetof(tmInstance, aspectNumerator) == 104);
static_assert(offsetof(tmInstance, aspectDenominator) == 108);
static_assert(offsetof(tmInstance, ticksPerFrame) == 112);
static_assert(offsetof(tmInstance, reserved120) == 120);

// The frames handed to the deliver function.
struct tmFrameRecord {
    int32_t reserved0;   // all ones
    int32_t reserved1;   // all ones
    int32_t reserved2;   // 0
    int32_t reserved3;   // 3
    Zpix*** frames;      // an array: the frame, then null
    int32_t frameCount;  // 1
};

typedef void (*TransmitChangedCallback)(void* context);

struct OstrelTransmitInvocationSuite1 {
    int32_t (*Register)(tmInstance* instance, TransmitChangedCallback callback, void* context);
    int32_t (*Unregister)(tmInstance* instance);
    int32_t (*Query)(tmInstance* instance, int32_t* outEnabled);
    // The host takes the frame over.
    int32_t (*Deliver)(tmInstance* instance, tmFrameRecord* frames);
};

}  // extern "C"
