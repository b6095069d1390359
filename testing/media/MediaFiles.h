#pragma once
// Picture and sound files of the command-line tools: PNG from RGB samples, WAV from interleaved
// samples. A file appears under its name only once it is whole: it is written under a temporary name
// beside the target and renamed over it on success; a failed or abandoned write leaves nothing.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace mediafiles {

struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file written under a temporary name in the target's folder (created exclusively, 0600) that
// becomes the target on Commit. Dropped without Commit, it is removed.
class StagedFile {
public:
    explicit StagedFile(const std::string& target);  // throws WriteError
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    FILE* Stream() { return mStream; }
    void Write(const void* bytes, size_t count);  // throws WriteError
    void WriteAt(uint64_t offset, const void* bytes, size_t count);
    // Flushes, closes and renames onto the target; throws WriteError (and removes the file) on failure.
    void Commit();

private:
    void Fail(const std::string& what);

    std::string mTarget;
    std::string mTemporary;
    FILE* mStream = nullptr;
};

// Interleaved R, G, B samples of 8 or 16 bits, top row first.
struct RgbPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    int bits = 8;
    std::vector<uint16_t> samples;
};

// Writes the picture as an RGB PNG of its bit depth; throws WriteError.
void WritePng(const std::string& path, const RgbPicture& picture);

enum class WavSamples {
    Pcm32,    // 32-bit signed integers
    Float32,  // 32-bit IEEE floats
};

// A WAV file filled in pieces: Append takes whole sample frames of `channels` little-endian 32-bit
// values; Commit writes the sizes into the header and puts the file in place.
class WavWriter {
public:
    WavWriter(const std::string& path, uint16_t channels, uint32_t rate, WavSamples samples);
    void Append(const void* frames, uint64_t frameCount);  // throws WriteError
    void Commit();
    uint64_t Frames() const { return mFrames; }

private:
    StagedFile mFile;
    uint16_t mChannels;
    WavSamples mSamples;
    uint64_t mFrames = 0;
};

}  // namespace mediafiles
