// Frame decodes against the codec alone.
//
// A 4096 x 2160 frame of the clip generator's composite scene, exposed through its sensor model (with read
// noise), is split into its four 2048 x 1080 components and encoded as a two-stripe frame payload (the
// version-5 coding: ATK 5/3, 64 x 16 code-blocks with style 0x0E, precincts, RPCL, 5 levels, about 10:1).
// Each decode mode and pixel type then runs with 8 threads (the decoder's group and the threading engine):
//   full   the full-size Bayer processor (decode, then Debayer)      4096 x 2160 output
//   half   the premium half-size processor (decode, then Debayer)    2048 x 1080
//   /2 .. /16  the reduced-size processor at 0 to 3 discarded levels   2048 x 1080 .. 256 x 135
// next to the codec's own decode of the same payload at the same resolution and component count into a line
// processor that does nothing (and takes the rows of a tile in bands on the decoder's threads, as the real
// processors do). Every figure is the median wall time of several runs; "ratio" is the whole
// decode over the codec's, "extra" what the processor adds, also per output pixel.
//
// Then two tables of fresh processes (this program started again for each, several times, medians over the
// processes):
//   first decode   the first decode in a process (threads started, nothing allocated yet; the look's tables are
//                  built before it, and timed too) against the median of the warm decodes that follow in the same
//                  process, for the codec alone and three decode modes;
//   clip           the whole road through the public interface on a generated 4K clip (the demo clip's coding:
//                  four stripes, 10:1): D3UZIR::Clip open, the first DecodeVideoFrame and the warm ones, next to
//                  the codec's own decode of the same frames' payloads on the same process-wide decoder.
//
//   decode_bench [--quick] [--only MODE]   (MODE: full, half, /2, /4, /8, /16; runs only the configs of that mode)
//   decode_bench --no-processes            (only the first table)

#include "D3UZIRClip.h"
#include "color/ImageProcessingSettingsInt.h"
#include "core/Buffer.h"
#include "core/ClipLoader.h"
#include "core/MetadataStore.h"
#include "core/Metastore.h"
#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"
#include "decode/PixelType.h"
#include "decode/ProcessorRCPR.h"
#include "decode/ProcessorRCPRFull.h"
#include "decode/ProcessorRCPRHalf.h"
#include "decode/ThreadingEngine.h"
#include "decode/WaveletDecoder.h"
#include "gen/ClipGenerator.h"
#include "gen/Scene.h"
#include "gen/Sensor.h"
#include "j2kenc/Encoder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace DUROVAV;
namespace gen = v3atest::gen;

constexpr std::int32_t kFrameWidth = 4096;
constexpr std::int32_t kFrameHeight = 2160;
constexpr std::uint32_t kThreads = 8;
constexpr std::uint8_t kLevels = 5;
constexpr std::int32_t kStripeMargin = 8;  // component columns past the inner edge

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

std::vector<std::uint8_t> EncodeStripe(const gen::ComponentPlanes& p, std::int32_t first, std::int32_t width,
                                       double ratio) {
    j2k::enc::Image image;
    image.width = std::uint32_t(width);
    image.height = std::uint32_t(p.Height());
    image.bitDepth = 12;
    for (int c = 0; c < 4; ++c) {
        const gen::Plane& plane = p.planes[size_t(c)];
        image.components.push_back({plane.Row(0) + first, plane.stride});
    }
    j2k::enc::Params params;
    params.transform = j2k::enc::Transform::AtkFloat53;
    params.levels = kLevels;
    params.codeBlockWidthExp = 6;
    params.codeBlockHeightExp = 4;
    params.codeBlockStyle = j2k::enc::CodeBlockStyle::All;
    params.precincts = {0x88, 0x99};
    params.progression = j2k::enc::Progression::RPCL;
    for (std::uint16_t c = 0; c < 4; ++c) {
        params.progressionChanges.push_back(
            {0, c, 2, std::uint8_t(kLevels + 1), std::uint16_t(c + 1), j2k::enc::Progression::RPCL});
    }
    params.quantization.style = j2k::enc::QuantizationStyle::ScalarExpounded;
    params.quantization.guardBits = 2;
    params.quantization.steps = j2k::enc::ExpoundedSteps(params.transform, kLevels, 12, 1.0f);
    params.targetBytes = std::uint64_t(double(width) * p.Height() * 4 * 1.5 / ratio);
    return j2k::enc::Encode(image, params).Codestream();
}

// Two stripes meeting in the middle, each coded kStripeMargin columns past the inner edge.
std::vector<std::uint8_t> EncodeFrame(const gen::ComponentPlanes& p) {
    const std::int32_t w = p.Width();
    const std::int32_t split = w / 2;
    const std::vector<std::uint8_t> a = EncodeStripe(p, 0, split + kStripeMargin, 10.0);
    const std::vector<std::uint8_t> b = EncodeStripe(p, split - kStripeMargin, w - split + kStripeMargin, 10.0);
    std::vector<std::uint8_t> out;
    out.push_back(2);
    out.push_back(0);
    Put16(out, std::uint32_t(2 * w));
    Put16(out, std::uint32_t(2 * p.Height()));
    const auto entry = [&](std::uint32_t position, std::size_t length, std::uint8_t left, std::uint8_t right) {
        Put16(out, position);
        Put16(out, std::uint32_t(length >> 16));
        Put16(out, std::uint32_t(length & 0xFFFF));
        out.push_back(0);
        out.push_back(0);
        out.push_back(left);
        out.push_back(right);
    };
    entry(0, a.size(), 0, 2 * kStripeMargin);
    entry(std::uint32_t(2 * (split - kStripeMargin)), b.size(), 2 * kStripeMargin, 0);
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

ImageProcessingSettingsInt Look(std::int32_t colorVersion, PixelType type) {
    ImageProcessingSettingsInt look;
    look.gamma = type == PixelTypeRGBHalfFloatInterleaved ? GammaIntHalfFloatOutput
                                                          : (colorVersion > 2 ? GammaIntDEDerove2 : GammaIntZERidaru);
    look.colorSpace = colorVersion > 2 ? ColorIntZERidoza2 : ColorIntZERidaru;
    look.kelvin = 5600.0f;
    look.saturation = 1.0f;
    look.gainRed = look.gainGreen = look.gainBlue = 1.0f;
    look.iso = 800;
    look.blackLevel = 50;
    look.sensorCode = 1;
    look.colorVersion = colorVersion;
    return look;
}

// Takes rows concurrently like the real processors, so that the codec's rows are handed out the same way.
class NullProcessor final : public LineProcessor {
public:
    bool ValidateInput(std::uint32_t, std::uint32_t) override { return true; }
    bool ProcessLine(const std::int16_t* const*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t) override {
        lines.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    bool ConcurrentLines() const override { return true; }
    std::atomic<std::uint64_t> lines{0};
};

enum class Mode { Full, Half, Reduced };

struct Config {
    std::string name;
    Mode mode;
    std::int32_t reduce;  // Reduced: discarded levels
    std::int32_t colorVersion;
    PixelType type;
    std::uint32_t sharpen = 0, denoise = 0;
};

struct Setup {
    std::uint32_t planeWidth, planeHeight, components;
    std::int32_t outWidth, outHeight;
};

Setup SetupFor(const Config& c, std::int32_t w, std::int32_t h) {
    switch (c.mode) {
    case Mode::Full: return {std::uint32_t(w), std::uint32_t(h), 4, 2 * w, 2 * h};
    case Mode::Half: return {std::uint32_t(w), std::uint32_t(h), 4, w, h};
    default: {
        const std::uint32_t pw = std::uint32_t(w) >> c.reduce, ph = std::uint32_t(h) >> c.reduce;
        return {pw, ph, 3, std::int32_t(pw), std::int32_t(ph)};
    }
    }
}

// The bytes of an output of W x H pixels of the type, rows packed.
std::size_t OutputBytes(PixelType type, std::size_t W, std::size_t H) {
    return static_cast<std::size_t>(OutputBytesOf(type, RowBytesOf(type, W), H));
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Context {
    std::vector<std::uint8_t> payload;
    std::int32_t w, h;
    WaveletDecoder decoder{kThreads};
    ThreadingEngine engine{kThreads};
    int runs;
};

// One whole decode with the processor of the config; false when any step failed.
bool DecodeOnce(Context& ctx, const Config& c, std::vector<std::uint8_t>& out, double& seconds) {
    const Setup s = SetupFor(c, ctx.w, ctx.h);
    ImageProcessingJob job;
    if (job.GetLUTAndMatrix(Look(c.colorVersion, c.type)) == nullptr) return false;
    job.colorVersion = c.colorVersion;
    job.pixelType = c.type;
    job.planeWidth = s.planeWidth;
    job.planeHeight = s.planeHeight;
    job.componentCount = s.components;
    job.sharpen = c.sharpen;
    job.denoise = c.denoise;
    job.outputBuffer = out.data();
    const Buffer buffer(ctx.payload.data(), std::uint32_t(ctx.payload.size()));
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (c.mode == Mode::Full) {
        ProcessorRCPRFull lp(job, true, &ctx.engine);
        ok = ctx.decoder.Decode(buffer, lp, job) && lp.Debayer();
    } else if (c.mode == Mode::Half) {
        ProcessorRCPRHalf lp(job, true, &ctx.engine);
        ok = ctx.decoder.Decode(buffer, lp, job) && lp.Debayer();
    } else {
        ProcessorRCPR lp(job);
        ok = ctx.decoder.Decode(buffer, lp, job);
    }
    seconds = Seconds(std::chrono::steady_clock::now() - start);
    return ok;
}

bool CodecOnce(Context& ctx, const Setup& s, std::int32_t colorVersion, double& seconds) {
    ImageProcessingJob job;
    job.colorVersion = colorVersion;
    job.planeWidth = s.planeWidth;
    job.planeHeight = s.planeHeight;
    job.componentCount = s.components;
    NullProcessor lp;
    const Buffer buffer(ctx.payload.data(), std::uint32_t(ctx.payload.size()));
    const auto start = std::chrono::steady_clock::now();
    const bool ok = ctx.decoder.Decode(buffer, lp, job);
    seconds = Seconds(std::chrono::steady_clock::now() - start);
    return ok && lp.lines > 0;
}

// The code and the four characters of the type's public code, as "13 BRA8".
std::string TypeName(PixelType t) {
    const std::uint32_t code = LayoutOf(t).publicCode;
    if (code == 0) return "?";
    std::string name = std::to_string(std::uint32_t(t)) + " ";
    for (int shift = 24; shift >= 0; shift -= 8) name += char((code >> shift) & 0xFF);
    return name;
}

// --- fresh processes ----------------------------------------------------------------------

// The configs of the first-decode table, by name; the codec alone is "codec".
const Config kFirstConfigs[] = {
    {"full", Mode::Full, 0, 3, PixelTypeBGRAInterleaved},
    {"half", Mode::Half, 0, 3, PixelTypeBGRAInterleaved},
    {"/2", Mode::Reduced, 0, 3, PixelTypeBGRAInterleaved},
};

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In a fresh process: the first decode of a config (or of the codec alone) and the warm ones after it; prints
// "first warm-median tables" in milliseconds, tables being the build of the look's render payload.
int FirstDecodeChild(const std::string& payload, std::int32_t w, std::int32_t h, const std::string& name, int runs) {
    Context ctx;
    ctx.payload = ReadAll(payload);
    ctx.w = w;
    ctx.h = h;
    const bool codecOnly = name == "codec";
    const Config* config = &kFirstConfigs[0];
    for (const Config& c : kFirstConfigs) {
        if (c.name == name) config = &c;
    }
    const Setup s = SetupFor(*config, w, h);
    std::vector<std::uint8_t> out(OutputBytes(config->type, size_t(s.outWidth), size_t(s.outHeight)));
    // The look's tables are built once per process, outside the timed decodes (and timed on their own).
    ImageProcessingJob job;
    const auto tablesStart = std::chrono::steady_clock::now();
    if (job.GetLUTAndMatrix(Look(config->colorVersion, config->type)) == nullptr) return 1;
    const double tables = Seconds(std::chrono::steady_clock::now() - tablesStart) * 1e3;
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        double t = 0;
        const bool ok = codecOnly ? CodecOnce(ctx, s, config->colorVersion, t) : DecodeOnce(ctx, *config, out, t);
        if (!ok) return 1;
        times.push_back(t * 1e3);
    }
    const double first = times.front();
    times.erase(times.begin());
    std::printf("%.3f %.3f %.3f\n", first, Median(times), tables);
    return 0;
}

// In a fresh process: a clip through the public interface. Prints "open first warm-median codec-median" in
// milliseconds; the codec decodes the same frames' payloads into a line processor that does nothing, on the
// process-wide decoder the clip uses.
int ClipChild(const std::string& path, const std::string& mode, int runs) {
    const bool half = mode == "half";
    auto start = std::chrono::steady_clock::now();
    D3UZIR::Clip clip(path.c_str());
    const double open = Seconds(std::chrono::steady_clock::now() - start) * 1e3;
    if (clip.Status() != D3UZIR::CLIP_LOADED) return 1;
    const std::uint32_t width = half ? clip.Width() / 2 : clip.Width();
    const std::uint32_t height = half ? clip.Height() / 2 : clip.Height();
    const std::size_t bytes = std::size_t{width} * height * 4;
    std::unique_ptr<void, void (*)(void*)> out(std::aligned_alloc(64, (bytes + 63) / 64 * 64), std::free);
    D3UZIR::VideoDecodeJob job;
    job.Mode = half ? D3UZIR::DECODE_HALF_RES_PREMIUM : D3UZIR::DECODE_FULL_RES_PREMIUM;
    job.PixelType = D3UZIR::PixelType_8Bit_BGRA;
    job.OutputBuffer = out.get();
    job.RowBytes = width * 4;
    job.OutputBufferSize = static_cast<std::uint32_t>(bytes);
    const std::uint32_t frames = clip.VideoFrameCount();
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        start = std::chrono::steady_clock::now();
        if (clip.DecodeVideoFrame(std::uint64_t(i) % frames, job) != D3UZIR::DSDecodeOK) return 1;
        times.push_back(Seconds(std::chrono::steady_clock::now() - start) * 1e3);
    }
    const double first = times.front();
    times.erase(times.begin());

    D3UZIR::ImageProcessingSettings look;
    clip.GetCachedImageProcessingSettings(look);
    MetadataStore record;
    MutableMetastore metadata;
    ClipLoader loader;
    if (loader.OpenClip(path.c_str(), &record, &metadata) != 0) return 1;
    ImageProcessingJob codecJob;
    codecJob.colorVersion = look.ColorVersion == D3UZIR::ColorVersion1 ? 2 : 3;
    codecJob.planeWidth = clip.Width() / 2;
    codecJob.planeHeight = clip.Height() / 2;
    codecJob.componentCount = 4;
    std::vector<double> codec;
    for (int i = 0; i < runs; ++i) {
        Buffer* payload = loader.GetVideoFrameData(true, std::uint32_t(i) % frames + 1);
        if (payload == nullptr) return 1;
        NullProcessor lp;
        start = std::chrono::steady_clock::now();
        if (!WaveletDecoder::Instance().Decode(*payload, lp, codecJob)) return 1;
        codec.push_back(Seconds(std::chrono::steady_clock::now() - start) * 1e3);
    }
    std::printf("%.3f %.3f %.3f %.3f\n", open, first, Median(times), Median(codec));
    return 0;
}

// Runs this program again with the arguments and reads the numbers it prints; empty when it failed.
std::vector<double> RunChild(const std::string& self, const std::string& args) {
    const std::string command = "'" + self + "' " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<double> values;
    if (pipe == nullptr) return values;
    double v = 0;
    while (std::fscanf(pipe, "%lf", &v) == 1) values.push_back(v);
    if (::pclose(pipe) != 0) values.clear();
    return values;
}

// Medians over the processes of each printed number.
std::vector<double> MedianOfChildren(const std::string& self, const std::string& args, int processes,
                                     std::size_t count) {
    std::vector<std::vector<double>> columns(count);
    for (int i = 0; i < processes; ++i) {
        const std::vector<double> v = RunChild(self, args);
        if (v.size() != count) return {};
        for (std::size_t k = 0; k < count; ++k) columns[k].push_back(v[k]);
    }
    std::vector<double> medians;
    for (const auto& c : columns) medians.push_back(Median(c));
    return medians;
}

void FreshProcessTables(const std::string& self, const Context& ctx, bool quick) {
    const int processes = quick ? 3 : 7;
    const int runs = quick ? 3 : 7;
    char dirTemplate[] = "/tmp/decode-bench-XXXXXX";
    if (::mkdtemp(dirTemplate) == nullptr) return;
    const std::filesystem::path dir(dirTemplate);
    const std::string payload = (dir / "frame.payload").string();
    std::ofstream(payload, std::ios::binary)
        .write(reinterpret_cast<const char*>(ctx.payload.data()), std::streamsize(ctx.payload.size()));

    std::printf(
        "\nfirst decode in a fresh process against the warm decodes after it (medians of %d processes, %d warm "
        "decodes each)\n",
        processes, runs);
    std::printf("%-16s %-8s %10s %10s %7s %10s\n", "mode", "type", "first ms", "warm ms", "ratio", "tables ms");
    std::vector<std::string> names = {"codec"};
    for (const Config& c : kFirstConfigs) names.push_back(c.name);
    for (const std::string& name : names) {
        const std::string args = "--child-first '" + payload + "' " + std::to_string(ctx.w) + " " +
                                 std::to_string(ctx.h) + " '" + name + "' " + std::to_string(runs);
        const std::vector<double> m = MedianOfChildren(self, args, processes, 3);
        const std::string type = name == "codec" ? "-" : TypeName(PixelTypeBGRAInterleaved);
        if (m.empty()) {
            std::printf("%-16s %-8s  FAILED\n", name.c_str(), type.c_str());
            continue;
        }
        std::printf("%-16s %-8s %10.1f %10.1f %7.3f %10.1f\n", name.c_str(), type.c_str(), m[0], m[1], m[0] / m[1],
                    m[2]);
        std::fflush(stdout);
    }

    std::printf("\nwriting a generated 4K clip...\n");
    std::fflush(stdout);
    gen::ClipSpec spec = gen::Demo4KSpec();
    spec.frames = 4;
    spec.audio.channels = 0;
    const std::string clip = gen::ClipGenerator(spec).Write(dir.string()).FirstPath();
    std::printf(
        "clip through the public interface: %ux%u, %u frames, process-wide decoder and engine (medians of %d "
        "processes)\n",
        spec.width, spec.height, spec.frames, processes);
    std::printf("%-16s %-8s %9s %10s %10s %10s %7s %7s\n", "mode", "type", "open ms", "first ms", "warm ms", "codec ms",
                "ratio", "first/w");
    for (const char* mode : {"full", "half"}) {
        const std::vector<double> m =
            MedianOfChildren(self, "--child-clip '" + clip + "' " + mode + " " + std::to_string(runs), processes, 4);
        if (m.empty()) {
            std::printf("%-16s %-8s  FAILED\n", mode, TypeName(PixelTypeBGRAInterleaved).c_str());
            continue;
        }
        std::printf("%-16s %-8s %9.1f %10.1f %10.1f %10.1f %7.3f %7.3f\n", mode,
                    TypeName(PixelTypeBGRAInterleaved).c_str(), m[0], m[1], m[2], m[3], m[2] / m[3], m[1] / m[2]);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--child-first") == 0) {
        return FirstDecodeChild(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5], std::atoi(argv[6]));
    }
    if (argc == 5 && std::strcmp(argv[1], "--child-clip") == 0) {
        return ClipChild(argv[2], argv[3], std::atoi(argv[4]));
    }
    bool quick = false, processes = true;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--no-processes") == 0) {
            processes = false;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: decode_bench [--quick] [--only MODE] [--no-processes]\n");
            return 2;
        }
    }
    std::printf("building a %d x %d frame...\n", kFrameWidth, kFrameHeight);
    const gen::Scene scene(gen::SceneSpec{kFrameWidth, kFrameHeight, gen::SceneKind::Composite, 7, {}});
    gen::SensorSettings sensor;
    sensor.readNoise = 3.0f;
    const gen::ComponentPlanes planes = gen::SplitComponents(gen::Expose(scene.Render(0), sensor, 0));
    Context ctx;
    ctx.payload = EncodeFrame(planes);
    ctx.w = planes.Width();
    ctx.h = planes.Height();
    ctx.runs = quick ? 3 : 7;
    std::printf("payload %zu bytes (%.1f:1), %u threads\n\n", ctx.payload.size(),
                double(kFrameWidth) * kFrameHeight * 1.5 / double(ctx.payload.size()), kThreads);

    const PixelType types[] = {
        PixelTypeBGRDegasFlipped, PixelTypeBGRDegasFloatFlipped, PixelTypeRGBDegasPlanar,
        PixelTypeBGRAInterleaved, PixelTypeRGBInterleaved,       PixelTypeRGBHalfFloatInterleaved,
        PixelTypeBGRInterleaved,  PixelTypeDPXBInterleaved,      PixelType12BitInterleaved};
    std::vector<Config> configs;
    const std::pair<const char*, std::pair<Mode, std::int32_t>> modes[] = {
        {"full", {Mode::Full, 0}},  {"half", {Mode::Half, 0}},  {"/2", {Mode::Reduced, 0}},
        {"/4", {Mode::Reduced, 1}}, {"/8", {Mode::Reduced, 2}}, {"/16", {Mode::Reduced, 3}}};
    for (const auto& [name, m] : modes) {
        for (PixelType t : types) {
            configs.push_back({name, m.first, m.second, 3, t});
            if (quick) break;
        }
        configs.push_back({std::string(name) + " v2", m.first, m.second, 2, PixelTypeBGRAInterleaved});
    }
    configs.push_back({"full sharpen 3", Mode::Full, 0, 3, PixelTypeBGRAInterleaved, 3, 0});
    configs.push_back({"full denoise 3", Mode::Full, 0, 3, PixelTypeBGRAInterleaved, 0, 3});

    std::printf("%-16s %-8s %11s %10s %10s %7s %9s %12s\n", "mode", "type", "output", "decode ms", "codec ms", "ratio",
                "extra ms", "extra ns/px");
    for (const Config& c : configs) {
        if (!only.empty() && c.name.rfind(only, 0) != 0) continue;
        const Setup s = SetupFor(c, ctx.w, ctx.h);
        std::vector<std::uint8_t> out(OutputBytes(c.type, size_t(s.outWidth), size_t(s.outHeight)));
        std::vector<double> decode, codec;
        bool ok = true;
        double t = 0;
        ok = ok && DecodeOnce(ctx, c, out, t);  // warm: payload build, allocations
        for (int i = 0; i < ctx.runs && ok; ++i) {
            ok = CodecOnce(ctx, s, c.colorVersion, t);
            codec.push_back(t);
            ok = ok && DecodeOnce(ctx, c, out, t);
            decode.push_back(t);
        }
        if (!ok) {
            std::printf("%-16s %-8s  FAILED\n", c.name.c_str(), TypeName(c.type).c_str());
            continue;
        }
        const double d = Median(decode) * 1e3, k = Median(codec) * 1e3;
        const double pixels = double(s.outWidth) * s.outHeight;
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", s.outWidth, s.outHeight);
        std::printf("%-16s %-8s %11s %10.1f %10.1f %7.3f %9.1f %12.2f\n", c.name.c_str(), TypeName(c.type).c_str(),
                    size, d, k, d / k, d - k, (d - k) * 1e6 / pixels);
    }
    if (processes) FreshProcessTables(std::filesystem::read_symlink("/proc/self/exe").string(), ctx, quick);
    return 0;
}
