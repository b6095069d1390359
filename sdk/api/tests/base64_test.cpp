/*
 * Checks the Base64 encoder and decoder against known pairs, over the full range of byte values,
 * and on input that ends early or holds foreign characters. Encode passes the string's length
 * along, so zero bytes inside it are encoded too.
 */
#include "api/Base64.h"

#include <gtest/gtest.h>

namespace {

using D3UZIR::base64_decode;
using D3UZIR::base64_encode;

std::string Encode(const std::string& s) {
    return base64_encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(Base64, StandardVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Encode(plain), encoded);
        EXPECT_EQ(base64_decode(encoded), plain);
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::string bytes;
    // Starts with a zero byte, which would cut the data short if it were handled as a C string.
    for (int i = 0; i < 256; ++i) bytes += char(i);
    const std::string encoded = Encode(bytes);
    EXPECT_EQ(encoded.find_first_not_of(std::string(D3UZIR::base64_chars) + "="), std::string::npos);
    // 256 bytes are 85 groups of three and one byte over, 0xFF, which encodes as "/w" and two
    // padding characters.
    EXPECT_EQ(encoded.substr(encoded.size() - 4), "/w==");
    EXPECT_EQ(base64_decode(encoded), bytes);
}

TEST(Base64, DecodingStops) {
    const std::pair<const char*, const char*> cases[] = {
        {"Zm9v=Zm9v", "foo"},  // at the first "="
        {"Zm9v Zm9v", "foo"},  // at white space
        {"Zm9v\nYg", "foo"},   // at a line break
        {"Zm9vY", "foo"},      // a lone final character gives nothing
        {"Zm9vYg", "foob"},    // a final pair gives one byte
        {"Zm9vYmE", "fooba"},  // a final triple two
        {"*Zm9v", ""},
    };
    for (const auto& [encoded, plain] : cases) EXPECT_EQ(base64_decode(encoded), plain) << encoded;
}

}  // namespace
