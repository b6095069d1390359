/*
 * Answers the client's commands one at a time: Run waits for the doorbell, reads a command, lets
 * Execute pick a handler and rings back once the reply is written. Handlers get their clip from
 * ClipFor, which keeps one clip open between commands, and write through a Reply into the shared
 * memory. A handler must call Reply::Begin before it touches the reply, and one that returns kOK
 * must have done so, because Run then writes the status straight into the fixed block.
 */
#include "Server.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "Audio.h"
#include "ClipFacts.h"
#include "D3UZIRTypes.h"
#include "Looks.h"
#include "Pixels.h"
#include "ReplyFaults.h"

namespace TrevixServer {

namespace {

using TrevixClient::ClientCommandStruct;
using TrevixClient::DataReturnStruct;

// Failures of the server's own; the SDK's result codes pass through as they are.
enum Status : uint32_t {
    kOK = 0,
    kUnknownCommand = 0x100,
    kNoClip = 0x101,
    kBadRequest = 0x102,
    // The reply memory could not be created or grown, or the reply would not fit a 32-bit total.
    kNoRoom = 0x103,
    kFailed = 0x104,
};

constexpr uint64_t kFixedSize = TrevixClient::kReplyFixedSize;
// DataOffset in the reply counts from here, not from the start of the memory.
constexpr uint64_t kDataBase = TrevixClient::kReplyDataOffset;
constexpr uint64_t kDataAlignment = 4096;
constexpr uint64_t kMaxReply = UINT32_MAX;
constexpr uint64_t kAudioChunk = 16384;  // sample frames read at once

// End of the last fixed field that a command fills. Data may start at the next 4096 boundary
// behind it, even inside the fixed block, so such a command must not write fixed fields further
// on.
constexpr uint64_t FieldsEnd(size_t offset, size_t size) { return offset + size; }
constexpr uint64_t kFrameFieldsEnd = FieldsEnd(offsetof(DataReturnStruct, FlipVertical), 1);
constexpr uint64_t kAudioFieldsEnd = FieldsEnd(offsetof(DataReturnStruct, AudioSampleFrames), 4);

// Each shift halves both sides once: a width of 8192 at shift 3 decodes to 1024.
struct Mode {
    uint32_t code;
    uint32_t shift;
};

constexpr Mode kModes[] = {
    {D3UZIR::DECODE_FULL_RES_PREMIUM, 0}, {D3UZIR::DECODE_HALF_RES_PREMIUM, 1}, {D3UZIR::DECODE_HALF_RES_GOOD, 1},
    {D3UZIR::DECODE_QUARTER_RES_GOOD, 2}, {D3UZIR::DECODE_EIGHTH_RES_GOOD, 3},  {D3UZIR::DECODE_SIXTEENTH_RES_GOOD, 4},
};

// 0 marks a pixel type the server does not deliver; DecodeFrame refuses it.
uint32_t BytesPerPixel(uint32_t pixelType) {
    switch (pixelType) {
    case CLIENTV3A::PixelType_32Bit_Float_BGRA: return 16;
    case CLIENTV3A::PixelType_8Bit_BGRA: return 4;
    default: return 0;
    }
}

// The path a command names, its terminator forced.
std::string CommandPath(const ClientCommandStruct& command) {
    const char* path = command.Parameters.Path;
    // The last byte of the field is never read as text, so a path that fills the field loses its
    // final character instead of running on.
    return std::string(path, strnlen(path, sizeof command.Parameters.Path - 1));
}

// Memory from the aligned new must go back through the delete with the same alignment, which the
// default deleter would not use.
struct AlignedFree {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(512)); }
};
using AlignedBuffer = std::unique_ptr<uint8_t[], AlignedFree>;

// Null when memory is short, instead of an exception, so that callers can answer with a status.
AlignedBuffer Allocate(uint64_t bytes) {
    return AlignedBuffer(static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t(512), std::nothrow)));
}

}  // namespace

// Starts a reply, or starts it over: the fixed block is cleared and the total and data offset set.
// With fields ending at 5000 and 100 data bytes, the data starts at 8192 and ends at 8292; the
// total is that end or the fixed size, whichever is larger. Without data the total is the fixed
// size.
bool Reply::Begin(uint64_t fieldsEnd, uint64_t dataBytes) {
    const uint64_t start = (fieldsEnd + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
    // Compared by subtraction, so that a huge size cannot wrap the sum; the end then fits the
    // 32-bit total.
    if (dataBytes > kMaxReply - start) return false;
    const uint64_t end = dataBytes > 0 ? start + dataBytes : 0;
    if (!memory_.Reserve(std::max(end, kFixedSize))) return false;
    // Clears what the previous reply left. This must come before the data is written, since data
    // may lie within the cleared range.
    std::memset(memory_.Data(), 0, kFixedSize);
    dataStart_ = start;
    DataReturnStruct& fixed = Fixed();
    fixed.TotalSize = static_cast<uint32_t>(std::max(end, kFixedSize));
    fixed.Remap = 0;
    fixed.DataOffset = dataBytes > 0 ? static_cast<uint32_t>(start - kDataBase) : 0;
    return true;
}

Server::Server(Channel& channel, const FaultPlan& faults)
    : channel_(channel),
      faults_(faults),
      memory_(channel.FolderDescriptor(), ReplyMemoryName(channel.Args().clientPid, channel.Args().serverId),
              kFixedSize) {}

// Returns 0 when the client closes the pipe or quits, and 2 when the channel fails. The count k
// starts at 1 with the first command and is what the fault plan's "at" is compared with.
int Server::Run() {
    for (uint32_t k = 1;; ++k) {
        switch (channel_.WaitForDoorbell()) {
        case Channel::Doorbell::Command: break;
        case Channel::Doorbell::EndOfFile: return 0;
        case Channel::Doorbell::Broken: return 2;
        }
        if (faults_.At(Fault::Die, k)) _exit(3);
        while (faults_.At(Fault::Hang, k)) pause();

        auto command = std::make_unique<ClientCommandStruct>();
        const bool read = channel_.ReadCommand(command.get(), sizeof *command);
        const uint32_t code = read ? uint32_t{command->Command} : UINT32_MAX;
        if (code != TrevixClient::kCommandQuit && !faults_.Is(Fault::NoReplyMemory)) {
            Reply reply(memory_);
            // A command that could not be read still gets a reply, so the client is not left
            // waiting.
            const uint32_t status = read ? Execute(*command, reply) : kBadRequest;
            // A failure may have left no reply begun.
            if (status != kOK && !reply.Begin(0, 0)) {
                // No reply memory at all: the client finds none and gives up on this server.
            } else {
                // Written after the handler and after a renewed Begin, either of which clears the
                // field. The faults come last, so that they can replace the status too.
                reply.Fixed().Status = status;
                ApplyReplyFaults(faults_, k, reply);
            }
        }
        if (faults_.At(Fault::Delay, k)) std::this_thread::sleep_for(std::chrono::milliseconds(faults_.delayMs));
        // Rings only now, when the reply is complete. Quit is answered as well, without a reply
        // being written, before the loop ends.
        if (!channel_.Answer()) return 2;
        if (code == TrevixClient::kCommandQuit) return 0;
    }
}

// Returns the open clip when path and file id both match, else closes it and opens the one named.
// The server owns the clip; the pointer holds until a later call replaces it.
D3UZIR::Clip* Server::ClipFor(const ClientCommandStruct& command) {
    const std::string path = CommandPath(command);
    const int64_t fileId = command.Parameters.FileID;
    if (clip_ && path == clipPath_ && fileId == clipFileId_) return clip_.get();
    // Dropped before the new clip is opened, so after a failure none is held and the next command
    // tries again.
    clip_.reset();
    if (path.empty()) return nullptr;
    auto clip = std::make_unique<D3UZIR::Clip>(path.c_str());
    if (clip->Status() != D3UZIR::CLIP_LOADED) return nullptr;
    clip_ = std::move(clip);
    clipPath_ = path;
    clipFileId_ = fileId;
    return clip_.get();
}

// Gives kOK, a status of the server's own or an SDK result code. Quit never arrives here, because
// Run handles it.
uint32_t Server::Execute(const ClientCommandStruct& command, Reply& reply) {
    switch (command.Command) {
    case TrevixClient::kCommandHello: return Hello(reply);
    case TrevixClient::kCommandDecodeFrame: return DecodeFrame(command, reply);
    case TrevixClient::kCommandQuietFile: return QuietFile(command, reply);
    case TrevixClient::kCommandOpenClip: return OpenClip(command, reply, false);
    case TrevixClient::kCommandClipInfo: return OpenClip(command, reply, true);
    case TrevixClient::kCommandSaveLook: return SaveLook(command, reply);
    case TrevixClient::kCommandReadAudio: return ReadAudio(command, reply);
    case TrevixClient::kCommandLimits: return Limits(reply);
    case TrevixClient::kCommandTimecode: return TimecodeText(command, reply);
    case TrevixClient::kCommandWhiteBalancePick: return PickWhiteBalance(command, reply);
    default: return kUnknownCommand;
    }
}

uint32_t Server::Hello(Reply& reply) { return reply.Begin(0, 0) ? kOK : kNoRoom; }

// Checks the request, fixes the output size and row length, begins the reply and decodes. A frame
// of the mode's own size is decoded straight into the reply memory; any other size goes through a
// temporary buffer and is resampled.
uint32_t Server::DecodeFrame(const ClientCommandStruct& command, Reply& reply) {
    D3UZIR::Clip* clip = ClipFor(command);
    if (!clip) return kNoClip;
    const TrevixClient::CommandParameters& p = command.Parameters;
    const uint32_t pixelType = p.DecodeJob.PixelType;
    const uint32_t mode = p.DecodeJob.DecodeMode;
    const uint32_t bytesPerPixel = BytesPerPixel(pixelType);
    const Mode* found =
        std::find_if(std::begin(kModes), std::end(kModes), [&](const Mode& m) { return m.code == mode; });
    const uint32_t track = p.HDRxTrack;
    // Tracks 0 and 1 both mean the main track; 2 selects the SDK's video track 1.
    if (bytesPerPixel == 0 || found == std::end(kModes) || track > 2) return kBadRequest;

    // The mode's size, and the size asked for (0: the mode's).
    const uint32_t nativeWidth = clip->Width() >> found->shift;
    const uint32_t nativeHeight = clip->Height() >> found->shift;
    const uint32_t width = p.Width != 0 ? uint32_t{p.Width} : nativeWidth;
    const uint32_t height = p.Height != 0 ? uint32_t{p.Height} : nativeHeight;
    // Also keeps the division by the height below from dividing by zero, since a height of 0 was
    // replaced by this one.
    if (nativeWidth == 0 || nativeHeight == 0) return kBadRequest;

    // Rows at the client's row bytes when they hold a row and the frame fits, else tight.
    const uint64_t tight = uint64_t{width} * bytesPerPixel;
    const uint64_t asked = p.DecodeJob.RowBytes;
    // Leaves room for the fixed fields and the alignment, so that start plus data stays within 32
    // bits.
    const uint64_t limit = kMaxReply - 2 * kDataAlignment - kFrameFieldsEnd;
    // At 1920 pixels of 4 bytes a row needs 7680: an asked 7936 is used, an asked 4096 is too
    // short and gives 7680.
    const uint64_t rowBytes = asked >= tight && asked * height <= limit ? asked : tight;
    // Divided, not multiplied: a wide float row times the height can pass 64 bits.
    if (rowBytes > limit / height) return kBadRequest;
    if (!reply.Begin(kFrameFieldsEnd, rowBytes * height)) return kNoRoom;

    D3UZIR::ImageProcessingSettings look = SdkLook(p.ImageProcessing);
    D3UZIR::VideoDecodeJob job;
    job.Mode = mode;
    job.PixelType = pixelType;
    // The job keeps a pointer to the look, which therefore has to live until the decode is done.
    job.ImageProcessing = &look;
    const uint64_t frame = p.FrameNumber;
    // Takes the job by reference, so the buffer fields set further down are in place when it runs.
    auto decode = [&] {
        return track == 2 ? clip->VideoTrackDecodeFrame(1, frame, job) : clip->DecodeVideoFrame(frame, job);
    };
    const PixelRows target{reply.Data(), rowBytes, width, height};
    if (width == nativeWidth && height == nativeHeight) {
        job.OutputBuffer = target.data;
        job.RowBytes = static_cast<uint32_t>(rowBytes);
        job.OutputBufferSize = static_cast<uint32_t>(rowBytes * height);
        if (const D3UZIR::DecodeResult r = decode(); r != D3UZIR::DSDecodeOK) return r;
    } else {
        const uint64_t nativeRow = uint64_t{nativeWidth} * bytesPerPixel;
        // Checked separately, because the mode's frame can be far larger than the size asked for.
        // The limit also keeps the 32-bit buffer size exact.
        if (nativeRow * nativeHeight > limit) return kBadRequest;
        AlignedBuffer frameBuffer = Allocate(nativeRow * nativeHeight);
        if (!frameBuffer) return D3UZIR::DSOutOfMemory;
        job.OutputBuffer = frameBuffer.get();
        job.RowBytes = static_cast<uint32_t>(nativeRow);
        job.OutputBufferSize = static_cast<uint32_t>(nativeRow * nativeHeight);
        // Leaving after Begin is fine: for a failure Run begins the reply anew.
        if (const D3UZIR::DecodeResult r = decode(); r != D3UZIR::DSDecodeOK) return r;
        ResampleNearest({frameBuffer.get(), nativeRow, nativeWidth, nativeHeight}, target, bytesPerPixel);
    }
    DataReturnStruct& fixed = reply.Fixed();
    fixed.RowBytes = static_cast<uint32_t>(rowBytes);
    // The rows are not turned here; the client is only told how the clip is flipped.
    fixed.FlipHorizontal = clip->MetadataItemAsInt("flip_horizontal") != 0 ? 1 : 0;
    fixed.FlipVertical = clip->MetadataItemAsInt("flip_vertical") != 0 ? 1 : 0;
    return kOK;
}

// Closes the clip's file handles but keeps the clip itself. A path that is not the open clip's is
// no error, and the file id plays no part.
uint32_t Server::QuietFile(const ClientCommandStruct& command, Reply& reply) {
    if (clip_ && CommandPath(command) == clipPath_) clip_->CloseFileHandles();
    return reply.Begin(0, 0) ? kOK : kNoRoom;
}

uint32_t Server::OpenClip(const ClientCommandStruct& command, Reply& reply, bool withOptions) {
    D3UZIR::Clip* clip = ClipFor(command);
    if (!clip) return kNoClip;
    if (!reply.Begin(0, 0)) return kNoRoom;
    // Starts from the client's own record, so the fields that FillClipRecord leaves alone go back
    // unchanged.
    TrevixClient::VelsR3FileClient record = command.Clip;
    std::memcpy(record.Path, command.Parameters.Path, sizeof record.Path);
    record.Path[sizeof record.Path - 1] = 0;
    FillClipRecord(*clip, record);
    DataReturnStruct& fixed = reply.Fixed();
    fixed.Clip = record;
    if (withOptions) fixed.Options = DefaultOptions(*clip);
    return kOK;
}

uint32_t Server::SaveLook(const ClientCommandStruct& command, Reply& reply) {
    D3UZIR::Clip* clip = ClipFor(command);
    if (!clip) return kNoClip;
    // Begun before the look is saved, so nothing is written to disk when no reply can be given.
    if (!reply.Begin(0, 0)) return kNoRoom;
    return clip->CreateOrUpdateDmd(SdkLook(command.Parameters.ImageProcessing)) ? kOK : kFailed;
}

// Reads one channel as floats, in chunks, and may return fewer sample frames than asked. With
// 100000 frames in the clip, a request for 16000 from 90000 is cut to 10000.
uint32_t Server::ReadAudio(const ClientCommandStruct& command, Reply& reply) {
    D3UZIR::Clip* clip = ClipFor(command);
    if (!clip) return kNoClip;
    const uint32_t channels = clip->AudioChannelCount();
    const int64_t stream = command.Clip.AudioStreamIndex;
    const int64_t first = command.Parameters.FirstAudioSampleFrame;
    // The stream index counts channels from 1; ChannelAsFloats gets it from 0.
    if (stream < 1 || stream > int64_t{channels} || first < 0) return kBadRequest;
    const uint64_t available = clip->AudioSampleCount();
    // Must come before the subtraction below, which would wrap for a start past the end.
    if (uint64_t(first) >= available) return D3UZIR::DSOutOfRange;
    const uint64_t wanted = std::min(uint64_t{command.Parameters.AudioSampleFrames}, available - uint64_t(first));
    if (wanted == 0) return D3UZIR::DSOutOfRange;
    if (wanted > (kMaxReply - 2 * kDataAlignment - kAudioFieldsEnd) / 4) return kBadRequest;
    if (!reply.Begin(kAudioFieldsEnd, wanted * 4)) return kNoRoom;

    // Four bytes per sample and channel: two channels take 131072 bytes, already a multiple of
    // 512.
    const uint64_t chunkBytes = (kAudioChunk * channels * 4 + 511) / 512 * 512;
    AlignedBuffer buffer = Allocate(chunkBytes);
    if (!buffer) return D3UZIR::DSOutOfMemory;
    auto* out = reinterpret_cast<float*>(reply.Data());
    uint64_t done = 0;
    while (done < wanted) {
        // Goes in as the frames wanted and comes back as the frames decoded.
        uint64_t count = std::min(kAudioChunk, wanted - done);
        const uint64_t asked = count;
        const D3UZIR::DecodeResult r = clip->DecodeAudio(uint64_t(first) + done, &count, buffer.get(), chunkBytes);
        if (r != D3UZIR::DSDecodeOK) {
            // A failure in the first chunk is reported; a later one ends the loop and the frames
            // read so far count as success.
            if (done == 0) return r;
            break;
        }
        ChannelAsFloats(buffer.get(), channels, static_cast<uint32_t>(stream - 1), count, out + done);
        done += count;
        // A short chunk ends the reading; this also stops the loop when no frames come back.
        if (count < asked) break;
    }
    DataReturnStruct& fixed = reply.Fixed();
    fixed.AudioSampleFrames = static_cast<uint32_t>(done);
    // Begin set the total for all wanted frames; it is lowered to those delivered, but not below
    // the fixed size.
    fixed.TotalSize = static_cast<uint32_t>(std::max(reply.DataStart() + done * 4, kFixedSize));
    return kOK;
}

uint32_t Server::Limits(Reply& reply) {
    if (!reply.Begin(0, 0)) return kNoRoom;
    TrevixClient::LimitsBlock limits;
    FillLimits(limits);
    reply.Fixed().Limits = limits;
    return kOK;
}

uint32_t Server::TimecodeText(const ClientCommandStruct& command, Reply& reply) {
    D3UZIR::Clip* clip = ClipFor(command);
    if (!clip) return kNoClip;
    if (!reply.Begin(0, 0)) return kNoRoom;
    const uint64_t frame = command.Parameters.FrameNumber;
    std::string text;
    switch (uint32_t{command.Clip.Options.TimecodePreference}) {
    case TrevixClient::kTimecodeEdge: text = clip->EdgeTimecode(frame); break;
    case TrevixClient::kTimecodeAbsolute: text = clip->AbsoluteTimecode(frame); break;
    // An unknown preference gets the clip's plain timecode.
    default: text = clip->Timecode(frame); break;
    }
    DataReturnStruct& fixed = reply.Fixed();
    CopyText(fixed.Timecode, sizeof fixed.Timecode, text);
    return kOK;
}

// Hands the client's look to the SDK with the picked point and returns it inside an options record
// that is otherwise zero apart from its version.
uint32_t Server::PickWhiteBalance(const ClientCommandStruct& command, Reply& reply) {
    D3UZIR::Clip* clip = ClipFor(command);
    if (!clip) return kNoClip;
    if (!reply.Begin(0, 0)) return kNoRoom;
    D3UZIR::ImageProcessingSettings look = SdkLook(command.Parameters.ImageProcessing);
    const D3UZIR::DecodeResult r =
        clip->GetWhitebalance(look, uint32_t{command.Pick.FrameNumber}, float{command.Pick.X}, float{command.Pick.Y});
    if (r != D3UZIR::DSDecodeOK) return r;
    TrevixClient::ImportOptions_V10 options;
    std::memset(&options, 0, sizeof options);
    options.Version = TrevixClient::kImportOptionsVersion;
    // Copied as it is, without the clamping that ClientLook does. The sizes match by the assertion
    // in Looks.cpp.
    std::memcpy(&options.ImageProcessing, &look, sizeof options.ImageProcessing);
    reply.Fixed().Options = options;
    return kOK;
}

}  // namespace TrevixServer
