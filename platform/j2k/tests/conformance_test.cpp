// Decoding codestreams written by OpenJPEG's opj_compress and comparing with opj_decompress: the
// reversible path must match exactly, the irreversible one within one unit (OpenJPEG's own float
// synthesis drifts by a few units at 15-16 bits, where the tolerance grows with the depth).

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using j2ktest::Decoded;
using j2ktest::Image;

// Runs one parameterized test over a table of encoder settings. Each Case is turned into a
// synthetic image, encoded by opj_compress, then decoded both by the library and by
// opj_decompress, and the two sets of planes are compared within tolerance(). This is repeated for
// each discard level up to three, in fixed point too when the depth allows, and once more with
// fewer layers if the case asks for it. The library's decode comes first because its rectangles
// and depths tell opjDecompress what to read back.
struct Case {
    const char* name;
    std::uint32_t width, height, comps, bits;
    const char* args;
    bool reversible;
    std::uint32_t layersToCheck;  // also decode only this many layers (0: no such check)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps = {};  // component sub-sampling
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Nothing derives the reversible flag from the arguments, so keep them in step: false goes with
// -I. The -n option counts resolutions, one more than the decomposition levels, so "-n 4" allows
// up to three discarded levels. A layersToCheck value has to stay within the layers that -r
// creates.
const Case kCases[] = {
    {"lrcp_53_8bit", 67, 45, 1, 8, "", true, 0},
    {"rlcp_tiles_sop_eph_10bit", 100, 90, 1, 10, "-t 33,29 -p RLCP -n 3 -SOP -EPH", true, 0},
    {"rpcl_precincts_64x16_12bit", 330, 171, 3, 12, "-p RPCL -b 64,16 -c [64,64],[32,32] -n 4", true, 0},
    {"pcrl_4comp_16bit_precincts", 200, 120, 4, 16, "-p PCRL -b 64,16 -c [64,64]", true, 0},
    {"cprl_image_and_tile_offsets", 100, 90, 2, 11, "-t 40,30 -T 5,7 -d 9,11 -n 3 -p CPRL", true, 0},
    {"odd_tiles_9bit", 77, 53, 2, 9, "-t 32,32 -n 3", true, 0},
    {"small_precincts_32x32_blocks", 300, 200, 3, 9, "-p PCRL -c [128,128],[64,64],[32,32] -b 32,32 -n 5 -r 4", true,
     0},
    {"layers_53", 150, 100, 2, 12, "-r 40,10,1 -n 4", true, 2},
    {"style_bypass", 150, 100, 1, 12, "-M 1 -r 10,4 -n 4", true, 1},
    {"style_reset", 150, 100, 1, 12, "-M 2 -n 4", true, 0},
    {"style_termall", 150, 100, 1, 12, "-M 4 -r 10,4 -n 4", true, 1},
    {"style_causal", 150, 100, 1, 12, "-M 8 -n 4", true, 0},
    {"style_predictable", 150, 100, 1, 12, "-M 16 -n 4", true, 0},
    {"style_segmentation", 150, 100, 1, 12, "-M 32 -n 4", true, 0},
    {"style_all_16x16", 150, 100, 2, 12, "-M 63 -n 4 -r 30,10,2 -b 16,16", true, 2},
    {"subsampled", 101, 77, 3, 8, "-s 2,2 -n 3", true, 0},
    {"progression_changes", 128, 96, 3, 8, "-POC T1=0,0,1,3,3,CPRL/T1=0,0,2,4,3,LRCP -n 4 -r 20,5", true, 1},
    {"tileparts_by_resolution", 120, 100, 3, 8, "-TP R -p RPCL -n 4", true, 0},
    {"tileparts_by_component_plt_tlm", 120, 100, 3, 8, "-TP C -p CPRL -n 4 -PLT -TLM", true, 0},
    {"region_of_interest", 96, 96, 1, 8, "-ROI c=0,U=3 -n 3", true, 0},
    {"one_sample", 1, 1, 1, 8, "-n 1", true, 0},
    {"tiny_odd", 3, 5, 1, 16, "-n 2", true, 0},
    {"irreversible_8bit", 67, 45, 1, 8, "-I -r 5", false, 0},
    {"irreversible_128x32_layers", 200, 120, 1, 14, "-I -r 40,10,3 -b 128,32 -p LRCP", false, 1},
    {"irreversible_4comp_pcrl_layers", 96, 80, 4, 12, "-I -r 20,10,5 -p PCRL -M 63", false, 2},
    {"irreversible_bypass_termall", 150, 100, 1, 12, "-M 5 -r 10,4 -I -n 4", false, 1},
    {"irreversible_causal", 150, 100, 1, 12, "-M 8 -n 4 -I -r 8", false, 0},
    {"irreversible_16bit_rpcl", 200, 120, 3, 16, "-I -r 10 -b 32,32 -p RPCL", false, 0},
    {"irreversible_tiles_offsets", 111, 93, 2, 10, "-I -r 6 -t 48,40 -T 3,2 -d 5,7 -n 3 -p RLCP", false, 0},
    {"irreversible_tiny_odd", 3, 5, 1, 16, "-n 2 -I", false, 0},
    // Many column strips on few rows: the last level converts in place while neighbouring strips
    // are still being read.
    {"wide_rows_12bit", 2000, 40, 2, 12, "-n 3 -b 64,16", true, 0},
    {"irreversible_wide_rows", 2000, 40, 1, 12, "-I -r 6 -n 2", false, 0},
    // Components of different sub-sampling: the position-major orders interleave them.
    {"mixed_subsampling_rpcl", 61, 47, 3, 8, "-n 3 -p RPCL -c [16,16],[8,8] -b 8,8", true, 0, {{1, 1}, {2, 2}, {2, 1}}},
    {"mixed_subsampling_pcrl",
     61,
     47,
     3,
     10,
     "-n 3 -p PCRL -c [16,16],[8,8] -b 8,8 -d 3,5",
     true,
     0,
     {{1, 1}, {2, 2}, {1, 3}}},
    {"mixed_subsampling_cprl_97",
     61,
     47,
     3,
     12,
     "-n 3 -p CPRL -c [32,32],[16,16] -b 16,16 -I -r 4",
     false,
     0,
     {{1, 1}, {2, 2}, {3, 2}}},
};

std::int64_t tolerance(const Case& c) {
    if (c.reversible) return 0;
    // One unit up to 14 bits, then 1 << 2 = 4 at 15 bits and 1 << 3 = 8 at 16.
    return c.bits <= 14 ? 1 : std::int64_t{1} << (c.bits - 13);
}

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, MatchesOpenJpegAtEveryDiscardLevel) {
    if (!j2ktest::haveOpenJpegTools()) GTEST_SKIP() << "OpenJPEG tools are not installed";
    const Case& c = GetParam();
    j2ktest::TempDir dir;
    const Image image = j2ktest::makeImage(c.width, c.height, c.comps, c.bits, 1, c.steps);
    const std::vector<std::uint8_t> cs = j2ktest::opjCompress(image, c.args, dir);
    ASSERT_FALSE(cs.empty());

    j2k::Codestream probe;
    probe.open(cs.data(), cs.size());
    // Small cases have fewer levels to discard: "-n 1" has none, so only d = 0 runs, and "-n 2"
    // stops at d = 1.
    const std::uint32_t maxDiscard = std::min<std::uint32_t>(3, probe.minDecompositionLevels());
    j2k::ThreadGroup group(3);

    for (std::uint32_t d = 0; d <= maxDiscard; ++d) {
        SCOPED_TRACE("discard " + std::to_string(d));
        j2k::Restriction r;
        r.discardLevels = d;
        // Odd levels use the thread group here and even ones in the fixed-point decode below, so
        // both formats run with and without threads once a case has two levels to try.
        const Decoded ours = j2ktest::decode(cs, r, j2k::SampleFormat::float32, d % 2 ? &group : nullptr);
        const auto ref = j2ktest::opjDecompress(cs, d, 0, ours.rects, ours.bits, dir);
        ASSERT_FALSE(ref.empty());
        const std::int64_t diff = j2ktest::maxDifference(ours.planes, ref);
        // maxDifference returns -1 for planes of different sizes, which would pass the upper bound
        // below.
        EXPECT_GE(diff, 0) << "component sizes differ";
        EXPECT_LE(diff, tolerance(c));
        // Comparing with the source image makes sense only at full resolution and when no rate
        // limit may have dropped data. The test is textual: any "-r " excludes a case, even
        // layers_53 whose last rate is 1, while -ROI does not match.
        if (d == 0 && c.reversible && c.steps.empty() && std::string(c.args).find("-r ") == std::string::npos) {
            EXPECT_EQ(ours.planes, image.planes) << "lossless codestream did not give back the image";
        }
        // One sample unit is two fixed-point steps at 12 bits and one at 13; at 14 it would be
        // half a step, too fine to come back exactly.
        if (c.bits <= 13) {
            // The fixed-point path: exact for reversible data up to 13 bits.
            const Decoded fixed = j2ktest::decode(cs, r, j2k::SampleFormat::fixed16, d % 2 ? nullptr : &group);
            EXPECT_LE(j2ktest::maxDifference(fixed.planes, ref), tolerance(c));
        }
    }
    // Here the layer limit is tested alone, at full resolution. Both decoders drop the same
    // layers, so the usual tolerance holds although the result is far from the source image.
    if (c.layersToCheck > 0) {
        SCOPED_TRACE("layers " + std::to_string(c.layersToCheck));
        j2k::Restriction r;
        r.maxLayers = c.layersToCheck;
        const Decoded ours = j2ktest::decode(cs, r, j2k::SampleFormat::float32, &group);
        const auto ref = j2ktest::opjDecompress(cs, 0, c.layersToCheck, ours.rects, ours.bits, dir);
        ASSERT_FALSE(ref.empty());
        const std::int64_t diff = j2ktest::maxDifference(ours.planes, ref);
        EXPECT_GE(diff, 0);
        EXPECT_LE(diff, tolerance(c));
    }
}

// The case name becomes the last part of the test name, so it must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(OpenJpeg, Conformance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
