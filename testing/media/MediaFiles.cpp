/*
 * Writes PNG pictures and WAV audio so that a target appears under its name only once complete.
 * StagedFile collects the bytes in a temporary file, and its Commit renames that over the target;
 * without a Commit the destructor deletes it. WritePng encodes a whole picture through libpng into
 * such a file. WavWriter first writes a header with zero sizes, appends frames, and fills in the
 * sizes in its own Commit, which must therefore be the last call.
 */
#include "MediaFiles.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace mediafiles {

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

// ---- StagedFile ----

StagedFile::StagedFile(const std::string& target) : mTarget(target) {
    const std::filesystem::path path(target);
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") throw WriteError("cannot write " + target + ": not a file name");
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // The temporary sits in the target's own folder, because rename cannot move a file across file
    // systems.
    std::string pattern = (folder / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw WriteError("cannot write " + target + ": " + Reason());
    // mkstemp has replaced the X's in pattern with the name it actually created.
    mTemporary = pattern;
    mStream = ::fdopen(fd, "w+b");
    if (!mStream) {
        // Taken before the clean-up calls, which may change errno.
        const std::string reason = Reason();
        ::close(fd);
        ::unlink(mTemporary.c_str());
        throw WriteError("cannot write " + target + ": " + reason);
    }
}

// An open stream here means that the file was neither committed nor already dropped by Fail, so
// the temporary goes too.
StagedFile::~StagedFile() {
    if (mStream) {
        std::fclose(mStream);
        ::unlink(mTemporary.c_str());
    }
}

// Always throws, after closing and deleting the temporary. Callers clear errno beforehand, so a
// value of 0 means that there is no system reason to add, and a stale error is not reported.
void StagedFile::Fail(const std::string& what) {
    const std::string reason = errno != 0 ? ": " + Reason() : std::string();
    if (mStream) {
        std::fclose(mStream);
        mStream = nullptr;
        ::unlink(mTemporary.c_str());
    }
    throw WriteError("cannot write " + mTarget + " (" + what + ")" + reason);
}

void StagedFile::Write(const void* bytes, size_t count) {
    if (!mStream) throw WriteError("cannot write " + mTarget + ": already finished");
    errno = 0;
    if (count != 0 && std::fwrite(bytes, 1, count, mStream) != count) Fail("write");
}

void StagedFile::WriteAt(uint64_t offset, const void* bytes, size_t count) {
    if (!mStream) throw WriteError("cannot write " + mTarget + ": already finished");
    errno = 0;
    // fseek takes a long, so an offset beyond its range is refused before the cast.
    if (offset > uint64_t(std::numeric_limits<long>::max()) || std::fseek(mStream, long(offset), SEEK_SET) != 0) {
        Fail("seek");
    }
    Write(bytes, count);
    // Goes back to the end so that the next Write appends rather than overwriting what follows the
    // patch.
    if (std::fseek(mStream, 0, SEEK_END) != 0) Fail("seek");
}

void StagedFile::Commit() {
    if (!mStream) throw WriteError("cannot write " + mTarget + ": already finished");
    errno = 0;
    // fflush hands the stream's buffer to the system and fsync pushes it to storage; both come
    // before the rename, so the target's name is not given to data still waiting to be written.
    if (std::fflush(mStream) != 0 || ::fsync(::fileno(mStream)) != 0) Fail("flush");
    FILE* stream = mStream;
    // Cleared before fclose, which ends the stream even when it fails; otherwise the destructor
    // would close it a second time.
    mStream = nullptr;
    if (std::fclose(stream) != 0) {
        const std::string reason = Reason();
        ::unlink(mTemporary.c_str());
        throw WriteError("cannot write " + mTarget + ": " + reason);
    }
    // On POSIX systems the rename replaces an existing target in one step, so readers see either
    // the old file or the new one.
    if (std::rename(mTemporary.c_str(), mTarget.c_str()) != 0) {
        const std::string reason = Reason();
        ::unlink(mTemporary.c_str());
        throw WriteError("cannot write " + mTarget + ": " + reason);
    }
}

// ---- PNG ----

namespace {

// libpng reports errors by a long jump back here, so nothing in this function needs unwinding.
bool EncodePng(FILE* file, const RgbPicture* picture, png_byte* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error in any later call lands here again with a nonzero setjmp result, so this
    // branch frees the structs for both a failed setup and a failed write.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, picture->width, picture->height, picture->bits, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const uint64_t samplesPerRow = uint64_t(picture->width) * 3;
    for (uint32_t y = 0; y < picture->height; ++y) {
        const uint16_t* in = picture->samples.data() + y * samplesPerRow;
        for (uint64_t i = 0; i < samplesPerRow; ++i) {
            if (picture->bits == 16) {
                // PNG stores 16-bit samples high byte first: 0x1234 becomes 0x12, 0x34.
                row[2 * i] = png_byte(in[i] >> 8);
                row[2 * i + 1] = png_byte(in[i] & 0xFF);
            } else {
                row[i] = png_byte(in[i]);
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void WritePng(const std::string& path, const RgbPicture& picture) {
    // The zero checks come first because the size test divides by width. Dividing instead of
    // multiplying avoids overflow, and a match guarantees that EncodePng has height full rows to
    // read.
    if ((picture.bits != 8 && picture.bits != 16) || picture.width == 0 || picture.height == 0 ||
        picture.width > 0x7FFFFFFFu || picture.height > 0x7FFFFFFFu ||
        picture.samples.size() / 3 / picture.width != picture.height) {
        throw WriteError("cannot write " + path + ": not a picture of whole rows of 8 or 16 bits");
    }
    StagedFile file(path);
    // The row buffer lives here, outside EncodePng, so a long jump there skips no destructor.
    std::vector<png_byte> row(uint64_t(picture.width) * 3 * (picture.bits == 16 ? 2 : 1));
    if (!EncodePng(file.Stream(), &picture, row.data())) throw WriteError("libpng failed writing " + path);
    file.Commit();
}

// ---- WAV ----

namespace {

// Lowest byte first: 0x0102 in 2 bytes gives 02 01.
void PutLE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// Offsets of the sizes that Commit fills: the RIFF size, the fact chunk's frame count (floats only)
// and the data size.
struct WavLayout {
    uint64_t headerBytes;
    uint64_t factOffset;
    uint64_t dataSizeOffset;
};

// Must agree with Header. PCM has 12 bytes of RIFF and WAVE, 24 of fmt chunk and 8 of data chunk
// header, 44 in all; floats add a 2-byte extension size and a 12-byte fact chunk, making 58. A
// factOffset of 0 means no fact chunk.
WavLayout LayoutOf(WavSamples samples) {
    return samples == WavSamples::Pcm32 ? WavLayout{44, 0, 40} : WavLayout{58, 46, 54};
}

std::vector<uint8_t> Header(uint16_t channels, uint32_t rate, WavSamples samples) {
    const bool pcm = samples == WavSamples::Pcm32;
    const uint64_t frameBytes = uint64_t(channels) * 4;
    std::vector<uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    PutLE(header, 0, 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(header, pcm ? 16 : 18, 4);
    PutLE(header, pcm ? 1 : 3, 2);  // PCM, IEEE float
    PutLE(header, channels, 2);
    PutLE(header, rate, 4);
    PutLE(header, uint64_t(rate) * frameBytes, 4);
    PutLE(header, frameBytes, 2);
    PutLE(header, 32, 2);
    if (!pcm) {
        PutLE(header, 0, 2);  // no extension
        header.insert(header.end(), {'f', 'a', 'c', 't'});
        PutLE(header, 4, 4);
        PutLE(header, 0, 4);
    }
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    PutLE(header, 0, 4);
    return header;
}

}  // namespace

WavWriter::WavWriter(const std::string& path, uint16_t channels, uint32_t rate, WavSamples samples)
    : mFile(path), mChannels(channels), mSamples(samples) {
    // Keeps the header's bytes per second within 32 bits. mFile is already open at this point, and
    // the throw destroys it along with its temporary.
    if (channels == 0 || rate == 0 || uint64_t(rate) * channels * 4 > 0xFFFFFFFFu) {
        throw WriteError("cannot write " + path + ": no channels, no rate or a rate too high");
    }
    const std::vector<uint8_t> header = Header(channels, rate, samples);
    mFile.Write(header.data(), header.size());
}

void WavWriter::Append(const void* frames, uint64_t frameCount) {
    const uint64_t frameBytes = uint64_t(mChannels) * 4;
    // The largest frame count whose header and data together fit a 32-bit size; for stereo PCM,
    // (4294967295 - 44) / 8 = 536870906.
    const uint64_t limit = (0xFFFFFFFFu - LayoutOf(mSamples).headerBytes) / frameBytes;
    // Subtracting cannot wrap, since mFrames never exceeds limit, whereas adding frameCount to
    // mFrames could.
    if (frameCount > limit - mFrames) throw WriteError("audio too long for WAV");
    mFile.Write(frames, size_t(frameCount * frameBytes));
    mFrames += frameCount;
}

void WavWriter::Commit() {
    const WavLayout layout = LayoutOf(mSamples);
    const uint64_t dataBytes = mFrames * mChannels * 4;
    std::vector<uint8_t> word;
    // The RIFF size leaves out its own first 8 bytes: 100 stereo PCM frames are 800 data bytes,
    // giving 36 + 800 = 836.
    PutLE(word, layout.headerBytes - 8 + dataBytes, 4);
    mFile.WriteAt(4, word.data(), 4);
    if (layout.factOffset != 0) {
        word.clear();
        PutLE(word, mFrames, 4);
        mFile.WriteAt(layout.factOffset, word.data(), 4);
    }
    word.clear();
    PutLE(word, dataBytes, 4);
    mFile.WriteAt(layout.dataSizeOffset, word.data(), 4);
    mFile.Commit();
}

}  // namespace mediafiles
