/*
 * Converts between real step sizes and 16-bit step values, which hold a 5-bit exponent above an
 * 11-bit mantissa, and derives the quantisation of single subbands from them. ResolveQuantization
 * comes first and yields a table that fits the transform: one value for the derived style, one per
 * subband otherwise. SubbandQuantization indexes that table without checking its size, so it needs
 * a resolved one. Default tables come from ExpoundedSteps, which adapts a base step to the
 * synthesis energy of the subband.
 */
#include "Quantizer.h"

#include <cmath>
#include <string>

#include "Wavelet.h"
#include "j2kenc/Encoder.h"

namespace j2k::enc {

// The step is 2^(range - exponent) * (1 + mantissa / 2048). At 8 bits, orientation 1 and value
// 0x4800 (exponent 9, mantissa 0) the range is 9 and the step 1.0.
float StepSize(uint16_t stepValue, uint8_t bitDepth, unsigned orientation) {
    const int exponent = stepValue >> 11;
    const int mantissa = stepValue & 2047;
    const int range = bitDepth + static_cast<int>(detail::GainBits(orientation));
    return static_cast<float>(std::ldexp(1.0 + mantissa / 2048.0, range - exponent));
}

std::vector<uint16_t> ExpoundedSteps(Transform transform, uint8_t levels, uint8_t bitDepth, float baseStep) {
    // Written as a negation so that NaN is rejected too.
    if (!(baseStep > 0.0f)) throw EncodeError("step size must be positive");
    std::vector<uint16_t> steps(3u * levels + 1u);
    auto value = [&](unsigned orientation, unsigned level) {
        const double energy = detail::SynthesisEnergy(transform, orientation, level);
        // Errors in a subband of high synthesis energy weigh more in the image, so its step
        // shrinks by the root of that energy.
        const float step = static_cast<float>(baseStep / std::sqrt(energy));
        return detail::StepValueFor(step, bitDepth + detail::GainBits(orientation));
    };
    steps[0] = value(0, levels);
    for (unsigned level = 1; level <= levels; ++level) {
        for (unsigned orientation = 1; orientation < 4; ++orientation) {
            steps[detail::SubbandIndex(orientation, level, levels)] = value(orientation, level);
        }
    }
    return steps;
}

}  // namespace j2k::enc

namespace j2k::enc::detail {

uint16_t StepValueFor(float step, unsigned range) {
    // For step 0.75 and range 8, v is 0.75 / 256, its log2 is about -8.4, the exponent 9, scaled
    // 1.5 and the mantissa 1024.
    const double v = static_cast<double>(step) / std::ldexp(1.0, static_cast<int>(range));
    int exponent = -static_cast<int>(std::floor(std::log2(v)));
    double scaled = std::ldexp(v, exponent);  // in [1, 2)
    int mantissa = static_cast<int>(std::lround((scaled - 1.0) * 2048.0));
    // Rounding can carry the mantissa to 2048, which is the next power of two: mantissa 0 with an
    // exponent one lower.
    if (mantissa >= 2048) {
        mantissa = 0;
        --exponent;
    }
    // Steps that the 5-bit exponent cannot express clamp to the largest or smallest one it can.
    if (exponent < 0) return StepValue(0, 2047);
    if (exponent > 31) return StepValue(31, 0);
    return StepValue(static_cast<unsigned>(exponent), static_cast<unsigned>(mantissa));
}

Quantization ResolveQuantization(const Quantization& requested, Transform transform, unsigned levels,
                                 unsigned bitDepth) {
    if (requested.guardBits > 7) throw EncodeError("guard bits must be 0 to 7");
    Quantization q = requested;
    const std::size_t subbands = 3u * levels + 1u;
    if (transform == Transform::Reversible53) {
        if (q.style != QuantizationStyle::None) {
            throw EncodeError("the reversible transform takes no quantisation steps (style None)");
        }
        q.steps.assign(subbands, 0);
        for (unsigned level = 1; level <= levels; ++level) {
            for (unsigned orientation = 1; orientation < 4; ++orientation) {
                q.steps[SubbandIndex(orientation, level, levels)] =
                    static_cast<uint16_t>((bitDepth + GainBits(orientation)) << 11);
            }
        }
        q.steps[0] = static_cast<uint16_t>(bitDepth << 11);
        return q;
    }
    switch (q.style) {
    case QuantizationStyle::None:
        throw EncodeError("an irreversible transform needs scalar quantisation (derived or expounded)");
    case QuantizationStyle::ScalarDerived:
        if (q.steps.empty())
            q.steps = {
                ExpoundedSteps(transform, static_cast<uint8_t>(levels), static_cast<uint8_t>(bitDepth), 0.5f)[0]};
        // Only the LL value stays; SubbandQuantization derives the others from it.
        q.steps.resize(1);
        break;
    case QuantizationStyle::ScalarExpounded:
        if (q.steps.empty()) {
            q.steps = ExpoundedSteps(transform, static_cast<uint8_t>(levels), static_cast<uint8_t>(bitDepth), 0.5f);
        }
        if (q.steps.size() < subbands) {
            throw EncodeError("expounded quantisation needs " + std::to_string(subbands) + " step values");
        }
        q.steps.resize(subbands);
        break;
    }
    return q;
}

SubbandQuant SubbandQuantization(const Quantization& q, unsigned orientation, unsigned level, unsigned levels,
                                 unsigned bitDepth) {
    SubbandQuant s;
    uint16_t value = 0;
    if (q.style == QuantizationStyle::ScalarDerived) {
        const int e0 = q.steps[0] >> 11;
        // The exponent falls by one per finer level: with e0 = 10 and 5 levels, LL and level 5 get
        // 10 and level 1 gets 6.
        const int e = e0 - static_cast<int>(levels) + static_cast<int>(orientation == 0 ? levels : level);
        if (e < 0) throw EncodeError("derived quantisation gives a negative exponent");
        value = StepValue(static_cast<unsigned>(e), q.steps[0] & 2047u);
    } else {
        value = q.steps[SubbandIndex(orientation, orientation == 0 ? levels : level, levels)];
    }
    s.exponent = static_cast<uint8_t>(value >> 11);
    s.mantissa = static_cast<uint16_t>(value & 2047u);
    s.step = q.style == QuantizationStyle::None ? 1.0f : StepSize(value, static_cast<uint8_t>(bitDepth), orientation);
    const int planes = static_cast<int>(q.guardBits) + s.exponent - 1;
    // Zero guard bits with exponent 0 would give -1 planes, hence the clamp before the unsigned
    // cast.
    s.bitplanes = planes > 0 ? static_cast<unsigned>(planes) : 0u;
    return s;
}

}  // namespace j2k::enc::detail
