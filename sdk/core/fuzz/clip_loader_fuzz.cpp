// A clip of one or two files opened and read whole through the clip loader: opening answers a code, every frame
// of both tracks in every payload form, every stored block, audio block, sample range, auxiliary block, timecode
// and file query stays inside the files and the caller's memory, and no exception leaves OpenClip.
//
// The first byte, modulo 8, chooses the files:
//   0, 4: the bytes are the file;
//   1, 2, 3: a valid clip file (version 3 with audio, version 5 with audio, a version-5 HDRx pair), and the
//      rest of the bytes are patches: a big-endian u24 offset (taken modulo the file's length) and a byte
//      XORed in there; a final lone byte v above 0 cuts the file to v/256 of its length;
//   5, 6, 7: the same file twice, as the clip's first and second files, the offsets taken modulo their
//      lengths together and the cut made to the second.

#include "core/Buffer.h"
#include "core/ClipLoader.h"
#include "core/MetadataStore.h"
#include "core/Metastore.h"

#include "V3AFile.h"
#include "V3AItems.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using v3atest::Bytes;
using v3atest::MetadataItems;

// The clip's first file; the second is the same path with "_002".
const std::string& ClipFolder() {
    // The lambda runs once per process, so each input reuses the same folder and overwrites the
    // same one or two files.
    static const std::string folder = [] {
        // mkdtemp replaces the X's in place, so the name has to be a writable array and not a
        // literal.
        char name[] = "/tmp/v3a-clip-loader-fuzz-XXXXXX";
        const char* made = ::mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

// Numbers from 0: file 0 is clip_001.V3A and file 1 is clip_002.V3A.
std::string ClipPath(std::size_t file) { return ClipFolder() + "/clip_00" + std::to_string(file + 1) + ".V3A"; }

// Only the start is a real JPEG 2000 beginning: SOC, then a SIZ segment of length 41 giving 64 x
// 32, half the template's 128 x 64 each way. Pattern bytes chosen by the seed follow.
Bytes Codestream(std::uint8_t seed) {
    v3atest::ByteWriter w;
    w.U16(0xFF4F).U16(0xFF51).U16(41).U16(0).U32(64).U32(32);
    return w.Raw(v3atest::Pattern(200, seed)).Take();
}

// Frames differ only in the 0x7038 value, which grows by 3096872 per frame: n = 2 gives 6194744.
// The ull suffix makes the product 64-bit.
MetadataItems FrameMetadata(std::uint32_t n) {
    MetadataItems m;
    m.Text(0x1000, "10:00:00:00").Text(0x1001, "12:00:00:00").Float(0x2008, 20000.0f).Float(0x2027, 41708.0f);
    m.U64(0x7038, 1000 + 3096872ull * n).U16(0x403B, 800).Float(0x2064, 2.0f).Float(0x2066, 23.976f);
    return m;
}

Bytes V3Template() {
    v3atest::HeaderV34 h;
    h.width = 128;
    h.height = 64;
    h.audioChannels = 2;
    v3atest::V3AFileBuilder file(h);
    for (std::uint8_t n = 0; n < 3; ++n) {
        v3atest::FrameV3 f;
        // The metadata box goes in first and the jp2c box is appended behind it, so both travel in
        // one item.
        f.boxes = v3atest::MetadataBox(FrameMetadata(n));
        const Bytes jp2c = v3atest::Box(v3atest::Code("jp2c"), Codestream(n));
        f.boxes.insert(f.boxes.end(), jp2c.begin(), jp2c.end());
        file.Frame(f.Item());
        v3atest::AudioBlockV34 a;
        // The word is 100 and the block holds 400 pattern bytes, four for each.
        a.thirdWord = 2 * 50;
        a.samples = v3atest::Pattern(400, n);
        file.Audio(a.Item());
    }
    return file.Build();
}

// Two tiles that overlap: each is 72 wide with a margin of 8 on the inner side, so each
// contributes 64 and together they fill the width of 128.
Bytes V5Frame(std::uint8_t seed, std::uint8_t track, std::uint8_t flags) {
    v3atest::CompressedV5 c;
    c.tiles.resize(2);
    c.tiles[0].width = 72;
    c.tiles[0].right = 8;
    c.tiles[1].position = 64;
    c.tiles[1].width = 72;
    c.tiles[1].left = 8;
    for (std::size_t t = 0; t < 2; ++t) {
        for (std::size_t k = 0; k < 4; ++k) {
            Bytes data = v3atest::Pattern(40 + 8 * k, static_cast<std::uint8_t>(seed + k));
            // The shortest run is 40 bytes, so the 14-byte fill stays inside it.
            std::fill(data.begin(), data.begin() + 14, 0xEE);
            // The offset is taken before the append, so the runs lie end to end: 0, 40, 88 and 144
            // in tile 0, then tile 1 starts at 208. Appending first would point each component
            // behind its own data.
            c.tiles[t].components[k].offset = static_cast<std::uint32_t>(c.data.size());
            c.tiles[t].components[k].words[0] = static_cast<std::uint32_t>(data.size());
            // Half of each run is what the half-size form leaves out, for example 20 of the first
            // 40 bytes.
            c.tiles[t].components[k].words[6] = static_cast<std::uint32_t>(data.size() / 2);
            c.data.insert(c.data.end(), data.begin(), data.end());
        }
    }
    v3atest::FrameV5 f;
    f.track = track;
    f.trackFlags = flags;
    f.width = 128;
    f.height = 64;
    f.metadata = FrameMetadata(seed).bytes();
    f.compressed = c.Serialise();
    return f.Item();
}

Bytes V5Template(bool hdrx) {
    v3atest::HeaderV5 h;
    h.minor = 9;
    h.tracks[0].width = 128;
    h.tracks[0].height = 64;
    if (hdrx) {
        h.tracks[0].flags = 0x13;
        // Track 1 starts as a copy of track 0 and then differs only in its flags. The same two
        // flag values go into the frame items below.
        h.tracks.push_back(h.tracks[0]);
        h.tracks[1].flags = 0x03;
    }
    h.audio = {v3atest::AudioRecord{}};
    v3atest::V3AFileBuilder file(h);
    for (std::uint8_t n = 0; n < 3; ++n) {
        file.Frame(V5Frame(n, 1, hdrx ? 0x13 : 0x01), 0);
        if (hdrx) {
            // Adding 50 keeps the tracks apart: with k added, track 1's pattern seeds run from 0
            // to 5 and track 2's from 50 to 55, so a mix-up of tracks changes the bytes.
            file.Frame(V5Frame(static_cast<std::uint8_t>(n + 50), 2, 0x03), 1);
        }
        v3atest::AudioBlockV5 a;
        a.samples = v3atest::Pattern(800, n);
        file.Audio(a.Item());
    }
    return file.Build();
}

std::vector<Bytes> MakeFiles(const std::uint8_t* data, std::size_t size) {
    // The size test comes first so that data[0] is not read from an empty input, which becomes one
    // empty file.
    if (size == 0 || data[0] % 4 == 0) {
        return {Bytes(data + (size != 0 ? 1 : 0), data + size)};
    }
    // Built on the first use and then only copied, so patches for one input do not reach the next.
    // The order must match the index below: a first byte of 6 gives 6 % 4 - 1 = 1, the version-5
    // file, and two copies of it.
    static const Bytes templates[3] = {V3Template(), V5Template(false), V5Template(true)};
    const Bytes& file = templates[data[0] % 4 - 1];
    std::vector<Bytes> files(data[0] % 8 > 4 ? 2 : 1, file);
    const std::size_t total = file.size() * files.size();
    std::size_t i = 1;
    for (; i + 4 <= size; i += 4) {
        const std::size_t offset = (std::size_t{data[i]} << 16) | (std::size_t{data[i + 1]} << 8) | data[i + 2];
        const std::size_t at = offset % total;
        // The files count as one run of bytes: with two files of 1000 bytes, offset 1300 changes
        // byte 300 of the second.
        files[at / file.size()][at % file.size()] ^= data[i + 3];
    }
    // Up to three bytes can be left over; the first sets the cut and the rest are ignored. The cut
    // has to follow the patches, which index by the full length. A value of 128 keeps half, and
    // 255 still shortens the file.
    if (i < size && data[i] != 0) {
        files.back().resize(file.size() * data[i] / 256);
    }
    return files;
}

// Opening with "wb" truncates, so nothing of a longer earlier input remains. Empty bytes still
// create a file of length 0.
bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
    }
    return std::fclose(out) == 0;
}

// Aborts rather than asserts, so a broken rule stops the fuzzer in builds with NDEBUG too.
void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    const std::vector<Bytes> files = MakeFiles(data, size);
    std::size_t largest = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (!WriteFile(ClipPath(f), files[f])) {
            return 0;
        }
        largest = std::max(largest, files[f].size());
    }
    // An earlier input may have left a second file. Without the removal a one-file clip could pick
    // it up, and the result would depend on the order of inputs.
    if (files.size() == 1) {
        std::remove(ClipPath(1).c_str());
    }
    const std::string path = ClipPath(0);

    DUROVAV::ClipLoader loader;
    DUROVAV::MetadataStore record;
    DUROVAV::MutableMetastore metadata;
    const std::uint32_t opened = loader.OpenClip(path.c_str(), &record, &metadata);
    Check(opened <= 3);
    // A refused clip must look empty: no frames, and container type 1.
    if (opened != 0) {
        Check(loader.GetNumberOfVideoFrames() == 0 && loader.GetContainerType() == 1);
        return 0;
    }
    const std::uint32_t chunks = loader.GetNumberOfChunks();
    Check(chunks >= 1 && chunks <= files.size());
    Check(loader.GetMaximumAudioBlockSize() <= largest);

    const std::uint32_t frames = std::min<std::uint32_t>(loader.GetNumberOfVideoFrames(), 64);
    // Widened to size_t before the addition, so a large block size cannot wrap around in 32 bits.
    std::vector<std::uint8_t> memory(std::size_t{loader.GetMaximumVideoBlockSize()} + 8192);
    DUROVAV::Buffer out(memory.data(), static_cast<std::uint32_t>(memory.size()));
    // Runs from 0 through frames + 1, so a clip of 3 frames is asked for 0 to 4 and numbers
    // outside the clip are tried as well. The cap of 64 bounds the time per input.
    for (std::uint32_t n = 0; n <= frames + 1; ++n) {
        for (const bool first : {true, false}) {
            for (const DUROVAV::CsStyle style :
                 {DUROVAV::CsStyleProcessor, DUROVAV::CsStyleBoard, DUROVAV::CsStyleBoardHalf}) {
                Check(loader.GetVideoFrameData(first, n, &out, style) <= memory.size());
            }
            Check(loader.GetVideoBlock(first, n, &out) <= memory.size());
            // This overload takes no caller buffer. Null is an accepted answer, but a returned
            // buffer must have memory behind it.
            DUROVAV::Buffer* own = loader.GetVideoFrameData(first, n);
            Check(own == nullptr || own->GetDataPointer() != nullptr);
        }
        loader.GetEdgeTimecode(n);
        loader.GetAbsoluteTimecode(n);
    }

    const std::uint32_t blocks = std::min<std::uint32_t>(loader.GetNumberOfAudioBlocks(), 64);
    // The extra byte gives the vector storage even when the maximum is 0, and lets the strict
    // comparison below accept a full block: with a maximum of 400, a result of 400 passes and 401
    // aborts.
    std::vector<std::uint8_t> block(std::size_t{loader.GetMaximumAudioBlockSize()} + 1);
    for (std::uint32_t n = 0; n <= blocks + 1; ++n) {
        Check(loader.GetAudioBlockData(n, block.data()) < block.size());
    }
    std::vector<std::uint8_t> aux(std::size_t{loader.GetMaximumAuxBlockSize()} + 1);
    for (std::uint32_t n = 0; n <= std::min<std::uint32_t>(loader.GetNumberOfAuxBlocks(), 64) + 1; ++n) {
        Check(loader.GetAuxBlockData(n, aux.data()) < aux.size());
    }

    // At least 1, so that a clip without audio still gets sample memory and a non-zero channel
    // argument.
    const std::uint32_t channels = std::max<std::uint32_t>(record.priv.audioChannelCount, 1);
    const std::uint64_t samples = loader.GetNumberOfAudioSamples();
    // Three more than the clip holds, up to 65536, so short clips are asked to read past their end
    // even from sample 0.
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(samples + 3, 1u << 16));
    std::vector<std::uint8_t> sampleMemory(std::size_t{count} * 4 * channels);
    // The start, the middle and the exact end, where no samples remain.
    for (const std::uint64_t first : {std::uint64_t{0}, samples / 2, samples}) {
        Check(loader.GetAudioSamples(first, count, sampleMemory.data(), channels) <= count);
    }

    // The files' frames make the clip's.
    std::uint64_t frameSum = 0;
    // Goes one past the last file on purpose; the counts from that extra call stay out of the sum.
    for (std::uint32_t c = 0; c <= chunks; ++c) {
        std::uint32_t fileFrames = 0;
        std::uint32_t fileBlocks = 0;
        loader.GetChunkInfo(c, fileFrames, fileBlocks);
        if (c < chunks) {
            frameSum += fileFrames;
        }
        std::uint64_t position = 0;
        std::uint64_t length = 0;
        for (std::uint32_t n0 = 0; n0 < std::min<std::uint32_t>(fileFrames, 64); ++n0) {
            loader.GetChunkVideoFrameInfo(c, n0, position, length);
        }
        for (std::uint32_t n0 = 0; n0 < std::min<std::uint32_t>(fileBlocks, 64); ++n0) {
            loader.GetChunkAudioBlockInfo(c, n0, position, length);
        }
    }
    // The sum uses each file's full count, not the count capped at 64 for the queries.
    Check(frameSum == loader.GetNumberOfVideoFrames());
    loader.CloseHandles();
    // The files are still on disk unchanged, so reopening has to succeed.
    Check(loader.ReopenHandles());
    loader.CloseClip();
    return 0;
}
