#pragma once
// The wavelet decoder: one wavelet frame payload (one codestream, or a stripe table and one to four
// codestreams) decoded at the resolution whose planes have exactly the job's plane size, every row handed to
// a line processor with the stripe's margins and its place in the picture. Tiles of at least 64 rows go to a
// processor that takes concurrent lines (LineProcessor::ConcurrentLines) in bands of rows on the worker threads
// and the calling thread; other processors get every row in order on the calling thread.
//
// Decode answers false for every refusal (malformed payload, geometry that does not add up, no usable
// resolution, a line processor that declines). Codec errors arrive as exceptions (the installed error sink's,
// see CodecMessages.h, or j2k::Error) and pass through after the decoder has closed its tile and dropped its
// codestream, so the next Decode starts afresh. One Decode at a time: the decoder takes no lock.

#include <cstdint>
#include <memory>

#include "decode/ImageDecoder.h"

namespace j2k {
class Codestream;
class ThreadGroup;
struct TileIndex;
}  // namespace j2k

namespace DUROVAV {

struct StripeEntry;

class WaveletDecoder final : public ImageDecoder {
public:
    static constexpr std::uint32_t kMaxStripes = 4;
    static constexpr std::uint32_t kMaxThreads = 10;  // with the calling thread

    // The process-wide decoder, built on the first call with one thread per processor (at most 10).
    static WaveletDecoder& Instance();

    // A decoder for a machine of `processors` processors: below 2 everything runs on the calling thread,
    // otherwise min(processors, 10) - 1 worker threads help the caller.
    explicit WaveletDecoder(std::uint32_t processors);
    ~WaveletDecoder() override;
    WaveletDecoder(const WaveletDecoder&) = delete;
    WaveletDecoder& operator=(const WaveletDecoder&) = delete;

    bool Decode(const Buffer& payload, LineProcessor& lp, const ImageProcessingJob& job) override;

    // On the current codestream: component 0's bit depth must lie in 9..13 and lp must accept the component
    // count and that depth. layers = the codestream's quality layers. False without a codestream.
    bool ValidateInput(LineProcessor& lp, std::uint32_t& layers);

    // True while a codestream is open (only inside a Decode).
    bool HasLiveCodestream() const { return live_; }
    std::uint32_t WorkerThreads() const;

    struct TileContext;

private:
    bool DecodeStripe(const StripeEntry* stripes, std::uint32_t index, std::uint32_t count, std::int64_t frameWidth,
                      std::int64_t frameHeight, LineProcessor& lp, const ImageProcessingJob& job);
    bool DecodeTile(const TileContext& context, j2k::TileIndex tile, LineProcessor& lp);
    void DropCodestream() noexcept;

    std::unique_ptr<j2k::ThreadGroup> group_;  // null: no worker threads
    std::unique_ptr<j2k::Codestream> codestream_;
    bool live_ = false;
};

}  // namespace DUROVAV
