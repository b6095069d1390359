/*
 * Reads the header of an audio block into the frame's fields. The file's major version selects one
 * of two layouts, ParseV34 for 3 and 4 and ParseV5 for 5; other versions are refused.
 * ConstructFrom wraps this and hands out a frame only when parsing succeeded. Both layouts end
 * with the channels as a bit mask and the read position behind the header.
 */
#include "core/DozFileAudioFrame.h"

#include "core/DozFileHeader.h"
#include "core/DozFileProcessor.h"
#include "core/Tokenizer.h"

namespace DUROVAV {

namespace {

constexpr std::uint32_t kTrailingAlignment = 32;

}  // namespace

bool DozFileAudioFrame::IsTokenAudioFrame(const DozFileTokenizer& tokenizer) {
    return tokenizer.TokenIsAtLeast(validAudioToken);
}

std::unique_ptr<DozFileAudioFrame> DozFileAudioFrame::ConstructFrom(Buffer* buffer, std::uint16_t fileVersion,
                                                                    std::uint32_t firmwareBuild,
                                                                    std::uint8_t expectedChannels) {
    if (buffer == nullptr) {
        return nullptr;
    }
    auto frame = std::make_unique<DozFileAudioFrame>();
    if (!frame->Parse(buffer, fileVersion, firmwareBuild, expectedChannels)) {
        return nullptr;
    }
    return frame;
}

bool DozFileAudioFrame::Accept(DozFileProcessor& processor) { return processor.ProcessAudioFrame(this); }

bool DozFileAudioFrame::Parse(Buffer* buffer, std::uint16_t fileVersion, std::uint32_t firmwareBuild,
                              std::uint8_t expectedChannels) {
    if (buffer == nullptr) {
        return false;
    }
    const std::uint8_t major = static_cast<std::uint8_t>(fileVersion >> 8);
    // Reading past the end of the block throws an int, which becomes a false answer here. Fields
    // read before that keep their values, so a frame that failed to parse holds only part of a
    // header.
    try {
        buffer->Reset();
        if (major == 3 || major == 4) {
            return ParseV34(*buffer);
        }
        if (major == 5) {
            return ParseV5(*buffer, firmwareBuild, expectedChannels);
        }
    } catch (int) {
        // A block cut short does not parse.
    }
    return false;
}

bool DozFileAudioFrame::ParseV34(Buffer& buffer) {
    firstAudioWord = buffer.ReadUint32();
    sampleRate = buffer.ReadUint32();
    thirdAudioWord = buffer.ReadUint32();
    fourthAudioWord = buffer.ReadUint32();
    channelMask = buffer.ReadUint8();
    sampleSize = buffer.ReadUint8();
    blockVersion = buffer.ReadUint8();
    blockSubVersion = buffer.ReadUint8();
    // The block's own version, not the file's, decides the header length: 24 bytes for version 3,
    // and 28 for version 4 with its extra word.
    if (blockVersion != 3 && blockVersion != 4) {
        return false;
    }
    buffer.SkipBytes(4);
    if (blockVersion == 4) {
        fifthAudioWord = buffer.ReadUint32();
    }
    return true;
}

bool DozFileAudioFrame::ParseV5(Buffer& buffer, std::uint32_t firmwareBuild, std::uint8_t expectedChannels) {
    blockVersion = buffer.ReadUint8();
    blockSubVersion = buffer.ReadUint8();
    if (blockVersion != 5 || buffer.ReadUint16() != TwoCC("R2")) {
        return false;
    }
    // The skips keep the later reads at their places: the nibble mask at byte 76, the sample rate
    // at 80 and the trailing length at 118, with the fixed part ending at 120.
    buffer.SkipBytes(56);
    firstAudioWord = buffer.ReadUint32();
    buffer.SkipBytes(4);
    fourthAudioWord = buffer.ReadUint32();
    buffer.SkipBytes(4);
    std::uint32_t nibbleMask = buffer.ReadUint32();
    sampleRate = buffer.ReadUint32();
    sampleSize = buffer.ReadUint8();
    buffer.SkipBytes(3);
    thirdAudioWord = buffer.ReadUint32();
    buffer.SkipBytes(26);
    const std::uint32_t trailing = buffer.ReadUint16();

    // The map has to be corrected while it still has four bits per channel, since the loop below
    // keeps only whether each nibble is zero.
    if (IsDsmcChannelMapBuild(firmwareBuild)) {
        nibbleMask = FixDsmcChannelMap(nibbleMask, firmwareBuild);
    }
    std::uint32_t mask = 0;
    std::uint32_t present = 0;
    // A nonzero nibble marks its channel as present: 0x00000021 fills nibbles 0 and 1, giving mask
    // 0b11 and a count of 2.
    for (std::uint32_t channel = 0; channel < 8; ++channel) {
        if (((nibbleMask >> (4 * channel)) & 0xF) != 0) {
            mask |= 1u << channel;
            ++present;
        }
    }
    // When fewer channels are marked than expected, the lowest free bits are added: mask 0b0010
    // with two expected becomes 0b0011. Surplus channels are not removed, and the mask stops at
    // eight.
    for (std::uint32_t bit = 0; bit < 8 && present < expectedChannels; ++bit) {
        if ((mask & (1u << bit)) == 0) {
            mask |= 1u << bit;
            ++present;
        }
    }
    channelMask = static_cast<std::uint8_t>(mask);
    // The trailing part takes up whole units of 32 bytes: a length of 0 skips nothing, 1 skips 32
    // and 33 skips 64.
    buffer.SkipBytes((trailing + kTrailingAlignment - 1) / kTrailingAlignment * kTrailingAlignment);
    return true;
}

}  // namespace DUROVAV
