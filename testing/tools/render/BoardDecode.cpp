/*
 * Decodes one frame of a clip on a board into memory it allocates for the caller, and returns the
 * distance in bytes between rows. The widths the board needs are asked for first, since they
 * decide the buffer size. The job then runs asynchronously: its callback stores the status in a
 * completion object on the stack, and the calling thread blocks on that object. A refusal or a
 * failed status becomes an exception.
 */
#include "BoardDecode.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "Codes.h"

namespace v3arender {

using namespace D3UZIR;

namespace {

// Waits for one job's callback.
struct BoardCompletion {
    std::mutex mutex;
    std::condition_variable done;
    bool arrived = false;
    DozRuvozaStatus status = DozRuvozaStatus_OtherFailure;

    static void Callback(RuvozaDecodeJob* job, DozRuvozaStatus status) {
        // The job's private pointer leads back to the waiting object, because a static callback
        // has no other way to it.
        auto* self = static_cast<BoardCompletion*>(job->PrivateData);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->status = status;
        self->arrived = true;
        self->done.notify_all();
    }
    DozRuvozaStatus Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // The flag is checked under the lock, so a callback that came before the wait is not
        // missed and a spurious wakeup does not end it.
        if (!done.wait_for(lock, std::chrono::minutes(2), [this] { return arrived; })) {
            throw Failure("the board did not complete the frame");
        }
        return status;
    }
};

}  // namespace

uint64_t DecodeOnBoard(DozRuvoza& board, Clip& clip, const Options& o, ImageProcessingSettings& look,
                       HdrProcessingSettings& hdr, uint64_t frame, uint32_t mode, uint32_t type, uint32_t width,
                       uint32_t height, std::unique_ptr<AlignedMemory>& memory) {
    unsigned long aligned = width, aligned16 = width;
    DozRuvozaStatus s = board.AlignOutputWidth(&aligned, VideoPixelType(type));
    if (s == DozRuvozaStatus_Success) s = board.AlignOutputWidth(&aligned16, PixelType_16Bit_RGB_Interleaved);
    if (s != DozRuvozaStatus_Success) throw Failure("board width for " + CodeName(type) + ": " + BoardStatusText(s));
    // Room for the board's rows, and for HDRx frames the 16-bit rows of both tracks it makes from the size.
    const uint64_t rows = std::max<uint64_t>(RowBytesOf(type, uint32_t(aligned)), o.hdrx ? 12ull * aligned16 : 0ull);
    // Rounds up to whole 512-byte blocks: 1000 becomes 1511 / 512 * 512 = 1024.
    const uint64_t bytes = (rows * height + 511) / 512 * 512;
    // The job's size field is filled from a 32-bit cast, which would silently cut a larger number.
    if (bytes > UINT32_MAX) throw Failure("picture too large for one board decode");
    memory = std::make_unique<AlignedMemory>(bytes);
    BoardCompletion completion;
    RuvozaDecodeJob job;
    job.ClipHandle = &clip;
    job.Track = uint32_t(o.track);
    job.Frame = uint32_t(frame);
    job.Callback = &BoardCompletion::Callback;
    job.PrivateData = &completion;
    job.Mode = mode;
    job.PixelType = type;
    job.OutputBuffer = memory->data;
    job.RowBytes = uint32_t(RowBytesOf(type, width));
    job.OutputBufferSize = uint32_t(bytes);
    job.ImageProcessing = &look;
    job.HdrProcessing = o.hdrx ? &hdr : nullptr;
    s = board.Decode(&job, 1);
    // Waits only for a job the board accepted; a refused one goes straight to the error below.
    if (s == DozRuvozaStatus_Success) s = completion.Wait();
    if (s != DozRuvozaStatus_Success) {
        throw Failure("frame " + std::to_string(frame) + " at " + CodeName(mode) + " into " + CodeName(type) +
                      " on board " + std::to_string(o.boardNumber) + ": " + BoardStatusText(s));
    }
    // Single frames arrive in rows of the aligned width, HDRx frames as the blend packs them.
    return o.hdrx ? RowBytesOf(type, width) : RowBytesOf(type, uint32_t(aligned));
}

}  // namespace v3arender
