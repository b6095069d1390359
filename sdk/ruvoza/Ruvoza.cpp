/*
 * Drives the decoder board through the sv library and turns compressed frames into pixels in host
 * memory. Decode is the main path: it waits for the request's turn, allocates board memory,
 * uploads the frame, pushes and issues a render chain, downloads the result and frees the memory.
 * A Session carries the render context and board buffers, while the shared DecodeOrder makes
 * allocations follow the sequence numbers. Sessions need an open board and have to be destroyed
 * before Close drops the handles they use. Library failures along the decode path come back as a
 * step constant plus the library's code.
 */
#include "ruvoza/Ruvoza.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "D3UZIRInfo.h"
#include "sv/sv.h"

namespace DUROVAV {

namespace {

// With 5 ms sleeps between them, 200 attempts give up after about one second.
constexpr int kAllocAttempts = 200;
constexpr int kTransferAttempts = 10;
constexpr unsigned kRetrySleepMs = 5;
constexpr int kTurnSleeps = 321;
constexpr int kIssueRetries = 35;
constexpr uint64_t kDownloadPiece = 0x1000000;
constexpr uint32_t kOpenProbe = 0x40000;
constexpr uint32_t kOpenDecode = 0x100;
// Compared with a version after RotateVersion, so its parts read from the top byte down: 1, 4, 9
// and 255. Drivers up to it get a resilience of 1 at most.
constexpr uint32_t kResilienceOldDriver = 0x010409FF;

bool Fits32(uint64_t v) { return v <= std::numeric_limits<uint32_t>::max(); }

uint64_t RoundUp(uint64_t v, uint64_t multiple) { return (v + multiple - 1) / multiple * multiple; }

void SplitAddress(const void* p, uint32_t& low, uint32_t& high) {
    const auto a = uint64_t(reinterpret_cast<uintptr_t>(p));
    low = uint32_t(a);
    high = uint32_t(a >> 32);
}

// A board library version stored as four parts.
uint32_t StoredVersion(int value) { return RotateVersion(uint32_t(value)); }

}  // namespace

// Moves the top byte to the bottom, so that 0x09010203 becomes 0x01020309; HWOpen can then compare
// driver versions as plain integers.
uint32_t RotateVersion(uint32_t v) { return (v << 8) | (v >> 24); }

uint64_t BoardRowBytes(uint32_t pixelType, uint64_t width) {
    switch (pixelType) {
    case D3UZIR::PixelType_8Bit_BGRA:
    case D3UZIR::PixelType_10Bit_DPX_RGB:
    case D3UZIR::PixelType_8Bit_BGRA_Board: return 4 * width;
    case D3UZIR::PixelType_8Bit_BGR: return 3 * width;
    case D3UZIR::PixelType_16Bit_RGB_Interleaved:
    case D3UZIR::PixelType_HalfFloat_RGB_Interleaved: return 6 * width;
    // Two pixels share 9 bytes, so 2048 pixels take 9216 bytes; an odd last pixel adds nothing.
    case D3UZIR::PixelType_12Bit_RGB_Packed: return 9 * (width / 2);
    }
    return 0;
}

// A null memory pointer means nothing is allocated. Decode and DecodeDestroySession test for it
// before freeing, so a pointer freed while the session lives on has to be reset.
struct Ruvoza::Session {
    sv_render_context* context = nullptr;
    sv_render_memory* compressed = nullptr;
    uint32_t compressedDescriptor[6] = {};
    sv_render_memory* output = nullptr;
    uint32_t outputDescriptor[6] = {};
};

// One request's turn: Wait until the counter reaches its number (or give up), Pass once on every path.
class Ruvoza::Turn {
public:
    // The order is borrowed from the board object and has to outlive the turn. With a null order,
    // Wait succeeds at once and Pass does nothing.
    Turn(DecodeOrder* order, uint64_t sequence) : order_(order), sequence_(sequence) {}
    ~Turn() { Pass(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    // False after about 1.6 s without the turn; the counter then moves past this request's number.
    bool Wait() {
        if (order_ == nullptr) return true;
        for (int sleeps = 0;; ++sleeps) {
            {
                MutexLock lock(order_->mutex);
                if (order_->counter >= sequence_) return true;
                // The mutex is already held here, hence PassLocked. Setting the counter to this
                // number first drops the wait for earlier requests that did not pass: with the
                // counter stuck at 5, request 7 moves it to 8.
                if (sleeps == kTurnSleeps) {
                    order_->counter = sequence_;
                    PassLocked();
                    return false;
                }
            }
            CoreSleep(kRetrySleepMs);
        }
    }

    void Pass() {
        if (order_ == nullptr || passed_) return;
        MutexLock lock(order_->mutex);
        PassLocked();
    }

private:
    void PassLocked() {
        if (passed_) return;
        passed_ = true;
        DecodeOrder& o = *order_;
        if (sequence_ < o.counter) return;  // already passed by a give-up
        // A request that passes early is remembered, not counted. With the counter at 5, a pass by
        // 7 is stored; passes by 5 and 6 bring the counter to 7, and the loop below finds the
        // stored 7 and moves on to 8.
        if (sequence_ > o.counter) {
            o.passedAhead.insert(sequence_);
            return;
        }
        ++o.counter;
        // Stored numbers below the counter, left behind by a give-up's jump, are erased without
        // counting.
        while (!o.passedAhead.empty() && *o.passedAhead.begin() <= o.counter) {
            if (*o.passedAhead.begin() == o.counter) ++o.counter;
            o.passedAhead.erase(o.passedAhead.begin());
        }
    }

    DecodeOrder* order_;
    uint64_t sequence_;
    bool passed_ = false;
};

Ruvoza::~Ruvoza() { Close(); }

// Returns 0 on success; code 2 stands for no such board, which AccelerationAvailable uses to end
// its count. A probe reads the versions and closes the device again. In decode mode a failure
// after sv_openex leaves the handle in device_, where the next Close or the destructor releases
// it.
int Ruvoza::HWOpen(HWMode mode, unsigned int board) {
    const int32_t maxCards = D3UZIR::GetSdkConfiguration(D3UZIR::SDK_CONFIG_RUVOZA_MAX_CARDS);
    if (maxCards < 0 || board >= unsigned(maxCards)) return 2;
    if (mode != kProbe && mode != kDecode) return 6;
    char device[32];
    std::snprintf(device, sizeof device, "PCI,card:%u", board);
    sv_handle* handle = nullptr;
    const int opened = sv_openex(&handle, device, 1, int(mode == kProbe ? kOpenProbe : kOpenDecode), 0, 0);
    if (opened != SV_OK) {
        switch (opened) {
        case SV_ERROR_DEVICEINUSE: return 3;
        case SV_ERROR_DEVICENOTFOUND: return 2;
        case SV_ERROR_USERNOTALLOWED: return 4;
        case SV_ERROR_DRIVER_MISMATCH: return 5;
        default: return 9;
        }
    }
    if (handle == nullptr) return 2;
    device_ = handle;
    int result = 0;
    int alignment = 0, bus = 0, driver = 0, firmware = 0;
    if (sv_query(device_, 133, 0, &alignment) != SV_OK) result = 9;
    if (sv_query(device_, 181, 0, &bus) != SV_OK) result = 9;
    alignment_ = uint32_t(alignment);
    bus_ = bus;
    sv_query(device_, 2, 0, &driver);
    sv_query(device_, 81, 0, &firmware);
    driver_ = StoredVersion(driver);
    firmware_ = StoredVersion(firmware);
    if (mode == kProbe) {
        sv_close(device_);
        device_ = nullptr;
        return result;
    }
    if (sv_render_open(device_, &render_) != SV_OK) {
        render_ = nullptr;
        return 9;
    }
    int resilience = std::clamp(D3UZIR::GetSdkConfiguration(D3UZIR::SDK_CONFIG_RUVOZA_RESILIENCE), 0, 4);
    if (resilience > 1 && driver_ <= kResilienceOldDriver) resilience = 1;
    sv_render_option_set(device_, render_, SV_RENDER_OPTION_RESILIENCE, resilience);
    return result;
}

int Ruvoza::Open(unsigned int board) {
    Close();
    const int opened = HWOpen(kDecode, board);
    if (opened != 0) return opened;
    order_ = std::make_unique<DecodeOrder>();
    return 0;
}

// The render handle goes before the device it was opened on. The pointers are cleared so that a
// second call does nothing. No Decode may be running, as its Turn uses the order freed here.
void Ruvoza::Close() {
    if (device_ != nullptr) {
        if (render_ != nullptr) sv_render_close(device_, render_);
        sv_close(device_);
    }
    device_ = nullptr;
    render_ = nullptr;
    order_.reset();
}

int Ruvoza::AccelerationAvailable(unsigned int& count) {
    count = 0;
    const int32_t maxCards = D3UZIR::GetSdkConfiguration(D3UZIR::SDK_CONFIG_RUVOZA_MAX_CARDS);
    // A card that is busy or refused still counts, since the loop stops at code 2 alone. HWOpen
    // also gives 2 for a number at or above the configured maximum, which bounds the loop.
    for (unsigned int card = 0;; ++card) {
        Ruvoza probe;
        if (probe.HWOpen(kProbe, card) == 2) break;
        ++count;
    }
    if (count == 0) return 2;
    if (maxCards >= 0 && count > unsigned(maxCards)) count = unsigned(maxCards);
    return 0;
}

// Stops at the first failed query and returns false, leaving the fields not yet read at their
// defaults.
bool Ruvoza::BoardInfo(RuvozaBoardInfo* info) const {
    if (device_ == nullptr || info == nullptr) return false;
    *info = RuvozaBoardInfo{};
    info->bus = bus_;
    info->driverVersion = driver_;
    info->firmwareVersion = firmware_;
    const float k = 1.0f / 65535.0f;
    auto query = [&](int code, int index, int& v) { return sv_query(device_, code, index, &v) == SV_OK; };
    int v = 0;
    if (!query(127, 0, v)) return false;
    info->query127 = uint32_t(v);
    if (!query(128, 0, v)) return false;
    info->query128 = uint32_t(v);
    if (!query(141, 0, v)) return false;
    info->query141 = uint32_t(v);
    if (!query(126, 0, v)) return false;
    info->query126 = uint32_t(v);
    if (!query(87, 0, v)) return false;
    // Here the raw value is divided by 65536, so 98304 gives 1.5; the other scaled fields take
    // 65535 as 1.0.
    info->query87Index0 = float(v) / 65536.0f;
    if (!query(87, 1, v)) return false;
    info->query87Index1 = float(v) * k;
    float* scaled[] = {&info->query180, &info->query121, &info->query122,
                       &info->query123, &info->query124, &info->query125};
    const int codes[] = {180, 121, 122, 123, 124, 125};
    for (int i = 0; i < 6; ++i) {
        if (!query(codes[i], 0, v)) return false;
        *scaled[i] = float(v) * k;
    }
    return true;
}

// The caller owns the returned session and has to hand it to DecodeDestroySession. If the library
// cannot begin a context, the session is freed here and null returned.
void* Ruvoza::DecodeCreateSession() const {
    if (device_ == nullptr || render_ == nullptr) return nullptr;
    auto session = std::make_unique<Session>();
    if (sv_render_begin(device_, render_, &session->context) != SV_OK) return nullptr;
    return session.release();
}

void Ruvoza::DecodeDestroySession(void* s) const {
    if (device_ == nullptr || s == nullptr) return;
    std::unique_ptr<Session> session(static_cast<Session*>(s));
    sv_render_end(device_, render_, session->context);
    if (session->compressed != nullptr) sv_render_free(device_, render_, session->compressed);
    if (session->output != nullptr) sv_render_free(device_, render_, session->output);
}

int Ruvoza::PixelTypeToMode(uint32_t pixelType) {
    switch (pixelType) {
    case D3UZIR::PixelType_8Bit_BGRA: return kModeBGRA8;
    case D3UZIR::PixelType_8Bit_BGR: return kModeBGR8;
    case D3UZIR::PixelType_16Bit_RGB_Interleaved:
    case D3UZIR::PixelType_HalfFloat_RGB_Interleaved: return kModeRGB16;
    case D3UZIR::PixelType_10Bit_DPX_RGB: return kModeDPX10;
    case D3UZIR::PixelType_8Bit_BGRA_Board: return kModeBGRA8Flipped;
    case D3UZIR::PixelType_12Bit_RGB_Packed: return kModeRGB12;
    }
    return 0;
}

// Zero means the width is usable, raised where the board pads rows; other results leave it
// unchanged. With 4 bytes per pixel, a line multiple of 256 bytes and a pixel multiple of 16, a
// width of 1000 is tried as 1008 (4032 bytes, no multiple) and then 1024 (4096 bytes), which is
// stored.
int Ruvoza::AlignOutputWidth(int* width, int mode) const {
    if (device_ == nullptr || width == nullptr || *width < 1 || mode == 0) return 1;
    uint8_t in[SV_STORAGE_RECORD_SIZE] = {};
    uint8_t out[SV_STORAGE_RECORD_SIZE] = {};
    const int status = sv_storage_status(device_, mode, in, out, SV_STORAGE_RECORD_SIZE, 1);
    if (status != SV_OK) return status;
    int32_t B = 0, L = 0, P = 0;
    std::memcpy(&B, out + SV_STORAGE_BYTES_PER_PIXEL_OFFSET, 4);
    std::memcpy(&L, out + SV_STORAGE_LINE_MULTIPLE_OFFSET, 4);
    std::memcpy(&P, out + SV_STORAGE_PIXEL_MULTIPLE_OFFSET, 4);
    if (P < 1 || L <= 0) return 0;
    // The smallest multiple of P at or above the width whose row of B bytes per pixel is a multiple of L;
    // one is found within L steps of P.
    const int64_t start = RoundUp(uint64_t(*width), uint64_t(P));
    for (int64_t w = start; w <= start + int64_t(L) * P; w += P) {
        if ((w * int64_t(B)) % L == 0) {
            if (w > std::numeric_limits<int>::max()) return 1;
            *width = int(w);
            return 0;
        }
    }
    return 1;
}

// SV_ERROR_MALLOC alone is retried, since memory can come free as other requests finish. The
// pointer is reset on failure so that the cleanup in Decode does not try to free it.
int Ruvoza::Malloc(Session* session, bool output, uint64_t width, uint64_t height, uint32_t sizeOrMode) {
    uint32_t* descriptor = output ? session->outputDescriptor : session->compressedDescriptor;
    sv_render_memory** memory = output ? &session->output : &session->compressed;
    std::fill(descriptor, descriptor + 6, 0u);
    descriptor[0] = uint32_t(width);
    descriptor[1] = uint32_t(height);
    descriptor[2] = sizeOrMode;
    int status = SV_OK;
    for (int attempt = 1; attempt <= kAllocAttempts; ++attempt) {
        *memory = nullptr;
        status = sv_render_malloc(device_, render_, memory, output ? SV_MEMORY_OUTPUT : SV_MEMORY_COMPRESSED,
                                  int(sizeof session->compressedDescriptor), descriptor);
        if (status != SV_ERROR_MALLOC) break;
        if (attempt < kAllocAttempts) CoreSleep(kRetrySleepMs);
    }
    if (status != SV_OK) *memory = nullptr;
    return status;
}

// Rounds the size just as HWDecode rounds the upload, so that the transfer fits the buffer.
int Ruvoza::HWAllocC(Session* session, uint64_t width, uint64_t height, uint64_t size) {
    if (session == nullptr || width == 0 || height == 0 || size == 0) return 1;
    const uint64_t rounded = RoundUp(size, Alignment());
    if (!Fits32(width) || !Fits32(height) || !Fits32(rounded)) return 1;
    return Malloc(session, false, width, height, uint32_t(rounded));
}

int Ruvoza::HWAllocU(Session* session, uint64_t width, uint64_t height, int mode) {
    if (session == nullptr || device_ == nullptr || width == 0 || height == 0 || mode == 0) return 1;
    if (width > uint64_t(std::numeric_limits<int>::max()) || !Fits32(height)) return 1;
    int aligned = int(width);
    // The aligned width goes into the descriptor, so downloaded rows can be wider than the width
    // asked for.
    const int status = AlignOutputWidth(&aligned, mode);
    if (status != 0) return status;
    return Malloc(session, true, uint64_t(aligned), height, uint32_t(mode));
}

// Pushes the steps of one frame in order and returns at the first refusal. The records hold the
// host addresses of the input and the table, not copies, so both buffers have to stay valid while
// the board may read them.
int Ruvoza::PushChain(Session* s, const void* input, uint64_t inputSize, uint64_t decodeWidth, uint64_t decodeHeight,
                      bool scalerOff, const unsigned int* lut, const float* matrix) {
    sv_render_context* c = s->context;
    int r = sv_render_push_image(device_, render_, c, s->compressed);
    if (r != SV_OK) return kStepPushImage + r;

    sv_jpeg2000_record decode{};
    SplitAddress(input, decode.hostLow, decode.hostHigh);
    decode.size = uint32_t(inputSize);
    r = sv_render_push_jpeg2000_decode(device_, render_, c, s->compressed, 1, int(sizeof decode), &decode);
    if (r != SV_OK) return kStepPushDecode + r;

    sv_debayer_record debayer{{1, 1, 1}};
    r = sv_render_push_debayer(device_, render_, c, 1, int(sizeof debayer), &debayer);
    if (r != SV_OK) return kStepPushDebayer + r;

    sv_matrix_record m{};
    const float k = 1.0f / 65535.0f;
    // The matrix is 3 rows of 4 with the offset in the last column. The coefficients skip indices
    // 3, 7 and 11, which are read as offsets below and scaled so that 65535 becomes 1.0. Without a
    // matrix, i % 4 == 0 picks entries 0, 4 and 8, the diagonal of an identity.
    const int coefficients[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; ++i) m.coefficients[i] = matrix ? double(matrix[coefficients[i]]) : (i % 4 == 0 ? 1.0 : 0.0);
    m.one0 = 1.0;
    for (int i = 0; i < 3; ++i) m.offsets[i] = matrix ? double(matrix[4 * i + 3] * k) : 0.0;
    m.one1 = 1.0;
    r = sv_render_push_matrix(device_, render_, c, 2, int(sizeof m), &m);
    if (r != SV_OK) return kStepPushMatrix + r;

    if (lut != nullptr) {
        sv_1dlut_record table{};
        SplitAddress(lut, table.hostLow, table.hostHigh);
        table.size = 0x10000;
        r = sv_render_push_1dlut(device_, render_, c, 1, int(sizeof table), &table);
        if (r != SV_OK) return kStepPushLut + r;
    }
    if (!scalerOff && decodeWidth != 0 && decodeHeight != 0) {
        sv_scaler_record scaler{};
        scaler.width = uint32_t(decodeWidth);
        scaler.height = uint32_t(decodeHeight);
        r = sv_render_push_scaler(device_, render_, c, s->output, 1, int(sizeof scaler), &scaler);
        if (r != SV_OK) return kStepPushScaler + r;
    }
    r = sv_render_push_render(device_, render_, c, s->output);
    if (r != SV_OK) return kStepPushRender + r;
    return 0;
}

int Ruvoza::HWDecode(Session* s, const void* input, uint64_t inputSize, uint64_t clipWidth, uint64_t clipHeight,
                     uint64_t decodeWidth, uint64_t decodeHeight, uint64_t outputWidth, uint64_t outputHeight,
                     bool scalerOff, int mode, const unsigned int* lut, const float* matrix, int issueRetries,
                     Turn& turn, bool& queuedUpload) {
    // The turn covers just the two allocations, so board memory is handed out in sequence order
    // while the uploads and renders of several requests can overlap. If an allocation fails, the
    // Turn's destructor in Decode passes the number on.
    if (!turn.Wait()) return kStepTurnNeverCame;
    int r = HWAllocC(s, clipWidth, clipHeight, inputSize);
    if (r != 0) return kStepAllocCompressed + r;
    r = HWAllocU(s, outputWidth, outputHeight, mode);
    if (r != 0) return kStepAllocOutput + r;
    turn.Pass();

    // The transfer length is rounded up, so the input buffer has to be readable past its data:
    // 1000 bytes with an alignment of 512 send 1024.
    const uint64_t uploadBytes = RoundUp(inputSize, Alignment());
    if (!Fits32(uploadBytes)) return kStepUpload + 1;
    // A queued transfer counts as done. Failures are tried again, up to ten attempts in total,
    // with a pause when the board lacks memory.
    for (int attempt = 1; attempt <= kTransferAttempts; ++attempt) {
        r = sv_render_dma(device_, render_, SV_DMA_TO_BOARD, s->compressed, const_cast<void*>(input), 0,
                          uint32_t(uploadBytes), nullptr);
        if (r == SV_OK || r == kBoardTransferQueued) break;
        if (r == SV_ERROR_MALLOC) CoreSleep(kRetrySleepMs);
    }
    if (r != SV_OK && r != kBoardTransferQueued) return kStepUpload + r;
    queuedUpload = r == kBoardTransferQueued;

    int issued = 0;
    // The chain is pushed anew on each pass, because the context goes through sv_render_reuse
    // after an issue whether it worked or not. That also readies the session for its next frame.
    // With 35 retries there are up to 36 issues.
    for (int issue = 0; issue <= issueRetries; ++issue) {
        r = PushChain(s, input, inputSize, decodeWidth, decodeHeight, scalerOff, lut, matrix);
        if (r != 0) return r;
        issued = sv_render_issue(device_, render_, s->context, nullptr);
        const int reused = sv_render_reuse(device_, render_, s->context);
        if (reused != SV_OK) return kStepReuse + reused;
        if (issued == SV_OK) return queuedUpload ? kBoardTransferQueued : 0;
    }
    return kStepIssue + issued;
}

int Ruvoza::Download(Session* s, void* output, uint64_t outputSize) {
    // The third word of the memory record is taken as its size in bytes; the copy is limited to
    // the smaller of that and the caller's buffer.
    const auto* record = reinterpret_cast<const uint32_t*>(s->output);
    const uint64_t n = std::min<uint64_t>(record[2], outputSize);
    int r = SV_OK;
    // A failed piece restarts the whole copy from offset 0. With pieces of 16777216 bytes,
    // 40000000 bytes go as two full pieces and one of 6445568.
    for (int attempt = 1; attempt <= kTransferAttempts; ++attempt) {
        for (uint64_t offset = 0; offset < n; offset += kDownloadPiece) {
            const uint64_t piece = std::min(kDownloadPiece, n - offset);
            r = sv_render_dma(device_, render_, SV_DMA_FROM_BOARD, s->output, static_cast<uint8_t*>(output) + offset,
                              uint32_t(offset), uint32_t(piece), nullptr);
            if (r != SV_OK && r != kBoardTransferQueued) break;
        }
        if (r == SV_OK || r == kBoardTransferQueued) break;
        if (r == SV_ERROR_MALLOC) CoreSleep(kRetrySleepMs);
    }
    return r;
}

int Ruvoza::Decode(void* sessionRecord, const void* input, uint64_t inputSize, uint64_t clipWidth, uint64_t clipHeight,
                   uint64_t decodeWidth, uint64_t decodeHeight, uint64_t outputWidth, uint64_t outputHeight,
                   void* output, uint64_t outputSize, uint32_t pixelType, const unsigned int* lut, const float* matrix,
                   uint64_t sequence) {
    // Made before the checks, so that a refused request does not leave later ones waiting for its
    // number. Being declared first, it is destroyed last, after the board memory has been freed.
    Turn turn(order_.get(), sequence);  // passed on every path out
    if (device_ == nullptr) return SV_ERROR_SVNULL;
    auto* s = static_cast<Session*>(sessionRecord);
    if (s == nullptr || input == nullptr || clipWidth == 0 || clipHeight == 0 || decodeWidth == 0 ||
        decodeHeight == 0 || outputWidth == 0 || outputHeight == 0 || output == nullptr || outputSize == 0) {
        return SV_ERROR_PARAMETER;
    }
    if (inputSize == 0) return kStepNoData;
    if (!Fits32(inputSize) || !Fits32(decodeWidth) || !Fits32(decodeHeight)) return SV_ERROR_PARAMETER;
    const int mode = PixelTypeToMode(pixelType);
    if (mode == 0) return SV_ERROR_PARAMETER;
    const bool halfFloat = pixelType == D3UZIR::PixelType_HalfFloat_RGB_Interleaved;

    bool queuedUpload = false;
    // For half float the table is withheld from the board and applied on the host after the
    // download.
    const int decoded =
        HWDecode(s, input, inputSize, clipWidth, clipHeight, decodeWidth, decodeHeight, outputWidth, outputHeight,
                 false, mode, halfFloat ? nullptr : lut, matrix, kIssueRetries, turn, queuedUpload);
    if (s->compressed != nullptr) {
        sv_render_free(device_, render_, s->compressed);
        s->compressed = nullptr;
    }
    if (decoded != 0 && decoded != kBoardTransferQueued) {
        if (s->output != nullptr) {
            sv_render_free(device_, render_, s->output);
            s->output = nullptr;
        }
        return decoded;
    }
    // Has to be read before the output memory is freed below, since the size sits in its record.
    const uint64_t delivered = std::min<uint64_t>(reinterpret_cast<const uint32_t*>(s->output)[2], outputSize);
    const int downloaded = Download(s, output, outputSize);
    sv_render_free(device_, render_, s->output);
    s->output = nullptr;
    if (downloaded != SV_OK && downloaded != kBoardTransferQueued) return kStepDownload + downloaded;
    if (halfFloat && lut != nullptr) {
        // Every delivered 16-bit value through the half-float table, the padding of aligned rows included.
        auto* values = static_cast<uint16_t*>(output);
        // The table is read as 16-bit entries here, so a half-float table needs 65536 of them, one
        // for each value a pixel component can take.
        const auto* table = reinterpret_cast<const uint16_t*>(lut);
        for (uint64_t i = 0; i < delivered / 2; ++i) values[i] = table[values[i]];
    }
    return 0;
}

}  // namespace DUROVAV
