#pragma once
// Writes a new clip from existing frame items, one AddImageBlock per frame, spread over numbered files the
// way a camera does: when a file is full it is finished and the clip goes on in the next number.

#include <cstdint>
#include <functional>
#include <memory>

namespace DUROVAV {

class Buffer;
class ContainerLoader;
class Sequence;
struct VideoTrack;

// Fills the 16 bytes with a new UUID from the operating system's generator.
void CreateUuid(std::uint8_t* uuid);

// The text after the last '/' or '\' that is followed by a character other than NUL, '/' and '\';
// the whole path when there is none.
const char* GetFilename(const char* path);

class ClipSaver {
public:
    // Fills 16 bytes with a new UUID.
    using UuidSource = std::function<void(std::uint8_t*)>;
    // Makes the container every file of a clip is written through.
    using ContainerMaker = std::function<std::unique_ptr<ContainerLoader>()>;

    ClipSaver();
    // Either may be empty: CreateUuid, and a plain V3AContainer.
    ClipSaver(UuidSource uuids, ContainerMaker containers);
    ClipSaver(const ClipSaver&) = delete;
    ClipSaver& operator=(const ClipSaver&) = delete;
    ~ClipSaver();

    // Ends any clip in progress, remembers the parameters and makes a new clip UUID; writes nothing.
    // 1: null or empty path; 0 otherwise. A path without a digit run is held by pointer until CloseClip.
    std::uint32_t CreateClip(const char* path, std::uint32_t version, std::uint32_t width, std::uint32_t height,
                             std::uint32_t rateNumerator, std::uint32_t rateDenominator, std::uint32_t headerWord);

    // Adds one frame (and the second track's frame when given). Each buffer holds one whole frame item of
    // the given size, its 8-byte item header included, and at least 4096 bytes of room after it; the writer
    // patches the item and uses the room as scratch. True when the frame was written.
    bool AddImageBlock(Buffer& frame, std::uint32_t size, Buffer* second, std::uint32_t secondSize);

    // Finishes the file being written and returns to idle.
    void CloseClip();

private:
    // The numbered name of file k (the caller's path for every k without a sequence); null when none.
    const char* FileName(std::uint32_t k) const;
    // Creates file `fileNumber_` with a new file UUID; a file whose creation failed is closed.
    std::uint32_t StartFile(const VideoTrack& first, const VideoTrack* second);

    UuidSource uuids_;
    ContainerMaker containers_;

    const char* path_ = nullptr;
    std::unique_ptr<Sequence> sequence_;
    std::unique_ptr<ContainerLoader> container_;
    std::uint32_t fileNumber_ = 0;
    std::uint64_t nextFrameNumber_ = 0;
    std::uint32_t imageWidth_ = 0;
    std::uint32_t imageHeight_ = 0;
    std::uint32_t rateNumerator_ = 0;
    std::uint32_t rateDenominator_ = 0;
    std::uint32_t headerWord_ = 0;
    std::uint32_t version_ = 0;
    std::uint8_t clipUUID_[16] = {};
    std::uint8_t fileUUID_[16] = {};
};

}  // namespace DUROVAV
