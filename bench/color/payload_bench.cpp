// Payload builds: the version-3 software payload, board payloads, the HDRx payload and the legacy software
// payload, each built into reused memory as a cache miss would; and a cache hit for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "color/ImageProcessingSettingsInt.h"
#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"

namespace {

using DUROVAV::ImageProcessingSettingsInt;

// The grade is fixed and only colour version, gamma and colour space vary, so two benchmarks of
// one payload type differ by these three alone.
ImageProcessingSettingsInt Look(std::int32_t colorVersion, std::int32_t gamma, std::int32_t colorSpace) {
    ImageProcessingSettingsInt look;
    look.gamma = gamma;
    look.colorSpace = colorSpace;
    look.kelvin = 4300.0f;
    look.tint = 3.0f;
    look.saturation = 1.2f;
    look.contrast = 0.2f;
    look.gainRed = look.gainGreen = look.gainBlue = 1.0f;
    look.iso = 800;
    look.blackLevel = 50;
    look.sensorCode = 2;
    look.colorVersion = colorVersion;
    look.lumaCurve[5] = 0.55f;  // a user curve that is not the identity
    look.lgg[0] = 0.02f;
    look.hdrStopsOver = 3.0f;
    look.hdrBias = 0.2f;
    return look;
}

// The payload type decides what InitPayload fills, so one look can be timed as several kinds of
// payload.
template <typename Payload>
void Build(benchmark::State& state, const ImageProcessingSettingsInt& look) {
    // Allocated once before the loop: allocation is not timed, and each iteration builds into the
    // same memory.
    std::unique_ptr<Payload> memory(new Payload);
    for (auto _ : state) {
        const bool ok = ImageProcessingSettingsInt::InitPayload(memory.get(), look);
        benchmark::DoNotOptimize(ok);
        // Makes the compiler treat memory as read here, so it cannot drop the payload's writes as
        // unused.
        benchmark::ClobberMemory();
    }
}

void SoftwareVersion3(benchmark::State& state) {
    Build<DUROVAV::IPPointers>(state, Look(3, DUROVAV::GammaIntDEDerove2, DUROVAV::ColorIntZERidoza2));
}

// Differs from SoftwareVersion3 in the gamma only, so the gap between the two is the cost of that
// choice.
void SoftwareHalfFloat(benchmark::State& state) {
    Build<DUROVAV::IPPointers>(state, Look(3, DUROVAV::GammaIntHalfFloatOutput, DUROVAV::ColorIntZERidoza2));
}

void SoftwareLegacy(benchmark::State& state) {
    Build<DUROVAV::IPPointers>(state, Look(2, DUROVAV::GammaIntZERidaru, DUROVAV::ColorIntZERidaru));
}

// Takes the same look as SoftwareVersion3 and HDRx, so these three compare payload types.
void BoardVersion3(benchmark::State& state) {
    Build<DUROVAV::IPPointersRuvoza>(state, Look(3, DUROVAV::GammaIntDEDerove2, DUROVAV::ColorIntZERidoza2));
}

void BoardLegacy(benchmark::State& state) {
    Build<DUROVAV::IPPointersRuvoza>(state, Look(2, DUROVAV::GammaIntZERidaru, DUROVAV::ColorIntZERidaru));
}

void HDRx(benchmark::State& state) {
    Build<DUROVAV::IPPointersHDR>(state, Look(3, DUROVAV::GammaIntDEDerove2, DUROVAV::ColorIntZERidoza2));
}

void CacheHit(benchmark::State& state) {
    const ImageProcessingSettingsInt look = Look(3, DUROVAV::GammaIntDEDerove2, DUROVAV::ColorIntZERidoza2);
    auto& cache = DUROVAV::SoftwarePayloadCache::Instance();
    // Taken before the loop and held until after it, so the item stays in use between iterations
    // and its build is not timed.
    DUROVAV::IPPointers* held = cache.GetItemFor(look);
    for (auto _ : state) {
        DUROVAV::IPPointers* p = cache.GetItemFor(look);
        benchmark::DoNotOptimize(p);
        // Pairs with the get above; one iteration therefore times a lookup and a release together.
        cache.ReleaseItem(p);
    }
    cache.ReleaseItem(held);
}

BENCHMARK(SoftwareVersion3)->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwareHalfFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwareLegacy)->Unit(benchmark::kMillisecond);
BENCHMARK(BoardVersion3)->Unit(benchmark::kMillisecond);
BENCHMARK(BoardLegacy)->Unit(benchmark::kMillisecond);
BENCHMARK(HDRx)->Unit(benchmark::kMillisecond);
// Reported in nanoseconds, unlike the builds: 1 ms there equals 1,000,000 ns here.
BENCHMARK(CacheHit)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
