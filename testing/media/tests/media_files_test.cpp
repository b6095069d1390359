// PNG and WAV files: what they hold, and that a file appears only once it is whole.

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MediaFiles.h"
#include "TempFiles.h"

namespace {

using namespace mediafiles;
namespace fs = std::filesystem;

// Lists whatever the folder holds, so a leftover temporary file would show up too. The iteration
// order is unspecified, which is why the tests compare only with an empty list or a single name.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The top byte is widened to unsigned first: as a plain int, a value of 0x80 or more shifted by 24
// would run into the sign bit.
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Reads an RGB PNG back with libpng.
RgbPicture ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    // libpng reports a 16-bit file with the linear flag, which serves here to tell the two depths
    // apart.
    const bool sixteen = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    image.format = sixteen ? PNG_FORMAT_LINEAR_RGB : PNG_FORMAT_RGB;
    RgbPicture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.bits = sixteen ? 16 : 8;
    if (sixteen) {
        // The simplified reader gives linear values; read the rows as stored instead.
        png_image_free(&image);
        FILE* file = std::fopen(path.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_read_info(png, info);
        // PNG stores 16-bit samples high byte first; the swap gives the byte order of uint16_t on
        // a little-endian machine.
        png_set_swap(png);
        std::vector<uint16_t> row(picture.width * 3);
        for (uint32_t y = 0; y < picture.height; ++y) {
            png_read_row(png, reinterpret_cast<png_bytep>(row.data()), nullptr);
            picture.samples.insert(picture.samples.end(), row.begin(), row.end());
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return picture;
    }
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr));
    picture.samples.assign(bytes.begin(), bytes.end());
    return picture;
}

// Neighbouring samples differ clearly and their two bytes differ as well: sample 1 is 7919
// (0x1EEF) in 16 bits and 7919 % 256 = 239 in 8 bits, so swapped bytes or channels would be
// noticed. Depths other than 16 get 8-bit values.
RgbPicture Ramp(uint32_t width, uint32_t height, int bits) {
    RgbPicture picture{width, height, bits, {}};
    for (uint32_t i = 0; i < width * height * 3; ++i)
        picture.samples.push_back(uint16_t(i * 7919u % (bits == 16 ? 65536 : 256)));
    return picture;
}

// Files past `bytes` cannot grow while it lives (writes fail with EFBIG instead of a signal).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mOld);
        // The signal is ignored before the limit drops, since its default action would end the
        // test process.
        mOldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = mOld;
        // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise
        // the soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mOld);
        signal(SIGXFSZ, mOldHandler);
    }

private:
    rlimit mOld{};
    sighandler_t mOldHandler;
};

// The first round replaces a file that is not a PNG, the second replaces the PNG of the first. The
// name check after each round shows that no temporary file stays beside the target.
TEST(Png, HoldsThePictureAtItsDepthAndReplacesTheTarget) {
    v3atest::TempDir dir;
    const std::string path = dir.File("picture.png");
    v3atest::WriteFile(path, {'o', 'l', 'd'});
    for (const int bits : {8, 16}) {
        const RgbPicture picture = Ramp(7, 3, bits);
        WritePng(path, picture);
        const RgbPicture back = ReadPng(path);
        EXPECT_EQ(back.width, 7u);
        EXPECT_EQ(back.height, 3u);
        EXPECT_EQ(back.bits, bits);
        EXPECT_EQ(back.samples, picture.samples) << bits;
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"picture.png"});
    }
}

TEST(Png, AFailedWriteLeavesNothing) {
    v3atest::TempDir dir;
    const std::string path = dir.File("big.png");
    {
        // The raw samples take 300 * 300 * 3 * 2 = 540000 bytes, and the compressed file must
        // still pass 1024 bytes for the write to fail. The limit holds for the whole process, so
        // its block ends before the other cases run.
        FileSizeLimit limit(1024);
        EXPECT_THROW(WritePng(path, Ramp(300, 300, 16)), WriteError);
    }
    EXPECT_TRUE(Names(dir.Path()).empty());
    EXPECT_THROW(WritePng(dir.File("missing/a.png"), Ramp(2, 2, 8)), WriteError);
    RgbPicture cut = Ramp(4, 4, 8);
    // Leaves 47 samples where a 4 x 4 picture needs 48.
    cut.samples.pop_back();
    EXPECT_THROW(WritePng(path, cut), WriteError);
    EXPECT_THROW(WritePng(path, Ramp(4, 4, 12)), WriteError);
    EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST(Wav, HeadersSizesAndSamples) {
    const struct {
        WavSamples samples;
        size_t header;
        uint16_t format;
    } cases[] = {{WavSamples::Pcm32, 44, 1}, {WavSamples::Float32, 58, 3}};
    // The float header is 14 bytes longer: 2 for the size of the format extension and 12 for the
    // "fact" chunk, which gives 44 + 14 = 58. Format tag 1 is integer PCM and 3 is IEEE float.
    for (const auto& c : cases) {
        v3atest::TempDir dir;
        const std::string path = dir.File("sound.wav");
        std::vector<uint32_t> samples;
        for (uint32_t i = 0; i < 3 * 50; ++i) samples.push_back(0x01020304u * i);
        {
            WavWriter wav(path, 3, 48000, c.samples);
            wav.Append(samples.data(), 20);
            // The first piece was 20 frames of 3 channels, so the second starts at value 60.
            // Together they make the 50 frames, or 150 values, compared below.
            wav.Append(samples.data() + 60, 30);
            EXPECT_FALSE(fs::exists(path));
            wav.Commit();
        }
        const std::vector<uint8_t> b = Bytes(path);
        ASSERT_EQ(b.size(), c.header + samples.size() * 4);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        // A RIFF size leaves out the 8 bytes of its own tag and size field.
        EXPECT_EQ(LE32(b, 4), b.size() - 8);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(b[20] | b[21] << 8, c.format);
        EXPECT_EQ(b[22] | b[23] << 8, 3);
        EXPECT_EQ(LE32(b, 24), 48000u);
        // Bytes per second: 3 channels of 4 bytes make a 12-byte frame, times 48000.
        EXPECT_EQ(LE32(b, 28), 48000u * 12);
        EXPECT_EQ(b[32] | b[33] << 8, 12);
        EXPECT_EQ(b[34] | b[35] << 8, 32);
        if (c.samples == WavSamples::Float32) {
            // The chunk follows 12 bytes of RIFF header, 8 of format chunk header and 18 of format
            // data, so it starts at 38. Its frame count comes 8 bytes later, at 46.
            EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "fact");
            EXPECT_EQ(LE32(b, 46), 50u);
        }
        EXPECT_EQ(std::string(b.end() - samples.size() * 4 - 8, b.end() - samples.size() * 4 - 4), "data");
        EXPECT_EQ(LE32(b, c.header - 4), samples.size() * 4);
        EXPECT_EQ(std::memcmp(b.data() + c.header, samples.data(), samples.size() * 4), 0);
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"sound.wav"});
    }
}

TEST(Wav, AbandonedOrFailedLeavesNothing) {
    v3atest::TempDir dir;
    const std::string path = dir.File("sound.wav");
    std::vector<uint32_t> samples(4096, 7);
    {
        WavWriter wav(path, 2, 48000, WavSamples::Float32);
        // The writer goes out of scope without Commit, which has to remove the temporary file.
        wav.Append(samples.data(), 100);
    }
    EXPECT_TRUE(Names(dir.Path()).empty());
    {
        FileSizeLimit limit(4096);
        WavWriter wav(path, 2, 48000, WavSamples::Pcm32);
        // 2048 frames of 2 channels are 16384 bytes, four times the limit. A Commit after the
        // failure must throw as well, so a cut file cannot be put in place by a caller that
        // ignored the first error.
        EXPECT_THROW(wav.Append(samples.data(), 2048), WriteError);
        EXPECT_THROW(wav.Commit(), WriteError);
    }
    EXPECT_TRUE(Names(dir.Path()).empty());
    // The constructor itself refuses zero channels, and the folder must still be empty afterwards.
    EXPECT_THROW(WavWriter(path, 0, 48000, WavSamples::Pcm32), WriteError);
    EXPECT_TRUE(Names(dir.Path()).empty());
}

}  // namespace
