/*
 * Decodes one HDRx frame by running its two tracks as separate sub-jobs and blending the results
 * into the caller's buffer. DecodeHDRx checks the request, builds an HdrJob holding both sub-jobs,
 * queues it on the HDR worker and starts the decodes. Completions arrive through HDRxCallback and
 * SetState, which record a status per track under the mutex and wake the worker. DoWork takes
 * frames whose tracks have both finished, blends them outside the lock, calls the caller back and
 * deletes the job. A frame has to be queued before its decodes start, because SetState looks it up
 * in the pending list.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "D3UZIRClip.h"
#include "api/ClipState.h"
#include "color/HDRxBlend.h"
#include "color/PayloadCaches.h"
#include "ruvoza/RuvozaData.h"

namespace D3UZIR {

namespace {

constexpr uint64_t kBufferAlignment = 512;

uint64_t RoundUp(uint64_t v, uint64_t multiple) { return (v + multiple - 1) / multiple * multiple; }

std::unique_ptr<DUROVAV::Buffer> Temporary(uint64_t size) {
    if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return nullptr;
    auto buffer = std::make_unique<DUROVAV::Buffer>(uint32_t(size));
    if (buffer->GetDataPointer() == nullptr) return nullptr;
    return buffer;
}

// Rows delivered `from` bytes apart moved to `to` bytes apart, in place, top to bottom.
void CompactRows(uint8_t* pixels, uint64_t rows, uint64_t from, uint64_t to) {
    if (pixels == nullptr || from == to) return;
    // Row 0 is already in place. Since `to` is not larger than `from`, a moved row ends before the
    // next row's source begins, but it can overlap its own source, hence memmove. With 6144 bytes
    // delivered and 6000 wanted, row 1 moves from 6144 to 6000 and row 2 from 12288 to 12000.
    for (uint64_t y = 1; y < rows; ++y) std::memmove(pixels + y * to, pixels + y * from, to);
}

// Blends a frame whose tracks both decoded; the status of the frame.
DozRuvozaStatus Blend(HdrJob& h) {
    RuvozaDecodeJob& j = *h.caller;
    DUROVAV::BlendOutput output = DUROVAV::BlendRGB16;
    if (!BlendOutputOf(j.PixelType, output)) return DozRuvozaStatus_InvalidParameter;
    auto* a = static_cast<uint8_t*>(h.subA.OutputBuffer);
    auto* x = static_cast<uint8_t*>(h.subX.OutputBuffer);
    const uint64_t packed = 6ull * h.width;
    // The blend functions are given a width and a height but no row stride, so the padding of
    // aligned rows has to go first.
    CompactRows(a, h.height, h.trackRowBytes, packed);
    CompactRows(x, h.height, h.trackRowBytes, packed);
    auto* out = static_cast<uint16_t*>(j.OutputBuffer);
    const auto* A = reinterpret_cast<const uint16_t*>(a);
    const auto* X = reinterpret_cast<const uint16_t*>(x);
    const auto w = int32_t(h.width), ht = int32_t(h.height);
    if (j.HdrProcessing->BlendType == HDRx_MAGIC_MOTION) {
        DUROVAV::HDRxPayloadCache& cache = DUROVAV::HDRxPayloadCache::Instance();
        // The item is borrowed from the cache until ReleaseItem; a return added in between would
        // keep it checked out.
        DUROVAV::IPPointersHDR* t = cache.GetItemFor(h.key);
        if (t == nullptr) return DozRuvozaStatus_OutOfMemory;
        DUROVAV::HDRxBlend(out, A, X, w, ht, output, h.bias, t->blendCurve, t->blendTable, t->highlightTable,
                           t->halfTo16Table, t->redTable, t->greenTable, t->blueTable);
        cache.ReleaseItem(t);
    } else {
        DUROVAV::HDRxSimpleBlend(out, A, X, w, ht, output, h.bias);
    }
    return DozRuvozaStatus_Success;
}

}  // namespace

// The flag is read without the lock as a quick exit and again under it, since StopWorker can clear
// it in between. The worker deletes the jobs it finishes, so the caller must give up ownership
// before both tracks can complete.
bool HDR::AddWork(HdrJob* job) {
    if (job == nullptr || !running_) return false;
    DUROVAV::MutexLock lock(mutex_);
    if (!running_) return false;
    pending_.push_back(job);
    return true;
}

bool HDR::RemoveWork(const HdrJob* job) {
    if (job == nullptr || !running_) return false;
    DUROVAV::MutexLock lock(mutex_);
    if (!running_) return false;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (*it == job) {
            pending_.erase(it);
            return true;
        }
    }
    return false;
}

// The pointer is compared with the pending entries before it is dereferenced, so a job that has
// left the list is not touched. The worker is signalled even when nothing was found, which costs
// it one empty pass.
bool HDR::SetState(HdrJob* job, unsigned long track, DozRuvozaStatus status) {
    if (job == nullptr) return false;
    bool found = false;
    {
        DUROVAV::MutexLock lock(mutex_);
        for (HdrJob* p : pending_) {
            if (p == job) {
                (track == 0 ? job->stateA : job->stateX) = status;
                found = true;
                break;
            }
        }
    }
    work_.Signal();
    return found;
}

// The flag has to be cleared before the signal, so that the woken worker sees the stop. The call
// then blocks until DoWork has left its loop, which needs an empty pending list.
void HDR::StopWorker() {
    running_ = false;
    work_.Signal();
    stopped_.WaitOn();
}

bool HDR::DoWork(void*, void*, bool*) {
    // The stopped event is signalled on every way out, so that StopWorker never waits for ever.
    if (!running_) {
        stopped_.Signal();
        return true;
    }
    bool goingOn = true;
    while (goingOn) {
        work_.WaitOn();
        std::list<HdrJob*> done;
        {
            DUROVAV::MutexLock lock(mutex_);
            for (auto it = pending_.begin(); it != pending_.end();) {
                if ((*it)->stateA != DozRuvozaStatus_ResourceInUse && (*it)->stateX != DozRuvozaStatus_ResourceInUse) {
                    done.push_back(*it);
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
            // After a stop the loop goes on while frames still wait for a track, so that late
            // completions find a live job.
            goingOn = running_ || !pending_.empty();
        }
        for (HdrJob* h : done) {
            // Frames collected in the last pass after a stop keep this status and are not blended.
            // Otherwise a failed track's status is passed on, track 0's first.
            DozRuvozaStatus status = DozRuvozaStatus_ResourceNotOpen;
            if (goingOn) {
                if (h->stateA != DozRuvozaStatus_Success) {
                    status = h->stateA;
                } else if (h->stateX != DozRuvozaStatus_Success) {
                    status = h->stateX;
                } else {
                    status = Blend(*h);
                }
            }
            // An exception from the caller's callback is dropped, so the job is still deleted and
            // the remaining frames are served.
            try {
                if (h->caller->Callback != nullptr) h->caller->Callback(h->caller, status);
            } catch (...) {
            }
            delete h;
        }
    }
    stopped_.Signal();
    return true;
}

void HDRxCallback(RuvozaDecodeJob* subJob, DozRuvozaStatus status) {
    auto* h = static_cast<HdrJob*>(subJob->PrivateData);
    h->worker->SetState(h, subJob->Track, status);
}

DozRuvozaStatus DozRuvoza::DecodeHDRx(RuvozaDecodeJob& job) const {
    if (data_ == nullptr) return DozRuvozaStatus_OtherFailure;
    RuvozaData& d = *data_;
    if (d.board.Status() || !d.readQueue || !d.hdrThread) return DozRuvozaStatus_ResourceNotOpen;
    if (job.ClipHandle == nullptr || job.HdrProcessing == nullptr) return DozRuvozaStatus_InvalidParameter;
    Clip& clip = *job.ClipHandle;
    const std::shared_ptr<DUROVAV::DozClip> internal = DUROVAV::ClipAccess::InternalClip(clip);
    if (clip.Status() != CLIP_LOADED || !internal) return DozRuvozaStatus_ClipNotOpen;
    if (internal->GetItemAsInt("hdr_mode") != 2) return DozRuvozaStatus_NotAnHDRxClip;
    DUROVAV::BlendOutput output = DUROVAV::BlendRGB16;
    if (!BlendOutputOf(job.PixelType, output)) return DozRuvozaStatus_InvalidParameter;
    if (job.ImageProcessing != nullptr && job.ImageProcessing->ColorVersion == ColorVersion1) {
        return DozRuvozaStatus_InvalidParameter;
    }
    if (job.Frame >= clip.VideoFrameCount()) return DozRuvozaStatus_InvalidParameter;
    const float stops = internal->GetItemAsFloat("hdr_stops_over");
    // The negated comparison refuses a NaN as well as values of 0.99 or less.
    if (!(stops > 0.99f)) return DozRuvozaStatus_ClipNotOpen;

    // The caller's buffer, which the blend writes: checked as a single-track job's.
    const uint64_t W = clip.Width(), H = clip.Height();
    uint64_t dw = 0, dh = 0, ow = 0, oh = 0;
    const auto address = reinterpret_cast<uintptr_t>(job.OutputBuffer);
    if (job.OutputBuffer == nullptr || address % kBufferAlignment != 0 ||
        job.OutputBufferSize % kBufferAlignment != 0) {
        return DozRuvozaStatus_OutputBufferInvalid;
    }
    if (!ModeSize(job, W, H, dw, dh, ow, oh)) return DozRuvozaStatus_InvalidPixelType;
    int aligned = int(std::min<uint64_t>(ow, uint64_t(std::numeric_limits<int>::max())));
    if (ow == 0 || d.board.AlignOutputWidth(&aligned, DUROVAV::Ruvoza::PixelTypeToMode(job.PixelType)) != 0) {
        aligned = int(ow);
    }
    if (BoardOutputBytes(job.PixelType, uint64_t(aligned), oh) > job.OutputBufferSize) {
        return DozRuvozaStatus_OutputBufferInvalid;
    }

    auto h = std::make_unique<HdrJob>();
    h->worker = d.hdr.get();
    h->caller = &job;
    h->width = uint32_t(std::min<uint64_t>(ow, std::numeric_limits<uint32_t>::max()));
    h->height = uint32_t(std::min<uint64_t>(oh, std::numeric_limits<uint32_t>::max()));
    if (job.ImageProcessing != nullptr) {
        h->look = *job.ImageProcessing;
    } else {
        clip.GetCachedImageProcessingSettings(h->look);
        h->look.ColorVersion = ColorVersion2;
    }
    // The blend tables' look is made from the clamped look, with the bias and stops the blend uses.
    h->look.CheckBounds();
    float bias = job.HdrProcessing->Bias;
    // The first test is negated so that a NaN becomes -1; 1.7 becomes 1 and 0.25 stays.
    bias = !(bias >= -1.0f) ? -1.0f : (bias > 1.0f ? 1.0f : bias);
    h->bias = bias;
    const bool halfFloat = job.PixelType == PixelType_HalfFloat_RGB_Interleaved;
    if (uint32_t(h->look.GammaCurve) > 10 || uint32_t(h->look.ColorSpace) > 6 ||
        !HdrTableLook(h->look, *internal, halfFloat, bias, stops, h->key)) {
        return DozRuvozaStatus_InvalidParameter;
    }
    const bool tables = job.HdrProcessing->BlendType == HDRx_MAGIC_MOTION;
    // For the table blend the tracks decode with these fixed values in place of the caller's. This
    // has to come after HdrTableLook, which is handed the look with the caller's values still in
    // it.
    if (tables) {
        h->look.ISO = 800;
        h->look.ExposureCompensation = 0.0f;
        h->look.FLUT = 0.0f;
    }

    const uint32_t subType =
        halfFloat || tables ? PixelType_HalfFloat_RGB_Interleaved : PixelType_16Bit_RGB_Interleaved;
    // Both sub-jobs start as copies of the request and are then redirected. They point at the look
    // inside h, which therefore has to live until both tracks are done.
    for (RuvozaDecodeJob* sub : {&h->subA, &h->subX}) {
        *sub = job;
        sub->Callback = &HDRxCallback;
        sub->PrivateData = h.get();
        sub->ImageProcessing = &h->look;
        sub->HdrProcessing = nullptr;
        sub->PixelType = subType;
    }
    h->subA.Track = 0;
    h->subX.Track = 1;

    // S and R describe the caller's format, T and rows the 6-byte pixels of a track. A 4-byte
    // pixel grows by half, a 3-byte one doubles, and the 4.5 bytes of a 12-bit pixel become 6: a
    // row of 9216 bytes for 2048 pixels gives 9216 / 9 * 12 = 12288.
    const uint64_t S = job.OutputBufferSize, R = job.RowBytes;
    uint64_t T = S, rows = R;
    bool temporaryA = true;
    switch (job.PixelType) {
    case PixelType_8Bit_BGRA:
    case PixelType_10Bit_DPX_RGB:
        T = RoundUp(S + S / 2, kBufferAlignment);
        rows = R + R / 2;
        break;
    case PixelType_8Bit_BGR:
        T = 2 * S;
        rows = 2 * R;
        break;
    case PixelType_12Bit_RGB_Packed:
        T = RoundUp(uint64_t(float(S) * (4.0f / 3.0f) + 0.5f), kBufferAlignment);
        rows = R / 9 * 12;
        break;
    default: temporaryA = false; break;  // track A straight into the caller's buffer
    }
    if (T > std::numeric_limits<uint32_t>::max() || rows > std::numeric_limits<uint32_t>::max()) {
        return DozRuvozaStatus_OutOfMemory;
    }
    if (temporaryA) {
        h->tempA = Temporary(T);
        if (!h->tempA) return DozRuvozaStatus_OutOfMemory;
        h->subA.OutputBuffer = h->tempA->GetDataPointer();
    }
    h->tempX = Temporary(T);
    if (!h->tempX) return DozRuvozaStatus_OutOfMemory;
    h->subX.OutputBuffer = h->tempX->GetDataPointer();
    for (RuvozaDecodeJob* sub : {&h->subA, &h->subX}) {
        sub->OutputBufferSize = uint32_t(sub == &h->subA && !temporaryA ? S : T);
        sub->RowBytes = uint32_t(sub == &h->subA && !temporaryA ? R : rows);
    }
    // Tracks arrive in rows of the aligned width of their own type.
    int trackAligned = int(h->width);
    if (h->width == 0 || d.board.AlignOutputWidth(&trackAligned, DUROVAV::Ruvoza::PixelTypeToMode(subType)) != 0) {
        trackAligned = int(h->width);
    }
    h->trackRowBytes = 6ull * uint64_t(trackAligned);

    HdrJob* frame = h.get();
    if (!d.hdr->AddWork(frame)) return DozRuvozaStatus_ResourceNotOpen;
    // Track X goes first, while h still owns the frame: if it cannot start, the frame is unlinked,
    // freed on return, and the caller gets the error as the return value.
    const DozRuvozaStatus x = DecodeInternal(frame->subX);
    if (x != DozRuvozaStatus_Success) {
        d.hdr->RemoveWork(frame);
        return x;
    }
    // The release has to come before track A starts, since its completion may let the worker
    // delete the frame at once.
    h.release();  // the HDRx worker frees it once both tracks have completed
    const DozRuvozaStatus a = DecodeInternal(frame->subA);
    // Track X is already under way, so a failure of track A is recorded as its status and reaches
    // the caller through the callback, while this call returns Success.
    if (a != DozRuvozaStatus_Success) d.hdr->SetState(frame, 0, a);
    return DozRuvozaStatus_Success;
}

}  // namespace D3UZIR
