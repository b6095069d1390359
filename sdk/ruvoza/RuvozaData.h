#pragma once
// The board decoder's private records: the queued job, the read and decode workers, the HDRx worker with its
// frames in flight, and the per-board data behind a D3UZIR::DozRuvoza.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "D3UZIRRuvoza.h"
#include "color/ImageProcessingSettingsInt.h"
#include "core/Buffer.h"
#include "decode/ImageProcessingJob.h"
#include "ruvoza/ConsumerProducer.h"
#include "ruvoza/Ruvoza.h"
#include "ruvoza/ThreadPrimitives.h"

namespace D3UZIR {

struct RuvozaData;

// Memory from the aligned allocator.
struct AlignedFree {
    void operator()(uint8_t* p) const;
};
using AlignedBytes = std::unique_ptr<uint8_t[], AlignedFree>;
AlignedBytes AllocateAligned(uint64_t size, uint64_t alignment);

// One queued single-track job.
struct RuvozaJob {
    uint32_t sequence = 0;
    RuvozaDecodeJob* job = nullptr;
    AlignedBytes compressed;
    uint64_t compressedSize = 0;  // the buffer's size, then the bytes read (0: the read failed)
    uint32_t decodeWidth = 0, decodeHeight = 0;
    uint32_t outputWidth = 0, outputHeight = 0;  // the output width unaligned
    DUROVAV::ImageProcessingJob payloads;        // holds the render payload
    int32_t result = 0;
};

using RuvozaQueue = DUROVAV::ConsumerProducer<RuvozaJob, RuvozaData>;

// The read worker: the compressed frame from the clip.
class IOQ : public DUROVAV::Worker {
public:
    bool DoWork(void* context, void* item, bool* keepWaiting) override;
};

// A decode worker: each decode thread's board session, and the board decode.
class RQ : public DUROVAV::Worker {
public:
    explicit RQ(RuvozaData* data) : data_(data) {}
    bool Startup(void** context) override;
    bool DoWork(void* context, void* item, bool* keepWaiting) override;
    void Shutdown(void* context) override;

private:
    RuvozaData* data_;
};

class HDR;

// One HDRx frame in flight.
struct HdrJob {
    DozRuvozaStatus stateA = DozRuvozaStatus_ResourceInUse;  // 2 while pending
    DozRuvozaStatus stateX = DozRuvozaStatus_ResourceInUse;
    RuvozaDecodeJob subA;
    RuvozaDecodeJob subX;
    ImageProcessingSettings look;             // what the tracks decode with
    DUROVAV::ImageProcessingSettingsInt key;  // the blend tables' look
    float bias = 0.0f;
    HDR* worker = nullptr;
    std::unique_ptr<DUROVAV::Buffer> tempA;
    std::unique_ptr<DUROVAV::Buffer> tempX;
    RuvozaDecodeJob* caller = nullptr;
    uint32_t width = 0, height = 0;  // the blended picture
    uint64_t trackRowBytes = 0;      // rows as the board delivers each track
};

// The HDRx worker: keeps the frames in flight and blends each once both tracks have completed.
class HDR : public DUROVAV::Worker {
public:
    bool AddWork(HdrJob* job);
    bool RemoveWork(const HdrJob* job);
    bool SetState(HdrJob* job, unsigned long track, DozRuvozaStatus status);
    // Stops taking frames, lets those in flight finish, and waits until the thread has left.
    void StopWorker();
    bool DoWork(void* context, void* item, bool* keepWaiting) override;

private:
    std::atomic<bool> running_{true};
    DUROVAV::Event work_;
    DUROVAV::Mutex mutex_;
    std::list<HdrJob*> pending_;
    DUROVAV::Event stopped_;
};

// Completions.
void InDone(RuvozaJob* job, RuvozaData* data, bool result);
void OutDone(RuvozaJob* job, RuvozaData* data, bool result);
void HDRxCallback(RuvozaDecodeJob* subJob, DozRuvozaStatus status);

struct RuvozaData {
    DUROVAV::Ruvoza board;
    std::unique_ptr<RuvozaQueue> readQueue;
    std::unique_ptr<IOQ> readWorker;
    std::unique_ptr<RuvozaQueue> decodeQueue;
    std::unique_ptr<RQ> decodeWorker;
    std::unique_ptr<HDR> hdr;
    std::unique_ptr<DUROVAV::Thread> hdrThread;
    DUROVAV::Mutex sequenceMutex;
    uint32_t nextSequence = 1;

    // The decode threads' session starts, which Open waits for.
    DUROVAV::Mutex startupMutex;
    DUROVAV::Event startupEvent;
    uint32_t startups = 0;
    uint32_t sessions = 0;
};

// Status of a composed board result.
DozRuvozaStatus StatusOfBoardResult(int32_t result);

// Bytes of `height` board rows of `alignedWidth` pixels of a pixel type, rounded up to a multiple of 512;
// UINT64_MAX when that does not fit 64 bits.
uint64_t BoardOutputBytes(uint32_t pixelType, uint64_t alignedWidth, uint64_t height);

// Output width and height of a job's decode mode for a clip of W x H; false for a mode outside the table.
bool ModeSize(const RuvozaDecodeJob& job, uint64_t W, uint64_t H, uint64_t& decodeWidth, uint64_t& decodeHeight,
              uint64_t& outputWidth, uint64_t& outputHeight);

}  // namespace D3UZIR
