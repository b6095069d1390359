/*
 * Runs decode jobs on an accelerator board as a two-stage pipeline. Decode checks a job, numbers
 * it and queues a record; one read thread fills the record with the compressed frame, and a pool
 * of decode threads passes it to the board. The caller's callback then reports the outcome from a
 * pipeline thread. The record has one owner at a time: the submitting call until it is queued,
 * then whichever stage holds it, and the last stage deletes it. Open must succeed before any
 * decode, and Close drains the stages in pipeline order.
 */
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include "D3UZIRClip.h"
#include "api/ClipState.h"
#include "color/RenderPayloads.h"
#include "ruvoza/RuvozaData.h"

namespace D3UZIR {

namespace {

constexpr uint32_t kQueueItems = 16;
constexpr uint32_t kDecodeThreads = 8;
constexpr uint64_t kBufferAlignment = 512;
constexpr uint64_t kCompressedAlignment = 4096;
constexpr uint64_t kMaxCustomWidth = 4096;
constexpr uint32_t kMinimumDriver = 0x01041300;
constexpr uint32_t kMinimumFirmware = 0x01011005;
// Byte offset of the matrix inside the half-float payload, whose table starts at byte 0.
constexpr uint32_t kSoftwareMatrixOffset = 0xC0000;

bool Fits32(uint64_t v) { return v <= std::numeric_limits<uint32_t>::max(); }

// The sum wraps for values near the 64-bit maximum, so callers keep the value below that. With
// multiple 512, 0 stays 0 and 513 becomes 1024.
uint64_t RoundUp(uint64_t v, uint64_t multiple) { return (v + multiple - 1) / multiple * multiple; }

void SplitVersion(uint32_t v, int32_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = int32_t((v >> (24 - 8 * i)) & 0xFF);
}

void Complete(RuvozaDecodeJob* job, DozRuvozaStatus status) {
    if (job != nullptr && job->Callback != nullptr) job->Callback(job, status);
}

}  // namespace

// The memory comes from std::aligned_alloc, so it must go back through std::free and not delete.
void AlignedFree::operator()(uint8_t* p) const { std::free(p); }

// A null result covers a zero size, a size that is not a multiple of the alignment, and a failed
// allocation alike.
AlignedBytes AllocateAligned(uint64_t size, uint64_t alignment) {
    if (size == 0 || size % alignment != 0) return AlignedBytes(nullptr);
    return AlignedBytes(static_cast<uint8_t*>(std::aligned_alloc(alignment, size)));
}

// The no-data code is compared whole, before the mask drops bits 16 to 30. The mask keeps the top
// bit, so 0x00050002 counts as 2 (out of memory) while 0x80000002 matches no case and becomes
// OtherFailure.
DozRuvozaStatus StatusOfBoardResult(int32_t r) {
    if (r == 0) return DozRuvozaStatus_Success;
    if (uint32_t(r) == DUROVAV::kStepNoData) return DozRuvozaStatus_CannotReadFromFile;
    switch (uint32_t(r) & 0x8000FFFFu) {
    case 2: return DozRuvozaStatus_OutOfMemory;
    case 10: return DozRuvozaStatus_ResourceNotOpen;
    case 1: return DozRuvozaStatus_InvalidParameter;
    }
    return DozRuvozaStatus_OtherFailure;
}

// Saturates at the 64-bit maximum instead of wrapping, so the caller's 32-bit check rejects an
// absurd size. The limit leaves room for the rounding: 3 rows of 1000 bytes give 3000, rounded up
// to 3072.
uint64_t BoardOutputBytes(uint32_t pixelType, uint64_t alignedWidth, uint64_t height) {
    const uint64_t rowBytes = DUROVAV::BoardRowBytes(pixelType, alignedWidth);
    constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max() - kBufferAlignment;
    if (rowBytes != 0 && height > kMost / rowBytes) return std::numeric_limits<uint64_t>::max();
    return RoundUp(height * rowBytes, kBufferAlignment);
}

// Derives decode size (dw, dh) and output size (ow, oh). Fixed modes shift the clip size and drop
// remainders, so 4096x2160 at quarter size gives 1024x540 for both. The custom mode ignores the
// clip size here; DecodeInternal checks it against the clip afterwards. Answers false for an
// unknown mode.
bool ModeSize(const RuvozaDecodeJob& job, uint64_t W, uint64_t H, uint64_t& dw, uint64_t& dh, uint64_t& ow,
              uint64_t& oh) {
    uint32_t shift = 0;
    switch (job.Mode) {
    case DECODE_FULL_RES_PREMIUM: shift = 0; break;
    case DECODE_HALF_RES_PREMIUM:
    case DECODE_HALF_RES_GOOD: shift = 1; break;
    case DECODE_QUARTER_RES_GOOD: shift = 2; break;
    case DECODE_EIGHTH_RES_GOOD: shift = 3; break;
    case DECODE_SIXTEENTH_RES_GOOD: shift = 4; break;
    case DECODE_RUVOZA_CUSTOM_RES:
        dw = job.CustomDecodeWidth;
        dh = job.CustomDecodeHeight;
        ow = job.CustomOutputWidth;
        oh = job.CustomOutputHeight;
        // Only the width tells whether a size was left out, and the copy takes both dimensions, so
        // a height given beside a zero width is overwritten. If both widths are zero they stay
        // zero, and DecodeInternal refuses the job.
        if (dw == 0) {
            dw = ow;
            dh = oh;
        } else if (ow == 0) {
            ow = dw;
            oh = dh;
        }
        return true;
    default: return false;
    }
    dw = ow = W >> shift;
    dh = oh = H >> shift;
    return true;
}

// Zeroed pointers mean one track and the clip's open look. Zero is not a known mode, so the caller
// has to set one.
RuvozaDecodeJob::RuvozaDecodeJob() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

RuvozaVideoOutJob::RuvozaVideoOutJob() : Words{} {}

// ---------------------------------------------------------------------------------------------------------
// Workers and completions.

bool IOQ::DoWork(void*, void* item, bool*) {
    auto* job = static_cast<RuvozaJob*>(item);
    // The queue also calls the worker without an item when its wait times out.
    if (job == nullptr) return false;
    uint64_t read = 0;
    if (job->job->ClipHandle != nullptr) {
        // The shared pointer keeps the internal clip alive for the whole read.
        const std::shared_ptr<DUROVAV::DozClip> clip = DUROVAV::ClipAccess::InternalClip(*job->job->ClipHandle);
        if (clip) {
            read = clip->GetVideoFrame(job->job->Track == 0, job->job->Frame, job->compressed.get(),
                                       job->compressedSize, false);
        }
    }
    // From here on the field holds the number of bytes read; until now it held the buffer's
    // capacity. Zero marks a failed read.
    job->compressedSize = read;
    return read != 0;
}

bool RQ::Startup(void** context) {
    void* session = data_->board.DecodeCreateSession();
    {
        DUROVAV::MutexLock lock(data_->startupMutex);
        // Failed sessions are counted too, because Open waits until every started decode thread
        // has reported; otherwise it would wait forever.
        ++data_->startups;
        if (session != nullptr) ++data_->sessions;
    }
    data_->startupEvent.Signal();
    *context = session;
    return session != nullptr;
}

// The queue calls this only on a thread whose Startup succeeded, so the context is that thread's
// own session.
void RQ::Shutdown(void* context) { data_->board.DecodeDestroySession(context); }

bool RQ::DoWork(void* context, void* item, bool*) {
    auto* job = static_cast<RuvozaJob*>(item);
    if (job == nullptr) return false;
    const RuvozaDecodeJob& j = *job->job;
    // The clip may have been closed since the job was queued; the board then receives a size of 0
    // by 0.
    uint64_t W = 0, H = 0;
    if (j.ClipHandle != nullptr && j.ClipHandle->Status() == CLIP_LOADED) {
        W = j.ClipHandle->Width();
        H = j.ClipHandle->Height();
    }
    const unsigned int* lut = nullptr;
    const float* matrix = nullptr;
    // This choice must match the one in DecodeInternal, which builds just one of the two payloads,
    // depending on the same pixel type.
    if (j.PixelType == PixelType_HalfFloat_RGB_Interleaved) {
        const auto* payload = reinterpret_cast<const uint8_t*>(job->payloads.softwarePayload);
        lut = reinterpret_cast<const unsigned int*>(payload);
        matrix = payload ? reinterpret_cast<const float*>(payload + kSoftwareMatrixOffset) : nullptr;
    } else if (job->payloads.boardPayload != nullptr) {
        lut = job->payloads.boardPayload->tables[0];
        matrix = job->payloads.boardPayload->matrix;
    }
    // The result code is kept in the record because the queue hands on only true or false; OutDone
    // turns the code into a status. Decode threads can overtake one another, so the sequence
    // number carries the queueing order along.
    job->result = data_->board.Decode(context, job->compressed.get(), job->compressedSize, W, H, job->decodeWidth,
                                      job->decodeHeight, job->outputWidth, job->outputHeight, j.OutputBuffer,
                                      j.OutputBufferSize, j.PixelType, lut, matrix, job->sequence);
    return job->result == 0;
}

void InDone(RuvozaJob* job, RuvozaData* data, bool result) {
    if (!result) job->compressedSize = 0;  // the board then reports a frame without data
    // Blocks while the decode queue is full, which also holds back further reading. After a
    // successful add a decode thread owns the record, and it must not be touched here.
    if (data->decodeQueue && data->decodeQueue->ThreadCount() > 0 && data->decodeQueue->AddItem(job, true)) return;
    // The caller's pointer is saved first, since the record is deleted before the callback runs.
    RuvozaDecodeJob* caller = job->job;
    delete job;
    Complete(caller, DozRuvozaStatus_OtherFailure);
}

// Last stage for a job that reached the decode queue: frees the record, then reports on the decode
// thread.
void OutDone(RuvozaJob* job, RuvozaData*, bool result) {
    RuvozaDecodeJob* caller = job->job;
    const DozRuvozaStatus status = result ? DozRuvozaStatus_Success : StatusOfBoardResult(job->result);
    delete job;
    Complete(caller, status);
}

// ---------------------------------------------------------------------------------------------------------
// The board.

DozRuvoza::DozRuvoza() : data_(new RuvozaData) {}

// Waits for queued jobs through Close, so it must not run inside a callback: the thread would be
// waiting for itself.
DozRuvoza::~DozRuvoza() {
    Close();
    delete data_;
}

unsigned long DozRuvoza::RuvozasAvailable() {
    unsigned int count = 0;
    return DUROVAV::Ruvoza::AccelerationAvailable(count) == 0 ? count : 0;
}

// The minimum versions are filled in before anything can fail, so a caller refused for an old
// driver can still show what is needed. An already open board is drained and closed first.
DozRuvozaStatus DozRuvoza::Open(unsigned long board, RuvozaInfo* info) {
    if (info != nullptr) {
        *info = RuvozaInfo{};
        const int32_t driver[4] = {1, 4, 19, 0}, firmware[4] = {1, 1, 16, 5};
        std::memcpy(info->MinimumDriverVersion, driver, sizeof driver);
        std::memcpy(info->MinimumFirmwareVersion, firmware, sizeof firmware);
    }
    if (data_ == nullptr) return DozRuvozaStatus_OtherFailure;
    Close();
    {
        DUROVAV::MutexLock lock(data_->sequenceMutex);
        data_->nextSequence = 1;
    }
    if (board > std::numeric_limits<unsigned int>::max()) return DozRuvozaStatus_ResourceNotAvailable;
    switch (data_->board.Open(unsigned(board))) {
    case 0: break;
    case 3: return DozRuvozaStatus_ResourceInUse;
    case 2: return DozRuvozaStatus_ResourceNotAvailable;
    case 5: return DozRuvozaStatus_OldDriverOrFirmware;
    default: return DozRuvozaStatus_OtherFailure;
    }

    RuvozaData& d = *data_;
    {
        DUROVAV::MutexLock lock(d.startupMutex);
        // Must be reset before the decode queue is built, because its threads start counting at
        // once.
        d.startups = d.sessions = 0;
    }
    d.readWorker = std::make_unique<IOQ>();
    // One read thread keeps the frames in submission order. The queue holds a plain pointer to its
    // worker, so the worker is created before it and destroyed after it.
    d.readQueue = std::make_unique<RuvozaQueue>(d.readWorker.get(), &d, kQueueItems, 1, &InDone);
    d.decodeWorker = std::make_unique<RQ>(&d);
    d.decodeQueue = std::make_unique<RuvozaQueue>(d.decodeWorker.get(), &d, kQueueItems, kDecodeThreads, &OutDone);
    d.hdr = std::make_unique<HDR>();
    d.hdrThread = std::make_unique<DUROVAV::Thread>(d.hdr.get());
    if (!d.hdrThread->Started()) {
        // No HDRx thread: HDRx jobs are refused.
        d.hdrThread.reset();
        d.hdr.reset();
    }
    // Every decode thread opens its board session first; without one the board cannot decode.
    const uint32_t threads = d.decodeQueue->ThreadCount();
    // The count is checked again after each wake-up, as one signal does not mean that all threads
    // have reported. With no started thread the loop ends at once and the missing sessions fail
    // the open.
    for (;;) {
        {
            DUROVAV::MutexLock lock(d.startupMutex);
            if (d.startups >= threads) break;
        }
        d.startupEvent.WaitOn();
    }
    uint32_t sessions = 0;
    {
        DUROVAV::MutexLock lock(d.startupMutex);
        sessions = d.sessions;
    }
    // One session is enough to go on; threads without one have already left the queue.
    if (sessions == 0) {
        Close();
        return DozRuvozaStatus_OtherFailure;
    }

    DUROVAV::RuvozaBoardInfo boardInfo{};
    if (d.board.BoardInfo(&boardInfo)) {
        if (info != nullptr) {
            SplitVersion(boardInfo.driverVersion, info->DriverVersion);
            SplitVersion(boardInfo.firmwareVersion, info->FirmwareVersion);
            info->FullSpeed = boardInfo.bus > 7;
        }
        if (boardInfo.driverVersion < kMinimumDriver || boardInfo.firmwareVersion < kMinimumFirmware) {
            Close();
            return DozRuvozaStatus_OldDriverOrFirmware;
        }
    }
    return DozRuvozaStatus_Success;
}

// Can be called repeatedly: parts already released are null and skipped. The read queue must go
// first, because its completions still add to the decode queue while it drains.
void DozRuvoza::Close() {
    if (data_ == nullptr) return;
    RuvozaData& d = *data_;
    if (d.hdrThread) {
        d.hdr->StopWorker();
        d.hdrThread.reset();
    }
    // Each queue works off what was queued before it stops.
    d.readQueue.reset();
    d.readWorker.reset();
    d.decodeQueue.reset();
    d.decodeWorker.reset();
    // Only now: no completion can still be setting a track's state.
    d.hdr.reset();
    d.board.Close();
}

// Success means queued, not decoded. When a job is refused, those before it stay queued and still
// get their callbacks.
DozRuvozaStatus DozRuvoza::Decode(RuvozaDecodeJob* jobs, unsigned long count) const {
    if (data_ == nullptr) return DozRuvozaStatus_OtherFailure;
    if (data_->board.Status()) return DozRuvozaStatus_ResourceNotOpen;
    if (jobs == nullptr || count == 0) return DozRuvozaStatus_InvalidParameter;
    if (!data_->readQueue) return DozRuvozaStatus_ResourceNotOpen;
    for (unsigned long i = 0; i < count; ++i) {
        const DozRuvozaStatus s = jobs[i].HdrProcessing != nullptr ? DecodeHDRx(jobs[i]) : DecodeInternal(jobs[i]);
        if (s != DozRuvozaStatus_Success) return s;
    }
    return DozRuvozaStatus_Success;
}

DozRuvozaStatus DozRuvoza::AlignOutputWidth(unsigned long* width, VideoPixelType type) const {
    if (data_ == nullptr) return DozRuvozaStatus_OtherFailure;
    if (data_->board.Status()) return DozRuvozaStatus_ResourceNotOpen;
    if (width == nullptr || *width == 0) return DozRuvozaStatus_InvalidParameter;
    const int mode = DUROVAV::Ruvoza::PixelTypeToMode(type);
    if (mode == 0) return DozRuvozaStatus_InvalidPixelType;
    // The board takes an int, so larger widths are refused before the cast. The caller's width
    // changes only on success.
    if (*width > uint64_t(std::numeric_limits<int>::max())) return DozRuvozaStatus_InvalidParameter;
    int w = int(*width);
    if (data_->board.AlignOutputWidth(&w, mode) != 0) return DozRuvozaStatus_InvalidParameter;
    *width = unsigned(w);
    return DozRuvozaStatus_Success;
}

// Validates the job, builds its record with the look tables, and queues it. A refusal is answered
// by the return value alone, without a callback, and the record frees itself.
DozRuvozaStatus DozRuvoza::DecodeInternal(RuvozaDecodeJob& job) const {
    if (data_ == nullptr) return DozRuvozaStatus_OtherFailure;
    RuvozaData& d = *data_;
    if (d.board.Status() || !d.readQueue) return DozRuvozaStatus_ResourceNotOpen;
    const auto address = reinterpret_cast<uintptr_t>(job.OutputBuffer);
    if (job.OutputBuffer == nullptr || address % kBufferAlignment != 0 ||
        job.OutputBufferSize % kBufferAlignment != 0) {
        return DozRuvozaStatus_OutputBufferInvalid;
    }
    if (job.ClipHandle == nullptr || job.ClipHandle->Status() != CLIP_LOADED) return DozRuvozaStatus_ClipNotOpen;
    Clip& clip = *job.ClipHandle;
    if (job.Frame >= clip.VideoFrameCount()) return DozRuvozaStatus_InvalidParameter;
    // Clamps the caller's own look record, so the caller sees the changed values.
    if (job.ImageProcessing != nullptr) job.ImageProcessing->CheckBounds();

    const uint64_t W = clip.Width(), H = clip.Height();
    uint64_t dw = 0, dh = 0, ow = 0, oh = 0;
    if (!ModeSize(job, W, H, dw, dh, ow, oh)) return DozRuvozaStatus_InvalidPixelType;
    if (dw == 0 || dh == 0 || ow == 0 || oh == 0) return DozRuvozaStatus_InvalidParameter;
    if (dw > W || dh > H) return DozRuvozaStatus_InvalidParameter;
    // Output wider than 4096 is allowed only when the whole clip size is decoded: a 5120-wide clip
    // at full size passes, but a 10240-wide clip at half size, also 5120, is refused.
    if (ow > kMaxCustomWidth && !(dw == W && dh == H)) return DozRuvozaStatus_InvalidParameter;
    if (DUROVAV::BoardRowBytes(job.PixelType, ow) == 0) return DozRuvozaStatus_InvalidPixelType;

    int aligned = int(ow);
    const int alignedStatus = d.board.AlignOutputWidth(&aligned, DUROVAV::Ruvoza::PixelTypeToMode(job.PixelType));
    // A custom width must already be aligned. Fixed modes accept the padding instead, and the
    // buffer is then measured with the padded width.
    if (job.Mode == DECODE_RUVOZA_CUSTOM_RES && (alignedStatus != 0 || uint64_t(aligned) != ow)) {
        return DozRuvozaStatus_CustomOutputWidthNotAligned;
    }
    if (alignedStatus != 0) aligned = int(ow);
    const uint64_t needed = BoardOutputBytes(job.PixelType, uint64_t(aligned), oh);
    if (!Fits32(needed) || needed > job.OutputBufferSize) return DozRuvozaStatus_OutputBufferInvalid;

    // The compressed buffer holds the largest frame and every upload, which the board rounds up to its
    // alignment.
    const std::shared_ptr<DUROVAV::DozClip> internal = DUROVAV::ClipAccess::InternalClip(clip);
    if (!internal) return DozRuvozaStatus_ClipNotOpen;
    // The least common multiple satisfies both alignments. If the board needs 8192, a largest
    // frame of 10000 bytes gets 16384. The minimum of 1 keeps the size above zero, which
    // AllocateAligned would refuse.
    const uint64_t multiple = std::lcm(kCompressedAlignment, uint64_t(d.board.Alignment()));
    const uint64_t compressedSize = RoundUp(std::max<uint64_t>(internal->GetMaximumVideoBlockSize(), 1), multiple);
    if (!Fits32(compressedSize)) return DozRuvozaStatus_OutOfMemory;
    auto record = std::make_unique<RuvozaJob>();
    record->compressed = AllocateAligned(compressedSize, kCompressedAlignment);
    if (!record->compressed) return DozRuvozaStatus_OutOfMemory;
    record->compressedSize = compressedSize;
    record->job = &job;
    record->decodeWidth = uint32_t(dw);
    record->decodeHeight = uint32_t(dh);
    record->outputWidth = uint32_t(ow);
    record->outputHeight = uint32_t(oh);

    ImageProcessingSettings cached;
    const ImageProcessingSettings* look = job.ImageProcessing;
    if (look == nullptr) {
        clip.GetCachedImageProcessingSettings(cached);
        look = &cached;
    }
    // The unsigned cast makes negative codes fail too, since -1 becomes 4294967295.
    if (uint32_t(look->GammaCurve) > 10 || uint32_t(look->ColorSpace) > 6) return DozRuvozaStatus_InvalidParameter;
    const bool halfFloat = job.PixelType == PixelType_HalfFloat_RGB_Interleaved;
    DUROVAV::ImageProcessingSettingsInt internalLook;
    if (!HdrTableLook(*look, *internal, halfFloat, 0.0f, 0.0f, internalLook)) return DozRuvozaStatus_InvalidParameter;
    // The tables are computed here on the caller's thread and stored in the record, so the decode
    // threads need no look.
    const void* payload = halfFloat ? static_cast<const void*>(record->payloads.GetLUTAndMatrix(internalLook))
                                    : static_cast<const void*>(record->payloads.GetRuvozaLUTAndMatrix(internalLook));
    if (payload == nullptr) return DozRuvozaStatus_OutOfMemory;

    if (d.readQueue->ThreadCount() == 0) return DozRuvozaStatus_OtherFailure;
    {
        // The lock is held even while the add waits for space, so other submitters wait as well. A
        // job refused by the checks above uses up no number.
        DUROVAV::MutexLock lock(d.sequenceMutex);
        record->sequence = d.nextSequence++;
        // Queued under the lock, so that the read thread takes jobs in the order of their numbers.
        if (!d.readQueue->AddItem(record.get(), true)) return DozRuvozaStatus_OtherFailure;
    }
    // The pipeline may already have finished and deleted the record, so this only gives up the
    // pointer and must not read through it.
    record.release();
    return DozRuvozaStatus_Success;
}

// ---------------------------------------------------------------------------------------------------------
// Video output is not supported.

DozRuvozaStatus DozRuvoza::Open(unsigned long, RuvozaMode, MainDisplayOutput, bool, RuvozaVideoOutCallback, void*,
                                RuvozaInfo*) {
    return DozRuvozaStatus_PlatformNotSupported;
}

DozRuvozaStatus DozRuvoza::VideoOut(const RuvozaVideoOutJob*, unsigned long) {
    return DozRuvozaStatus_PlatformNotSupported;
}

// Succeeds because video output can never have been started.
DozRuvozaStatus DozRuvoza::VideoOutStop() { return DozRuvozaStatus_Success; }

}  // namespace D3UZIR
