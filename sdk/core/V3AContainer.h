#pragma once
// One V3A file, opened for reading (parsed into two metadata records and two index stores) or created and
// written frame by frame (index items and footer at the close).

#include "core/Buffer.h"
#include "core/ContainerLoader.h"
#include "core/File.h"

#include <cstdint>
#include <memory>

namespace DUROVAV {

class DozFileParser;
class IndexStore;
class TempIndexStore;
struct MetadataStore;

// The first size word of a version-5 frame item: where its last component's data starts.
// 0 when the item fails the frame check or is too short for the fields the check reads.
std::uint32_t GetLength1(const std::uint8_t* item, std::uint32_t size);

class V3AContainer : public ContainerLoader {
public:
    V3AContainer();
    ~V3AContainer() override;

    std::uint32_t OpenFile(const char* path, ContainerInfo& info) override;
    // 0 created; 1 null path or an existing file; 2 cannot be created; 3 header not written; 4 bad arguments.
    std::uint32_t Create(const char* path, std::uint32_t version, const std::uint8_t* clipUUID,
                         const std::uint8_t* secondBlock, std::uint32_t privateWord, std::uint64_t firstFrameNumber,
                         std::uint32_t width, std::uint32_t height, std::uint32_t rateNumerator,
                         std::uint32_t rateDenominator, std::uint32_t headerWord, const char* clipName,
                         VideoTrack first, const VideoTrack* second) override;
    void CloseFile() override;
    void CloseHandle() override;
    bool ReopenHandle() override;
    std::uint32_t GetContainerType() const override { return 0; }
    bool GetVideoFrameData(std::uint32_t n, void* memory) const override;
    bool GetVideoFrame2Data(std::uint32_t n, void* memory) const override;
    std::uint32_t GetAudioBlock(std::uint32_t n, void* memory) const override;
    std::uint32_t GetAudioBlockData(std::uint32_t n, void* memory) const override;
    std::uint32_t GetAudioBlockDataOffset(std::uint32_t n, std::uint32_t offset, std::uint32_t length,
                                          void* memory) const override;
    std::uint32_t GetAuxBlockData(std::uint32_t n, void* memory) const override;
    bool GetVideoFrameInfo(std::uint32_t n, std::uint64_t& position, std::uint64_t& length) const override;
    bool GetVideoFrame2Info(std::uint32_t n, std::uint64_t& position, std::uint64_t& length) const override;
    bool GetAudioBlockInfo(std::uint32_t n, std::uint64_t& position, std::uint64_t& length) const override;
    bool ReduceAudioTrackLength(std::uint64_t excess, std::uint32_t& blockCount) override;
    // 0 written; 1 file full (nothing written); 2 write failed; 3 bad frame or no file; 4 track mismatch.
    std::uint32_t AddImageBlock(VideoTrack first, const VideoTrack* second) override;
    // Writes the index items and the footer of the file being written; nothing when none is.
    void CloseCreate();

protected:
    // The longest file the writer makes: 0x7FFFE000 bytes (versions 3/4), 0xFFFFE000 (version 5).
    virtual std::uint64_t FileLengthLimit(bool version5) const;

private:
    bool Reading() const { return parser_ != nullptr; }
    bool Writing() const { return mainList_ != nullptr; }
    void ReleaseReading();
    void ReleaseWriting();
    void ComputeAudioSizes();
    void ApplyChannelRule();
    void FillInfo(ContainerInfo& info) const;
    std::uint32_t StoredAudioLength(std::uint32_t n) const;
    std::uint32_t AudioDataLength(std::uint32_t n) const;
    std::uint32_t MaxVideoItemLength() const;
    std::uint32_t MaxAudioItemLength() const;

    static bool CheckFrame(const VideoTrack& frame, bool version5, std::uint32_t& firstSizeWord);
    void BuildHeaderV34(const VideoTrack& first, std::uint32_t width, std::uint32_t height, std::uint32_t rateNumerator,
                        std::uint32_t rateDenominator, std::uint32_t headerWord, const char* clipName);
    void BuildHeaderV5(const VideoTrack& first, const VideoTrack* second, std::uint32_t width, std::uint32_t height,
                       std::uint32_t rateNumerator, std::uint32_t rateDenominator);
    bool FileFull(const VideoTrack& first, const VideoTrack* second) const;
    bool WriteFrameV34(const VideoTrack& frame);
    bool WriteFrameV5(const VideoTrack& frame, bool secondTrack, std::uint32_t firstSizeWord);
    bool WriteZeros(std::uint32_t n);
    bool WriteBytes(const std::uint8_t* bytes, std::uint32_t n);
    void CloseCreateV34();
    void CloseCreateV5();
    std::uint32_t FooterId() const;

    File file_;
    std::unique_ptr<IndexStore> mainStore_;
    std::unique_ptr<MetadataStore> mainRecord_;
    std::unique_ptr<IndexStore> secondStore_;
    std::unique_ptr<MetadataStore> secondRecord_;
    std::unique_ptr<DozFileParser> parser_;
    std::uint32_t videoFrameCount_ = 0;
    std::uint32_t audioBlockCount_ = 0;
    std::uint32_t auxBlockCount_ = 0;
    std::uint64_t audioSampleCount_ = 0;
    std::uint32_t firstBlockDataLength_ = 0;
    std::uint32_t lastBlockDataLength_ = 0;
    std::uint32_t audioDataOffset_ = 0;

    std::unique_ptr<TempIndexStore> mainList_;
    std::unique_ptr<TempIndexStore> secondList_;
    std::unique_ptr<Buffer> headerBuffer_;
    std::uint64_t nextFrameNumber_ = 0;
    std::uint32_t bytesWritten_ = 0;
    std::uint8_t fileFull_ = 0;
    std::uint8_t exchangeTracks_ = 0;
    std::uint32_t privateWord_ = 0;
    std::uint32_t largestMainFrame_ = 0;
    std::uint32_t largestSecondFrame_ = 0;
    std::uint32_t version_ = 0;
    std::uint8_t clipUUID_[16] = {};
    std::uint8_t secondBlock_[16] = {};
};

}  // namespace DUROVAV
