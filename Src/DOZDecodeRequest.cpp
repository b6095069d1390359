/*
 * Turns the host's source-video request on an open clip into a self-contained DecodeRequest, and
 * decides when two requests mean the same frame. CreateDecodeRequest validates its input, lets
 * ChooseFormat pick format and size, and fills the result only after the last check, so a failure
 * returns an untouched default request. Row length and buffer size stay 0 until the decode queue
 * has a frame to measure.
 */
#include <cstring>
#include <limits>
#include <string_view>

#include "DOZDecodeQueue.h"
#include "DOZServerCommand.h"
#include "DOZUtils.h"

namespace {

using TrevixClient::ImportOptions_V10;
using TrevixClient::VelsR3FileClient;

// A width or height of 0 stands for the clip's own; CreateDecodeRequest fills it in.
struct FormatChoice {
    bool usable = false;
    SxPixelFormat format = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The first "bgrx" entry, else the first "BGrx" entry, else "BGrx" at 0 x 0 for a missing list or
// a first entry whose format is 0; a list of only foreign formats, or an empty one, gives nothing.
FormatChoice ChooseFormat(const imFrameFormat* formats, int32_t count) {
    if (!formats) return {true, kSxPixelFormat_BGRX_32f, 0, 0};
    if (count <= 0) return {};
    // The wanted format decides before the position in the list: a float entry followed by an
    // 8-bit entry yields the 8-bit one with its size.
    for (const SxPixelFormat wanted : {kSxPixelFormat_BGRX_8u, kSxPixelFormat_BGRX_32f}) {
        for (int32_t i = 0; i < count; ++i) {
            if (formats[i].pixelFormat == wanted) return {true, wanted, formats[i].width, formats[i].height};
        }
    }
    if (formats[0].pixelFormat == 0) return {true, kSxPixelFormat_BGRX_32f, 0, 0};
    return {};
}

}  // namespace

// Of the options only HDRxTrack counts, so requests that differ in other settings are duplicates
// to AddRequest. The path is not compared; fileID stands for the clip.
bool DecodeRequest::IsSameFrame(const DecodeRequest& other) const {
    return fileID == other.fileID && frameNumber == other.frameNumber && width == other.width &&
           height == other.height && pixelFormat == other.pixelFormat && options.HDRxTrack == other.options.HDRxTrack;
}

DecodeRequest CreateDecodeRequest(const VelsR3FileClient* clip, const imSourceVideoRec* request) {
    DecodeRequest out;
    if (!clip || !request || !request->inPrefs ||
        request->inPrefsLength != static_cast<int32_t>(TrevixClient::kImportOptionsSize)) {
        return out;
    }
    const int64_t ticksPerFrame = clip->TicksPerFrame;
    if (ticksPerFrame <= 0) return out;
    // Division rounds down to the frame containing the time: 2500 at 1000 ticks per frame gives
    // frame 2.
    const int64_t frame = request->inFrameTime / ticksPerFrame;
    if (frame < 0 || frame > std::numeric_limits<uint32_t>::max()) return out;

    const FormatChoice choice = ChooseFormat(request->inFrameFormats, request->inNumFrameFormats);
    if (!choice.usable) return out;
    moxcore::utility::UTF16String path = ClipPathOf(*clip);
    if (path.empty()) return out;

    ImportOptions_V10 options;
    std::memcpy(&options, request->inPrefs, sizeof options);
    const int32_t clipWidth = clip->Width;
    const int32_t width = choice.width != 0 ? choice.width : clipWidth;
    const int32_t height = choice.height != 0 ? choice.height : clip->Height;

    out.path = std::move(path);
    out.fileID = clip->FileID;
    out.frameNumber = static_cast<uint32_t>(frame);
    out.pixelFormat = choice.format;
    // The mode follows from the clip's width against the requested width; the height plays no
    // part.
    out.decodeJob.DecodeMode =
        DOZUtils::ImageWidthToDecodeMode(choice.format != kSxPixelFormat_BGRX_8u, clipWidth, width);
    out.decodeJob.PixelType = choice.format == kSxPixelFormat_BGRX_32f ? CLIENTV3A::PixelType_32Bit_Float_BGRA
                                                                       : CLIENTV3A::PixelType_8Bit_BGRA;
    out.decodeJob.RowBytes = 0;
    out.decodeJob.BufferSize = 0;
    out.decodeJob.ImageProcessing = options.ImageProcessing;
    out.outputFlag = 0;
    out.width = width;
    out.height = height;
    out.aspectNumerator = static_cast<int32_t>(clip->PixelAspectNumerator);
    out.aspectDenominator = static_cast<int32_t>(clip->PixelAspectDenominator);
    out.options = options;
    return out;
}
