#pragma once
// An open clip: one V3A file or a run of numbered files recorded together. It finds the named file's
// siblings, fills the caller's metadata record and key/value metadata, trims the audio to the video's
// length, and sends every clip-wide frame, block and sample read to the right file.
// Frame, block and timecode numbers are 1-based; sample numbers and file indexes are 0-based.

#include "core/ContainerLoader.h"
#include "core/DozFileVideoProcessor.h"
#include "core/Timecode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace DUROVAV {

class Buffer;
class MutableMetastore;
class Sequence;
struct MetadataStore;

// One file of a clip.
struct FileChunk {
    std::unique_ptr<ContainerLoader> container;
    ContainerInfo description;
};

class ClipLoader {
public:
    ClipLoader();
    ClipLoader(const ClipLoader&) = delete;
    ClipLoader& operator=(const ClipLoader&) = delete;
    ~ClipLoader();

    // 0 opened; 1 null or empty path (or no record or metadata to fill); 2 the named file cannot be opened;
    // 3 it is not a readable V3A file, or frame 1 or audio block 1 cannot be read, parsed or mapped.
    // A failed open leaves the loader closed.
    std::uint32_t OpenClip(const char* path, MetadataStore* record, MutableMetastore* metadata);
    void CloseClip();

    std::uint32_t GetNumberOfVideoFrames() const { return videoFrameCount_; }
    std::uint32_t GetNumberOfAudioBlocks() const { return audioBlockCount_; }
    std::uint32_t GetNumberOfAuxBlocks() const { return auxBlockCount_; }
    std::uint64_t GetNumberOfAudioSamples() const { return audioSampleCount_; }
    std::uint32_t GetMaximumAudioBlockSize() const { return largestAudioItem_; }
    std::uint32_t GetMaximumAuxBlockSize() const { return largestAuxItem_; }
    // The largest video item length + 1024.
    std::uint32_t GetMaximumVideoBlockSize() const;
    std::uint32_t GetNumberOfChunks() const { return static_cast<std::uint32_t>(files_.size()); }
    // 0 while a clip is open, 1 otherwise.
    std::uint32_t GetContainerType() const { return open_ != 0 ? 0 : 1; }

    // Frame n of the first track (true) or the second, converted into a frame payload in `out` in the
    // form `style` asks for; answers the payload length, 0 on any failure.
    std::uint32_t GetVideoFrameData(bool firstTrack, std::uint32_t n, Buffer* out, CsStyle style);
    // The same in the processor form into the loader's own buffer, valid until the next read; null on failure.
    Buffer* GetVideoFrameData(bool firstTrack, std::uint32_t n);
    // Frame n's stored item payload, unconverted, into `out`; its length, or 0 when it fails or does not fit.
    std::uint32_t GetVideoBlock(bool firstTrack, std::uint32_t n, Buffer* out);
    // The samples of audio block n; the memory must hold GetMaximumAudioBlockSize bytes.
    std::uint32_t GetAudioBlockData(std::uint32_t n, void* memory);
    // `count` samples per channel from clip-wide sample `first`, 4 x channels bytes per sample position as
    // stored; answers the samples per channel copied.
    std::uint32_t GetAudioSamples(std::uint64_t first, std::uint32_t count, void* memory, std::uint32_t channels);
    // The data of auxiliary block n; the memory must hold GetMaximumAuxBlockSize bytes.
    std::uint32_t GetAuxBlockData(std::uint32_t n, void* memory);
    // Timecode text of frame n; overwritten by the next call of the same kind; null outside 1 to the frame count.
    const char* GetAbsoluteTimecode(std::uint32_t n);
    const char* GetEdgeTimecode(std::uint32_t n);

    // File i's counts, and its path (null without a digit run, or when i is not below the file count; the
    // counts are written whenever i is).
    const char* GetChunkInfo(std::uint32_t i, std::uint32_t& videoFrames, std::uint32_t& audioBlocks);
    // Item position and length of file i's 0-based frame or audio block n0.
    bool GetChunkVideoFrameInfo(std::uint32_t i, std::uint32_t n0, std::uint64_t& position, std::uint64_t& length);
    bool GetChunkAudioBlockInfo(std::uint32_t i, std::uint32_t n0, std::uint64_t& position, std::uint64_t& length);

    // Closes every file's handle; the next read reopens it.
    void CloseHandles();
    bool ReopenHandles();

    // Clip-description steps of the open.
    void StoreClipData(const ContainerInfo& info);
    bool CheckChunkProperties(const ContainerInfo& info) const;
    void UpdateClipData(const ContainerInfo& info);

private:
    struct Location {
        FileChunk* file = nullptr;
        std::uint32_t local = 0;  // 1-based within the file
    };
    enum class Count { Video, Audio, Aux };

    std::uint32_t Open(const char* path, MetadataStore& record, MutableMetastore& metadata);
    void FindSiblings();
    bool TrySibling(std::uint32_t m, FileChunk& chunk);
    bool MapFirstFrame(MetadataStore& record, MutableMetastore& metadata);
    void RecordRateAndShutter(MetadataStore& record, MutableMetastore& metadata);
    bool RecordRate(const MetadataStore& record, MutableMetastore& metadata, float& f);
    void SetTimecodes(const MetadataStore& record);
    void TrimAudio(const MetadataStore& record);
    bool ReadAudioFacts(const MetadataStore& record, MutableMetastore& metadata);

    Location Locate(std::uint32_t n, Count kind);
    // Reads the payload of frame `local` of the file into the start of the work buffer; answers its length,
    // 0 when it cannot be read.
    std::uint32_t ReadFrame(const FileChunk& file, std::uint32_t local, bool firstTrack);
    // Parses the payload and converts it into out; with a record and metadata its tagged metadata is mapped.
    static bool Convert(Buffer& payload, Buffer& out, CsStyle style, MetadataStore* record, MutableMetastore* metadata,
                        std::uint32_t& length);
    bool IsOpen() const { return open_ != 0; }

    ContainerInfo clip_;
    std::uint8_t open_ = 0;
    std::uint32_t videoFrameCount_ = 0;
    std::uint32_t audioBlockCount_ = 0;
    std::uint32_t auxBlockCount_ = 0;
    std::uint32_t largestVideoItem_ = 0;
    std::uint32_t largestAudioItem_ = 0;
    std::uint32_t largestAuxItem_ = 0;
    std::uint32_t firstFileNumber_ = 0;
    std::uint32_t lastFileNumber_ = 0;
    std::uint64_t audioSampleCount_ = 0;
    Timecode edgeTimecode_;
    Timecode absoluteTimecode_;
    std::unique_ptr<Sequence> sequence_;
    std::vector<FileChunk> files_;
    std::unique_ptr<Buffer> work_;
    std::unique_ptr<Buffer> output_;
};

}  // namespace DUROVAV
