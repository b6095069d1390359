#pragma once
// The only contact with a board: finding boards, opening one for decoding, its facts, render sessions, and one
// frame decode on the board (memory, upload, the command chain, issue, download) in the order of its sequence
// number. Results are composed codes: step * 0x10000 plus the board library's code.

#include <cstdint>
#include <memory>
#include <set>

#include "D3UZIRTypes.h"
#include "ruvoza/ThreadPrimitives.h"
#include "sv/sv.h"

namespace DUROVAV {

// Steps of a composed result.
enum RuvozaStep : uint32_t {
    kStepReuse = 0x10000,
    kStepAllocCompressed = 0x20000,
    kStepUpload = 0x30000,
    kStepPushImage = 0x40000,
    kStepPushDecode = 0x50000,
    kStepPushDebayer = 0x60000,
    kStepPushMatrix = 0x70000,
    kStepPushLut = 0x80000,
    kStepAllocOutput = 0x90000,
    kStepPushScaler = 0xA0000,
    kStepPushRender = 0xB0000,
    kStepIssue = 0xC0000,
    kStepDownload = 0xD0000,
    kStepTurnNeverCame = 0xE0000,
    kStepNoData = 0xF0000,
};

constexpr int kBoardTransferQueued = 0x100000;

struct RuvozaBoardInfo {
    int32_t bus;
    uint32_t query128, query127, query141, query126;
    uint32_t driverVersion;
    uint32_t firmwareVersion;
    float query180, query121, query122, query123, query124, query125;
    float query87Index0, query87Index1;
};

static_assert(sizeof(RuvozaBoardInfo) == 15 * 4);

// Board modes of the pixel types.
constexpr int kModeBGRA8 = int(SV_MODE_BGRA8);
constexpr int kModeBGR8 = int(SV_MODE_BGR8);
constexpr int kModeRGB16 = int(SV_MODE_RGB16);
constexpr int kModeDPX10 = int(SV_MODE_DPX10);
constexpr int kModeBGRA8Flipped = int(SV_MODE_BGRA8_FLIPPED);
constexpr int kModeRGB12 = int(SV_MODE_RGB12);

// Bytes of one row of `width` pixels of a pixel type as the board stores and the SDK reads it; 0 for a type
// without a board mode.
uint64_t BoardRowBytes(uint32_t pixelType, uint64_t width);

// A board library version v as four parts, most significant first: v rotated left by 8 bits.
uint32_t RotateVersion(uint32_t v);

class Ruvoza {
public:
    enum HWMode { kProbe = 0, kDecode = 1 };

    Ruvoza() = default;
    ~Ruvoza();
    Ruvoza(const Ruvoza&) = delete;
    Ruvoza& operator=(const Ruvoza&) = delete;

    // True when the board is not open.
    bool Status() const { return device_ == nullptr; }
    int Open(unsigned int board);
    void Close();
    static int AccelerationAvailable(unsigned int& count);
    bool BoardInfo(RuvozaBoardInfo* info) const;

    void* DecodeCreateSession() const;
    void DecodeDestroySession(void* session) const;
    int AlignOutputWidth(int* width, int mode) const;
    static int PixelTypeToMode(uint32_t pixelType);

    int Decode(void* session, const void* input, uint64_t inputSize, uint64_t clipWidth, uint64_t clipHeight,
               uint64_t decodeWidth, uint64_t decodeHeight, uint64_t outputWidth, uint64_t outputHeight, void* output,
               uint64_t outputSize, uint32_t pixelType, const unsigned int* lut, const float* matrix,
               uint64_t sequence);

    // Board alignment in bytes, at least 1.
    uint32_t Alignment() const { return alignment_ == 0 ? 1 : alignment_; }
    uint32_t DriverVersion() const { return driver_; }
    uint32_t FirmwareVersion() const { return firmware_; }

    struct Session;

private:
    // The turn counter: requests take board memory in the order of their sequence numbers. Each request
    // passes its turn once; a request that passes ahead of its turn is remembered until the counter gets there.
    struct DecodeOrder {
        Mutex mutex;
        uint64_t counter = 1;
        std::set<uint64_t> passedAhead;
    };
    class Turn;

    int HWOpen(HWMode mode, unsigned int board);
    int HWAllocC(Session* session, uint64_t width, uint64_t height, uint64_t size);
    int HWAllocU(Session* session, uint64_t width, uint64_t height, int mode);
    int HWDecode(Session* session, const void* input, uint64_t inputSize, uint64_t clipWidth, uint64_t clipHeight,
                 uint64_t decodeWidth, uint64_t decodeHeight, uint64_t outputWidth, uint64_t outputHeight,
                 bool scalerOff, int mode, const unsigned int* lut, const float* matrix, int issueRetries, Turn& turn,
                 bool& queuedUpload);
    int Malloc(Session* session, bool output, uint64_t width, uint64_t height, uint32_t sizeOrMode);
    int PushChain(Session* session, const void* input, uint64_t inputSize, uint64_t decodeWidth, uint64_t decodeHeight,
                  bool scalerOff, const unsigned int* lut, const float* matrix);
    int Download(Session* session, void* output, uint64_t outputSize);

    sv_handle* device_ = nullptr;
    sv_render_handle* render_ = nullptr;
    uint32_t alignment_ = 0;
    int32_t bus_ = 0;
    std::unique_ptr<DecodeOrder> order_;
    uint32_t driver_ = 0;
    uint32_t firmware_ = 0;
};

}  // namespace DUROVAV
