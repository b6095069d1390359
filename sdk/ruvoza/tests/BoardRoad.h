#pragma once
// Frames decoded on a software board through D3UZIR::DozRuvoza, and their comparison with the software decode
// of the same frame.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"
#include "D3UZIRRuvoza.h"
#include "gen/Scene.h"

namespace ruvozatest {

// Waits for the callbacks of jobs that carry it as their private data.
class Completions {
public:
    static void Callback(D3UZIR::RuvozaDecodeJob* job, D3UZIR::DozRuvozaStatus status);
    // The statuses in the order the callbacks ran, once `count` have arrived (false after a minute).
    bool WaitFor(size_t count);
    std::vector<std::pair<D3UZIR::RuvozaDecodeJob*, D3UZIR::DozRuvozaStatus>> Arrived();

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::pair<D3UZIR::RuvozaDecodeJob*, D3UZIR::DozRuvozaStatus>> done_;
};

// One job with its own buffer sized for the board's rows of the aligned width (HDRx: packed rows).
struct BoardJob {
    BoardJob(D3UZIR::DozRuvoza& board, D3UZIR::Clip& clip, uint64_t frame, uint32_t mode, uint32_t type,
             const D3UZIR::ImageProcessingSettings* look, const D3UZIR::HdrProcessingSettings* hdr = nullptr,
             uint64_t track = 0);
    D3UZIR::RuvozaDecodeJob job;
    D3UZIR::ImageProcessingSettings look;
    D3UZIR::HdrProcessingSettings hdr;
    uint32_t width = 0, height = 0;
    uint64_t rowBytes = 0;  // of the delivered rows
    std::unique_ptr<apitest::AlignedBuffer> buffer;
    apitest::Picture Picture() const;
};

struct BoardOutcome {
    D3UZIR::DozRuvozaStatus submitted = D3UZIR::DozRuvozaStatus_OtherFailure;
    D3UZIR::DozRuvozaStatus completed = D3UZIR::DozRuvozaStatus_OtherFailure;
    apitest::Picture picture;
};

// Decodes one frame on the board and waits for its callback.
BoardOutcome DecodeOnBoard(D3UZIR::DozRuvoza& board, D3UZIR::Clip& clip, uint64_t frame, uint32_t mode, uint32_t type,
                           const D3UZIR::ImageProcessingSettings* look,
                           const D3UZIR::HdrProcessingSettings* hdr = nullptr, uint64_t track = 0);

// The board's picture against the software's: every scene patch's interior within the type's tolerance, at
// one pixel per quad the whole frame's mean too.
void ExpectSameRoad(const apitest::Picture& board, const apitest::Picture& software, const v3atest::gen::Scene& scene,
                    uint32_t mode, uint32_t type);

// The clip's camera look rendered in Rec.709 (gamma curve and colour space).
D3UZIR::ImageProcessingSettings Rec709Look(D3UZIR::Clip& clip);

// The board's decode mode output size shift (0 for full size).
uint32_t Shift(uint32_t mode);

}  // namespace ruvozatest
