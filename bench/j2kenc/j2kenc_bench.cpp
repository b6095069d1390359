// Encodes a 4096 x 2160 sensor frame (4 components of 2048 x 1080, 12 bits) of a synthetic scene with fine
// detail and noise, with our encoder and with OpenJPEG, at 1 and 8 threads, and prints the time ratios.
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "j2kenc/Encoder.h"

namespace {

using namespace j2k::enc;

constexpr uint32_t kWidth = 2048, kHeight = 1080, kComponents = 4;
// The size of the frame with its 12-bit samples packed, not as held in 16-bit words: 2048 * 1080 *
// 4 * 12 / 8 = 13,271,040 bytes. Target sizes, OpenJPEG's rates and the reported ratios all use
// this base.
constexpr std::size_t kRawBytes = std::size_t{kWidth} * kHeight * kComponents * 12 / 8;

// The frame is built on the first call and kept in a function-local static, so later calls return
// the same planes and pointers into them stay valid. The fixed seed gives both encoders and
// repeated runs of a build the same noise.
const std::vector<std::vector<uint16_t>>& Frame() {
    static const std::vector<std::vector<uint16_t>> frame = [] {
        std::vector<std::vector<uint16_t>> planes(kComponents, std::vector<uint16_t>(std::size_t{kWidth} * kHeight));
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0.0, 12.0);
        for (uint32_t c = 0; c < kComponents; ++c) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const double u = x / double(kWidth), v = y / double(kHeight);
                    double s = 900 + 1800 * u * (1 - v) + 300 * std::sin(40 * u + 3 * c) * std::cos(25 * v);
                    // Integer division makes 64 x 48 checks: at (64, 0) the sum is 1 and 250 is
                    // added, at (64, 48) it is 2 and nothing is.
                    s += ((x / 64 + y / 48) % 2) ? 250 : 0;                        // edges
                    // The comparison acts as a factor of 0 or 1, which limits this texture to
                    // columns above 1024.
                    s += 120 * std::sin(0.9 * x) * std::sin(0.7 * y) * (u > 0.5);  // fine detail
                    s += noise(rng);
                    // The noise can push a sum below 0 or past the 12-bit maximum, so it is
                    // clamped before the conversion to an unsigned integer.
                    planes[c][std::size_t{y} * kWidth + x] = static_cast<uint16_t>(std::clamp(s, 0.0, 4095.0));
                }
            }
        }
        return planes;
    }();
    return frame;
}

// The planes are given pointers into the static frame, so the Image may outlive this call.
Image FrameImage() {
    Image image{kWidth, kHeight, 12, {}};
    for (const auto& p : Frame()) image.components.push_back(Plane{p.data(), kWidth});
    return image;
}

enum class Case { Lossless53, Irr97Ratio6, Irr97Ratio12, AtkStripe12, Legacy97Ratio8 };
const char* CaseName(Case c) {
    switch (c) {
    case Case::Lossless53: return "lossless_53";
    case Case::Irr97Ratio6: return "97_6to1";
    case Case::Irr97Ratio12: return "97_12to1";
    case Case::AtkStripe12: return "atk_0x0E_poc_12to1";
    case Case::Legacy97Ratio8: return "97_legacy_128x32_cprl_8to1";
    }
    return "?";
}

// Both benchmarks take their settings from here, so a change to a case reaches both encoders. The
// exponents are powers of two: 6 and 4 mean 64 x 16 code-blocks.
Params CaseParams(Case c, unsigned threads) {
    Params p;
    p.threads = threads;
    p.codeBlockWidthExp = 6;
    p.codeBlockHeightExp = 4;
    p.progression = Progression::RPCL;
    if (c != Case::Lossless53) {
        p.transform = c == Case::AtkStripe12 ? Transform::AtkFloat53 : Transform::Irreversible97;
        p.quantization.style = QuantizationStyle::ScalarExpounded;
    }
    switch (c) {
    case Case::Lossless53: break;
    case Case::Irr97Ratio6: p.targetBytes = kRawBytes / 6; break;
    case Case::Irr97Ratio12: p.targetBytes = kRawBytes / 12; break;
    case Case::AtkStripe12:
        p.targetBytes = kRawBytes / 12;
        p.codeBlockStyle = CodeBlockStyle::All;
        // Each byte holds two precinct exponents: 0x88 is 256 x 256 for the lowest resolution,
        // 0x99 is 512 x 512 for those above. BM_OpenJpeg spells out the same sizes by hand, so the
        // two must change together.
        p.precincts = {0x88, 0x99};
        // One entry per component, with k and k + 1 as the bounds of a half-open range: for k = 2
        // only component 2 is covered.
        for (uint16_t k = 0; k < kComponents; ++k)
            p.progressionChanges.push_back({0, k, 2, 6, uint16_t(k + 1), Progression::RPCL});
        break;
    case Case::Legacy97Ratio8:
        p.targetBytes = kRawBytes / 8;
        p.codeBlockWidthExp = 7;
        p.codeBlockHeightExp = 5;
        p.progression = Progression::CPRL;
        p.packetHeaders = PacketHeaders::Legacy;
        p.tileParts = TileParts::OnePerComponent;
        break;
    }
    return p;
}

// The image and parameters are made before the loop, which keeps the cost of generating the frame
// out of the timing.
void BM_J2kEnc(benchmark::State& state, Case c) {
    const Image image = FrameImage();
    const Params params = CaseParams(c, static_cast<unsigned>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> cs = Encode(image, params).Codestream();
        bytes = cs.size();
        benchmark::DoNotOptimize(cs.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["ratio"] = static_cast<double>(kRawBytes) / static_cast<double>(bytes);
}

struct OutStream {
    std::vector<uint8_t> data;
};
// No write position is kept: the end of the vector is the position. Returning n reports a complete
// write to the library.
OPJ_SIZE_T WriteOut(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* o = static_cast<OutStream*>(user);
    o->data.insert(o->data.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + n);
    return n;
}
OPJ_OFF_T SkipOut(OPJ_OFF_T n, void* user) {
    auto* o = static_cast<OutStream*>(user);
    o->data.resize(o->data.size() + static_cast<std::size_t>(n));
    return n;
}
OPJ_BOOL SeekOut(OPJ_OFF_T n, void* user) {
    static_cast<OutStream*>(user)->data.resize(static_cast<std::size_t>(n));
    return OPJ_TRUE;
}

// The same frame through OpenJPEG with matching options where it has them (no ATK, no legacy headers: those
// cases use the Part-1 equivalent).
void BM_OpenJpeg(benchmark::State& state, Case c) {
    // Only the coding options are used from this; OpenJPEG's thread count comes from the benchmark
    // argument below.
    const Params ours = CaseParams(c, 1);
    opj_image_cmptparm_t cp[kComponents];
    std::memset(cp, 0, sizeof cp);
    for (auto& p : cp) {
        p.w = kWidth;
        p.h = kHeight;
        p.dx = p.dy = 1;
        p.prec = 12;
        p.sgnd = 0;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Each iteration destroys its image, so a new one is filled here with the clock stopped.
        // Codec setup, encoding and cleanup are timed.
        state.PauseTiming();
        opj_image_t* image = opj_image_create(kComponents, cp, OPJ_CLRSPC_UNKNOWN);
        image->x1 = kWidth;
        image->y1 = kHeight;
        for (uint32_t k = 0; k < kComponents; ++k) {
            for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight; ++i) image->comps[k].data[i] = Frame()[k][i];
        }
        state.ResumeTiming();
        opj_cparameters_t p;
        opj_set_default_encoder_parameters(&p);
        p.cod_format = 0;
        p.numresolution = 6;
        p.cblockw_init = 1 << ours.codeBlockWidthExp;
        p.cblockh_init = 1 << ours.codeBlockHeightExp;
        p.mode = ours.codeBlockStyle;
        p.prog_order = ours.progression == Progression::CPRL ? OPJ_CPRL : OPJ_RPCL;
        // The ATK case also lands here as irreversible, which makes OpenJPEG use its 9/7
        // transform.
        p.irreversible = ours.transform != Transform::Reversible53;
        p.tcp_numlayers = 1;
        p.cp_disto_alloc = 1;
        // OpenJPEG takes a compression ratio, not a size: a target of 2,211,840 bytes becomes 6.0.
        // A rate of 0 sets no limit, as the lossless case needs.
        p.tcp_rates[0] = ours.targetBytes ? static_cast<float>(kRawBytes) / ours.targetBytes : 0.0f;
        if (!ours.precincts.empty()) {
            p.csty |= 0x01;
            p.res_spec = 6;
            // OpenJPEG lists precincts from the highest resolution down, so index 5 is the lowest
            // and gets 256.
            for (int r = 0; r < 6; ++r) p.prcw_init[r] = p.prch_init[r] = r == 5 ? 256 : 512;  // highest first
        }
        opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
        opj_codec_set_threads(codec, static_cast<int>(state.range(0)));
        opj_setup_encoder(codec, &p, image);
        OutStream out;
        opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
        // The null free function leaves ownership of the stack object here; it must outlive the
        // stream.
        opj_stream_set_user_data(stream, &out, nullptr);
        opj_stream_set_write_function(stream, WriteOut);
        opj_stream_set_skip_function(stream, SkipOut);
        opj_stream_set_seek_function(stream, SeekOut);
        const bool ok =
            opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
        if (!ok) state.SkipWithError("OpenJPEG failed");
        bytes = out.data.size();
        opj_stream_destroy(stream);
        opj_destroy_codec(codec);
        opj_image_destroy(image);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["ratio"] = static_cast<double>(kRawBytes) / static_cast<double>(bytes);
}

// Collects real times so that the run ends with our time divided by OpenJPEG's for every case.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Times are keyed by full benchmark name; a repeated name keeps its last time.
        for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Ratios wait until all runs are done, because each needs the times of both libraries. A case
    // whose partner did not run, for instance because of a filter, is left out.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nj2kenc time / OpenJPEG time (same frame; lower is faster):\n");
        for (const auto& [name, t] : times_) {
            if (name.rfind("j2kenc/", 0) != 0) continue;
            const std::string other = "openjpeg/" + name.substr(7);
            auto it = times_.find(other);
            // "j2kenc/" is 7 characters long, so "j2kenc/97_6to1/1/iterations:3/real_time" is
            // shown as "97_6to1/1", the case and its thread count.
            const std::string shown = name.substr(7, name.find("/iterations") - 7);
            if (it != times_.end() && it->second > 0) std::printf("  %-40s %.2f\n", shown.c_str(), t / it->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

void Register() {
    for (Case c : {Case::Lossless53, Case::Irr97Ratio6, Case::Irr97Ratio12, Case::AtkStripe12, Case::Legacy97Ratio8}) {
        for (const char* lib : {"j2kenc", "openjpeg"}) {
            // The reporter pairs results by these prefixes, so the rest of the name must be
            // identical for both libraries.
            auto* b = benchmark::RegisterBenchmark((std::string(lib) + "/" + CaseName(c)).c_str(),
                                                   lib[0] == 'j' ? BM_J2kEnc : BM_OpenJpeg, c);
            // The argument is the thread count. Wall time is measured because processor time would
            // not show the gain from threads.
            b->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
