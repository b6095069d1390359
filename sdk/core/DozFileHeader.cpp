/*
 * Turns the first item of the file into a header, with one fixed layout for versions 3 and 4 and a
 * record-based one for version 5. ConstructFrom checks the item type, Parse reads version and kind
 * and picks the layout, and the frame rate is derived last from the fields either layout has set.
 * In version 5 the tagged items after the records must be read before the channel count is final,
 * because the firmware build they carry decides whether the channel mask is completed.
 */
#include "core/DozFileHeader.h"

#include "core/ByteOrder.h"
#include "core/DozFileProcessor.h"
#include "core/FileKinds.h"
#include "core/TokenStream.h"
#include "core/Tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace DUROVAV {

namespace {

constexpr std::uint16_t kCameraR2 = TwoCC("R2");
constexpr std::uint32_t kAudioRecordLength = 20;
constexpr std::uint32_t kAuxRecordLength = 16;
constexpr std::uint32_t kMainTrackFlag = 0x10;
constexpr std::uint8_t kSwappedSampleFormat = 0xA0;
constexpr std::uint16_t kClipNameTag = 0x56;
constexpr std::uint16_t kFirmwareBuildTag = 0x65;
constexpr std::uint32_t kNameBytes = 255;

constexpr std::array<std::uint32_t, 8> kDsmcChannelMapBuilds = {40980, 40885, 40709, 40329, 39699, 39465, 38417, 38366};

}  // namespace

bool IsDsmcChannelMapBuild(std::uint32_t firmwareBuild) {
    return std::find(kDsmcChannelMapBuilds.begin(), kDsmcChannelMapBuilds.end(), firmwareBuild) !=
           kDsmcChannelMapBuilds.end();
}

// Each group of four mask bits counts as one channel when any of its bits is set: 0x00000F0F gives
// 2 and 0x00000FFF gives 3.
std::uint32_t CountChannelNibbles(std::uint32_t channelMask) {
    std::uint32_t count = 0;
    for (int nibble = 0; nibble < 8; ++nibble) {
        if (((channelMask >> (4 * nibble)) & 0xF) != 0) {
            ++count;
        }
    }
    return count;
}

// Fills the lowest empty nibble when a listed build has an odd count: 0x00000FFF becomes
// 0x0000FFFF, four channels. An odd count is at most 7 of 8, so an empty nibble is there to find.
std::uint32_t FixDsmcChannelMap(std::uint32_t channelMask, std::uint32_t firmwareBuild) {
    if (!IsDsmcChannelMapBuild(firmwareBuild) || CountChannelNibbles(channelMask) % 2 == 0) {
        return channelMask;
    }
    for (int nibble = 0; nibble < 8; ++nibble) {
        if (((channelMask >> (4 * nibble)) & 0xF) == 0) {
            return channelMask | (0xFu << (4 * nibble));
        }
    }
    return channelMask;
}

std::unique_ptr<DozFileHeader> DozFileHeader::ConstructFrom(DozFileTokenizer& tokenizer) {
    tokenizer.NextToken();
    if (!tokenizer.TokenIs(normalDOZ1HeaderToken_) && !tokenizer.TokenIs(brokenDOZ1HeaderToken_) &&
        !tokenizer.TokenIsAtLeast(validDOZ2HeaderToken_)) {
        return nullptr;
    }
    auto header = std::make_unique<DozFileHeader>();
    if (!header->Parse(tokenizer.GetPayloadInNewBuffer())) {
        return nullptr;
    }
    return header;
}

bool DozFileHeader::Accept(DozFileProcessor& processor) { return processor.ProcessHeader(this); }

bool DozFileHeader::Parse(std::unique_ptr<Buffer> payload) {
    if (payload == nullptr) {
        return false;
    }
    try {
        payload->Reset();
        majorVersion = payload->ReadUint8();
        minorVersion = payload->ReadUint8();
        const std::uint16_t kind = payload->ReadUint16();
        // The kind and the major version must agree; any other pairing is refused before more is
        // read.
        if (kind == kCameraR1 && (majorVersion == 3 || majorVersion == 4)) {
            cameraType = kind;
            ParseDOZ1(*payload);
        } else if (kind == kCameraR2 && majorVersion == 5) {
            if (!ParseDOZ2(*payload)) {
                return false;
            }
        } else {
            return false;
        }
    } catch (int) {
        // A header cut short is not a header.
        return false;
    }
    SetFrameRate();
    return true;
}

void DozFileHeader::ParseDOZ1(Buffer& payload) {
    headerWord = payload.ReadUint32();
    privateWord = payload.ReadUint32();
    payload.ReadBytes(clipUUID, sizeof clipUUID);
    payload.ReadBytes(secondBlock, sizeof secondBlock);
    imageWidth = payload.ReadUint32();
    imageHeight = payload.ReadUint32();
    frameRateNumerator = payload.ReadUint32();
    frameRateDenominator = payload.ReadUint16();
    audioChannelCount = payload.ReadUint8();
    payload.ReadBytes(clipName, kNameBytes);
    // The 255 name bytes need not end in a zero, so the last array element supplies one.
    clipName[kNameBytes] = '\0';
    codec = FourCC("DOZ1");
    alignmentBits = 0;
    videoTrackCount = 1;
    firstTrackFlags = 1;
}

bool DozFileHeader::ParseDOZ2(Buffer& payload) {
    codec = FourCC("DZMC");
    headerWord = 0;
    audioChannelCount = 0;
    cameraType = payload.ReadUint8();
    payload.SkipBytes(1);
    alignmentBits = payload.ReadUint8();
    payload.SkipBytes(1);
    payload.ReadBytes(clipUUID, sizeof clipUUID);
    payload.ReadBytes(secondBlock, sizeof secondBlock);
    privateWord = payload.ReadUint16();
    payload.SkipBytes(14);
    videoTrackCount = payload.ReadUint8();
    const std::uint8_t audioRecords = payload.ReadUint8();
    const std::uint8_t auxRecords = payload.ReadUint8();
    payload.SkipBytes(1);
    // The image size and frame rate come from the first track record, so at least one is required.
    if (alignmentBits < 12 || videoTrackCount == 0) {
        return false;
    }

    mainTrackIndex = 0;
    for (std::uint32_t i = 0; i < videoTrackCount; ++i) {
        payload.SkipBytes(8);
        const std::uint32_t width = payload.ReadUint32();
        const std::uint32_t height = payload.ReadUint32();
        const std::uint8_t flags = payload.ReadUint8();
        payload.SkipBytes(1);
        const std::uint16_t denominator = payload.ReadUint16();
        const std::uint32_t numerator = payload.ReadUint32();
        if (i == 0) {
            imageWidth = width;
            imageHeight = height;
            firstTrackFlags = flags;
            frameRateDenominator = denominator;
            frameRateNumerator = numerator;
        } else if ((flags & kMainTrackFlag) != 0) {
            // Track 0 is the main one unless a later record has flag 0x10; when several have it,
            // the last one wins.
            mainTrackIndex = i;
        }
    }

    std::uint32_t channelMask = 0;
    for (std::uint32_t i = 0; i < audioRecords; ++i) {
        // Only the first audio record is used. Its branch below also takes 8 + 4 + 5 + 1 + 2 = 20
        // bytes, so both paths end at the next record.
        if (i != 0) {
            payload.SkipBytes(kAudioRecordLength);
            continue;
        }
        payload.SkipBytes(8);
        channelMask = payload.ReadUint32();
        payload.SkipBytes(5);
        audioByteOrderFlag = payload.ReadUint8() == kSwappedSampleFormat ? 1 : 0;
        payload.SkipBytes(2);
    }
    for (std::uint32_t i = 0; i < auxRecords; ++i) {
        if (i != 0) {
            payload.SkipBytes(kAuxRecordLength);
            continue;
        }
        payload.SkipBytes(8);
        firstAuxWord = payload.ReadUint32();
        auxStreamWord = payload.ReadUint32();
    }
    payload.SkipBytes(2);

    ParseDOZ2Metadata(payload);
    // This has to follow the tagged items, which set firmwareBuild. If none did, -1 casts to
    // 4294967295, which is not in the build list, and the mask stays as read.
    channelMask = FixDsmcChannelMap(channelMask, static_cast<std::uint32_t>(firmwareBuild));
    audioChannelCount = static_cast<std::uint8_t>(CountChannelNibbles(channelMask));
    return true;
}

void DozFileHeader::ParseDOZ2Metadata(Buffer& payload) {
    payload.RestrictFromCurrentPosition();
    TokenStream stream(payload);
    DozMetadataTokenizer tokenizer(stream);
    while (tokenizer.NextToken()) {
        // Only the low 12 bits name the tag, so an ID of 0x3056 is handled as 0x56.
        const std::uint16_t tag = tokenizer.GetID() & 0xFFF;
        if (tag == kClipNameTag) {
            std::unique_ptr<Buffer> item = tokenizer.GetPayloadInNewBuffer();
            if (item == nullptr) {
                std::strcpy(clipName, "n\\a");
            } else {
                // One of the 256 characters is kept for the terminator: a 300-byte name is cut to
                // 255.
                const std::uint32_t n = std::min(item->GetBufferSize(), kNameBytes);
                std::memcpy(clipName, item->GetDataPointer(), n);
                clipName[n] = '\0';
            }
        } else if (tag == kFirmwareBuildTag) {
            // LoadBE32 takes four bytes, so an item of another size leaves firmwareBuild as it
            // was.
            if (tokenizer.TokenSize() == 4) {
                std::unique_ptr<Buffer> item = tokenizer.GetPayloadInNewBuffer();
                if (item != nullptr) {
                    firmwareBuild = static_cast<std::int32_t>(LoadBE32(item->GetDataPointer()));
                }
            }
            if (firmwareBuild != -1 && videoTrackCount == 2 && majorVersion == 5 && minorVersion <= 8) {
                // With two tracks the index is 0 or 1, so this swaps them without wrapping.
                mainTrackIndex = 1 - mainTrackIndex;
            }
        }
    }
    payload.ResetBackToOriginalPosition();
}

void DozFileHeader::SetFrameRate() {
    // This avoids a division by zero; with 1 the rate equals the numerator.
    if (frameRateDenominator == 0) {
        frameRateDenominator = 1;
    }
    // Both 16-bit halves convert to float exactly: 120000 is 1 * 65536 + 54464, and over 1001 it
    // gives about 119.88.
    const float numerator =
        static_cast<float>(frameRateNumerator >> 16) * 65536.0f + static_cast<float>(frameRateNumerator & 0xFFFF);
    frameRate = numerator / static_cast<float>(frameRateDenominator);
}

}  // namespace DUROVAV
