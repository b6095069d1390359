// MQ arithmetic encoder (ISO/IEC 15444-1 Annex C, software conventions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace j2k::enc::detail {

// One row of the probability estimation table (Table C.2).
struct MqState {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t switchMps;
};
extern const MqState kMqStates[47];

// A context: probability state index << 1 | MPS.
using MqContext = uint8_t;

// Initial context states of the code-block coder: UNIFORM (18) 46, run-length (17) 3, zero coding 0 state 4.
constexpr MqContext MqInitial(unsigned state) { return static_cast<MqContext>(state << 1); }

class MqEncoder {
 public:
  // Starts a codeword at out[start]. The byte before it (out[start - 1]) must exist and must not be 0xFF;
  // it is never changed (no carry can reach it).
  void Start(std::vector<uint8_t>& out, std::size_t start);

  void Encode(MqContext& cx, unsigned bit);

  // Terminates the codeword (C.2.9) and answers its length in bytes from the start.
  std::size_t Flush();

  // Bytes that a decoder needs to reproduce every decision made so far, when the codeword is cut there and the
  // rest is filled with 1 bits: the bytes written so far plus the ones that will hold bit 0 of the C register.
  // The count may exceed the final length; callers clip it.
  std::size_t SafeLength() const;

  // Reserve room for at least n more bytes.
  void Reserve(std::size_t n);

 private:
  void ByteOut();
  void Renormalize();

  std::vector<uint8_t>* out_ = nullptr;
  std::size_t start_ = 0;
  std::size_t bp_ = 0;  // index of B, the last byte written (start - 1 before the first)
  uint32_t a_ = 0;
  uint32_t c_ = 0;
  int ct_ = 0;
};

}  // namespace j2k::enc::detail
