// Arbitrary bytes as a V3A file: opening, every frame, audio and auxiliary read, and the audio trim must stay
// inside the file and inside the caller's memory, and no exception may escape.

#include "core/ContainerLoader.h"
#include "core/V3AContainer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string& ScratchPath() {
    // One scratch file serves the whole process. mkstemp creates it and writes the final name into
    // the array; the descriptor is closed because later code opens the file by name.
    static const std::string path = [] {
        char name[] = "/tmp/v3a-container-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
        }
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    const std::string& path = ScratchPath();
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            return 0;
        }
        std::fwrite(data, 1, size, out);
        // Closing flushes the buffered bytes, so it must come before the container opens the path.
        std::fclose(out);
    }
    DUROVAV::V3AContainer container;
    DUROVAV::ContainerInfo info;
    if (container.OpenFile(path.c_str(), info) != 0) {
        return 0;
    }
    // The largest item lengths never pass the file's own length.
    if (info.largestVideoItemLength > size || info.largestAudioItemLength > size || info.largestAuxItemLength > size) {
        std::abort();
    }
    // One byte more than the largest item, so the vector has storage even when the file has no
    // such items.
    std::vector<std::uint8_t> video(info.largestVideoItemLength + 1);
    std::vector<std::uint8_t> audio(info.largestAudioItemLength + 1);
    std::vector<std::uint8_t> aux(info.largestAuxItemLength + 1);
    const std::uint32_t frames = std::min<std::uint32_t>(info.videoFrameCount, 2000);
    // Asks for 0 through frames + 1, so numbers outside the table are tried too.
    for (std::uint32_t n = 0; n <= frames + 1; ++n) {
        container.GetVideoFrameData(n, video.data());
        // Second-track frames go into the same buffer, so the largest video item length has to
        // cover both tracks.
        container.GetVideoFrame2Data(n, video.data());
        std::uint64_t position = 0, length = 0;
        container.GetVideoFrameInfo(n, position, length);
    }
    const std::uint32_t blocks = std::min<std::uint32_t>(info.audioBlockCount, 2000);
    for (std::uint32_t n = 0; n <= blocks + 1; ++n) {
        container.GetAudioBlock(n, audio.data());
        const std::uint32_t got = container.GetAudioBlockData(n, audio.data());
        if (got > audio.size()) {
            std::abort();
        }
        container.GetAudioBlockDataOffset(n, 3, 64, audio.data());
        std::uint64_t position = 0, length = 0;
        container.GetAudioBlockInfo(n, position, length);
    }
    for (std::uint32_t n = 0; n <= std::min<std::uint32_t>(info.auxBlockCount, 2000) + 1; ++n) {
        container.GetAuxBlockData(n, aux.data());
    }
    std::uint32_t count = info.audioBlockCount;
    // The first argument lies between 1 and 977 and is never 0: a size of 1000 gives 24. The count
    // is a separate variable, so info keeps its own value.
    container.ReduceAudioTrackLength(1 + size % 977, count);
    container.CloseHandle();
    // A read after the handle is closed must return without a crash; the buffer is still alive
    // here.
    container.GetVideoFrameData(1, video.data());
    return 0;
}
