// j2k-decode: decodes a whole codestream and writes its components one after another as raw
// samples: each sample with the level shift added back, rounded and clamped to its range, as a
// little-endian 16-bit word (one byte for components of 8 bits or fewer); with --float, the
// decoder's float samples as little-endian f32.
//
//   j2k-decode [--discard D] [--components N] [--layers L] [--threads T] [--float] IN.j2k OUT.raw

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "j2k/j2k.h"

namespace {

int usage() {
  std::cerr << "usage: j2k-decode [--discard D] [--components N] [--layers L] [--threads T] [--float]"
               " IN.j2k OUT.raw\n";
  return 2;
}

bool number(const char* text, std::uint32_t& out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || v > 0xFFFFFFFFul) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

void putLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t discard = 0, components = 0, layers = 0, threads = 1;
  bool asFloat = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::uint32_t& out) { return i + 1 < argc && number(argv[++i], out); };
    if (a == "--discard") {
      if (!value(discard)) return usage();
    } else if (a == "--components") {
      if (!value(components)) return usage();
    } else if (a == "--layers") {
      if (!value(layers)) return usage();
    } else if (a == "--threads") {
      if (!value(threads) || threads == 0) return usage();
    } else if (a == "--float") {
      asFloat = true;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return usage();

  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    std::cerr << "j2k-decode: cannot read " << files[0] << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  try {
    j2k::ThreadGroup group(threads - 1);
    j2k::Codestream cs;
    cs.open(bytes.data(), bytes.size());
    j2k::Restriction r;
    r.componentCount = components;
    r.discardLevels = discard;
    r.maxLayers = layers;
    cs.restrict(r);
    const std::uint32_t first = cs.restriction().firstComponent;
    const std::uint32_t count = cs.restriction().componentCount;

    // Whole component planes, filled tile by tile.
    std::vector<std::vector<float>> planes(count);
    std::vector<j2k::Rect> rects(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      rects[i] = cs.componentRect(first + i);
      planes[i].assign(std::size_t{rects[i].width()} * rects[i].height(), 0.0f);
    }
    const j2k::TileRange tiles = cs.validTiles();
    for (std::uint32_t ty = tiles.first.y; ty < tiles.first.y + tiles.down; ++ty) {
      for (std::uint32_t tx = tiles.first.x; tx < tiles.first.x + tiles.across; ++tx) {
        // Fixed-point samples are exact for reversible data of up to 13 bits; deeper components
        // go through the float path.
        bool fixed = !asFloat;
        for (std::uint32_t i = 0; i < count; ++i) fixed = fixed && cs.bitDepth(first + i) <= 13;
        j2k::TileDecoder tile(cs, {tx, ty}, fixed ? j2k::SampleFormat::fixed16 : j2k::SampleFormat::float32, &group);
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::uint32_t c = first + i;
          const j2k::Rect tr = tile.rect(c);
          const float toFloat = std::ldexp(1.0f, -j2k::kFixedPointFractionBits);
          for (std::uint32_t y = tr.y0; y < tr.y1; ++y) {
            float* dst = planes[i].data() + std::size_t{y - rects[i].y0} * rects[i].width() + (tr.x0 - rects[i].x0);
            if (fixed) {
              const std::int16_t* row = tile.nextRowFixed16(c);
              for (std::uint32_t x = 0; x < tr.width(); ++x) dst[x] = static_cast<float>(row[x]) * toFloat;
            } else {
              const float* row = tile.nextRowFloat(c);
              std::memcpy(dst, row, tr.width() * sizeof(float));
            }
          }
        }
      }
    }

    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t c = first + i;
      const int depth = static_cast<int>(cs.bitDepth(c));
      const bool isSigned = cs.isSigned(c);
      const double scale = std::ldexp(1.0, depth);
      const double lo = isSigned ? -std::ldexp(1.0, depth - 1) : 0.0;
      const double hi = isSigned ? std::ldexp(1.0, depth - 1) - 1.0 : scale - 1.0;
      for (float f : planes[i]) {
        if (asFloat) {
          std::uint32_t bits;
          std::memcpy(&bits, &f, sizeof bits);
          for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
          continue;
        }
        double v = std::nearbyint(static_cast<double>(f) * scale);
        if (!isSigned) v += std::ldexp(1.0, depth - 1);
        if (!(v >= lo)) v = lo;
        if (v > hi) v = hi;
        const std::int32_t s = static_cast<std::int32_t>(v);
        if (depth <= 8) {
          out.push_back(static_cast<std::uint8_t>(s & 0xFF));
        } else {
          putLe16(out, static_cast<std::uint16_t>(s & 0xFFFF));
        }
      }
    }
    std::ofstream os(files[1], std::ios::binary);
    os.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!os) {
      std::cerr << "j2k-decode: cannot write " << files[1] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "j2k-decode: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
