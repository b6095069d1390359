// The seven tables of the HDRx table blend.
#pragma once

#include <cstdint>

namespace DUROVAV {

struct DOZIPARAMS;

// Builds the HDRx tables for a look: the blend curve and blend table always, the highlight, half-to-16-bit and
// colour tables unless the look renders linear half floats (gamma 15 or 254). False when scratch memory ran
// out; every table the blend reads is then still readable.
bool DOZIPHDRx(float* blendCurve, std::uint16_t* blendTable, std::uint16_t* highlightTable,
               std::uint16_t* halfTo16Table, std::uint16_t* red, std::uint16_t* green, std::uint16_t* blue,
               float effectiveISO, float stopsOver, float bias, DOZIPARAMS& p);

// blendCurve: each track's response to a linear value; blendTable: the scene value (scaled by
// effectiveISO / 800) whose two track responses sum to a given code. False (nothing written) when scratch
// memory ran out.
bool MakeHdrBlendLuts(float* blendCurve, std::uint16_t* blendTable, float effectiveISO, float stopsOver);

// Highlight compression by the blend bias; nothing is written for a null table or a bias of 1 or more.
void MakeHdrHighlightLut(std::uint16_t* highlightTable, float bias);

// The look's own per-channel tone tables on half-float codes of the neutral linear rendering. False when
// scratch memory ran out; the tables then map every code to itself.
bool DOZIPhalfFloatLutsForHDRBlend(DOZIPARAMS* p, std::uint16_t* red, std::uint16_t* green, std::uint16_t* blue);

}  // namespace DUROVAV
