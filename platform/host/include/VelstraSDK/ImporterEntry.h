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
    imFileMissing = 2,    // also: importer closed, audio not delivered
    imUnsupported = 3,    // also: frame not available
    imServerFailure = 5,  // a clip-server or host failure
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
    int16_t boundsTop;  // the frame's bounds: 0, 0, its rows, its columns
    int16_t boundsLeft;
    int16_t boundsBottom;
    int16_t boundsRight;
    int32_t rowBytes;  // distance between the starts of two rows
    int32_t hostPrivate2;
    char* firstRow;  // the first row in memory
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
    char* (*allocateBlock)(uint32_t byteCount);                // null on failure
    int32_t (*resizeBlock)(char** block, uint32_t byteCount);  // 0 on success; the block may move
    int32_t (*blockSize)(const char* block);                   // 0 for null or an unknown block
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
    uint32_t fileType;  // four-character code, first character in the most significant byte
    uint32_t flags;
    int32_t reserved8;
    char formatName[256];      // zero-terminated ASCII
    char formatShortName[32];  // zero-terminated ASCII
    char extensions[460];      // zero-terminated ASCII list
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
    Zpix*** outFrame;       // the host's frame slot
    const void* inPrefs;    // the host's copy of the clip's options record
    int32_t inPrefsLength;  // its length in bytes
};

// ---- Records of the clip selectors ----
// Records laid out around 32-bit pointers keep the host's field order with pointer-sized fields;
// every field before the first pointer keeps its byte offset, and later ones move by the pointers'
// growth (asserted).

typedef uint16_t prUTF16Char;

// Selector 39, second parameter: a clip to open. The first parameter is the address of the file
// reference that receives the clip's private data.
struct imFileAccessRec8 {
    int32_t reserved0;
    int32_t reserved4;
    const prUTF16Char* filepath;  // the clip's path, zero-terminated
    void* fileRef;                // written by the importer: the clip's private data
    int32_t reserved16;
    void* privateData;  // the clip's private data; may already hold it
    int32_t reserved24;
    int32_t reserved28;
    int32_t fileID;          // the host's identifier of the file
    int32_t importerWord36;  // written by the importer
};
static_assert(offsetof(imFileAccessRec8, filepath) == 8);
static_assert(offsetof(imFileAccessRec8, fileRef) == 16);
static_assert(offsetof(imFileAccessRec8, privateData) == 32);
static_assert(offsetof(imFileAccessRec8, fileID) == 48);

// Selector 38, second parameter (the first is the clip's imFileAccessRec8): the options request.
struct imGetPrefsRec {
    char* prefs;           // the options block (a host memory block), or null: the request asks its size
    int32_t prefsLength;   // written by the importer: the block's size
    uint8_t defaultsOnly;  // not 0: the defaults only, no dialog
};
static_assert(offsetof(imGetPrefsRec, prefsLength) == 8);
static_assert(offsetof(imGetPrefsRec, defaultsOnly) == 12);

#pragma pack(push, 1)

// Selector 37, second parameter: the description of one stream, and the clip's options block.
struct imFileInfoRec8 {
    uint8_t hasVideo;     // 0
    uint8_t hasAudio;     // 1
    int32_t imageWidth;   // 2
    int32_t imageHeight;  // 6
    int16_t reserved10;
    int16_t depth;     // 12
    uint32_t subType;  // 14: codec, a four-character code
    uint8_t reserved18;
    uint8_t reserved19;
    uint8_t reserved20[2];
    uint8_t fieldType;  // 22
    uint8_t reserved23[3];
    int32_t reserved26;
    uint8_t reserved30;
    uint8_t isStill;  // 31
    uint8_t reserved32;
    uint8_t reserved33;
    int32_t pixelAspectNum;  // 34
    int32_t pixelAspectDen;  // 38
    uint8_t reserved42;
    uint8_t reserved43[7];
    int32_t supportsAsyncIO;  // 50
    int32_t reserved54;
    int32_t reserved58;
    int32_t reserved62;
    int32_t reserved66;
    int32_t reserved70;
    uint8_t reserved74[88];
    int32_t vidScale;       // 162: time scale
    int32_t vidSampleSize;  // 166: frame duration
    int32_t vidDuration;    // 170: whole duration in time-scale units
    int32_t reserved174;
    float audSampleRate;    // 178
    int32_t audSampleType;  // 182
    int32_t audDuration;    // 186: sample frames
    int32_t reserved190;
    int32_t streamIsAudio;  // 194
    void* privateData;      // 198: the clip's private data
    char* prefs;            // 202: the options block (host memory), or null
    uint8_t reserved206;
    int32_t streamIdx;  // 207
    uint8_t reserved211[517];
    uint8_t reserved728;
};
static_assert(offsetof(imFileInfoRec8, imageWidth) == 2);
static_assert(offsetof(imFileInfoRec8, depth) == 12);
static_assert(offsetof(imFileInfoRec8, subType) == 14);
static_assert(offsetof(imFileInfoRec8, fieldType) == 22);
static_assert(offsetof(imFileInfoRec8, reserved26) == 26);
static_assert(offsetof(imFileInfoRec8, isStill) == 31);
static_assert(offsetof(imFileInfoRec8, pixelAspectNum) == 34);
static_assert(offsetof(imFileInfoRec8, pixelAspectDen) == 38);
static_assert(offsetof(imFileInfoRec8, reserved42) == 42);
static_assert(offsetof(imFileInfoRec8, supportsAsyncIO) == 50);
static_assert(offsetof(imFileInfoRec8, reserved70) == 70);
static_assert(offsetof(imFileInfoRec8, vidScale) == 162);
static_assert(offsetof(imFileInfoRec8, audSampleRate) == 178);
static_assert(offsetof(imFileInfoRec8, streamIsAudio) == 194);
static_assert(offsetof(imFileInfoRec8, privateData) == 198);
static_assert(offsetof(imFileInfoRec8, prefs) == 202 + 4);
static_assert(offsetof(imFileInfoRec8, streamIdx) == 207 + 8);
static_assert(offsetof(imFileInfoRec8, reserved728) == 728 + 8);

// Selector 52, second parameter: timecode, rate and names.
struct imTimeInfoRec8 {
    void* privateData;      // 0: the clip's private data
    const void* prefs;      // 4: the options record
    char orgtime[18];       // 8
    int32_t orgScale;       // 26
    int32_t orgSampleSize;  // 30
    char alttime[18];       // 34
    int32_t altScale;       // 52
    int32_t altSampleSize;  // 56
    char orgreel[40];       // 60
    char altreel[40];       // 100
    char logcomment[256];   // 140
    int32_t reserved396;    // 396
};
static_assert(offsetof(imTimeInfoRec8, prefs) == 4 + 4);
static_assert(offsetof(imTimeInfoRec8, orgtime) == 8 + 8);
static_assert(offsetof(imTimeInfoRec8, orgScale) == 26 + 8);
static_assert(offsetof(imTimeInfoRec8, alttime) == 34 + 8);
static_assert(offsetof(imTimeInfoRec8, altSampleSize) == 56 + 8);
static_assert(offsetof(imTimeInfoRec8, orgreel) == 60 + 8);
static_assert(offsetof(imTimeInfoRec8, altreel) == 100 + 8);
static_assert(offsetof(imTimeInfoRec8, logcomment) == 140 + 8);
static_assert(offsetof(imTimeInfoRec8, reserved396) == 396 + 8);

#pragma pack(pop)

// Selector 45, first parameter: one of the sizes at which frames can be asked for.
struct imPreferredFrameSizeRec {
    void* privateData;  // 0
    int32_t reserved4;
    int32_t reserved8;
    int32_t inIndex;    // 12
    int32_t outWidth;   // 16
    int32_t outHeight;  // 20
};
static_assert(offsetof(imPreferredFrameSizeRec, inIndex) == 12 + 4);
static_assert(offsetof(imPreferredFrameSizeRec, outHeight) == 20 + 4);

// Selector 12, second parameter: a text about the clip.
struct imAnalysisRec {
    void* privateData;  // 0
    int32_t reserved4;
    int32_t buffersize;  // 8: in and out
    char* buffer;        // 12: null asks for the size
};
static_assert(offsetof(imAnalysisRec, buffersize) == 8 + 4);
static_assert(offsetof(imAnalysisRec, buffer) == 16);

// Selector 25, second parameter: a block of audio for the host's channel buffers.
struct imImportAudioRec7 {
    int64_t position;   // 0: sample frames; only whether it is 0 matters
    uint32_t size;      // 8: sample frames wanted
    float** buffer;     // 12: the host's channel buffers
    void* privateData;  // 16
};
static_assert(offsetof(imImportAudioRec7, buffer) == 16);
static_assert(offsetof(imImportAudioRec7, privateData) == 24);

// The host's progress function: false (0) asks to stop.
typedef int32_t (*imProgressFunc)(int32_t progress, int32_t total, void* callbackID);

// Selector 51, first parameter: copy a clip.
struct imCopyFileRec {
    int32_t reserved0;
    int32_t reserved4;
    const prUTF16Char* sourcePath;       // 8
    const prUTF16Char* destinationPath;  // 12
    imProgressFunc progressCallback;     // 16
    void* progressCallbackID;            // 20
};
static_assert(offsetof(imCopyFileRec, sourcePath) == 8);
static_assert(offsetof(imCopyFileRec, destinationPath) == 16);
static_assert(offsetof(imCopyFileRec, progressCallback) == 24);
static_assert(offsetof(imCopyFileRec, progressCallbackID) == 32);

// Selector 56, first parameter: where a copy of the clip should go.
struct imQueryDestinationPathRec {
    int32_t reserved0;
    int32_t reserved4;
    const prUTF16Char* sourcePath;       // 8
    const prUTF16Char* destinationPath;  // 12: proposed by the host
    prUTF16Char* outPath;                // 16: host memory written by the importer, zero-terminated
};
static_assert(offsetof(imQueryDestinationPathRec, outPath) == 24);

// ---- The asynchronous importer ----

enum aiSelector : int32_t {
    aiInitiateAsyncRead = 0,
    aiCancelAsyncRead = 1,
    aiFlush = 2,
    aiGetFrame = 3,
    aiDispose = 4,
};

enum aiResult : int32_t {
    aiNoError = 0,
    aiUnsupported = 1,  // the base object's answer
    aiNoClip = 2,
    aiFrameNotFound = 3,
};

// The entry of an asynchronous importer object: initiate and cancel take an imAsyncRequestRec,
// get-frame an imSourceVideoRec whose private data is the object, flush and dispose the object.
typedef int32_t (*AsyncImporterEntry)(int32_t selector, void* param);

// Selector 46, first parameter: makes an asynchronous importer for an open clip.
struct imAsyncImporterCreationRec {
    void* inPrivateData;        // the clip's private data
    void* outAsyncPrivateData;  // the object
    AsyncImporterEntry outEntry;
};

// Initiate and cancel: the object, then the frame request 8 bytes into the record.
struct imAsyncRequestRec {
    void* inAsyncPrivateData;
    imSourceVideoRec sourceVideoRec;
};
static_assert(offsetof(imAsyncRequestRec, sourceVideoRec) == 8);

}  // extern "C"
