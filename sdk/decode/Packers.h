#pragma once
// Output packers: one band of rows of three debayered planes (green G, and the differences
// Rd = (R - G)/2 + 32768 and Bd = (B - G)/2 + 32768, u16, W samples per row, no border) linearised through the
// input table, coloured with a render payload's look and written into the caller's buffer in one pixel type.
//
// Common arguments: W x H image; rows row0 <= r < row1 (clipped to 0..H); pad: pixels of padding after each
// output row (never written; 0 or more); tables red, green, blue (f32 0..1, or u16 half-float codes for
// type 15); the 4x4 row-major matrix; the six highlight parameters and their amount (applied when above 0);
// key: true for 16-bit codes (colour version above 2), false for 12-bit codes. Each call fetches the input
// table for the key from its cache and gives it back before returning, also for an empty band.
//
// Output rows: row r starts r x D bytes from the buffer's start ((H - 1 - r) x D for the bottom-up types 8
// and 9; in each plane for type 10), D being RowBytesOf(type, W + pad) (PixelType.h): rows of W + pad pixels,
// of which the first W are written. Type 18 drops the last pixel of a row of odd width, which has no room.
//
// Bands of one image may be packed at the same time on different threads.
//
// Sharpening is split in two steps so that bands can run in parallel: first TzD2BlurGreenRows over every row
// of the image (each band its own rows), then, once the whole blurred plane exists, the Sharpen twins, which
// sharpen their band's rows of G in place from it and then pack them as the plain packer does.

#include "decode/PixelType.h"

#include <cstddef>
#include <cstdint>

namespace DUROVAV {

struct IPPointers;
namespace pixel {
struct ScaledTables;
}

// Values below 0 become 0, above 65535 become 65535.
constexpr std::uint16_t CLAMPi(std::int32_t v) {
    return static_cast<std::uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// out[outIndex] = min(65535, trunc(sum of k[i][j] * in[centre + (j - 2) stride + (i - 2)])), i, j = 0..4,
// accumulated in f32 row by row. The window must lie inside `in`.
void TzD2BlurGreen(std::int32_t stride, const float kernel[5][5], std::int32_t centre, std::int32_t outIndex,
                   const std::uint16_t* in, std::uint16_t* out);

// Blurred green of rows row0..row1 - 1 into the scratch plane U ((W + 8) x (H + 8) samples, 4-sample border:
// pixel (x, y) at U[(y + 4)(W + 8) + x + 4]). Inner pixels take the 5x5 blur with window coordinates clamped
// into the plane; columns 0 and W - 1 and rows 0 and H - 1 take G unchanged. Reads G only.
// Windows of the planes: G may hold only image rows from gRow0 on (row y at G + (y - gRow0) W), and U only
// rows from uRow0 + 4 on (pixel (x, y) at U[(y - uRow0)(W + 8) + x + 4]; whole planes: -4); G must then hold
// rows y - 2 .. y + 2 of every row y asked for, clamped to the plane. Only columns column0 .. column1 - 1
// are made (column1 0: to W), from G columns two either side.
void TzD2BlurGreenRows(std::int32_t W, std::int32_t H, const float kernel[5][5], const std::uint16_t* G,
                       std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t gRow0 = 0,
                       std::int32_t uRow0 = -4, std::int32_t column0 = 0, std::int32_t column1 = 0);

// Unsharp mask of rows row0..row1 - 1 of G in place, from a blurred plane U that covers those rows: d = G - U;
// with threshold t above 0 only pixels with |d| > trunc(255 t) change; a changed pixel becomes G + amount d
// held to 0..65535. Windows and columns as for TzD2BlurGreenRows.
void TzD2SharpenGreen(std::int32_t W, std::int32_t H, std::int32_t amount, float threshold, std::uint16_t* G,
                      const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t gRow0 = 0,
                      std::int32_t uRow0 = -4, std::int32_t column0 = 0, std::int32_t column1 = 0);

// Plain packers.
void PTO_BGRDegasFlipped(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                         const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                         std::int32_t pad, PixelType type, const float* tableR, const float* tableG,
                         const float* tableB, const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_BGRDegasFloatFlipped(float* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                              const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                              std::int32_t pad, const float* tableR, const float* tableG, const float* tableB,
                              const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_RGBDegasPlanar(std::uint16_t* outR, std::uint16_t* outG, std::uint16_t* outB, std::int32_t W, std::int32_t H,
                        const std::uint16_t* Rd, const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0,
                        std::int32_t row1, std::int32_t pad, PixelType type, const float* tableR, const float* tableG,
                        const float* tableB, const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_BGRAInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                         const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                         std::int32_t pad, PixelType type, const float* tableR, const float* tableG,
                         const float* tableB, const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_RGBInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                        const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                        std::int32_t pad, PixelType type, const float* tableR, const float* tableG, const float* tableB,
                        const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_RGBHalfFloatInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                                 const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                                 std::int32_t pad, PixelType type, const std::uint16_t* tableR,
                                 const std::uint16_t* tableG, const std::uint16_t* tableB, const float* matrix,
                                 const float* drxParams, float drxAmount, bool key);
void PTO_BGRInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                        const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                        std::int32_t pad, PixelType type, const float* tableR, const float* tableG, const float* tableB,
                        const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_DPXBInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                         const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                         std::int32_t pad, PixelType type, const float* tableR, const float* tableG,
                         const float* tableB, const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_12BitInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                          const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                          std::int32_t pad, PixelType type, const float* tableR, const float* tableG,
                          const float* tableB, const float* matrix, const float* drxParams, float drxAmount, bool key);

// Sharpen twins: TzD2SharpenGreen(W, H, amount, threshold, G, U, row0, row1), then the plain packer. U must
// hold the blur of the whole unsharpened G (TzD2BlurGreenRows over rows 0..H).
void PTO_BGRSharpenFlipped(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                           const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd, const std::uint16_t* U,
                           std::int32_t row0, std::int32_t row1, std::int32_t pad, PixelType type, const float* tableR,
                           const float* tableG, const float* tableB, const float* matrix, const float* drxParams,
                           float drxAmount, bool key);
void PTO_BGRSharpenFloatFlipped(float* out, std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                                const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                const float* tableR, const float* tableG, const float* tableB, const float* matrix,
                                const float* drxParams, float drxAmount, bool key);
void PTO_RGBSharpenPlanar(std::uint16_t* outR, std::uint16_t* outG, std::uint16_t* outB, std::int32_t W, std::int32_t H,
                          std::int32_t amount, float threshold, const std::uint16_t* Rd, std::uint16_t* G,
                          const std::uint16_t* Bd, const std::uint16_t* U, std::int32_t row0, std::int32_t row1,
                          std::int32_t pad, PixelType type, const float* tableR, const float* tableG,
                          const float* tableB, const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_BGRASharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                PixelType type, const float* tableR, const float* tableG, const float* tableB,
                                const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_RGBSharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                               const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                               const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                               PixelType type, const float* tableR, const float* tableG, const float* tableB,
                               const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_RGBHalfFloatSharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                        float threshold, const std::uint16_t* Rd, std::uint16_t* G,
                                        const std::uint16_t* Bd, const std::uint16_t* U, std::int32_t row0,
                                        std::int32_t row1, std::int32_t pad, PixelType type,
                                        const std::uint16_t* tableR, const std::uint16_t* tableG,
                                        const std::uint16_t* tableB, const float* matrix, const float* drxParams,
                                        float drxAmount, bool key);
void PTO_BGRSharpenInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                               const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                               const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                               PixelType type, const float* tableR, const float* tableG, const float* tableB,
                               const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_DPXBSharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                PixelType type, const float* tableR, const float* tableG, const float* tableB,
                                const float* matrix, const float* drxParams, float drxAmount, bool key);
void PTO_12BitSharpenInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                 float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                 const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                 PixelType type, const float* tableR, const float* tableG, const float* tableB,
                                 const float* matrix, const float* drxParams, float drxAmount, bool key);

// What one packing routine packs into: every packer, plain or Sharpen twin, and the processors' bands go through
// it, the packer taken from a table indexed by the pixel type.
struct PackTarget {
    PixelType type = PixelTypeNone;
    void* out = nullptr;   // the caller's buffer (every type but 10)
    void* planes[3] = {};  // R, G, B planes of type 10 (u16 samples, at any byte address)
    std::int32_t W = 0;
    std::int32_t H = 0;
    std::int32_t pad = 0;        // pixels after each row, when rowBytes is 0
    std::uint64_t rowBytes = 0;  // distance between output rows in bytes; 0: rows of W + pad pixels
    const std::uint16_t* Rd = nullptr;
    std::uint16_t* G = nullptr;
    const std::uint16_t* Bd = nullptr;
    const IPPointers* payload = nullptr;  // tables, matrix and highlight parameters
    // Without a payload, the look the target carries itself (the plain packers' arguments): the red, green and
    // blue output tables (f32, or u16 half-float codes for type 15), the matrix and the six highlight parameters.
    const void* tables[3] = {};
    const float* matrix = nullptr;
    const float* drxParams = nullptr;
    float drxAmount = 0.0f;
    bool key = true;
    // Image row held by the first row of Rd, G and Bd: 0 for whole planes, else they hold only the rows of
    // the bands packed from them (plain packers only).
    std::int32_t planeRow0 = 0;
    // The payload's output tables scaled for this type and key (MakeScaledTables), or null.
    const pixel::ScaledTables* scaled = nullptr;
    // Only pixels column0 .. column1 - 1 of each row (column1 0: to W); both are taken down to even (but for
    // W), so that ranges that meet cover every pixel once.
    std::int32_t column0 = 0;
    std::int32_t column1 = 0;
};

// Bytes of storage the scaled tables of any type need.
inline constexpr std::size_t kScaledTableBytes = 3 * 65536 * sizeof(std::uint16_t);

// The payload's three output tables scaled to the full scale of the type and truncated, as its packer stores
// values (255 for types 8, 13 and 16, 65535 for 10 and 14, 1023 for 17, 4095 for 18), into kScaledTableBytes
// of storage: the packers then look the stored values up, which gives the same bytes. Types 9 and 15 store
// the tables' own entries and get none (false), nor does a payload without tables.
bool MakeScaledTables(PixelType type, bool key, const IPPointers* payload, void* storage, pixel::ScaledTables& tables);

// True for the pixel types that have a packer (8, 9, 10, 13 to 18).
bool HasPacker(PixelType type);

// The plain packer of the target's type over rows row0..row1 - 1; nothing for a type without a packer. With a
// planeRow0, the planes must hold rows max(row0, 0) .. min(row1, H) - 1.
void PackBand(const PackTarget& target, std::int32_t row0, std::int32_t row1);

// The Sharpen twin of the target's type over rows row0..row1 - 1, with U the complete blurred plane; whole
// planes only (planeRow0 0).
void SharpenPackBand(const PackTarget& target, std::int32_t amount, float threshold, const std::uint16_t* U,
                     std::int32_t row0, std::int32_t row1);

}  // namespace DUROVAV
