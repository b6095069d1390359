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
//   decode_bench [--quick] [--only MODE]   (MODE: full, half, /2, /4, /8, /16; runs only the configs of that mode)

#include "color/ImageProcessingSettingsInt.h"
#include "core/Buffer.h"
#include "decode/ImageProcessingJob.h"
#include "decode/LineProcessor.h"
#include "decode/ProcessorRCPR.h"
#include "decode/ProcessorRCPRFull.h"
#include "decode/ProcessorRCPRHalf.h"
#include "decode/ThreadingEngine.h"
#include "decode/WaveletDecoder.h"
#include "gen/Scene.h"
#include "gen/Sensor.h"
#include "j2kenc/Encoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

std::vector<std::uint8_t> EncodeStripe(const gen::ComponentPlanes& p, std::int32_t first, std::int32_t width,
                                       double ratio)
{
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
        params.progressionChanges.push_back({0, c, 2, std::uint8_t(kLevels + 1), std::uint16_t(c + 1),
                                             j2k::enc::Progression::RPCL});
    }
    params.quantization.style = j2k::enc::QuantizationStyle::ScalarExpounded;
    params.quantization.guardBits = 2;
    params.quantization.steps = j2k::enc::ExpoundedSteps(params.transform, kLevels, 12, 1.0f);
    params.targetBytes = std::uint64_t(double(width) * p.Height() * 4 * 1.5 / ratio);
    return j2k::enc::Encode(image, params).Codestream();
}

// Two stripes meeting in the middle, each coded kStripeMargin columns past the inner edge.
std::vector<std::uint8_t> EncodeFrame(const gen::ComponentPlanes& p)
{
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

ImageProcessingSettingsInt Look(std::int32_t colorVersion, PixelType type)
{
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
                     std::uint32_t, std::uint32_t) override
    {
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

Setup SetupFor(const Config& c, std::int32_t w, std::int32_t h)
{
    switch (c.mode) {
    case Mode::Full: return {std::uint32_t(w), std::uint32_t(h), 4, 2 * w, 2 * h};
    case Mode::Half: return {std::uint32_t(w), std::uint32_t(h), 4, w, h};
    default: {
        const std::uint32_t pw = std::uint32_t(w) >> c.reduce, ph = std::uint32_t(h) >> c.reduce;
        return {pw, ph, 3, std::int32_t(pw), std::int32_t(ph)};
    }
    }
}

std::size_t OutputBytes(PixelType type, std::size_t W, std::size_t H)
{
    switch (type) {
    case PixelTypeBGRDegasFloatFlipped: return W * H * 16;
    case PixelTypeRGBDegasPlanar: return 3 * W * H * 2;
    case PixelTypeRGBInterleaved:
    case PixelTypeRGBHalfFloatInterleaved: return W * H * 6 + 16;
    case PixelTypeBGRInterleaved: return W * H * 3;
    case PixelType12BitInterleaved: return (W / 2) * H * 9;
    default: return W * H * 4;
    }
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v)
{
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
bool DecodeOnce(Context& ctx, const Config& c, std::vector<std::uint8_t>& out, double& seconds)
{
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

bool CodecOnce(Context& ctx, const Setup& s, std::int32_t colorVersion, double& seconds)
{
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

const char* TypeName(PixelType t)
{
    switch (t) {
    case PixelTypeBGRDegasFlipped: return "8 BR8B";
    case PixelTypeBGRDegasFloatFlipped: return "9 BRFB";
    case PixelTypeRGBDegasPlanar: return "10 RB6P";
    case PixelTypeBGRAInterleaved: return "13 BRA8";
    case PixelTypeRGBInterleaved: return "14 RB6I";
    case PixelTypeRGBHalfFloatInterleaved: return "15 RBHF";
    case PixelTypeBGRInterleaved: return "16 BGR8";
    case PixelTypeDPXBInterleaved: return "17 DP0B";
    case PixelType12BitInterleaved: return "18 BR12";
    default: return "?";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: decode_bench [--quick] [--only MODE]\n");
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

    const PixelType types[] = {PixelTypeBGRDegasFlipped,  PixelTypeBGRDegasFloatFlipped, PixelTypeRGBDegasPlanar,
                               PixelTypeBGRAInterleaved,  PixelTypeRGBInterleaved,       PixelTypeRGBHalfFloatInterleaved,
                               PixelTypeBGRInterleaved,   PixelTypeDPXBInterleaved,      PixelType12BitInterleaved};
    std::vector<Config> configs;
    const std::pair<const char*, std::pair<Mode, std::int32_t>> modes[] = {
        {"full", {Mode::Full, 0}}, {"half", {Mode::Half, 0}},   {"/2", {Mode::Reduced, 0}},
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

    std::printf("%-16s %-8s %11s %10s %10s %7s %9s %12s\n", "mode", "type", "output", "decode ms", "codec ms",
                "ratio", "extra ms", "extra ns/px");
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
            std::printf("%-16s %-8s  FAILED\n", c.name.c_str(), TypeName(c.type));
            continue;
        }
        const double d = Median(decode) * 1e3, k = Median(codec) * 1e3;
        const double pixels = double(s.outWidth) * s.outHeight;
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", s.outWidth, s.outHeight);
        std::printf("%-16s %-8s %11s %10.1f %10.1f %7.3f %9.1f %12.2f\n", c.name.c_str(), TypeName(c.type), size, d, k,
                    d / k, d - k, (d - k) * 1e6 / pixels);
    }
    return 0;
}
