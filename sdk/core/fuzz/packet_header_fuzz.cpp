// Packet-header converter over arbitrary bytes: a tile geometry from the first bytes, then every
// packet of the tile converted and its body copied the way the version-4 rebuild does it.

#include "core/PacketHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

// Reads big-endian and moves the caller's pointer and size along. Short input is not an error: a
// single remaining byte 0x12 gives 0x12, and none gives 0.
std::uint32_t Take16(const std::uint8_t*& data, std::size_t& size) {
    std::uint32_t v = 0;
    for (int i = 0; i < 2 && size > 0; ++i, ++data, --size) {
        v = (v << 8) | *data;
    }
    return v;
}

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    D3UZIR::J2KPAR par;
    // Adding 1 keeps both dimensions between 1 and 65536, never 0.
    par.width = Take16(data, size) + 1;
    par.height = Take16(data, size) + 1;
    par.x_offset = Take16(data, size);
    par.y_offset = Take16(data, size);
    const std::uint32_t shape = Take16(data, size);
    // All choices come from one word. For 201: 5 levels, (25 % 6) + 1 = 2 layers, order flag 1,
    // and the larger output room.
    par.levels = shape % 7;  // 6 must be refused
    par.layers = (shape >> 3) % 6 + 1;
    par.order_flag = (shape >> 6) & 1u;
    // Half the remaining input makes the output run out, which tests the refusal path; the larger
    // room leaves space for headers that grow.
    const std::size_t room = (shape >> 7) & 1u ? size + 256 : size / 2;

    D3UZIR::PacketHeaderEnv env;
    if (!D3UZIR::setup_env(&env, &par)) {
        Check(env.resolutions == 0);
        return 0;
    }
    Check(par.levels <= D3UZIR::kMaxLevels && env.resolutions == par.levels + 1);

    const std::vector<std::uint8_t> source(data, data + size);
    std::vector<std::uint8_t> out(room);
    std::size_t in = 0, at = 0;
    // With the order flag set, resolutions form the outer loop and layers the inner one; otherwise
    // the two swap. Input is consumed in this order, so a and b are mapped back to resolution and
    // layer below.
    const std::uint32_t outer = par.order_flag ? env.resolutions : par.layers;
    const std::uint32_t inner = par.order_flag ? par.layers : env.resolutions;
    for (std::uint32_t a = 0; a < outer; ++a) {
        for (std::uint32_t b = 0; b < inner; ++b) {
            const std::uint32_t r = par.order_flag ? a : b;
            const std::uint32_t layer = par.order_flag ? b : a;
            std::uint32_t consumed = 0, written = 0, body = 0;
            const std::span<const std::uint8_t> src = std::span<const std::uint8_t>(source).subspan(in);
            const std::span<std::uint8_t> dst = std::span<std::uint8_t>(out).subspan(at);
            if (!D3UZIR::epk_decode_layer_packet(env.Precinct(r), &consumed, &written, src, dst, layer, &body)) {
                // A refused packet must leave all three counts at zero. It ends the input
                // normally, since arbitrary bytes often fail here.
                Check(consumed == 0 && written == 0 && body == 0);
                return 0;
            }
            Check(consumed >= 1 && written >= 1);
            // Summed in 64 bits, because two 32-bit counts could wrap and pass. These two checks
            // are what keep the memcpy below inside both vectors.
            Check(std::uint64_t{consumed} + body <= src.size());
            Check(std::uint64_t{written} + body <= dst.size());
            in += consumed;
            at += written;
            if (body != 0) {
                std::memcpy(out.data() + at, source.data() + in, body);
            }
            in += body;
            at += body;
        }
    }
    return 0;
}
