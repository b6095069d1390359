// The j2k-decode tool writes what opj_decompress writes for the same codestream.

#include <gtest/gtest.h>

#include "TestSupport.h"

#ifndef J2K_DECODE_TOOL
// A bare name, which the shell started by std::system looks up in PATH, used when the build does
// not define a path.
#define J2K_DECODE_TOOL "j2k-decode"
#endif

namespace {

// Runs the decoder as a separate process through the shell and judges it by exit status and output
// bytes. One test compares its output with that of opj_decompress for a table of encodings,
// another compares pipe and file output, and the last covers float samples and failing runs.
// Inputs are encoded on the spot and, like the outputs, live in a temporary directory.
struct ToolCase {
    const char* name;
    std::uint32_t comps, bits;
    const char* encode;
    const char* decodeArgs;
    // Passed to opj_decompress as -r, so it must equal the --discard value in decodeArgs, or the
    // two images differ in size.
    std::uint32_t reduce;
};

// Depths of 8 bits or fewer are written as one byte per sample, the others as two. The 16-bit case
// also takes the tool through its float path, which it uses above 13 bits.
const ToolCase kToolCases[] = {
    {"lossless_12bit", 3, 12, "-n 4 -p RPCL -b 64,16", "", 0},
    {"lossless_8bit_discard2_threads", 2, 8, "-n 4 -t 50,40", "--discard 2 --threads 4", 2},
    {"lossless_16bit", 1, 16, "-n 3", "--threads 3", 0},
};

TEST(Tool, WritesTheSamplesOpenJpegWrites) {
    if (!j2ktest::haveOpenJpegTools()) GTEST_SKIP() << "OpenJPEG tools are not installed";
    for (const ToolCase& c : kToolCases) {
        SCOPED_TRACE(c.name);
        j2ktest::TempDir dir;
        const auto cs = j2ktest::opjCompress(j2ktest::makeImage(97, 61, c.comps, c.bits, 4), c.encode, dir);
        ASSERT_FALSE(cs.empty());
        j2ktest::writeFile(dir / "in.j2k", cs);
        const std::string ours = (dir / "ours.raw").string(), ref = (dir / "ref.raw").string();
        const std::string tool =
            std::string(J2K_DECODE_TOOL) + " " + c.decodeArgs + " " + (dir / "in.j2k").string() + " " + ours;
        ASSERT_EQ(std::system(tool.c_str()), 0) << tool;
        const std::string opj = "opj_decompress -i " + (dir / "in.j2k").string() + " -o " + ref + " -r " +
                                std::to_string(c.reduce) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(opj.c_str()), 0);
        const auto a = j2ktest::readFile(ours), b = j2ktest::readFile(ref);
        // Two empty results would compare equal, so the output is checked for content first.
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "j2k-decode output differs from opj_decompress (" << a.size() << " vs " << b.size()
                            << " bytes)";
    }
}

TEST(Tool, WritesToPipesAsToFiles) {
    if (!j2ktest::haveOpenJpegTools()) GTEST_SKIP() << "OpenJPEG tools are not installed";
    j2ktest::TempDir dir;
    // Tiles narrower than the image put their rows at scattered places in the output, which a pipe
    // cannot seek to; the tool collects that output in memory first.
    const auto cs = j2ktest::opjCompress(j2ktest::makeImage(97, 61, 2, 12, 4), "-n 3 -t 40,30", dir);
    j2ktest::writeFile(dir / "in.j2k", cs);
    const std::string in = (dir / "in.j2k").string(), file = (dir / "file.raw").string(),
                      piped = (dir / "piped.raw").string();
    // The pipeline below reports the status of cat, not of the tool, so a failure there shows up
    // in the comparison with this file.
    ASSERT_EQ(std::system((std::string(J2K_DECODE_TOOL) + " --threads 3 " + in + " " + file).c_str()), 0);
    ASSERT_EQ(
        std::system((std::string(J2K_DECODE_TOOL) + " --threads 3 " + in + " /dev/stdout | cat > " + piped).c_str()),
        0);
    EXPECT_FALSE(j2ktest::readFile(file).empty());
    EXPECT_TRUE(j2ktest::readFile(file) == j2ktest::readFile(piped));
    // A device is not a regular file either, so this also takes the in-memory way.
    EXPECT_EQ(std::system((std::string(J2K_DECODE_TOOL) + " " + in + " /dev/null").c_str()), 0);
}

TEST(Tool, FloatOutputAndErrors) {
    if (!j2ktest::haveOpenJpegTools()) GTEST_SKIP() << "OpenJPEG tools are not installed";
    j2ktest::TempDir dir;
    const auto cs = j2ktest::opjCompress(j2ktest::makeImage(20, 10, 1, 12, 4), "-n 2", dir);
    j2ktest::writeFile(dir / "in.j2k", cs);
    const std::string out = (dir / "f.raw").string();
    ASSERT_EQ(std::system((std::string(J2K_DECODE_TOOL) + " --float " + (dir / "in.j2k").string() + " " + out).c_str()),
              0);
    // Four bytes per float sample: 800 in all.
    EXPECT_EQ(j2ktest::readFile(out).size(), 20u * 10u * 4u);
    // A broken input is an error, not a crash, and leaves an existing output as it was.
    j2ktest::writeFile(dir / "bad.j2k", {0xFF, 0x4F, 0xFF, 0x51, 0x00});
    // Reuses the output path of the successful run. The tool opens its output once a first tile
    // has decoded, so a broken header must leave the 800 bytes untouched.
    EXPECT_NE(
        std::system(
            (std::string(J2K_DECODE_TOOL) + " " + (dir / "bad.j2k").string() + " " + out + " 2>/dev/null").c_str()),
        0);
    EXPECT_EQ(j2ktest::readFile(out).size(), 20u * 10u * 4u);
    // An option without its value ends in the usage message and exit status 2.
    EXPECT_NE(std::system((std::string(J2K_DECODE_TOOL) + " --discard 2>/dev/null").c_str()), 0);
}

}  // namespace
