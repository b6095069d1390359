// Selector 47 and the synchronous decodes it shares with the settings dialog.

#include "DOZSourceVideo.h"

#include <cstring>

#include "DOZBlendTwoFrames.h"
#include "DOZClipPath.h"
#include "DOZDecodeQueue.h"
#include "DOZHostFrame.h"
#include "DOZImport.h"
#include "DOZServerCommand.h"
#include "DOZUtils.h"
#include "KLN/Exception.h"
#include "KLN/Support.h"
#include "PluginSuiteAccess.h"
#include "moxcore/threads/Executor.h"

namespace {

using moxcore::utility::UTF16String;
using TrevixClient::ImportOptions_V10;

// Zero FloatPrecision selects 8-bit BGRX, anything else 32-bit float. Decode requests and the
// blended frame both take their format from here, so the two tracks and their blend agree.
SxPixelFormat FormatOf(const ImportOptions_V10& options) {
    return options.FloatPrecision != 0 ? kSxPixelFormat_BGRX_32f : kSxPixelFormat_BGRX_8u;
}

// Makes the blended frame of two tracks, in the precision's format at the destination's size.
bool BlendInto(Zpix**& a, Zpix**& b, const FrameRect& destination, uint32_t aspectNumerator, uint32_t aspectDenominator,
               const ImportOptions_V10& options, HostFrame& blended) {
    const VelsZpixCreator2Suite3* creator = Zul::ZpixCreator2Suite::Get();
    if (!creator || creator->CreateZpix(&blended.Handle(), kZpixAccess_Write, FormatOf(options), destination.width,
                                        destination.height, 0, 0, aspectNumerator, aspectDenominator) != 0) {
        blended.Handle() = nullptr;
        return false;
    }
    // A blend that fails may have written part of the frame, so it is disposed of here and the
    // caller gets none.
    if (!blended || !BlendTwoFrames(a, b, options.HDRxBias, blended.Handle())) {
        blended.Dispose();
        return false;
    }
    return true;
}

}  // namespace

// Builds one decode request and runs it through the shared queue, which delivers the frame through
// slot. There is no return value: without a queue or slot the function just returns, so callers
// start with an empty slot and test it afterwards.
void SynchronousVideoDecode(uint64_t frame, const FrameRect& source, const FrameRect& destination,
                            uint32_t aspectNumerator, uint32_t aspectDenominator, const ImportOptions_V10& options,
                            const UTF16String& path, uint32_t fileID, Zpix*** slot) {
    const KLN::InterfaceRef<DOZDecodeQueue> queue = KLN::SingletonSupport<DOZDecodeQueue>::Get();
    if (!queue || !slot) return;
    DecodeRequest request;
    request.path = path;
    request.fileID = fileID;
    request.frameNumber = static_cast<uint32_t>(frame);
    request.pixelFormat = FormatOf(options);
    // The pixel type and the output flag both derive from the format just chosen, so the three
    // cannot disagree.
    const bool eightBit = request.pixelFormat == kSxPixelFormat_BGRX_8u;
    request.decodeJob.DecodeMode = DOZUtils::ImageWidthToDecodeMode(true, source.width, destination.width);
    request.decodeJob.PixelType = eightBit ? CLIENTV3A::PixelType_8Bit_BGRA : CLIENTV3A::PixelType_32Bit_Float_BGRA;
    request.decodeJob.ImageProcessing = options.ImageProcessing;
    request.outputFlag = eightBit ? 1 : 0;
    request.width = destination.width;
    request.height = destination.height;
    request.aspectNumerator = static_cast<int32_t>(aspectNumerator);
    request.aspectDenominator = static_cast<int32_t>(aspectDenominator);
    request.options = options;
    queue->ProcessRequest(request, slot);
}

// Runs on the worker for GetHDRBlendedFrame. Exceptions stop here so that the gate opens on
// failure too; otherwise the waiting thread would stay blocked. A failed decode shows as a frame
// still null in the slot.
void AsnycVideoDecode(uint64_t frame, const FrameRect& source, const FrameRect& destination, uint32_t aspectNumerator,
                      uint32_t aspectDenominator, const ImportOptions_V10& options, const UTF16String& path,
                      uint32_t fileID, Zpix*** slot, const std::shared_ptr<moxcore::threads::Gate>& gate) {
    try {
        SynchronousVideoDecode(frame, source, destination, aspectNumerator, aspectDenominator, options, path, fileID,
                               slot);
    } catch (...) {
    }
    gate->Open();
}

// Decodes tracks 1 and 2 and blends them by HDRxBias, or decodes a single track at either end of
// the bias. A bias of 1.0 decodes track 2 alone, -1.0 track 1 alone, and 0.25 both. In the blended
// case the slot is written only on success.
void GetHDRBlendedFrame(uint64_t frame, const FrameRect& source, const FrameRect& destination, uint32_t aspectNumerator,
                        uint32_t aspectDenominator, const ImportOptions_V10& options, const UTF16String& path,
                        uint32_t fileID, Zpix*** slot) {
    if (!slot) return;
    ImportOptions_V10 trackA = options;
    trackA.HDRxTrack = 1;
    const float bias = options.HDRxBias;
    if (bias == 1.0f || bias == -1.0f) {
        ImportOptions_V10 only = trackA;
        only.HDRxTrack = bias == 1.0f ? 2 : 1;
        SynchronousVideoDecode(frame, source, destination, aspectNumerator, aspectDenominator, only, path, fileID,
                               slot);
        return;
    }
    ImportOptions_V10 trackB = options;
    trackB.HDRxTrack = 2;

    // Track 2 on an I/O-bound worker while this thread decodes track 1; its frame comes back in a slot
    // of its own, which the task owns with the gate until both are done.
    struct Second {
        Zpix** frame = nullptr;
    };
    const auto second = std::make_shared<Second>();
    const auto gate = std::make_shared<moxcore::threads::Gate>(false);
    const FrameRect sourceCopy = source, destinationCopy = destination;
    const UTF16String pathCopy = path;
    bool posted = true;
    try {
        moxcore::threads::CreateIOBoundExecutor()->Post([=] {
            AsnycVideoDecode(frame, sourceCopy, destinationCopy, aspectNumerator, aspectDenominator, trackB, pathCopy,
                             fileID, &second->frame, gate);
        });
    } catch (...) {
        // If posting failed, no task will open the gate, so the wait below is skipped and b ends
        // up empty.
        posted = false;
    }
    HostFrame a;
    // An exception must not leave the function before the wait: the worker may still be decoding,
    // and its frame has to be taken over by b.
    try {
        SynchronousVideoDecode(frame, source, destination, aspectNumerator, aspectDenominator, trackA, path, fileID,
                               &a.Handle());
    } catch (...) {
    }
    if (posted) gate->PassThrough(-1);
    // b takes over the worker's frame and the shared slot is cleared, leaving one owner.
    HostFrame b(second->frame);
    second->frame = nullptr;
    if (!a || !b) return;
    HostFrame blended;
    if (BlendInto(a.Handle(), b.Handle(), destination, aspectNumerator, aspectDenominator, options, blended)) {
        *slot = blended.Release();
    }
}

// A nonzero HDRxTrack asks for that track alone; zero means the blend of both.
void DecodeVideoWithPossibleHDRBlend(uint64_t frame, const FrameRect& source, const FrameRect& destination,
                                     uint32_t aspectNumerator, uint32_t aspectDenominator,
                                     const ImportOptions_V10& options, const UTF16String& path, uint32_t fileID,
                                     Zpix*** slot) {
    if (options.HDRxTrack != 0) {
        SynchronousVideoDecode(frame, source, destination, aspectNumerator, aspectDenominator, options, path, fileID,
                               slot);
    } else {
        GetHDRBlendedFrame(frame, source, destination, aspectNumerator, aspectDenominator, options, path, fileID, slot);
    }
}

// Asks the clip server for the timecode text of one frame. The text is emptied first, so a path
// that cannot be converted or a KLN::Exception leaves an empty string; other exceptions pass to
// the caller.
void SynchronousGetTimecodeString(uint64_t frame, uint32_t fileID, const UTF16String& path, int32_t timecodePreference,
                                  char* text) {
    if (!text) return;
    text[0] = 0;
    // The block starts zeroed, so apart from the command code, fields not set below go out as
    // zero.
    const std::unique_ptr<TrevixClient::ClientCommandStruct> command = NewServerCommand(TrevixClient::kCommandTimecode);
    if (ConvertWideToDOZSDKPath(path, command->Parameters.Path, sizeof command->Parameters.Path) != 0) return;
    command->Parameters.FileID = fileID;
    command->Parameters.FrameNumber = static_cast<uint32_t>(frame);
    command->Clip.Options.TimecodePreference = static_cast<uint32_t>(timecodePreference);
    try {
        SendServerCommand(fileID, path, *command, [&](const TrevixClient::DataReturnStruct& reply) {
            ClientIPC::ReadTimecodeText(reply, text);
        });
    } catch (const KLN::Exception&) {
        // The reply handler may have written part of the text before the exception.
        text[0] = 0;
    }
}

// Serves the host's request for one frame. param2 is the address of the host's record, whose
// private data must be the clip's VelsR3FileClient. The host's outFrame is assigned on success
// alone; the other exits return imServerFailure.
int32_t ImporterGetSourceVideo(intptr_t param2) {
    const auto* record = reinterpret_cast<const imSourceVideoRec*>(param2);
    if (!record || !record->outFrame || !record->inPrivateData) return imServerFailure;
    const auto& clip = *static_cast<const TrevixClient::VelsR3FileClient*>(record->inPrivateData);
    DecodeRequest request = CreateDecodeRequest(&clip, record);
    if (request.IsEmpty()) return imServerFailure;  // no format of the host's list, or an unusable request
    // A clip with one track has nothing to blend; naming track 1 sends the decode down the
    // single-track path.
    if (clip.HDRxTrackCount == 1) request.options.HDRxTrack = 1;
    const FrameRect source{0, 0, clip.Width, clip.Height};
    const FrameRect destination{0, 0, request.width, request.height};
    const auto fileID = static_cast<uint32_t>(static_cast<uint64_t>(clip.FileID));
    const UTF16String path = request.path;
    HostFrame frame;
    DecodeVideoWithPossibleHDRBlend(request.frameNumber, source, destination, clip.PixelAspectNumerator,
                                    clip.PixelAspectDenominator, request.options, path, fileID, &frame.Handle());
    const VelsZpixSuite1* zpix = Zul::ZpixSuite::Get();
    if (!frame || !zpix) return imServerFailure;
    char* pixels = nullptr;
    int32_t rowBytes = 0;
    // The pixels and row bytes are not used later; fetching them checks that the frame can be read
    // before it goes to the host.
    if (zpix->GetPixels(frame.Get(), kZpixAccess_Read, &pixels) != 0 || !pixels ||
        zpix->GetRowBytes(frame.Get(), &rowBytes) != 0 || rowBytes == 0) {
        return imServerFailure;
    }
    *record->outFrame = frame.Release();
    return imNoErr;
}
