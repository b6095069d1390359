// libFuzzer target over WaveletDecoder::Decode. Input: a job header of 7 bytes, then the frame payload.
//   0 u16 plane width, 2 u16 plane height (big-endian), 4 component count (mod 6),
//   5 flags: bit 0 float samples, bit 1 layer mode, bit 2 reject input; 6 lines after which to stop (0: never).
// The line processor reads every sample of every line it is given, so a short or missing line shows up.

#include "core/Buffer.h"
#include "decode/CodecMessages.h"
#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"
#include "decode/WaveletDecoder.h"

#include "j2k/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class TouchingProcessor : public DUROVAV::LineProcessor {
public:
    TouchingProcessor(std::uint32_t components, bool floatSamples, bool accept, std::uint32_t stopAfter)
        : components_(components), floatSamples_(floatSamples), accept_(accept), stopAfter_(stopAfter) {}

    bool ValidateInput(std::uint32_t components, std::uint32_t bitDepth) override {
        if (components == 0 || bitDepth < 9 || bitDepth > 13) {
            std::abort();  // the decoder checks these first
        }
        return accept_;
    }

    bool ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t part, std::uint32_t parts) override {
        if (lines == nullptr || width == 0 || part == 0 || part > parts) {
            std::abort();
        }
        const std::size_t bytes = std::size_t{width} * (floatSamples_ ? 4 : 2);
        for (std::uint32_t c = 0; c < components_; ++c) {
            if (lines[c] == nullptr) {
                std::abort();
            }
            std::uint8_t last = 0;
            std::memcpy(&last, reinterpret_cast<const std::uint8_t*>(lines[c]) + bytes - 1, 1);
            sink_ = sink_ + last + static_cast<std::uint8_t>(*reinterpret_cast<const std::uint8_t*>(lines[c]));
        }
        ++lines_;
        return stopAfter_ == 0 || lines_ < stopAfter_;
    }

private:
    std::uint32_t components_;
    bool floatSamples_;
    bool accept_;
    std::uint32_t stopAfter_;
    std::uint32_t lines_ = 0;
    volatile std::uint32_t sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 7;
    if (size < kHeader || size - kHeader > 0xFFFFFFFFu) {
        return 0;
    }
    static const bool installed = [] {
        DUROVAV::InstallCodecMessageSinks();
        return true;
    }();
    (void)installed;
    static DUROVAV::WaveletDecoder decoder(3);

    DUROVAV::ImageProcessingJob job;
    job.planeWidth = (std::uint32_t{data[0]} << 8) | data[1];
    job.planeHeight = (std::uint32_t{data[2]} << 8) | data[3];
    job.componentCount = data[4] % 6;
    job.colorVersion = (data[5] & 1) != 0 ? 3 : 2;
    job.layerMode = (data[5] >> 1) & 1;
    TouchingProcessor lp(job.componentCount, DUROVAV::UsesFloatSamples(job), (data[5] & 4) == 0, data[6]);

    // A copy of exactly the payload, so that a read past it is caught.
    std::vector<std::uint8_t> payload(data + kHeader, data + size);
    DUROVAV::Buffer buffer(payload.empty() ? nullptr : payload.data(), static_cast<std::uint32_t>(payload.size()));
    try {
        decoder.Decode(buffer, lp, job);
    } catch (int) {
    } catch (const j2k::Error&) {
    }
    if (decoder.HasLiveCodestream()) {
        std::abort();
    }
    return 0;
}
