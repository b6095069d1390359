// JPEG 2000 marker codes (ISO/IEC 15444-1 Annex A, and the ATK marker of ISO/IEC 15444-2).
// Shared by the decoder and the encoder.
#pragma once

#include <cstdint>

namespace j2k::marker {

inline constexpr std::uint16_t SOC = 0xFF4F;
inline constexpr std::uint16_t SOT = 0xFF90;
inline constexpr std::uint16_t SOD = 0xFF93;
inline constexpr std::uint16_t EOC = 0xFFD9;
inline constexpr std::uint16_t SIZ = 0xFF51;
inline constexpr std::uint16_t COD = 0xFF52;
inline constexpr std::uint16_t COC = 0xFF53;
inline constexpr std::uint16_t TLM = 0xFF55;
inline constexpr std::uint16_t PLM = 0xFF57;
inline constexpr std::uint16_t PLT = 0xFF58;
inline constexpr std::uint16_t QCD = 0xFF5C;
inline constexpr std::uint16_t QCC = 0xFF5D;
inline constexpr std::uint16_t RGN = 0xFF5E;
inline constexpr std::uint16_t POC = 0xFF5F;
inline constexpr std::uint16_t PPM = 0xFF60;
inline constexpr std::uint16_t PPT = 0xFF61;
inline constexpr std::uint16_t CRG = 0xFF63;
inline constexpr std::uint16_t COM = 0xFF64;
inline constexpr std::uint16_t SOP = 0xFF91;
inline constexpr std::uint16_t EPH = 0xFF92;
inline constexpr std::uint16_t ATK = 0xFF79;

// ISO/IEC 15444-2 markers that change the wavelet decomposition structure (not supported).
inline constexpr std::uint16_t DFS = 0xFF72;
inline constexpr std::uint16_t ADS = 0xFF73;

// Code-block style bits of COD/COC (SPcod byte 8).
inline constexpr std::uint8_t kStyleBypass = 0x01;
inline constexpr std::uint8_t kStyleReset = 0x02;
inline constexpr std::uint8_t kStyleTermAll = 0x04;
inline constexpr std::uint8_t kStyleCausal = 0x08;
inline constexpr std::uint8_t kStylePredictable = 0x10;
inline constexpr std::uint8_t kStyleSegmentation = 0x20;
// Legacy DOZ packet headers: Lblock starts at 4 instead of 3.
inline constexpr std::uint8_t kStyleLblock4 = 0x40;

// Progression orders (SGcod byte 0, Ppoc).
inline constexpr std::uint8_t LRCP = 0;
inline constexpr std::uint8_t RLCP = 1;
inline constexpr std::uint8_t RPCL = 2;
inline constexpr std::uint8_t PCRL = 3;
inline constexpr std::uint8_t CPRL = 4;

}  // namespace j2k::marker
