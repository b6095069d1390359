// Rows of a tile handed out in bands on the decoder's threads: the same bytes as one row at a time through each
// processor, rows in order for processors that ask for it, and a band that declines or throws fails the frame.
#include "decode/ProcessorRCPR.h"
#include "decode/ProcessorRCPRFull.h"
#include "decode/ProcessorRCPRHalf.h"
#include "decode/WaveletDecoder.h"

#include "PackFixture.h"
#include "WaveletTestSupport.h"
#include "color/ImageProcessingSettingsInt.h"
#include "core/Buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace DUROVAV {
namespace {

using namespace pack_test;

// Component planes of 256 x 256 in two stripes of 136 columns meeting at column 128, each tile 160 rows high:
// tiles of 160 and 96 rows at the component size, 80 and 48 one level down (the second below the band threshold)
// and so on.
constexpr std::uint32_t kSide = 256;
constexpr std::uint32_t kStripeWidth = 136;
// 120 + 136 = 256, so the second stripe ends at the frame edge and shares columns 120 to 135 with
// the first.
constexpr std::uint32_t kSecondOrigin = 120;

// Builds the compressed frame that the tests share. Its size is 512 x 512, twice the component
// side, and the stripe margins and positions are given on that doubled scale.
std::vector<std::uint8_t> MakeFrame() {
    std::vector<wavelettest::TableStripe> stripes(2);
    for (std::uint32_t i = 0; i < 2; ++i) {
        wavelettest::CodestreamShape shape;
        shape.width = kStripeWidth;
        shape.height = kSide;
        shape.originX = i == 0 ? 0 : kSecondOrigin;
        shape.levels = 4;
        shape.tileWidth = kStripeWidth;
        // Does not divide 256, so the second tile is shorter than the first and tiles of two
        // heights get split into bands.
        shape.tileHeight = 160;
        shape.frameForm = true;
        stripes[i].codestream = wavelettest::MakeCodestream(shape);
    }
    // Each stripe gives up 8 of the 16 shared component columns, written as 16 in frame units. The
    // kept parts then meet at column 128 without a gap or a double write.
    stripes[0].right = 2 * 8;
    stripes[1].position = 2 * kSecondOrigin;
    stripes[1].left = 2 * 8;
    return wavelettest::MakePayload(2 * kSide, 2 * kSide, stripes);
}

// Selects the processor, and with it the component count, the plane size and whether a Debayer
// pass follows decoding.
enum class Mode { Full, Half, Reduced };

struct Request {
    Mode mode;
    std::int32_t reduce;  // Reduced: discarded levels
    PixelType type;
    std::int32_t colorVersion;
};

std::string Describe(const Request& r) {
    const std::string m =
        r.mode == Mode::Full ? "full" : (r.mode == Mode::Half ? "half" : "reduced " + std::to_string(r.reduce));
    return m + " cv " + std::to_string(r.colorVersion) + " type " + std::to_string(r.type);
}

ImageProcessingSettingsInt LookFor(std::int32_t colorVersion, PixelType type) {
    ImageProcessingSettingsInt look;
    // Half-float output gets its own gamma; the other pixel types share Rec709.
    look.gamma = type == PixelTypeRGBHalfFloatInterleaved ? GammaIntHalfFloatOutput : GammaIntRec709;
    look.colorSpace = ColorIntSRGB;
    look.kelvin = 5600.0f;
    look.saturation = 1.0f;
    look.gainRed = look.gainGreen = look.gainBlue = 1.0f;
    look.iso = 320;
    look.sensorCode = 1;
    look.colorVersion = colorVersion;
    return look;
}

// Passes every call to the processor inside, recording rows and threads; can decline or throw at one row.
class Tap final : public LineProcessor {
public:
    // Keeps a reference, so the inner processor must outlive the tap.
    Tap(LineProcessor& inner, bool concurrent) : inner_(inner), concurrent_(concurrent) {}

    bool ValidateInput(std::uint32_t components, std::uint32_t bitDepth) override {
        return inner_.ValidateInput(components, bitDepth);
    }
    bool ProcessLine(const std::int16_t* const* lines, std::uint32_t width, std::uint32_t row, std::uint32_t margins,
                     std::uint32_t position, std::uint32_t part, std::uint32_t parts) override {
        {
            // Bands may call this from several threads at once, and both containers are shared.
            // The lock ends before the inner call, so the processor's own work can still overlap.
            std::lock_guard<std::mutex> lock(mutex_);
            rows.push_back({row, part});
            threads.insert(std::this_thread::get_id());
        }
        // The row is recorded before it is refused, so the log includes it.
        if (row == declineAt) return false;
        if (row == throwAt) throw std::runtime_error("row refused");
        return inner_.ProcessLine(lines, width, row, margins, position, part, parts);
    }
    // Passing false for `concurrent` makes even a processor that accepts concurrent lines look
    // like one that needs its rows in order.
    bool ConcurrentLines() const override { return concurrent_ && inner_.ConcurrentLines(); }
    bool Debayer() override { return inner_.Debayer(); }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // row, part
    std::set<std::thread::id> threads;
    // The default is far above the last row of a 256-row plane, so nothing is refused unless a
    // test sets a row.
    std::uint32_t declineAt = ~0u;
    std::uint32_t throwAt = ~0u;

private:
    LineProcessor& inner_;
    bool concurrent_;
    std::mutex mutex_;
};

struct Decoded {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
};

// One frame through the request's processor (behind `configure`'s tap) on `decoder`, Debayer included.
template <typename Configure>
Decoded DecodeWith(WaveletDecoder& decoder, ThreadingEngine& engine, const std::vector<std::uint8_t>& payload,
                   const Request& r, bool concurrent, Configure&& configure) {
    ImageProcessingJob job;
    Decoded d;
    // Without tables there is nothing to decode with; the early return leaves `ok` false, which
    // the caller's assertion reports.
    if (job.GetLUTAndMatrix(LookFor(r.colorVersion, r.type)) == nullptr) return d;
    job.colorVersion = r.colorVersion;
    job.pixelType = r.type;
    job.componentCount = r.mode == Mode::Reduced ? 3 : 4;
    // Each discarded level halves the side: 256, 128 and 64 for reductions 0, 1 and 2.
    job.planeWidth = r.mode == Mode::Reduced ? kSide >> r.reduce : kSide;
    job.planeHeight = job.planeWidth;
    // Full mode produces 512 pixels a side from 256-wide component planes; in the other modes the
    // output has the size of the plane.
    const std::size_t W = r.mode == Mode::Full ? 2 * kSide : job.planeWidth;
    d.bytes.assign(BufferBytes(r.type, W, W, W), 0xEE);
    job.outputBuffer = d.bytes.data();
    // Declared after the job and before the tap, so destruction runs tap, processor, job, and
    // neither wrapper outlives what it refers to.
    std::unique_ptr<LineProcessor> lp;
    if (r.mode == Mode::Full) {
        lp = std::make_unique<ProcessorRCPRFull>(job, true, &engine);
    } else if (r.mode == Mode::Half) {
        lp = std::make_unique<ProcessorRCPRHalf>(job, true, &engine);
    } else {
        lp = std::make_unique<ProcessorRCPR>(job);
    }
    Tap tap(*lp, concurrent);
    // Runs here so that a test can choose the row to refuse, and again after decoding so that it
    // can read the recorded rows and threads. A callback must therefore tolerate being called
    // twice.
    configure(tap);
    // The buffer takes a writable pointer, so each decode gets its own copy and the payload shared
    // by the suite stays unchanged.
    std::vector<std::uint8_t> copy = payload;
    const Buffer buffer(copy.data(), std::uint32_t(copy.size()));
    d.ok = decoder.Decode(buffer, tap, job);
    // Full and half modes finish their pixels in this second pass, which needs a complete set of
    // decoded lines and so is skipped after a failure.
    if (d.ok && r.mode != Mode::Reduced) d.ok = tap.Debayer();
    configure(tap);
    return d;
}

// The compressed frame is built once for the suite; the engine and both decoders are new for each
// test.
class RowBands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { payload_ = new std::vector<std::uint8_t>(MakeFrame()); }
    static void TearDownTestSuite() { delete payload_; }
    static inline std::vector<std::uint8_t>* payload_ = nullptr;

    ThreadingEngine engine_{3};
    WaveletDecoder alone_{1};  // rows one by one
    WaveletDecoder crowd_{8};  // rows in bands
};

const auto kNothing = [](Tap&) {};

TEST_F(RowBands, SameBytesAsRowByRowThroughEveryProcessor) {
    std::vector<Request> requests;
    for (std::int32_t cv : {3, 2}) {
        requests.push_back({Mode::Full, 0, PixelTypeRGBInterleaved, cv});
        requests.push_back({Mode::Half, 0, PixelTypeBGRAInterleaved, cv});
        for (std::int32_t reduce : {0, 1, 2}) {
            for (PixelType type : kAllPixelTypes) {
                if (type == PixelTypeRGBHalfFloatInterleaved && cv < 3) continue;
                requests.push_back({Mode::Reduced, reduce, type, cv});
            }
        }
    }
    for (const Request& r : requests) {
        SCOPED_TRACE(Describe(r));
        // Both runs allow concurrent lines, so the difference between them is the decoder's thread
        // count.
        const Decoded reference = DecodeWith(alone_, engine_, *payload_, r, true, kNothing);
        ASSERT_TRUE(reference.ok);
        const Decoded banded = DecodeWith(crowd_, engine_, *payload_, r, true, kNothing);
        ASSERT_TRUE(banded.ok);
        // Compared as a bool so that a mismatch does not print buffers of up to 512 x 512 pixels.
        EXPECT_TRUE(banded.bytes == reference.bytes);
    }
}

TEST_F(RowBands, ProcessorsThatNeedOrderGetEveryRowInOrderOnTheCallingThread) {
    for (const Request& r :
         {Request{Mode::Full, 0, PixelTypeRGBInterleaved, 3}, Request{Mode::Reduced, 1, PixelTypeBGRAInterleaved, 2}}) {
        SCOPED_TRACE(Describe(r));
        std::vector<std::pair<std::uint32_t, std::uint32_t>> inOrder, ordered;
        std::set<std::thread::id> threads;
        // The first call copies an empty list and the second replaces it with the full record.
        const Decoded reference = DecodeWith(alone_, engine_, *payload_, r, false, [&](Tap& t) { inOrder = t.rows; });
        const Decoded d = DecodeWith(crowd_, engine_, *payload_, r, false, [&](Tap& t) {
            ordered = t.rows;
            threads = t.threads;
        });
        ASSERT_TRUE(reference.ok && d.ok);
        // Two empty lists would also compare equal, so this keeps the order check from passing on
        // nothing.
        EXPECT_FALSE(inOrder.empty());
        EXPECT_EQ(ordered, inOrder);
        // Exactly one thread may appear, the one running the test, even though this decoder has
        // eight.
        EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_TRUE(d.bytes == reference.bytes);
    }
}

TEST_F(RowBands, ABandThatDeclinesOrThrowsFailsTheFrameAfterEveryBand) {
    const Request r{Mode::Reduced, 0, PixelTypeBGRAInterleaved, 3};
    struct Case {
        const char* name;
        bool decline;
    };
    for (const Case& c : {Case{"declines", true}, Case{"throws", false}}) {
        SCOPED_TRACE(c.name);
        Decoded d;
        // An exception raised in a band must come back as a failed decode. The separate no-throw
        // check is needed because `d` starts with `ok` false and would look like a proper failure
        // if the exception escaped.
        EXPECT_NO_THROW(d = DecodeWith(crowd_, engine_, *payload_, r, true, [&](Tap& t) {
                            (c.decline ? t.declineAt : t.throwAt) = 100;  // inside the first tile's bands
                        }));
        EXPECT_FALSE(d.ok);
        // The failed frame must also have released its codestream, not just reported the error.
        EXPECT_FALSE(crowd_.HasLiveCodestream());
        // The decoder is whole afterwards.
        EXPECT_TRUE(DecodeWith(crowd_, engine_, *payload_, r, true, kNothing).ok);
    }
}

}  // namespace
}  // namespace DUROVAV
