#pragma once
// Base64 with the standard alphabet and "=" padding, no line breaks.

#include <cstddef>
#include <string>

namespace D3UZIR {

extern const char base64_chars[];

std::string base64_encode(const unsigned char* bytes, size_t length);
// Stops at the first "=" or at the first character outside the alphabet; a final group of 2 or 3
// characters gives 1 or 2 bytes, a lone final character nothing.
std::string base64_decode(const std::string& text);

}  // namespace D3UZIR
