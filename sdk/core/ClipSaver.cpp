/*
 * Spreads the frames of a new clip over numbered files, each written through one shared container.
 * CreateClip only stores the parameters and settles how files are named; the container and file 1
 * come into being with the first accepted AddImageBlock. When the container reports a full file,
 * that file is closed and the same frame goes into the next number. CloseClip, which also runs on
 * destruction and at the start of CreateClip, finishes the last file and returns the saver to
 * idle.
 */
#include "core/ClipSaver.h"

#include "core/Buffer.h"
#include "core/ContainerLoader.h"
#include "core/Sequence.h"
#include "core/V3AContainer.h"

#include <uuid/uuid.h>

#include <cstring>

namespace DUROVAV {

namespace {

constexpr std::uint32_t kLastFileNumber = 999;
// Room the writer may use past a frame item (version-5 zero fill).
constexpr std::uint64_t kWriterRoom = 4096;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The buffer holds a frame item of `size` bytes and the writer's room after it.
bool HoldsItem(const Buffer& b, std::uint32_t size) {
    // The sum is made in 64 bits, so a size close to the 32-bit limit cannot wrap round and pass
    // the check.
    return b.GetDataPointer() != nullptr && size != 0 && std::uint64_t{size} + kWriterRoom <= b.GetBufferSize();
}

std::unique_ptr<ContainerLoader> MakeV3AContainer() { return std::make_unique<V3AContainer>(); }

}  // namespace

void CreateUuid(std::uint8_t* uuid) {
    uuid_t made;
    uuid_generate(made);
    std::memcpy(uuid, made, sizeof made);
}

const char* GetFilename(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        // A separator counts only when a name character follows, so a trailing one does not empty
        // the result: "a/b/" gives "b/". In a doubled separator, the second one marks the start.
        if (IsSeparator(p[0]) && p[1] != '\0' && !IsSeparator(p[1])) {
            name = p + 1;
        }
    }
    return name;
}

ClipSaver::ClipSaver() : ClipSaver(UuidSource{}, ContainerMaker{}) {}

ClipSaver::ClipSaver(UuidSource uuids, ContainerMaker containers)
    : uuids_(uuids ? std::move(uuids) : UuidSource(CreateUuid)),
      containers_(containers ? std::move(containers) : ContainerMaker(MakeV3AContainer)) {}

ClipSaver::~ClipSaver() { CloseClip(); }

void ClipSaver::CloseClip() {
    sequence_.reset();
    // Deleting the container finishes the file being written.
    container_.reset();
    // With both path_ and sequence_ null the saver is idle, and AddImageBlock refuses frames until
    // the next CreateClip.
    path_ = nullptr;
}

std::uint32_t ClipSaver::CreateClip(const char* path, std::uint32_t version, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t rateNumerator, std::uint32_t rateDenominator,
                                    std::uint32_t headerWord) {
    // Closing comes before the path check, so even a call that answers 1 ends the clip in
    // progress.
    CloseClip();
    if (path == nullptr || path[0] == '\0') {
        return 1;
    }
    version_ = version;
    imageWidth_ = width;
    imageHeight_ = height;
    rateNumerator_ = rateNumerator;
    rateDenominator_ = rateDenominator;
    headerWord_ = headerWord;
    auto sequence = std::make_unique<Sequence>(path);
    // After a successful call exactly one of sequence_ and path_ is set, and FileName chooses by
    // that.
    if (sequence->Exists()) {
        sequence_ = std::move(sequence);
    } else {
        path_ = path;
    }
    // Made once per clip and written to every file of it, whereas StartFile makes a new file UUID
    // each time.
    uuids_(clipUUID_);
    return 0;
}

const char* ClipSaver::FileName(std::uint32_t k) const {
    return sequence_ != nullptr ? sequence_->ConstructNumber(k) : path_;
}

std::uint32_t ClipSaver::StartFile(const VideoTrack& first, const VideoTrack* second) {
    uuids_(fileUUID_);
    const char* name = FileName(fileNumber_);
    // nextFrameNumber_ gives the file the clip-wide number of its first frame: after 100 frames in
    // file 1, file 2 is created with 101. Creation does not count the frame; that happens once
    // AddImageBlock has written it.
    const std::uint32_t answer = container_->Create(name, version_, clipUUID_, fileUUID_, fileNumber_, nextFrameNumber_,
                                                    imageWidth_, imageHeight_, rateNumerator_, rateDenominator_,
                                                    headerWord_, GetFilename(name), first, second);
    if (answer != 0) {
        // Nothing more goes into a file whose creation failed half way.
        container_->CloseFile();
    }
    return answer;
}

bool ClipSaver::AddImageBlock(Buffer& frame, std::uint32_t size, Buffer* second, std::uint32_t secondSize) {
    if (sequence_ == nullptr && path_ == nullptr) {
        return false;
    }
    if (size == 0 || (second != nullptr && secondSize == 0)) {
        return false;
    }
    // Every check on the buffers comes before the container is made, so a refused first frame
    // leaves no file behind.
    if (!HoldsItem(frame, size) || (second != nullptr && !HoldsItem(*second, secondSize))) {
        return false;
    }
    const VideoTrack first{frame.GetDataPointer(), size};
    const VideoTrack secondTrack{second != nullptr ? second->GetDataPointer() : nullptr, secondSize};
    const VideoTrack* secondFrame = second != nullptr ? &secondTrack : nullptr;

    // No container means that this is the first frame since CreateClip, so both numberings start
    // at 1.
    if (container_ == nullptr) {
        fileNumber_ = 1;
        nextFrameNumber_ = 1;
        container_ = containers_();
        if (container_ == nullptr || StartFile(first, secondFrame) != 0) {
            return false;
        }
    }
    const std::uint32_t answer = container_->AddImageBlock(first, secondFrame);
    if (answer == 0) {
        ++nextFrameNumber_;
        return true;
    }
    // An answer of 1 means a full file and leads on to the next one; any other nonzero answer is a
    // failure and starts no new file.
    if (answer != 1) {
        return false;
    }
    // The file is full: finish it ("REOF") and go on in the next number.
    container_->CloseFile();
    if (fileNumber_ >= kLastFileNumber) {
        return false;
    }
    ++fileNumber_;
    if (StartFile(first, secondFrame) != 0) {
        return false;
    }
    // The full file did not take the frame, so it is offered again. A refusal by the new file ends
    // the call, which keeps a frame that fits nowhere from creating file after file.
    if (container_->AddImageBlock(first, secondFrame) != 0) {
        return false;
    }
    ++nextFrameNumber_;
    return true;
}

}  // namespace DUROVAV
