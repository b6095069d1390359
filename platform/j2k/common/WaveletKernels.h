// Lifting constants of the ISO/IEC 15444-1 wavelet transforms (Annex F).
// Shared by the decoder and the encoder.
#pragma once

namespace j2k::wavelet {

// Irreversible 9/7: analysis applies alpha (odd samples), beta (even), gamma (odd), delta (even),
// then scales the odd samples by K and the even ones by 1/K; synthesis undoes these in reverse.
inline constexpr double kAlpha = -1.586134342059924;
inline constexpr double kBeta = -0.052980118572961;
inline constexpr double kGamma = 0.882911075530934;
inline constexpr double kDelta = 0.443506852043971;
inline constexpr double kK = 1.230174104914001;

// Reversible 5/3 (integer lifting): odd samples predicted with -1/2, even updated with +1/4:
//   analysis:  y(2n+1) = x(2n+1) - floor((x(2n) + x(2n+2)) / 2)
//              y(2n)   = x(2n) + floor((y(2n-1) + y(2n+1) + 2) / 4)
inline constexpr double kPredict53 = -0.5;
inline constexpr double kUpdate53 = 0.25;

}  // namespace j2k::wavelet
