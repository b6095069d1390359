/*
 * Recognises the layout of a video frame, reads its header fields and leaves the buffer positioned
 * at the compressed data. Parse looks at the first two words to tell a whole item from a bare
 * payload and version 5 from versions 3 and 4, then hands over to ParseV34 or ParseV5. Both pass
 * embedded metadata to TakeMetadata and publish the buffer as the payload only once everything
 * before it was read.
 */
#include "core/DozFileVideoFrame.h"

#include "core/DozFileProcessor.h"
#include "core/Tokenizer.h"

namespace DUROVAV {

namespace {

constexpr std::uint32_t kV5PayloadSignature = 0x05005232;  // 05, sub-version, "R2"
// Leaves the sub-version byte out of the comparison, so 0x05015232 matches as well.
constexpr std::uint32_t kV5SignatureMask = 0xFF00FFFF;
constexpr std::uint32_t kV5CheckFieldsOffset = 56;
// Counted in bytes: the two payload words Parse has consumed before it calls ParseV5.
constexpr std::uint32_t kPayloadWordsRead = 8;
constexpr std::uint32_t kMetadataAlignment = 32;

}  // namespace

bool DozFileVideoFrame::IsTokenVideoFrame(const DozFileTokenizer& tokenizer) {
    return tokenizer.TokenIsAtLeast(validR1VideoToken) || tokenizer.TrackTokenIsAtLeast(validDZMCVideoToken);
}

std::unique_ptr<DozFileVideoFrame> DozFileVideoFrame::ConstructFrom(Buffer* buffer) {
    if (buffer == nullptr) {
        return nullptr;
    }
    auto frame = std::make_unique<DozFileVideoFrame>();
    if (!frame->Parse(buffer)) {
        return nullptr;
    }
    return frame;
}

bool DozFileVideoFrame::Accept(DozFileProcessor& processor) { return processor.ProcessVideoFrame(this); }

bool DozFileVideoFrame::Parse(Buffer* buffer) {
    if (buffer == nullptr) {
        return false;
    }
    bool parsed = false;
    try {
        buffer->Reset();
        const std::uint32_t w1 = buffer->ReadUint32();
        const std::uint32_t w2 = buffer->ReadUint32();
        if (w2 == FourCC("DOZV")) {
            firstFrameWord = buffer->ReadUint32();
            secondFrameWord = buffer->ReadUint32();
            parsed = ParseV34(*buffer);
        } else if ((w1 & kV5SignatureMask) == kV5PayloadSignature) {
            // A bare version 3 or 4 payload starts with a frame word that can happen to equal the
            // version 5 signature, so two bytes of the second word decide. 0x0A000C00 passes with
            // 10 and 12; 0x0B000C00 is read as version 3 or 4.
            const std::uint8_t checkFirst = static_cast<std::uint8_t>(w2 >> 24);
            const std::uint8_t checkThird = static_cast<std::uint8_t>(w2 >> 8);
            if (checkThird == 12 && checkFirst <= 10) {
                parsed = ParseV5(*buffer, w1);
            } else {
                firstFrameWord = w1;
                secondFrameWord = w2;
                parsed = ParseV34(*buffer);
            }
        } else if ((w2 & ~0xFFu) == FourCC("RDI", 0)) {
            const std::uint32_t versionWord = buffer->ReadUint32();
            // The value is not needed; reading it puts the position 8 bytes into the payload,
            // where ParseV5 expects it in both forms.
            buffer->ReadUint32();
            parsed = ParseV5(*buffer, versionWord);
        } else {
            firstFrameWord = w1;
            secondFrameWord = w2;
            parsed = ParseV34(*buffer);
        }
    } catch (int) {
        parsed = false;
    }
    if (!parsed) {
        // A refused frame keeps no metadata and no payload pointer, but the version and frame
        // words may still hold what was read before the failure.
        frameMetadata.reset();
        payload = nullptr;
    }
    return parsed;
}

bool DozFileVideoFrame::TakeMetadata(Buffer& buffer, std::uint32_t length) {
    // No metadata is a valid case: the frame's metadata pointer is left as it was and parsing goes
    // on.
    if (length == 0) {
        return true;
    }
    frameMetadata = DozFileFrameMetadata::ConstructFrom(&buffer, length);
    return frameMetadata != nullptr;
}

bool DozFileVideoFrame::ParseV34(Buffer& buffer) {
    version = buffer.ReadUint8();
    subVersion = buffer.ReadUint8();
    if (version != 3 && version != 4) {
        return false;
    }
    buffer.SkipBytes(2);
    // Version 3 has none of these fields; its compressed data follows directly after the four
    // version bytes.
    if (version == 4) {
        frameHeaderWord = buffer.ReadUint32();
        imageWidth = buffer.ReadUint32();
        imageHeight = buffer.ReadUint32();
        if (!TakeMetadata(buffer, buffer.ReadUint32())) {
            return false;
        }
    }
    payload = &buffer;
    return true;
}

bool DozFileVideoFrame::ParseV5(Buffer& buffer, std::uint32_t versionWord) {
    version = static_cast<std::uint8_t>(versionWord >> 24);
    subVersion = static_cast<std::uint8_t>(versionWord >> 16);
    if (version != 5) {
        return false;
    }
    buffer.SkipBytes(kV5CheckFieldsOffset - kPayloadWordsRead);
    frameHeaderWord = buffer.ReadUint32();
    firstFrameWord = buffer.ReadUint32();
    buffer.SkipBytes(4);
    secondFrameWord = buffer.ReadUint32();
    buffer.SkipBytes(4);
    imageWidth = buffer.ReadUint32();
    imageHeight = buffer.ReadUint32();
    buffer.SkipBytes(2);
    const std::uint16_t metadataLength = buffer.ReadUint16();
    if (!TakeMetadata(buffer, metadataLength)) {
        return false;
    }
    // Skips the padding up to the next multiple of 32. A length of 40 leaves 8 over and skips 24;
    // for a length of 64 the outer remainder turns 32 into 0, so no compressed data is lost.
    buffer.SkipBytes((kMetadataAlignment - metadataLength % kMetadataAlignment) % kMetadataAlignment);
    payload = &buffer;
    return true;
}

}  // namespace DUROVAV
