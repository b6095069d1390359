#pragma once
// Bytes held in memory and walked through a buffer stream, for tests of the item readers.

#include "core/Buffer.h"
#include "core/TokenStream.h"
#include "core/Tokenizer.h"

#include "ByteWriter.h"

#include <memory>

namespace DUROVAV::testsupport {

struct ItemSource {
    explicit ItemSource(v3atest::Bytes data)
        : bytes(std::move(data)),
          buffer(bytes.data(), static_cast<std::uint32_t>(bytes.size())),
          stream(buffer),
          tokenizer(stream) {}
    v3atest::Bytes bytes;
    Buffer buffer;
    TokenStream stream;
    DozFileTokenizer tokenizer;
};

// An owning buffer holding a copy of the bytes.
inline std::unique_ptr<Buffer> BufferOf(const v3atest::Bytes& bytes) {
    auto b = std::make_unique<Buffer>(static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty()) {
        std::copy(bytes.begin(), bytes.end(), b->GetDataPointer());
    }
    return b;
}

}  // namespace DUROVAV::testsupport
