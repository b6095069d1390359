/*
 * Sends jobs to a board decoder, waits for their completions and compares the decoded picture with
 * a software one. BoardJob owns the buffer and settings its job points to, and Completions
 * collects the callbacks through the job's PrivateData, so both must stay in place until the job
 * has completed. ExpectSameRoad then compares averages, not single pixels.
 */
#include "BoardRoad.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "SceneChecks.h"

namespace ruvozatest {

using namespace D3UZIR;
namespace gen = v3atest::gen;

void Completions::Callback(RuvozaDecodeJob* job, DozRuvozaStatus status) {
    auto* self = static_cast<Completions*>(job->PrivateData);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->done_.emplace_back(job, status);
    // Notifying under the lock keeps a waiter from returning, and destroying this object, while
    // notify_all is still running.
    self->arrived_.notify_all();
}

bool Completions::WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate counts completions that came before the wait too; false means a minute passed
    // with fewer than count.
    return arrived_.wait_for(lock, std::chrono::minutes(1), [&] { return done_.size() >= count; });
}

std::vector<std::pair<RuvozaDecodeJob*, DozRuvozaStatus>> Completions::Arrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can read it while later callbacks append.
    return done_;
}

uint32_t Shift(uint32_t mode) { return apitest::ModeShift(mode); }

ImageProcessingSettings Rec709Look(Clip& clip) {
    ImageProcessingSettings look;
    // Starts from the clip's own settings, so everything but the gamma curve and colour space
    // stays as the clip has it.
    clip.GetClipImageProcessingSettings(look);
    look.GammaCurve = ImageGammaRec709;
    look.ColorSpace = ImageColorRec709;
    return look;
}

BoardJob::BoardJob(DozRuvoza& board, Clip& clip, uint64_t frame, uint32_t mode, uint32_t type,
                   const ImageProcessingSettings* l, const HdrProcessingSettings* h, uint64_t track) {
    // The mode's shift halves each side once per step: a 4096 pixel wide clip at shift 1 gives
    // 2048.
    width = clip.Width() >> Shift(mode);
    height = clip.Height() >> Shift(mode);
    unsigned long aligned = width;
    if (h == nullptr) {
        EXPECT_EQ(board.AlignOutputWidth(&aligned, VideoPixelType(type)), DozRuvozaStatus_Success);
    }
    rowBytes = apitest::PackedRowBytes(type, uint32_t(aligned));
    // HDRx intermediates are made from the caller's size: room for their aligned 16-bit rows.
    const uint64_t size = (rowBytes * height * (h ? 2 : 1) + 511) / 512 * 512 + 512;
    // The size is rounded up to a multiple of 512 with one more block added: 1000 bytes of rows
    // become 1024 + 512 = 1536.
    buffer = std::make_unique<apitest::AlignedBuffer>(size, 512, 0);
    // The job gets pointers to these copies, not to the caller's settings.
    if (l != nullptr) look = *l;
    if (h != nullptr) hdr = *h;
    job.ClipHandle = &clip;
    job.Track = uint32_t(track);
    job.Frame = uint32_t(frame);
    job.Mode = mode;
    job.PixelType = type;
    job.OutputBuffer = buffer->Data();
    job.OutputBufferSize = uint32_t(buffer->Size());
    // The job states rows of the unaligned width, while rowBytes keeps the aligned width for
    // reading single-track output back.
    job.RowBytes = uint32_t(apitest::PackedRowBytes(type, width));
    job.ImageProcessing = l ? &look : nullptr;
    job.HdrProcessing = h ? &hdr : nullptr;
    // HDRx output is read back with rows of the unaligned width.
    if (h != nullptr) rowBytes = apitest::PackedRowBytes(type, width);
}

apitest::Picture BoardJob::Picture() const {
    return apitest::Unpack(job.PixelType, buffer->Data(), width, height, rowBytes);
}

BoardOutcome DecodeOnBoard(DozRuvoza& board, Clip& clip, uint64_t frame, uint32_t mode, uint32_t type,
                           const ImageProcessingSettings* look, const HdrProcessingSettings* hdr, uint64_t track) {
    BoardJob bj(board, clip, frame, mode, type, look, hdr, track);
    Completions done;
    bj.job.Callback = &Completions::Callback;
    bj.job.PrivateData = &done;
    BoardOutcome o;
    o.submitted = board.Decode(&bj.job, 1);
    // A refused job is not waited for, and its outcome carries only the submit status.
    if (o.submitted != DozRuvozaStatus_Success) return o;
    // A fatal assertion cannot be used in a function that returns a value, so a time-out is
    // recorded here and the empty list is handled below.
    EXPECT_TRUE(done.WaitFor(1));
    const auto arrived = done.Arrived();
    if (arrived.empty()) return o;
    o.completed = arrived[0].second;
    if (o.completed == DozRuvozaStatus_Success) o.picture = bj.Picture();
    return o;
}

namespace {

bool EightBit(uint32_t type) {
    return type == PixelType_8Bit_BGRA || type == PixelType_8Bit_BGR || type == PixelType_8Bit_BGRA_Board;
}

}  // namespace

void ExpectSameRoad(const apitest::Picture& board, const apitest::Picture& software, const gen::Scene& scene,
                    uint32_t mode, uint32_t type) {
    // Sizes must match first, since the same patch positions are looked up in both pictures.
    ASSERT_EQ(board.width, software.width);
    ASSERT_EQ(board.height, software.height);
    const uint32_t shift = Shift(mode);
    const bool halfFloat = type == PixelType_HalfFloat_RGB_Interleaved;
    // Two steps of 8 bits are about 0.0078, so the other non-float types get nearly the same room.
    const float tolerance = EightBit(type) ? 2.0f / 255.0f : 0.008f;
    for (const gen::Patch& patch : scene.Patches()) {
        const apitest::Mean b = apitest::PatchMean(board, patch, shift);
        const apitest::Mean s = apitest::PatchMean(software, patch, shift);
        const float bs[3] = {b.r, b.g, b.b}, ss[3] = {s.r, s.g, s.b};
        for (int c = 0; c < 3; ++c) {
            // Linear values: 1 % of the value, and no less than 1 % of 1 % of full scale in the deepest shadows,
            // where the two debayers' noise averages differ.
            const float allowed = halfFloat ? 0.01f * std::max(std::fabs(ss[c]), 0.01f) : tolerance;
            // For half-float, a software mean of 0.5 allows 0.005, while 0.002 falls under the
            // floor and allows 0.0001.
            EXPECT_NEAR(bs[c], ss[c], allowed) << patch.name << " channel " << c;
        }
    }
    // One pixel per quad on both roads: the whole frame agrees on average.
    if (shift > 0 && mode != DECODE_HALF_RES_PREMIUM && !halfFloat) {
        // Local differences even out over a whole frame, so the limit is half an 8-bit step, about
        // 0.002, tighter than for a patch.
        const apitest::Mean b = apitest::MeanOver(board, 0, 0, board.width, board.height);
        const apitest::Mean s = apitest::MeanOver(software, 0, 0, software.width, software.height);
        EXPECT_NEAR(b.r, s.r, 0.5f / 255.0f);
        EXPECT_NEAR(b.g, s.g, 0.5f / 255.0f);
        EXPECT_NEAR(b.b, s.b, 0.5f / 255.0f);
    }
}

}  // namespace ruvozatest
