/*
 * Opens a clip that may be spread over several numbered files and serves its frames, audio, aux
 * blocks and timecodes as one. Open loads the named file, gathers its neighbours into files_ in
 * number order, allocates two shared buffers, then fills the record and metadata. Clip-wide frame
 * and block numbers are turned by Locate into a file and a number inside it. Video payloads are
 * read into work_ and converted into output_ or a caller's buffer, so a later read overwrites the
 * earlier payload. OpenClip must succeed before the getters give data.
 */
#include "core/ClipLoader.h"

#include "core/Buffer.h"
#include "core/ClipRecord.h"
#include "core/DozFileAudioFrame.h"
#include "core/DozFileAudioProcessor.h"
#include "core/DozFileVideoFrame.h"
#include "core/FileKinds.h"
#include "core/MetadataKeys.h"
#include "core/MetadataStore.h"
#include "core/Metastore.h"
#include "core/Sequence.h"
#include "core/V3AContainer.h"

#include "color/NumericConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

namespace DUROVAV {

namespace {

// Subtracted from an item's length to get its payload length: an item of 1008 bytes carries 1000.
constexpr std::uint32_t kItemHeader = 8;
constexpr std::uint32_t kOutputSlack = 4096;
constexpr std::uint32_t kVideoBlockSlack = 1024;
constexpr std::uint32_t kWorkTag = 0;
constexpr const char* kWorkTagText = "CLW";
constexpr const char* kOutputTagText = "CLO";

// Subtracting from the maximum cannot wrap, whereas a + b could. With a at 4294967290, b may be at
// most 5.
bool AddFits(std::uint32_t a, std::uint32_t b) { return b <= std::numeric_limits<std::uint32_t>::max() - a; }

}  // namespace

ClipLoader::ClipLoader() = default;

ClipLoader::~ClipLoader() { CloseClip(); }

void ClipLoader::CloseClip() {
    open_ = 0;
    videoFrameCount_ = 0;
    audioBlockCount_ = 0;
    auxBlockCount_ = 0;
    largestVideoItem_ = 0;
    largestAudioItem_ = 0;
    largestAuxItem_ = 0;
    firstFileNumber_ = 0;
    lastFileNumber_ = 0;
    audioSampleCount_ = 0;
    // The description points into a container that goes now.
    clip_ = ContainerInfo{};
    sequence_.reset();
    files_.clear();
    output_.reset();
    work_.reset();
}

// Saturates at the 32-bit maximum, since a wrapped sum would report a size far too small.
std::uint32_t ClipLoader::GetMaximumVideoBlockSize() const {
    return AddFits(largestVideoItem_, kVideoBlockSlack) ? largestVideoItem_ + kVideoBlockSlack
                                                        : std::numeric_limits<std::uint32_t>::max();
}

// Starts the totals from the file named by the caller. clip_ keeps describing that file, and
// siblings are compared with it.
void ClipLoader::StoreClipData(const ContainerInfo& info) {
    clip_ = info;
    videoFrameCount_ = info.videoFrameCount;
    audioBlockCount_ = info.audioBlockCount;
    auxBlockCount_ = info.auxBlockCount;
    largestVideoItem_ = info.largestVideoItemLength;
    largestAudioItem_ = info.largestAudioItemLength;
    largestAuxItem_ = info.largestAuxItemLength;
    audioSampleCount_ = info.audioSampleCount;
}

// Counts and largest item lengths are left out, since they may differ between the files of one
// clip.
bool ClipLoader::CheckChunkProperties(const ContainerInfo& info) const {
    return info.majorVersion == clip_.majorVersion && info.minorVersion == clip_.minorVersion &&
           info.cameraType == clip_.cameraType && info.imageWidth == clip_.imageWidth &&
           info.imageHeight == clip_.imageHeight && info.frameRateNumerator == clip_.frameRateNumerator &&
           info.frameRateDenominator == clip_.frameRateDenominator && info.headerWord == clip_.headerWord &&
           info.audioChannelCount == clip_.audioChannelCount;
}

// The sums are not checked here: TrySibling has already refused a file that would overflow them.
// Lengths take the maximum, because the buffers must hold the largest item of the whole clip.
void ClipLoader::UpdateClipData(const ContainerInfo& info) {
    videoFrameCount_ += info.videoFrameCount;
    audioBlockCount_ += info.audioBlockCount;
    auxBlockCount_ += info.auxBlockCount;
    audioSampleCount_ += info.audioSampleCount;
    largestVideoItem_ = std::max(largestVideoItem_, info.largestVideoItemLength);
    largestAudioItem_ = std::max(largestAudioItem_, info.largestAudioItemLength);
    largestAuxItem_ = std::max(largestAuxItem_, info.largestAuxItemLength);
}

// Answers 0 on success, 1 for a missing argument, the container's own code when the named file
// does not open, and 3 for other failures. A clip already open is closed in each case. The record
// and metadata may be partly filled when the answer is not 0.
std::uint32_t ClipLoader::OpenClip(const char* path, MetadataStore* record, MutableMetastore* metadata) {
    CloseClip();
    if (path == nullptr || path[0] == '\0' || record == nullptr || metadata == nullptr) {
        return 1;
    }
    // CloseClip does not touch the timecodes, so those of a previous clip are cleared here.
    edgeTimecode_ = Timecode();
    absoluteTimecode_ = Timecode();
    std::uint32_t answer = 3;
    try {
        answer = Open(path, *record, *metadata);
    } catch (int) {
        // An overrun from the metadata mapper: the clip does not open.
        answer = 3;
    } catch (const std::exception&) {
        answer = 3;
    }
    if (answer != 0) {
        CloseClip();
    }
    return answer;
}

// The steps build on each other: siblings settle the totals and largest items, these size the
// buffers, and the buffers must exist before MapFirstFrame can read a frame.
std::uint32_t ClipLoader::Open(const char* path, MetadataStore& record, MutableMetastore& metadata) {
    FileChunk named{std::make_unique<V3AContainer>(), ContainerInfo{}};
    const std::uint32_t opened = named.container->OpenFile(path, named.description);
    if (opened != 0) {
        return opened;
    }
    files_.push_back(std::move(named));
    StoreClipData(files_.front().description);

    sequence_ = std::make_unique<Sequence>(path);
    if (sequence_->Exists()) {
        FindSiblings();
    }

    const std::uint32_t workSize = std::max(largestAudioItem_, largestVideoItem_);
    if (!AddFits(workSize, kOutputSlack)) {
        return 3;
    }
    work_ = std::make_unique<Buffer>(workSize, kWorkTag, kWorkTagText);
    output_ = std::make_unique<Buffer>(workSize + kOutputSlack, kWorkTag, kOutputTagText);
    if (work_->GetDataPointer() == nullptr || output_->GetDataPointer() == nullptr) {
        return 3;
    }

    // The front file is now the lowest-numbered one, which may not be the one named in path.
    FillClipRecord(files_.front().description, {videoFrameCount_, audioBlockCount_, auxBlockCount_}, record, metadata);
    if (!MapFirstFrame(record, metadata)) {
        return 3;
    }
    AddCameraModel(record, metadata);
    AddHdrMode(files_.front().description, record, metadata);
    RecordRateAndShutter(record, metadata);
    SetTimecodes(record);
    if (audioBlockCount_ != 0 && files_.front().container->GetContainerType() == 0) {
        TrimAudio(record);
    }
    if (audioBlockCount_ != 0 && !ReadAudioFacts(record, metadata)) {
        return 3;
    }
    open_ = 1;
    return 0;
}

// On true the chunk holds an opened file that belongs to the clip. On false it holds no container,
// and FindSiblings stops searching in that direction.
bool ClipLoader::TrySibling(std::uint32_t m, FileChunk& chunk) {
    if (m > sequence_->MaxValue()) {
        return false;
    }
    const char* name = sequence_->ConstructNumber(m);
    if (name == nullptr) {
        return false;
    }
    chunk.container = std::make_unique<V3AContainer>();
    chunk.description = ContainerInfo{};
    if (chunk.container->OpenFile(name, chunk.description) != 0 || !CheckChunkProperties(chunk.description)) {
        chunk.container.reset();
        return false;
    }
    // A file whose counts would not fit the clip's ends the search like a foreign one.
    const ContainerInfo& d = chunk.description;
    if (!AddFits(videoFrameCount_, d.videoFrameCount) || !AddFits(audioBlockCount_, d.audioBlockCount) ||
        !AddFits(auxBlockCount_, d.auxBlockCount) ||
        d.audioSampleCount > std::numeric_limits<std::uint64_t>::max() - audioSampleCount_) {
        chunk.container.reset();
        return false;
    }
    return true;
}

// Searches downwards and upwards in turn until each direction meets a refused number or the end of
// the range. With files 1 to 5 and number 3 named, it adds 2, 4, 1 and 5, then fails on 6 and
// steps u back, leaving first 1 and last 5. Lower files go to the front, so files_ stays in number
// order.
void ClipLoader::FindSiblings() {
    const std::uint32_t k = static_cast<std::uint32_t>(sequence_->InitialNumber());
    const std::uint32_t maximum = sequence_->MaxValue();
    bool down = k > 1;
    bool up = true;
    std::uint32_t d = down ? k - 1 : k;
    std::uint32_t u = k + 1;
    while (down || up) {
        if (down) {
            FileChunk chunk;
            if (TrySibling(d, chunk)) {
                files_.insert(files_.begin(), std::move(chunk));
                UpdateClipData(files_.front().description);
                if (d == 1) {
                    down = false;
                } else {
                    --d;
                }
            } else {
                ++d;
                down = false;
            }
        }
        if (up) {
            FileChunk chunk;
            if (TrySibling(u, chunk)) {
                files_.push_back(std::move(chunk));
                UpdateClipData(files_.back().description);
                if (u == maximum) {
                    up = false;
                } else {
                    ++u;
                }
            } else {
                --u;
                up = false;
            }
        }
    }
    firstFileNumber_ = d;
    lastFileNumber_ = u;
}

// Loads one item's payload into work_ and answers its length without the header, or 0 when it
// cannot be had. local counts from 1 within the file.
std::uint32_t ClipLoader::ReadFrame(const FileChunk& file, std::uint32_t local, bool firstTrack) {
    // A conversion moves the start of the buffer it reads: undo that before the buffer is filled again.
    work_->ResetBackToOriginalPosition();
    const ContainerLoader& c = *file.container;
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    const bool found =
        firstTrack ? c.GetVideoFrameInfo(local, position, length) : c.GetVideoFrame2Info(local, position, length);
    // The first length comparison keeps the subtraction from wrapping. The size check must come
    // before the read, which gets a bare pointer and no capacity.
    if (!found || length <= kItemHeader || length - kItemHeader > work_->GetBufferSize()) {
        return 0;
    }
    const bool read = firstTrack ? c.GetVideoFrameData(local, work_->GetDataPointer())
                                 : c.GetVideoFrame2Data(local, work_->GetDataPointer());
    return read ? static_cast<std::uint32_t>(length - kItemHeader) : 0;
}

// Builds a frame object from the payload and lets the processor convert it into out. length stays
// 0 unless the conversion succeeds. record and metadata are null when a frame is fetched after
// opening, so the clip's description is not mapped again.
bool ClipLoader::Convert(Buffer& payload, Buffer& out, CsStyle style, MetadataStore* record, MutableMetastore* metadata,
                         std::uint32_t& length) {
    length = 0;
    std::unique_ptr<DozFileVideoFrame> frame = DozFileVideoFrame::ConstructFrom(&payload);
    if (frame == nullptr) {
        return false;
    }
    DozFileVideoProcessor processor(record, metadata);
    processor.SetStyle(style);
    frame->output = &out;
    const bool done = frame->Accept(processor);
    length = done ? frame->outputLength : 0;
    return done;
}

// Reads the second track when the pair flag is set, except for an R1 camera, and the first track
// otherwise. Failure here makes the whole open fail, unlike a failure on frame 2 in RecordRate.
bool ClipLoader::MapFirstFrame(MetadataStore& record, MutableMetastore& metadata) {
    const bool secondTrack = record.imageSettings.hdrxPairFlag != 0 && record.camera.cameraType != kCameraR1;
    const std::uint32_t length = ReadFrame(files_.front(), 1, !secondTrack);
    if (length == 0) {
        return false;
    }
    Buffer payload(work_->GetDataPointer(), length);
    output_->ResetBackToOriginalPosition();
    std::uint32_t converted = 0;
    return Convert(payload, *output_, CsStyleProcessor, &record, &metadata, converted);
}

// Derives the recorded rate from the records of frames 1 and 2. False means no rate was added,
// either because the key already exists or because frame 2 did not yield one.
bool ClipLoader::RecordRate(const MetadataStore& record, MutableMetastore& metadata, float& f) {
    if (metadata.Exists(DMD_RECORD_FRAMERATE)) {
        return false;
    }
    const std::uint32_t length = ReadFrame(files_.front(), 2, true);
    if (length == 0) {
        return false;
    }
    Buffer payload(work_->GetDataPointer(), length);
    // Frame 2's metadata lands in a record of its own, read the same way as the clip's.
    MetadataStore second = SecondFrameRecord(record);
    MutableMetastore secondMetadata;
    output_->ResetBackToOriginalPosition();
    std::uint32_t converted = 0;
    // An overrun in frame 2 costs only the measured rate; left to OpenClip, it would stop the clip
    // from opening.
    try {
        if (!Convert(payload, *output_, CsStyleProcessor, &second, &secondMetadata, converted)) {
            return false;
        }
    } catch (int) {
        return false;
    }
    float nominal = 0.0f;
    if (!MeasuredFrameRate(record, second, f, nominal)) {
        return false;
    }
    metadata.AddFloat(DMD_RECORD_FRAMERATE, nominal);
    return true;
}

// For an R1 camera, f starts as the clip's frame rate and RecordRate may replace it; its answer is
// ignored, so AddShutter runs either way. Other cameras use their recorded rate rounded to the
// nearest whole, 23.976 giving 24, and below 0.01 AddShutter is not called.
void ClipLoader::RecordRateAndShutter(MetadataStore& record, MutableMetastore& metadata) {
    float f = record.clipSettings.frameRate;
    if (record.camera.cameraType == kCameraR1) {
        if (videoFrameCount_ >= 2) {
            RecordRate(record, metadata, f);
        }
    } else if (record.clipSettings.recordedFrameRate >= 0.01f) {
        f = std::floor(record.clipSettings.recordedFrameRate + 0.5f);
    } else {
        return;
    }
    AddShutter(f, record, metadata);
}

void ClipLoader::SetTimecodes(const MetadataStore& record) {
    // Rounds to the nearest whole rate: 29.97 becomes 30.47 and is cut to 30.
    const std::uint32_t rate = TruncToInt<std::uint32_t>(record.clipSettings.frameRate + 0.5f);
    const bool r1 = record.camera.cameraType == kCameraR1;
    char text[sizeof record.clipSettings.startEdgeTimecode] = {};
    // One byte less than the array is copied, so the final zero ends the text even when the field
    // is full.
    std::memcpy(text, record.clipSettings.startEdgeTimecode, sizeof text - 1);
    edgeTimecode_.SetTimecode(text, rate, r1);
    std::memset(text, 0, sizeof text);
    std::memcpy(text, record.clipSettings.startAbsoluteTimecode, sizeof text - 1);
    absoluteTimecode_.SetTimecode(text, rate, r1);
}

// Cuts audio that runs longer than the picture. With 100500 samples and 100000 expected, 500 are
// taken from the last file. Audio that is no longer than expected, or whose expected length is
// unknown, stays as it is.
void ClipLoader::TrimAudio(const MetadataStore& record) {
    bool known = false;
    const std::uint64_t expected = ExpectedAudioSamples(
        record.clipSettings.frameRateNumerator, record.clipSettings.frameRateDenominator, videoFrameCount_, known);
    if (!known || expected >= audioSampleCount_) {
        return;
    }
    const std::uint64_t excess = audioSampleCount_ - expected;
    FileChunk& last = files_.back();
    std::uint32_t blocks = audioBlockCount_;
    if (!last.container->ReduceAudioTrackLength(excess, blocks)) {
        return;
    }
    const std::uint32_t lost = audioBlockCount_ >= blocks ? audioBlockCount_ - blocks : 0;
    audioBlockCount_ = blocks;
    audioSampleCount_ = expected;
    // The last file's description must shrink with the totals, since Locate and GetAudioSamples go
    // by the per-file counts. The minimums keep the unsigned fields from wrapping below zero.
    last.description.audioBlockCount -= std::min(lost, last.description.audioBlockCount);
    last.description.audioSampleCount -= std::min(excess, last.description.audioSampleCount);
}

bool ClipLoader::ReadAudioFacts(const MetadataStore& record, MutableMetastore& metadata) {
    work_->ResetBackToOriginalPosition();
    const std::uint32_t length = files_.front().container->GetAudioBlock(1, work_->GetDataPointer());
    if (length <= kItemHeader || length - kItemHeader > work_->GetBufferSize()) {
        return false;
    }
    Buffer payload(work_->GetDataPointer(), length - kItemHeader);
    std::unique_ptr<DozFileAudioFrame> block = DozFileAudioFrame::ConstructFrom(
        &payload, record.priv.fileVersion, static_cast<std::uint32_t>(record.camera.firmwareBuild),
        record.priv.audioChannelCount);
    if (block == nullptr) {
        return false;
    }
    DozFileAudioProcessor processor(&metadata);
    return block->Accept(processor);
}

// Maps a clip-wide number, counted from 1, to a file and its local number, also from 1. With files
// of 100 and 50 frames, 120 gives the second file and 20. A null file means the number was 0 or
// past the end.
ClipLoader::Location ClipLoader::Locate(std::uint32_t n, Count kind) {
    if (n == 0) {
        return {};
    }
    std::uint64_t base = 0;
    for (FileChunk& file : files_) {
        const ContainerInfo& d = file.description;
        const std::uint32_t count = kind == Count::Video   ? d.videoFrameCount
                                    : kind == Count::Audio ? d.audioBlockCount
                                                           : d.auxBlockCount;
        if (std::uint64_t{n} - 1 < base + count) {
            return {&file, static_cast<std::uint32_t>(std::uint64_t{n} - 1 - base + 1)};
        }
        base += count;
    }
    return {};
}

std::uint32_t ClipLoader::GetVideoFrameData(bool firstTrack, std::uint32_t n, Buffer* out, CsStyle style) {
    if (!IsOpen() || out == nullptr || n == 0 || n > videoFrameCount_ || style > CsStyleBoardHalf) {
        return 0;
    }
    const Location at = Locate(n, Count::Video);
    if (at.file == nullptr) {
        return 0;
    }
    const std::uint32_t length = ReadFrame(*at.file, at.local, firstTrack);
    if (length == 0) {
        return 0;
    }
    Buffer payload(work_->GetDataPointer(), length);
    // The loader's own buffer may have been narrowed since it was last filled, so it gets its full
    // size back. A caller's buffer keeps the window it came with, and only its read position is
    // rewound.
    if (out == output_.get()) {
        out->ResetBackToOriginalPosition();
    } else {
        out->Reset();
    }
    std::uint32_t converted = 0;
    return Convert(payload, *out, style, nullptr, nullptr, converted) ? converted : 0;
}

// The buffer returned is the loader's own: the next call through here overwrites it, and closing
// the clip frees it.
Buffer* ClipLoader::GetVideoFrameData(bool firstTrack, std::uint32_t n) {
    if (!IsOpen()) {
        return nullptr;
    }
    return GetVideoFrameData(firstTrack, n, output_.get(), CsStyleProcessor) != 0 ? output_.get() : nullptr;
}

std::uint32_t ClipLoader::GetVideoBlock(bool firstTrack, std::uint32_t n, Buffer* out) {
    if (!IsOpen() || out == nullptr || out->GetDataPointer() == nullptr || n == 0 || n > videoFrameCount_) {
        return 0;
    }
    const Location at = Locate(n, Count::Video);
    if (at.file == nullptr) {
        return 0;
    }
    const std::uint32_t length = ReadFrame(*at.file, at.local, firstTrack);
    // Only a whole payload counts.
    if (length == 0 || length > out->GetBufferSize()) {
        return 0;
    }
    std::memcpy(out->GetDataPointer(), work_->GetDataPointer(), length);
    return length;
}

// memory must have room for the whole block, as no size is passed on. Locate turns block 0 and
// numbers past the end into the answer 0.
std::uint32_t ClipLoader::GetAudioBlockData(std::uint32_t n, void* memory) {
    if (!IsOpen() || memory == nullptr) {
        return 0;
    }
    const Location at = Locate(n, Count::Audio);
    return at.file != nullptr ? at.file->container->GetAudioBlockData(at.local, memory) : 0;
}

std::uint32_t ClipLoader::GetAuxBlockData(std::uint32_t n, void* memory) {
    if (!IsOpen() || memory == nullptr) {
        return 0;
    }
    const Location at = Locate(n, Count::Aux);
    return at.file != nullptr ? at.file->container->GetAuxBlockData(at.local, memory) : 0;
}

// Copies up to count samples from first, counted from 0 over the clip, crossing blocks and files
// as needed. With 2 channels a sample is 8 bytes, so an 8192-byte block holds 1024. Then first
// 1500 and count 1000 skip 476 samples of block 2, take the other 548, and take 452 from block 3.
std::uint32_t ClipLoader::GetAudioSamples(std::uint64_t first, std::uint32_t count, void* memory,
                                          std::uint32_t channels) {
    if (!IsOpen() || memory == nullptr || channels == 0) {
        return 0;
    }
    const std::uint64_t sampleBytes = 4 * std::uint64_t{channels};

    // The file, then the block, that hold the first sample.
    std::size_t index = 0;
    std::uint64_t base = 0;
    while (index < files_.size() && first >= base + files_[index].description.audioSampleCount) {
        base += files_[index].description.audioSampleCount;
        ++index;
    }
    if (index == files_.size()) {
        return 0;
    }
    FileChunk* file = &files_[index];
    std::uint32_t block = 1;
    std::uint64_t blockSamples = 0;
    for (;; ++block) {
        std::uint64_t position = 0;
        std::uint64_t length = 0;
        if (block > file->description.audioBlockCount || !file->container->GetAudioBlockInfo(block, position, length)) {
            return 0;
        }
        blockSamples = length / sampleBytes;
        if (first < base + blockSamples) {
            break;
        }
        base += blockSamples;
    }
    std::uint64_t skip = first - base;
    std::uint64_t remaining = blockSamples - skip;
    if (count == 0) {
        return 0;
    }

    auto* at = static_cast<std::uint8_t*>(memory);
    std::uint32_t total = 0;
    std::uint32_t wanted = count;
    for (;;) {
        const std::uint64_t m = std::min<std::uint64_t>(remaining, wanted);
        if (m != 0) {
            // Both fit 32 bits: they lie inside the block's data.
            const auto offset = static_cast<std::uint32_t>(skip * sampleBytes);
            const auto bytes = static_cast<std::uint32_t>(m * sampleBytes);
            const std::uint32_t read = file->container->GetAudioBlockDataOffset(block, offset, bytes, at);
            // A partial sample at the end of a read is not counted, so at and total stay on sample
            // boundaries.
            const auto samples = static_cast<std::uint32_t>(read / sampleBytes);
            at += samples * sampleBytes;
            total += samples;
            wanted -= samples;
            if (wanted == 0 || read != bytes) {
                // A short read ends the copy: later samples must not slide into its place.
                return total;
            }
        }
        if (block < file->description.audioBlockCount) {
            ++block;
        } else {
            // Files without audio blocks are stepped over, since they have no block 1 to continue
            // with.
            do {
                ++index;
            } while (index < files_.size() && files_[index].description.audioBlockCount == 0);
            if (index == files_.size()) {
                return total;
            }
            file = &files_[index];
            block = 1;
        }
        std::uint64_t position = 0;
        std::uint64_t length = 0;
        if (!file->container->GetAudioBlockInfo(block, position, length)) {
            return 0;
        }
        skip = 0;
        remaining = length / sampleBytes;
    }
}

const char* ClipLoader::GetAbsoluteTimecode(std::uint32_t n) {
    if (!IsOpen() || n == 0 || n > videoFrameCount_) {
        return nullptr;
    }
    return absoluteTimecode_.CalculateNewTC(n - 1);
}

const char* ClipLoader::GetEdgeTimecode(std::uint32_t n) {
    if (!IsOpen() || n == 0 || n > videoFrameCount_) {
        return nullptr;
    }
    return edgeTimecode_.CalculateNewTC(n - 1);
}

// i counts from 0. The counts are set before the name is built, so they may be filled in while the
// answer is null.
const char* ClipLoader::GetChunkInfo(std::uint32_t i, std::uint32_t& videoFrames, std::uint32_t& audioBlocks) {
    if (!IsOpen() || i >= files_.size()) {
        return nullptr;
    }
    videoFrames = files_[i].description.videoFrameCount;
    audioBlocks = files_[i].description.audioBlockCount;
    // Files are consecutive in number, so first number 3 and index 2 give 5. The 64-bit sum lets
    // the check below catch a number past 32 bits.
    const std::uint64_t number = std::uint64_t{firstFileNumber_} + i;
    if (sequence_ == nullptr || number > std::numeric_limits<std::uint32_t>::max()) {
        return nullptr;
    }
    return sequence_->ConstructNumber(static_cast<std::uint32_t>(number));
}

// n0 counts from 0 within the chunk, while the container counts from 1. The position is the one
// that chunk's container reports, not a clip-wide one.
bool ClipLoader::GetChunkVideoFrameInfo(std::uint32_t i, std::uint32_t n0, std::uint64_t& position,
                                        std::uint64_t& length) {
    if (!IsOpen() || i >= files_.size() || n0 >= files_[i].description.videoFrameCount) {
        return false;
    }
    return files_[i].container->GetVideoFrameInfo(n0 + 1, position, length);
}

bool ClipLoader::GetChunkAudioBlockInfo(std::uint32_t i, std::uint32_t n0, std::uint64_t& position,
                                        std::uint64_t& length) {
    if (!IsOpen() || i >= files_.size() || n0 >= files_[i].description.audioBlockCount) {
        return false;
    }
    return files_[i].container->GetAudioBlockInfo(n0 + 1, position, length);
}

// The containers and descriptions stay in files_ and open_ is left alone, so ReopenHandles can
// carry on with the same clip.
void ClipLoader::CloseHandles() {
    for (FileChunk& file : files_) {
        file.container->CloseHandle();
    }
}

bool ClipLoader::ReopenHandles() {
    for (FileChunk& file : files_) {
        if (!file.container->ReopenHandle()) {
            return false;
        }
    }
    return true;
}

}  // namespace DUROVAV
