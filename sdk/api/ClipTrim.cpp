/*
 * Writes a range of frames, or a single one, from an open clip into a new clip by passing the
 * stored blocks on to a ClipSaver. The public trim checks its arguments, then hands a record to a
 * detached thread and returns at once; progress and outcome arrive through the callback. The
 * public snapshot runs on the caller's thread and answers with its return value. Both end in the
 * same DozClip::CreateTrimFrom() loop, which checks the source and range again.
 */
#include <pthread.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "api/ClipState.h"
#include "core/Buffer.h"
#include "core/ClipSaver.h"
#include "core/File.h"

namespace D3UZIR {

namespace {

// 512 KiB, for the trim thread only. The saver and the block buffers are created with new, so they
// do not live on this stack.
constexpr size_t DEFAULT_STACK_SIZE = 0x80000;

// The trim thread's argument record; the thread frees it.
struct TrimRecord {
    // Shared ownership keeps the source alive until the thread ends, even if the handle lets go of
    // it meanwhile.
    std::shared_ptr<DUROVAV::DozClip> source;
    std::string outputPath;
    // Both ends are included: 10 to 12 is three frames.
    uint64_t firstFrame = 0;
    uint64_t lastFrame = 0;
    // May be null; the trim then runs without reporting.
    CreateCallback callback = nullptr;
    void* privateData = nullptr;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The last component of a name from the clip's metadata; empty when nothing usable is left.
std::string SafeFileName(const std::string& name) {
    // Either kind of slash separates: "a/b\c" gives "c", and a name ending in a slash gives an
    // empty string.
    const size_t slash = name.find_last_of("/\\");
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    // These two name folders and would lead away from a file inside the output folder.
    if (last == "." || last == "..") last.clear();
    return last;
}

}  // namespace

void* CreateThread(void* argument) {
    // Takes ownership first, so the record and its share of the clip are released however the trim
    // ends.
    std::unique_ptr<TrimRecord> record(static_cast<TrimRecord*>(argument));
    // An exception leaving a thread's start function would terminate the whole process.
    try {
        DUROVAV::DozClip::CreateTrimFrom(record->callback, record->privateData, record->source.get(),
                                         record->outputPath.c_str(), record->firstFrame, record->lastFrame);
    } catch (...) {
    }
    return nullptr;
}

// CSStarted says only that the thread was launched. Any other status is the final answer, and no
// callback follows it.
CreateStatus Clip::CreateTrimFrom(const Clip& source, const char* folder, uint64_t firstFrame, uint64_t lastFrame,
                                  void* privateData, CreateCallback callback) {
    if (!folder || !*folder) return CSInvalidPath;
    const std::shared_ptr<DUROVAV::DozClip> clip = DUROVAV::ClipAccess::InternalClip(source);
    if (!clip) return CSInvalidSourceClip;
    const uint64_t frames = uint64_t(clip->GetNumberOfVideoFrames());
    if (firstFrame >= frames || lastFrame >= frames) return CSInvalidFrame;
    // An empty range would be reported complete without a clip.
    if (firstFrame > lastFrame) return CSInvalidFrame;

    try {
        // The new clip keeps the source's name, inside the folder.
        const std::string name = SafeFileName(clip->GetItemAsString("original_filename"));
        if (name.empty()) return CSInvalidPath;
        std::string path = folder;
        const char last = path.back();
        // The separator is added only if missing: "/out" and "/out/" both lead to "/out/name". The
        // folder was checked not to be empty, which back() requires.
        if (last != '/' && last != '\\') path += '/';
        path += name;
        if (DUROVAV::File::FindV3As(folder) != 0) return CSInvalidPath;

        auto record = std::make_unique<TrimRecord>();
        record->source = clip;
        record->outputPath = std::move(path);
        record->firstFrame = firstFrame;
        record->lastFrame = lastFrame;
        record->callback = callback;
        record->privateData = privateData;

        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return CSOutOfMemory;
        // Nobody joins the thread, so it must be detached for its resources to be freed when it
        // ends.
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attributes, DEFAULT_STACK_SIZE);
        pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
        pthread_t thread;
        // The record stays owned here until the start has succeeded, so a failed start frees it.
        // After success the thread may already have deleted it; release() merely drops the
        // pointer, and the record must not be read again.
        const int started = pthread_create(&thread, &attributes, CreateThread, record.get());
        pthread_attr_destroy(&attributes);
        // No thread, no callback: the caller hears it here.
        if (started != 0) return CSOutOfMemory;
        record.release();  // the thread owns it now
        return CSStarted;
    } catch (...) {
        return CSOutOfMemory;
    }
}

CreateStatus Clip::CreateSnapshotFrom(const Clip& source, const char* path, uint64_t frame) {
    if (!path || !*path) return CSInvalidPath;
    const std::shared_ptr<DUROVAV::DozClip> clip = DUROVAV::ClipAccess::InternalClip(source);
    if (!clip) return CSInvalidSourceClip;
    if (frame >= uint64_t(clip->GetNumberOfVideoFrames())) return CSInvalidFrame;
    // A name ending in a digit would be taken for a numbered file.
    const size_t length = std::strlen(path);
    // The search skips the first character, so that a dot found has one before it for dot[-1].
    // "shot1.ext" yields '1' and is refused, "shot1a.ext" yields 'a' and passes; without a dot the
    // last character decides.
    const char* dot = std::strrchr(path + 1, '.');
    const char before = dot ? dot[-1] : path[length - 1];
    if (IsDigit(before)) return CSInvalidPath;
    return DUROVAV::DozClip::CreateSnapshotFrom(clip.get(), path, frame);
}

}  // namespace D3UZIR

namespace DUROVAV {

namespace {

using D3UZIR::CreateStatus;

bool TrimmableVersion(const MetadataStore& record) {
    const uint16_t version = record.priv.fileVersion;
    // Leaves 0x400 to 0x4FF and 0x501 to 0x5FF.
    if (version <= 0x3FF || version == 0x500 || version > 0x5FF) return false;
    const bool hdrx = record.imageSettings.hdrxPairFlag != 0;
    // Concerns only sources with the HDRx pair flag: version 0x505 with a build of all ones is
    // refused, 0x509 with the same build is accepted.
    if (hdrx && version >= 0x501 && version <= 0x508 &&
        static_cast<uint32_t>(record.camera.firmwareBuild) == 0xFFFFFFFFu) {
        return false;
    }
    return true;
}

// Meant for failures: the caller handles 0, success, beforehand, and here it would become
// CSUnknownError.
CreateStatus SaverCreateStatus(uint32_t answer) {
    switch (answer) {
    case 1: return D3UZIR::CSInvalidPath;
    case 2: return D3UZIR::CSCreateFailed;
    case 3: return D3UZIR::CSWriteFailed;
    case 4: return D3UZIR::CSInvalidParameters;
    default: return D3UZIR::CSUnknownError;
    }
}

// Room the clip saver needs after a block.
constexpr uint64_t kSaverRoom = 4096;
constexpr uint64_t kItemHeader = 8;

// Reads a frame's stored block behind the item header's room, leaving the saver's room after it.
uint32_t ReadBlock(DozClip& clip, bool trackA, uint64_t frame, Buffer& buffer) {
    const uint64_t size = buffer.GetBufferSize();
    // The sizes are unsigned, so without this test a small buffer would make the subtraction below
    // wrap to a huge capacity. The result excludes the header room, and 0 means that nothing was
    // read.
    if (size <= kItemHeader + kSaverRoom) return 0;
    return clip.GetVideoBlock(trackA, frame, buffer.GetDataPointer() + kItemHeader, size - kItemHeader - kSaverRoom);
}

}  // namespace

CreateStatus DozClip::CreateTrimFrom(D3UZIR::CreateCallback callback, void* privateData, DozClip* source,
                                     const char* path, uint64_t firstFrame, uint64_t lastFrame) {
    std::unique_ptr<ClipSaver> saver(new (std::nothrow) ClipSaver);
    if (!saver) {
        if (callback) callback(D3UZIR::CSOutOfMemory, privateData, lastFrame, lastFrame);
        return D3UZIR::CSOutOfMemory;
    }
    return CreateTrimFrom(callback, privateData, source, path, firstFrame, lastFrame, *saver);
}

CreateStatus DozClip::CreateTrimFrom(D3UZIR::CreateCallback callback, void* privateData, DozClip* source,
                                     const char* path, uint64_t firstFrame, uint64_t lastFrame, ClipSaver& saver) {
    // Every exit below goes through this, so the callback's last call carries the same status as
    // the return value. Its answer to that call is ignored.
    auto report = [&](CreateStatus status) {
        if (callback) callback(status, privateData, lastFrame, lastFrame);
        return status;
    };
    const MetadataStore* record = source ? source->Record() : nullptr;
    if (!record || !TrimmableVersion(*record)) return report(D3UZIR::CSInvalidSourceClip);
    // Also bounds the frame loop: lastFrame is below the frame count, so the counter can pass it
    // without wrapping.
    if (firstFrame > lastFrame || lastFrame >= uint64_t(source->GetNumberOfVideoFrames())) {
        return report(D3UZIR::CSInvalidFrame);
    }
    const bool hdrx = record->imageSettings.hdrxPairFlag != 0;

    // The extra 4104 bytes are kItemHeader plus kSaverRoom, 8 + 4096, so a largest block of
    // 1000000 bytes still fits in full. Changing either constant means changing this sum.
    const uint64_t blockSize = uint64_t(source->GetMaximumVideoBlockSize()) + 4104;
    // Buffer is given a 32-bit size; a larger value would be cut down by the cast.
    if (blockSize > std::numeric_limits<uint32_t>::max()) return report(D3UZIR::CSOutOfMemory);
    std::unique_ptr<Buffer> blockA(new (std::nothrow) Buffer(static_cast<uint32_t>(blockSize)));
    if (!blockA || !blockA->GetDataPointer() || blockA->GetBufferSize() == 0) return report(D3UZIR::CSOutOfMemory);
    std::unique_ptr<Buffer> blockX;
    // Without the pair flag blockX stays null, and the saver is given a null second block of size
    // 0.
    if (hdrx) {
        blockX.reset(new (std::nothrow) Buffer(static_cast<uint32_t>(blockSize)));
        if (!blockX || !blockX->GetDataPointer() || blockX->GetBufferSize() == 0) {
            return report(D3UZIR::CSOutOfMemory);
        }
    }

    const std::string output = path ? path : "";
    const MetadataClipSettings& c = record->clipSettings;
    const uint32_t created = saver.CreateClip(output.c_str(), record->priv.fileVersion, c.imageWidth, c.imageHeight,
                                              c.frameRateNumerator, c.frameRateDenominator, c.headerWord);
    if (created != 0) return report(SaverCreateStatus(created));

    for (uint64_t frame = firstFrame; frame <= lastFrame; ++frame) {
        const uint32_t bytesA = ReadBlock(*source, true, frame, *blockA);
        if (bytesA == 0) return report(D3UZIR::CSReadFailed);
        uint32_t bytesX = 0;
        if (hdrx) {
            bytesX = ReadBlock(*source, false, frame, *blockX);
            if (bytesX == 0) return report(D3UZIR::CSReadFailed);
        }
        // Sizes passed on include the header room: 500000 bytes read become 500008. Both tracks
        // are read first, so a frame is added as a complete pair.
        const bool added = saver.AddImageBlock(*blockA, bytesA + uint32_t(kItemHeader), blockX.get(),
                                               hdrx ? bytesX + uint32_t(kItemHeader) : 0);
        if (!added) return report(D3UZIR::CSWriteFailed);
        // A false answer stops after the current frame; the clip is still closed and CSComplete
        // reported.
        if (callback && !callback(D3UZIR::CSFrameAdded, privateData, frame, lastFrame)) break;
    }
    saver.CloseClip();
    return report(D3UZIR::CSComplete);
}

CreateStatus DozClip::CreateSnapshotFrom(DozClip* source, const char* path, uint64_t frame) {
    // A range of one frame, so the loop runs at most once; with no callback, the status is only
    // returned.
    return CreateTrimFrom(nullptr, nullptr, source, path, frame, frame);
}

}  // namespace DUROVAV
