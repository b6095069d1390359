// The arbitrary transformation kernel (ATK) of ISO/IEC 15444-2 as the DOZ frames declare it:
// Satk 0x4A02, scaling 1.0, lifting steps 0.25 then -0.5 — the LeGall 5/3 as an irreversible
// floating-point kernel. A reversible 5/3 codestream rewritten to use this kernel with unit step
// sizes must decode to nearly the same image; a kernel read in the wrong order, with the wrong
// parity or scaling must not. "Nearly": the irreversible path reconstructs every non-zero
// coefficient half a step away from zero (mid-point reconstruction), which moves the samples by a
// few units after five levels of synthesis.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TestSupport.h"

namespace {

std::vector<std::uint8_t> atkBody(std::uint16_t satk, float scale, const std::vector<float>& steps) {
    std::vector<std::uint8_t> b;
    j2ktest::putU16(b, satk);
    auto putFloat = [&b](float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        j2ktest::putU32(b, bits);
    };
    putFloat(scale);
    b.push_back(static_cast<std::uint8_t>(steps.size()));
    for (float s : steps) {
        b.push_back(1);
        putFloat(s);
    }
    return b;
}

// Declares Part-2 capabilities, adds the ATK segment, makes COD use transform 2 and replaces
// the reversible QCD by scalar expounded unit steps (exponent = nominal range, mantissa 0).
std::vector<std::uint8_t> withKernel(const std::vector<std::uint8_t>& reversible, const std::vector<std::uint8_t>& atk,
                                     std::uint8_t transform = 2) {
    j2ktest::SplitCodestream s = j2ktest::split(reversible);
    s.header[0].body[0] = 0x80;
    s.header[0].body[1] = 0x40;
    s.header.insert(s.header.begin() + 1, {0xFF79, atk});
    j2ktest::find(s, 0xFF52)->body[9] = transform;
    j2ktest::MarkerSegment* qcd = j2ktest::find(s, 0xFF5C);
    std::vector<std::uint8_t> q;
    q.push_back(static_cast<std::uint8_t>((qcd->body[0] & 0xE0) | 2));
    for (std::size_t i = 1; i < qcd->body.size(); ++i)
        j2ktest::putU16(q, static_cast<std::uint32_t>(qcd->body[i] >> 3) << 11);
    qcd->body = q;
    return j2ktest::join(s);
}

class Kernel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!j2ktest::haveOpenJpegTools()) GTEST_SKIP() << "OpenJPEG tools are not installed";
        image_ = j2ktest::makeImage(203, 121, 2, 12, 9);
        reversible_ = j2ktest::opjCompress(image_, "-n 5 -p RPCL -b 64,16", dir_);
        ASSERT_FALSE(reversible_.empty());
    }

    std::int64_t errorOf(const std::vector<std::uint8_t>& atk) {
        const std::vector<std::uint8_t> cs = withKernel(reversible_, atk);
        return j2ktest::maxDifference(j2ktest::decode(cs).planes, image_.planes);
    }

    j2ktest::TempDir dir_;
    j2ktest::Image image_;
    std::vector<std::uint8_t> reversible_;
};

TEST_F(Kernel, LeGallKernelFromAtkDecodesTheImage) {
    const std::vector<std::uint8_t> cs = withKernel(reversible_, atkBody(0x4A02, 1.0f, {0.25f, -0.5f}));
    j2k::Codestream probe;
    probe.open(cs.data(), cs.size());
    EXPECT_EQ(probe.capabilities(), 0x8040);
    const j2ktest::Decoded d = j2ktest::decode(cs);
    EXPECT_LE(j2ktest::maxDifference(d.planes, image_.planes), 8);
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t c = 0; c < d.planes.size(); ++c) {
        for (std::size_t i = 0; i < d.planes[c].size(); ++i, ++n) sum += std::abs(d.planes[c][i] - image_.planes[c][i]);
    }
    EXPECT_LT(sum / static_cast<double>(n), 3.0);
    // At reduced resolution too, and in fixed point.
    j2k::Restriction r;
    r.discardLevels = 2;
    EXPECT_LE(j2ktest::maxDifference(j2ktest::decode(cs, r, j2k::SampleFormat::fixed16).planes,
                                     j2ktest::decode(reversible_, r).planes),
              8);
}

TEST_F(Kernel, MisreadKernelsGiveGrossErrors) {
    EXPECT_GT(errorOf(atkBody(0x4A02, 1.0f, {-0.5f, 0.25f})), 100) << "steps in the wrong order";
    EXPECT_GT(errorOf(atkBody(0x6A02, 1.0f, {0.25f, -0.5f})), 100) << "first step on the odd samples";
    EXPECT_GT(errorOf(atkBody(0x4A02, 1.25f, {0.25f, -0.5f})), 100) << "another scaling factor";
}

TEST_F(Kernel, UndefinedOrUnsupportedKernelsAreRefused) {
    // Transform 3 names no kernel.
    const std::vector<std::uint8_t> undefined = withKernel(reversible_, atkBody(0x4A02, 1.0f, {0.25f, -0.5f}), 3);
    EXPECT_THROW(j2ktest::decode(undefined), j2k::Error);
    // A reversible kernel (Satk bit 12) is not supported: refused, not decoded wrongly.
    std::vector<std::uint8_t> body = atkBody(0x5A02, 1.0f, {0.25f, -0.5f});
    EXPECT_THROW(j2ktest::decode(withKernel(reversible_, body)), j2k::Error);
}

}  // namespace
