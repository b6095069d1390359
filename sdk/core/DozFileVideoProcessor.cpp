/*
 * Converts a parsed frame into the payload form chosen with SetStyle, which has to be called
 * before the frame is processed. ProcessVideoFrame narrows the buffer to the compressed data and
 * branches on the version: version 3 is unpacked here, while versions 4 and 5 go to helpers that
 * come back through OutputFor and MapFrameMetadata. The result lands in the frame's own output
 * buffer or in one held here until TakeOutput. Metadata is mapped along the way only when a record
 * was given.
 */
#include "core/DozFileVideoProcessor.h"

#include "core/Buffer.h"
#include "core/ByteOrder.h"
#include "core/DozFileFrameMetadata.h"
#include "core/DozFileVideoFrame.h"
#include "core/MetadataMapper.h"
#include "core/MetadataStore.h"
#include "core/TokenStream.h"
#include "core/Tokenizer.h"
#include "core/V4FrameRebuild.h"
#include "core/V5FrameConversion.h"

#include <limits>

namespace DUROVAV {

namespace {

constexpr std::uint32_t kOutputTagNumber = 0;
constexpr const char* kOutputTagText = "PRC";
constexpr std::uint32_t kV3MinimumCodestream = 165;
// The JPEG 2000 start-of-codestream marker followed by the image size marker, which must come
// directly after it.
constexpr std::uint8_t kSocSiz[4] = {0xFF, 0x4F, 0xFF, 0x51};

}  // namespace

DozFileVideoProcessor::DozFileVideoProcessor(MetadataStore* record, MutableMetastore* store)
    : record_(record), store_(record != nullptr ? store : nullptr) {}

DozFileVideoProcessor::~DozFileVideoProcessor() = default;

void DozFileVideoProcessor::SetStyle(CsStyle style) {
    // Half size is a board form too, so CsStyleBoardHalf sets both flags.
    boardForm = style == CsStyleBoard || style == CsStyleBoardHalf ? 1 : 0;
    halfSize = style == CsStyleBoardHalf ? 1 : 0;
}

// Ownership moves to the caller; the frame's output pointer still names the buffer, so the buffer
// must outlive its use through the frame.
std::unique_ptr<Buffer> DozFileVideoProcessor::TakeOutput() { return std::move(madeOutput_); }

bool DozFileVideoProcessor::ProcessVideoFrame(DozFileVideoFrame* frame) {
    if (frame == nullptr) {
        return false;
    }
    frame->outputLength = 0;
    if (frame->payload == nullptr) {
        return false;
    }
    frame->payload->RestrictFromCurrentPosition();
    bool done = false;
    switch (frame->version) {
    // Versions 3 and 4 have no half-size form, so they are refused when it is asked for.
    case 3: done = halfSize == 0 && Processv3(frame); break;
    case 4: done = halfSize == 0 && Processv4(frame); break;
    case 5: done = Processv5(frame, halfSize != 0); break;
    default: break;
    }
    if (!done) {
        frame->outputLength = 0;
    }
    return done;
}

bool DozFileVideoProcessor::ProcessMetadataFrame(DozFileFrameMetadata* item) {
    if (item == nullptr || record_ == nullptr || store_ == nullptr || item->GetMetadata() == nullptr) {
        return false;
    }
    Buffer& metadata = *item->GetMetadata();
    metadata.RestrictFromCurrentPosition();
    TokenStream stream(metadata);
    DozMetadataTokenizer tokenizer(stream);
    // The mapping depends on the file version in the record, so the header must have been copied
    // into it beforehand.
    MetadataMapper::MapMetadata(*record_, *store_, tokenizer, record_->priv.fileVersion);
    return false;
}

void DozFileVideoProcessor::MapFrameMetadata(DozFileVideoFrame* frame, std::uint16_t blackLevel) {
    if (frame->frameMetadata == nullptr || record_ == nullptr) {
        return;
    }
    record_->imageSettings.blackLevel = blackLevel;
    // Taking the item out of the frame means it is mapped at most once: a second call finds no
    // metadata and returns early.
    std::unique_ptr<DozFileFrameMetadata> item = std::move(frame->frameMetadata);
    item->Accept(*this);
}

Buffer* DozFileVideoProcessor::OutputFor(DozFileVideoFrame* frame, std::uint64_t bound) {
    // A buffer supplied with the frame is never replaced; if it is smaller than the bound, the
    // answer is null.
    if (frame->output != nullptr) {
        return frame->output->GetBufferSize() >= bound ? frame->output : nullptr;
    }
    // Buffer sizes are 32 bits wide; without this test a bound of 4294967296 would be cast to 0.
    if (bound > std::numeric_limits<std::uint32_t>::max()) {
        return nullptr;
    }
    auto made = std::make_unique<Buffer>(static_cast<std::uint32_t>(bound), kOutputTagNumber, kOutputTagText);
    if (made->GetDataPointer() == nullptr && bound != 0) {
        return nullptr;
    }
    // This frees any output made earlier and not yet taken, so call TakeOutput before processing
    // another frame that has no buffer.
    madeOutput_ = std::move(made);
    frame->output = madeOutput_.get();
    return frame->output;
}

bool DozFileVideoProcessor::Processv3(DozFileVideoFrame* frame) {
    TokenStream stream(*frame->payload);
    BoxTokenizer boxes(stream);
    // Walks the boxes in order, mapping metadata boxes on the way, until a large enough codestream
    // box turns up. A jp2c box below the minimum is passed over, and running out of boxes refuses
    // the frame.
    for (;;) {
        if (!boxes.NextToken()) {
            return false;
        }
        if (std::unique_ptr<DozFileFrameMetadata> item = DozFileFrameMetadata::ConstructFrom(boxes)) {
            if (record_ != nullptr) {
                item->Accept(*this);
            }
            continue;
        }
        if (boxes.TokenId() == FourCC("jp2c") && boxes.TokenSize() >= kV3MinimumCodestream) {
            break;
        }
    }

    std::uint32_t length = 0;
    if (frame->output != nullptr) {
        if (!boxes.GetPayloadInBuffer(frame->output, &length)) {
            return false;
        }
    } else {
        std::unique_ptr<Buffer> made = boxes.GetPayloadInNewBuffer(kOutputTagNumber, kOutputTagText);
        if (made == nullptr) {
            return false;
        }
        length = made->GetBufferSize();
        madeOutput_ = std::move(made);
        frame->output = madeOutput_.get();
    }
    const std::uint8_t* codestream = frame->output->GetDataPointer();
    // The length is tested first so that the marker comparison and the size reads below stay
    // within the payload.
    if (length < kV3MinimumCodestream || !std::equal(std::begin(kSocSiz), std::end(kSocSiz), codestream)) {
        return false;
    }
    // The codestream's grid width and height stand at bytes 8 and 12, and the frame is twice as
    // large each way: 2048 by 1080 gives 4096 by 2160. Doubling in 64 bits keeps the range test
    // below meaningful.
    const std::uint64_t width = std::uint64_t{LoadBE32(codestream + 8)} * 2;
    const std::uint64_t height = std::uint64_t{LoadBE32(codestream + 12)} * 2;
    if (width > std::numeric_limits<std::uint32_t>::max() || height > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    frame->imageWidth = static_cast<std::uint32_t>(width);
    frame->imageHeight = static_cast<std::uint32_t>(height);
    frame->outputLength = length;
    return true;
}

bool DozFileVideoProcessor::Processv4(DozFileVideoFrame* frame) {
    // The processor passes itself as the FrameOutput through which the rebuild gets its buffer and
    // reports metadata.
    return RebuildV4Frame(*frame, boardForm != 0, *this);
}

bool DozFileVideoProcessor::Processv5(DozFileVideoFrame* frame, bool half) {
    return ConvertV5Frame(*frame, half, boardForm != 0, *this);
}

}  // namespace DUROVAV
