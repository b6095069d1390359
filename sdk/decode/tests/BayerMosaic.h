#pragma once
// Test fixture: a bordered full-resolution Bayer mosaic (green/red rows over blue/green rows), split into the
// four quad planes the kernels read, plus reference sums taken directly on the mosaic.

#include <cstdint>
#include <random>
#include <vector>

namespace decode_test {

enum class SiteColour { Green, Red, Blue };

inline SiteColour ColourAt(int64_t X, int64_t Y) {
    const bool oddX = (X & 1) != 0;
    const bool oddY = (Y & 1) != 0;
    if (oddX == oddY) return SiteColour::Green;
    return oddX ? SiteColour::Red : SiteColour::Blue;
}

struct Mosaic {
    int32_t S;  // quads per row + 4
    int32_t R;  // quad rows + 4
    std::vector<uint16_t> sites;

    Mosaic(int32_t s, int32_t r, uint16_t fill = 0) : S(s), R(r), sites(size_t(4) * s * r, fill) {}

    int64_t Width() const { return 2 * int64_t(S); }
    int64_t Height() const { return 2 * int64_t(R); }
    uint16_t& At(int64_t X, int64_t Y) { return sites[size_t(Y * Width() + X)]; }
    uint16_t At(int64_t X, int64_t Y) const { return sites[size_t(Y * Width() + X)]; }

    // The plane of sites (2x + px, 2y + py).
    std::vector<uint16_t> Plane(int px, int py) const {
        std::vector<uint16_t> p(size_t(S) * R);
        for (int64_t y = 0; y < R; ++y)
            for (int64_t x = 0; x < S; ++x) p[size_t(y * S + x)] = At(2 * x + px, 2 * y + py);
        return p;
    }
    std::vector<uint16_t> G1() const { return Plane(0, 0); }
    std::vector<uint16_t> Rd() const { return Plane(1, 0); }
    std::vector<uint16_t> Bd() const { return Plane(0, 1); }
    std::vector<uint16_t> G2() const { return Plane(1, 1); }

    // Fills every site of a colour with uniform values lo..hi.
    void Randomise(SiteColour colour, uint16_t lo, uint16_t hi, std::mt19937& rng) {
        std::uniform_int_distribution<int> dist(lo, hi);
        for (int64_t Y = 0; Y < Height(); ++Y)
            for (int64_t X = 0; X < Width(); ++X)
                if (ColourAt(X, Y) == colour) At(X, Y) = uint16_t(dist(rng));
    }
    void Fill(SiteColour colour, uint16_t v) {
        for (int64_t Y = 0; Y < Height(); ++Y)
            for (int64_t X = 0; X < Width(); ++X)
                if (ColourAt(X, Y) == colour) At(X, Y) = v;
    }
};

// A full-resolution 2S x 2R plane (luma) of random values lo..hi.
inline std::vector<uint16_t> RandomPlane(size_t n, uint16_t lo, uint16_t hi, std::mt19937& rng) {
    std::uniform_int_distribution<int> dist(lo, hi);
    std::vector<uint16_t> p(n);
    for (auto& v : p) v = uint16_t(dist(rng));
    return p;
}

inline uint16_t TruncTo(double v, double maximum) {
    if (!(v > 0)) return 0;
    if (v >= maximum) return uint16_t(maximum);
    return uint16_t(v);
}

}  // namespace decode_test
