#pragma once
// The interface through which one V3A file is opened and read, or created and written.
// Frame, block and file numbers at this interface are 1-based.

#include <cstdint>

namespace DUROVAV {

// One frame item handed to the writer: its bytes, 8-byte item header included.
struct VideoTrack {
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

// The description of one opened file. The first nine fields decide whether two files belong to one clip.
struct ContainerInfo {
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t cameraType = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t frameRateNumerator = 0;
    std::uint32_t frameRateDenominator = 0;
    std::uint32_t headerWord = 0;
    std::uint32_t audioChannelCount = 0;
    std::uint32_t videoFrameCount = 0;
    std::uint32_t audioBlockCount = 0;
    std::uint32_t auxBlockCount = 0;
    std::uint64_t audioSampleCount = 0;  // per channel
    // Point into the container that filled them; valid until it is closed, reopened or destroyed.
    const char* clipName = nullptr;
    const std::uint8_t* clipUUID = nullptr;
    std::uint32_t privateWord = 0;
    const char* text = nullptr;
    std::uint32_t largestVideoItemLength = 0;
    std::uint32_t largestAudioItemLength = 0;
    std::uint32_t largestAuxItemLength = 0;
    std::uint32_t auxStreamWord = 0;
    std::uint8_t kind2TrackFlag = 0;
    std::uint8_t hdrxPairFlag = 0;
    std::uint8_t audioByteOrderFlag = 0;
    float hdrxStopsOver = 0.0f;
    std::uint32_t firmwareBuild = 0;
};

class ContainerLoader {
public:
    ContainerLoader() = default;
    ContainerLoader(const ContainerLoader&) = delete;
    ContainerLoader& operator=(const ContainerLoader&) = delete;
    virtual ~ContainerLoader() = default;

    // 0 opened; 1 null path; 2 cannot be opened for reading; 3 not a readable V3A file.
    virtual std::uint32_t OpenFile(const char* path, ContainerInfo& info) = 0;
    // Starts a new file (see V3AContainer); the default cannot write.
    virtual std::uint32_t Create(const char* /*path*/, std::uint32_t /*version*/, const std::uint8_t* /*clipUUID*/,
                                 const std::uint8_t* /*secondBlock*/, std::uint32_t /*privateWord*/,
                                 std::uint64_t /*firstFrameNumber*/, std::uint32_t /*width*/, std::uint32_t /*height*/,
                                 std::uint32_t /*rateNumerator*/, std::uint32_t /*rateDenominator*/,
                                 std::uint32_t /*headerWord*/, const char* /*clipName*/, VideoTrack /*first*/,
                                 const VideoTrack* /*second*/) {
        return 2;
    }
    virtual void CloseFile() = 0;
    virtual void CloseHandle() {}
    virtual bool ReopenHandle() { return false; }
    virtual std::uint32_t GetContainerType() const = 0;
    virtual bool GetVideoFrameData(std::uint32_t n, void* memory) const = 0;
    virtual bool GetVideoFrame2Data(std::uint32_t n, void* memory) const = 0;
    virtual std::uint32_t GetAudioBlock(std::uint32_t n, void* memory) const = 0;
    virtual std::uint32_t GetAudioBlockData(std::uint32_t n, void* memory) const = 0;
    virtual std::uint32_t GetAudioBlockDataOffset(std::uint32_t /*n*/, std::uint32_t /*offset*/,
                                                  std::uint32_t /*length*/, void* /*memory*/) const {
        return 0;
    }
    virtual std::uint32_t GetAuxBlockData(std::uint32_t /*n*/, void* /*memory*/) const { return 0; }
    virtual bool GetVideoFrameInfo(std::uint32_t n, std::uint64_t& position, std::uint64_t& length) const = 0;
    virtual bool GetVideoFrame2Info(std::uint32_t n, std::uint64_t& position, std::uint64_t& length) const = 0;
    virtual bool GetAudioBlockInfo(std::uint32_t n, std::uint64_t& position, std::uint64_t& length) const = 0;
    virtual bool ReduceAudioTrackLength(std::uint64_t /*excess*/, std::uint32_t& /*blockCount*/) { return false; }
    virtual std::uint32_t AddImageBlock(VideoTrack /*first*/, const VideoTrack* /*second*/) { return 2; }
};

}  // namespace DUROVAV
