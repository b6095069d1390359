/*
 * Renders runs of pixels to output-table values, scales those tables to integers and writes
 * finished pixels, handing the work to the AVX2 functions when the processor has them and the
 * switch is on. RenderRun fills a Chunk and a ScaledRun, which the two store functions then turn
 * into bytes. A ScaledTables has to be built, and checked with For, before a RunSource points to
 * it. The shared state is the processor flag and the atomic switch.
 */
#include "decode/ReducedRows.h"

#include <atomic>
#include <cstring>
#include <new>

namespace DUROVAV::reduced {

namespace {

bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

const bool kHasAvx2 = HasAvx2();
std::atomic<bool> vectorsOn{true};

}  // namespace

ScaledTables::ScaledTables(const pixel::Tables& tables, std::int32_t fullScale, std::int32_t shift)
    : source_(tables), fullScale_(fullScale), shift_(shift) {
    const std::int32_t entries = (65535 >> shift) + 1;
    const std::size_t unit = fullScale == 255 ? 1 : 2;
    // Shift 4 gives 4096 entries; with one byte each they need 4096 + 4 bytes, which rounds up to
    // a stride of 4160, a multiple of 64.
    stride_ = (std::size_t(entries) * unit + 4 + 63) & ~std::size_t(63);
    data_.reset(new (std::nothrow) std::uint8_t[3 * stride_]);  // every entry is written below
    // With no memory, For answers false and the tables must not be used, as Table would offset a
    // null pointer.
    if (data_ == nullptr) {
        return;
    }
    const float* source[3] = {tables.r, tables.g, tables.b};
    for (int k = 0; k < 3; ++k) {
        std::uint8_t* out = data_.get() + std::size_t(k) * stride_;
        const std::size_t used = std::size_t(entries) * unit;
        std::memset(out + used, 0, stride_ - used);  // the padding that 4-byte reads of the last entries touch
#if defined(__x86_64__) || defined(__i386__)
        if (kHasAvx2 && vectorsOn.load(std::memory_order_relaxed)) {
            ScaleTablesAvx2(source[k], fullScale, entries, out, unit == 1);
            continue;
        }
#endif
        for (std::int32_t i = 0; i < entries; ++i) {
            const std::uint32_t v = ScaledTo(source[k][i], fullScale);
            if (unit == 1) {
                out[i] = static_cast<std::uint8_t>(v);
            } else {
                const auto v16 = static_cast<std::uint16_t>(v);
                std::memcpy(out + 2 * std::size_t(i), &v16, 2);
            }
        }
    }
}

void RenderRunPlain(pixel::Chunk& c, ScaledRun& q, const RunSource& s, std::size_t first, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t idx[3] = {};
        Indexes(s.form, s.lines, first + std::size_t(i), idx);
        c.in[0][i] = idx[0];
        c.in[1][i] = idx[1];
        c.in[2][i] = idx[2];
    }
    // Render and the gathers are passed no count, so c.n must be set first.
    c.n = n;
    pixel::Render(c, s.in, *s.look);
    // Half codes win over a full scale: q.v is then left unwritten.
    if (s.halfCodes) {
        pixel::GatherCodes(c, s.tables);
    } else {
        pixel::GatherValues(c, s.tables);
        if (s.fullScale > 0 && s.scaled != nullptr) {
            for (int k = 0; k < 3; ++k) {
                const auto* table = static_cast<const std::uint8_t*>(s.scaled->Table(k));
                for (std::int32_t i = 0; i < n; ++i) {
                    // c.out indexes the entries directly, so the scaled tables must have been
                    // built with the look's shift.
                    const std::size_t at = std::size_t(c.out[k][i]);
                    std::uint16_t v16 = 0;
                    if (s.scaled->Bytes()) {
                        v16 = table[at];
                    } else {
                        std::memcpy(&v16, table + 2 * at, 2);
                    }
                    q.v[k][i] = v16;
                }
            }
        } else if (s.fullScale > 0) {
            // Same ScaledTo formula as the scaled tables, applied after the lookup, so both routes
            // give equal values.
            for (int k = 0; k < 3; ++k) {
                for (std::int32_t i = 0; i < n; ++i) {
                    q.v[k][i] = ScaledTo(c.value[k][i], s.fullScale);
                }
            }
        }
    }
}

void RenderRun(pixel::Chunk& c, ScaledRun& q, const RunSource& s, std::size_t first, std::int32_t n) {
#if defined(__x86_64__) || defined(__i386__)
    if (kHasAvx2 && vectorsOn.load(std::memory_order_relaxed)) {
        RenderRunAvx2(c, q, s, first, n);
        return;
    }
#endif
    RenderRunPlain(c, q, s, first, n);
}

void StoreBGRFloat(std::uint8_t* p, const pixel::Chunk& c) {
#if defined(__x86_64__) || defined(__i386__)
    if (kHasAvx2 && vectorsOn.load(std::memory_order_relaxed)) {
        StoreBGRFloatAvx2(p, c);
        return;
    }
#endif
    for (std::int32_t i = 0; i < c.n; ++i) {
        pixel::StoreBGRFloat(p + std::size_t(i) * 16, c, i);
    }
}

void StoreBGRA8(std::uint8_t* p, const ScaledRun& q, std::int32_t n) {
#if defined(__x86_64__) || defined(__i386__)
    if (kHasAvx2 && vectorsOn.load(std::memory_order_relaxed)) {
        StoreBGRA8Avx2(p, q, n);
        return;
    }
#endif
    for (std::int32_t i = 0; i < n; ++i) {
        // Adding acts as a bitwise or while the values stay within 255: 10, 20, 30 give
        // 0xFF0A141E. A larger value would carry into the channel above, so q must come from full
        // scale 255.
        pixel::Store32(p + std::size_t(i) * 4, 0xFF000000u + (q.v[0][i] << 16) + (q.v[1][i] << 8) + q.v[2][i]);
    }
}

bool UseVectors(bool on) { return vectorsOn.exchange(on); }

}  // namespace DUROVAV::reduced
