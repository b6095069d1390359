#pragma once
// Decodes into buffers of exactly the size a request names, and the checks that rows land at the caller's row
// bytes: each row's own bytes equal those of the tight decode, and no byte of the padding is written.

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "D3UZIRClip.h"

namespace apitest {

// Exactly `size` bytes on the heap, 16-byte aligned and filled with one byte: under ASan a write past the end
// is reported at once.
class ExactBuffer {
public:
    ExactBuffer(uint64_t size, uint8_t fill);
    uint8_t* Data() { return data_.get(); }
    const uint8_t* Data() const { return data_.get(); }
    uint64_t Size() const { return size_; }

private:
    struct Free {
        void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(16)); }
    };
    std::unique_ptr<uint8_t[], Free> data_;
    uint64_t size_;
};

// A four-character code as text.
std::string CodeText(uint32_t code);

// The geometry of one request's output.
struct RowShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t planes = 1;    // 3 for 'RB6P'
    uint64_t ownBytes = 0;  // bytes the row of that width holds
};
RowShape ShapeOf(const D3UZIR::Clip& clip, uint32_t mode, uint32_t pixelType);

struct RowDecode {
    D3UZIR::DecodeResult result = D3UZIR::DSDecodeFailed;
    uint64_t rowBytes = 0;
    std::unique_ptr<ExactBuffer> buffer;
};

// Frame 0 decoded with the mode, pixel type and row bytes into a buffer of exactly row bytes x height (x planes)
// filled with `fill`; with hdr, as that HDRx blend. The look is the Rec.709 look.
RowDecode DecodeRows(D3UZIR::Clip& clip, uint32_t mode, uint32_t pixelType, uint64_t rowBytes, uint8_t fill,
                     D3UZIR::HdrProcessingSettings* hdr = nullptr);

// The tight decode (rows of their own bytes), made twice over two fills: its rows agree, so every byte of them
// was written. Answers the first.
RowDecode DecodeTight(D3UZIR::Clip& clip, uint32_t mode, uint32_t pixelType,
                      D3UZIR::HdrProcessingSettings* hdr = nullptr);

// Every row (of every plane) of `padded` holds the bytes of the same row of `tight`, and its padding still
// holds `fill`.
void ExpectRowsAsTight(const RowShape& shape, const RowDecode& tight, const RowDecode& padded, uint8_t fill,
                       const std::string& what);

}  // namespace apitest
