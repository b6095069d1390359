#pragma once
// The host's importer interface: the entry point's selectors and result codes, the standard
// parameters with the suite table and memory functions, the records that the selectors pass, host
// frames and pixel formats. Records without pointers keep the host's byte offsets (asserted); records
// that hold pointers keep the host's field order under field names.

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Selectors of xImportEntry and the host's result codes ----

enum imSelector : int32_t {
    imStartup = 0,
    imShutdown = 1,
    imQuietFile = 8,
    imCloseFile = 9,
    imAnalysis = 12,
    imGetIndFormat = 14,
    imImportAudio7 = 25,
    imGetIndPixelFormat = 27,
    imSelector36 = 36,
    imGetInfo8 = 37,
    imGetPrefs8 = 38,
    imOpenFile8 = 39,
    imSelector40 = 40,
    imSelector41 = 41,
    imSelector43 = 43,
    imGetPreferredFrameSize = 45,
    imCreateAsyncImporter = 46,
    imGetSourceVideo = 47,
    imCopyFile = 51,
    imGetTimeInfo8 = 52,
    imQueryDestinationPath = 56,
};

enum imResult : int32_t {
    imNoErr = 0,
    imFileMissing = 2,        // also: importer closed, audio not delivered
    imUnsupported = 3,        // also: frame not available
    imServerFailure = 5,      // a clip-server or host failure
    imAnswer14 = 14,
    imAnswer15 = 15,
    imAnotherStream = 18,
    imCopyFileError = 21,
    imCopyWriteError = 22,
    imPreferredSizeGiven = 24,
    imOtherVersion = 37,
    imAsyncNotCreated = 99,
    imAnswer101 = 101,
    imCancel = 300,
    imBadFormatIndex = 301,
    imStartupDone = 400,
};

// ---- Pixel formats and frames ----

// The host's pixel-format codes keep their characters in memory order (first character in the
// lowest byte).
typedef uint32_t SxPixelFormat;
enum : SxPixelFormat {
    kSxPixelFormat_BGRX_32f = 0x78724742u,  // "BGrx": four 32-bit floats per pixel, 16 bytes
    kSxPixelFormat_BGRX_8u = 0x78726762u,   // "bgrx": four 8-bit values per pixel, 4 bytes
};

// A host frame record. A frame handle (Zpix**) points to a pointer to the record; the record is
// counted, one reference per handle. Plug-ins may read its fields directly.
struct Zpix {
    int16_t boundsTop;       // the frame's bounds: 0, 0, its rows, its columns
    int16_t boundsLeft;
    int16_t boundsBottom;
    int16_t boundsRight;
    int32_t rowBytes;        // distance between the starts of two rows
    int32_t hostPrivate2;
    char* firstRow;          // the first row in memory
};
static_assert(offsetof(Zpix, boundsBottom) == 4);
static_assert(offsetof(Zpix, rowBytes) == 8);
static_assert(offsetof(Zpix, firstRow) == 16);

// A frame bounds rectangle {left, top, right, bottom}.
struct ZpixRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// One acceptable frame format of a request: 0 in a field accepts any value.
struct imFrameFormat {
    int32_t width;
    int32_t height;
    SxPixelFormat pixelFormat;
};
static_assert(sizeof(imFrameFormat) == 12);

// ---- Standard parameters ----

// The host's memory functions: blocks that the host and the plug-in hand to each other.
struct imMemoryFuncs {
    char* (*allocateBlock)(uint32_t byteCount);               // null on failure
    int32_t (*resizeBlock)(char** block, uint32_t byteCount); // 0 on success; the block may move
    int32_t (*blockSize)(const char* block);                  // 0 for null or an unknown block
    void (*disposeBlock)(char* block);
};

struct TqBasicSuite;

// The host's utility functions; the eighth answers the basic suite.
struct imUtilityFuncs {
    void* reserved[7];
    const TqBasicSuite* (*getBasicSuite)(void);
};

// The host's table of suites and function tables.
struct imSuiteTable {
    int32_t interfaceVersion;
    const imMemoryFuncs* memoryFuncs;
    void* reserved2;
    void* reserved3;
    const imUtilityFuncs* utilityFuncs;
};

// The standard parameters passed with every selector.
struct imStdParms {
    int32_t interfaceVersion;
    int32_t reserved1;
    const imSuiteTable* suites;
};

// ---- Records of selectors 0, 14, 27 and of frame requests ----

// Selector 0, first parameter: what the importer can do; 32-bit words at fixed offsets.
struct imImportInfoRec {
    int32_t words[24];
};
static_assert(sizeof(imImportInfoRec) == 96);

// Selector 14, second parameter: one file format.
struct imIndFormatRec {
    uint32_t fileType;          // four-character code, first character in the most significant byte
    uint32_t flags;
    int32_t reserved8;
    char formatName[256];       // zero-terminated ASCII
    char formatShortName[32];   // zero-terminated ASCII
    char extensions[460];       // zero-terminated ASCII list
    int32_t reserved760;
};
static_assert(offsetof(imIndFormatRec, flags) == 4);
static_assert(offsetof(imIndFormatRec, reserved8) == 8);
static_assert(offsetof(imIndFormatRec, formatName) == 12);
static_assert(offsetof(imIndFormatRec, formatShortName) == 268);
static_assert(offsetof(imIndFormatRec, extensions) == 300);
static_assert(offsetof(imIndFormatRec, reserved760) == 760);
static_assert(sizeof(imIndFormatRec) == 764);

// Selector 27, second parameter: one pixel format.
struct imIndPixelFormatRec {
    int32_t reserved0;
    SxPixelFormat outPixelFormat;
};
static_assert(offsetof(imIndPixelFormatRec, outPixelFormat) == 4);

// A frame request (selector 47, and the asynchronous importer's operations).
struct imSourceVideoRec {
    void* inPrivateData;                  // the clip record; for get-frame the asynchronous importer
    int64_t inFrameTime;                  // host ticks
    const imFrameFormat* inFrameFormats;  // acceptable formats, in the host's order; may be null
    int32_t inNumFrameFormats;
    Zpix*** outFrame;                     // the host's frame slot
    const void* inPrefs;                  // the host's copy of the clip's options record
    int32_t inPrefsLength;                // its length in bytes
};

}  // extern "C"
