/*
 * Locates the footer at a fixed distance from the end of the file and reads index positions, entry
 * counts and the file length from it. Versions 3 and 4 have one flat layout; version 5 has counted
 * lists of records. The tokenizer is placed on the candidate item, its type is tested, and the
 * payload goes to Parse, which picks the layout by version. A failed parse leaves the fields at
 * zero, and a zero video position is what the file parser later takes as no index.
 */
#include "core/DozFileFooter.h"

#include "core/DozFileProcessor.h"
#include "core/Tokenizer.h"

#include <initializer_list>

namespace DUROVAV {

namespace {

constexpr std::uint32_t kV34FooterPayload = 48;
// The version-5 footer starts 4096 bytes before the end of the file.
constexpr std::uint32_t kV5FooterSearchPayload = 4096 - 8;
constexpr std::uint32_t kBlockUnit = 4096;
constexpr std::uint32_t kImageRecordLength = 24;
constexpr std::uint32_t kAudioRecordLength = 40;
constexpr std::uint32_t kAuxRecordLength = 24;

struct IndexRecord {
    std::uint32_t position = 0;
    std::uint32_t word = 0;
    std::uint32_t count = 0;
};

// Takes one record and leaves the payload at the next one, so recordLength must be at least the 16
// bytes read here; an audio record of 40 has 24 more to skip.
IndexRecord ReadRecord(Buffer& payload, std::uint32_t recordLength) {
    IndexRecord record;
    payload.SkipBytes(4);
    // Positions are stored in 4096-byte units: a stored 3 becomes byte 12288.
    record.position = payload.ReadUint32() * kBlockUnit;
    record.word = payload.ReadUint32();
    record.count = payload.ReadUint32();
    payload.SkipBytes(recordLength - 16);
    return record;
}

}  // namespace

std::unique_ptr<DozFileFooter> DozFileFooter::ConstructFrom(DozFileTokenizer& tokenizer, std::uint16_t fileVersion) {
    if (fileVersion < kFirstVersion5) {
        if (!tokenizer.LastToken(kV34FooterPayload) ||
            !(tokenizer.TokenIs(validFooterToken1_) || tokenizer.TokenIs(validFooterToken2_) ||
              tokenizer.TokenIs(validFooterToken3_))) {
            return nullptr;
        }
    } else {
        if (!tokenizer.LastToken(kV5FooterSearchPayload) ||
            !(tokenizer.TokenIsAtLeast(validFooterToken4_) || tokenizer.TokenIsAtLeast(validFooterToken5_) ||
              tokenizer.TokenIsAtLeast(validFooterToken6_))) {
            return nullptr;
        }
    }
    auto footer = std::make_unique<DozFileFooter>();
    if (!footer->Parse(tokenizer.GetPayloadInNewBuffer(), fileVersion)) {
        return nullptr;
    }
    return footer;
}

bool DozFileFooter::Accept(DozFileProcessor& processor) { return processor.ProcessFooter(this); }

void DozFileFooter::Clear() {
    for (std::uint32_t* field :
         {&firstTrackVideoIndexPosition, &secondTrackVideoIndexPosition, &firstTrackVideoIndexWord,
          &secondTrackVideoIndexWord, &audioIndexPosition, &audioIndexWord, &auxIndexPosition, &auxIndexWord,
          &firstTrackFrameCount, &secondTrackFrameCount, &audioBlockCount, &auxBlockCount, &fileLength}) {
        *field = 0;
    }
}

bool DozFileFooter::Parse(std::unique_ptr<Buffer> payload, std::uint16_t fileVersion) {
    Clear();
    if (payload == nullptr) {
        return false;
    }
    try {
        payload->Reset();
        if (fileVersion < kFirstVersion5) {
            ParseV34(*payload);
            return true;
        }
        if (ParseV5(*payload)) {
            return true;
        }
    } catch (int) {
        // Counts or lengths past the payload: a damaged footer, which counts as none.
    }
    // ParseV5 may have filled some fields before it failed, so they are zeroed again.
    Clear();
    return false;
}

void DozFileFooter::ParseV34(Buffer& payload) {
    // The second-track and auxiliary fields keep the zeros from Clear, as nothing is read for them
    // here.
    firstTrackVideoIndexPosition = payload.ReadUint32();
    firstTrackVideoIndexWord = payload.ReadUint32();
    audioIndexPosition = payload.ReadUint32();
    audioIndexWord = payload.ReadUint32();
    firstTrackFrameCount = payload.ReadUint32();
    audioBlockCount = payload.ReadUint32();
    fileLength = payload.ReadUint32();
}

bool DozFileFooter::ParseV5(Buffer& payload) {
    payload.SkipBytes(60);
    fileLength = payload.ReadUint32();
    payload.SkipBytes(4);
    const std::uint8_t imageRecords = payload.ReadUint8();
    const std::uint8_t audioRecords = payload.ReadUint8();
    const std::uint8_t auxRecords = payload.ReadUint8();
    payload.SkipBytes(1);
    if (imageRecords == 0) {
        return false;
    }
    // Each record is read even when unused, because the audio records start where the image
    // records end; only the first two describe tracks that are kept.
    for (std::uint32_t i = 0; i < imageRecords; ++i) {
        const IndexRecord record = ReadRecord(payload, kImageRecordLength);
        if (i == 0) {
            firstTrackVideoIndexPosition = record.position;
            firstTrackVideoIndexWord = record.word;
            firstTrackFrameCount = record.count;
        } else if (i == 1) {
            secondTrackVideoIndexPosition = record.position;
            secondTrackVideoIndexWord = record.word;
            secondTrackFrameCount = record.count;
        }
    }
    for (std::uint32_t i = 0; i < audioRecords; ++i) {
        const IndexRecord record = ReadRecord(payload, kAudioRecordLength);
        if (i == 0) {
            audioIndexPosition = record.position;
            audioIndexWord = record.word;
            audioBlockCount = record.count;
        }
    }
    for (std::uint32_t i = 0; i < auxRecords; ++i) {
        const IndexRecord record = ReadRecord(payload, kAuxRecordLength);
        // Signed 64-bit arithmetic keeps a fileLength under 4096 from wrapping to a huge limit.
        // With 40960 the position must be below 36864; with 0 no position passes.
        const bool beforeLastBlock = std::int64_t{record.position} < std::int64_t{fileLength} - kBlockUnit;
        if (i == 0 && beforeLastBlock) {
            auxIndexPosition = record.position;
            auxIndexWord = record.word;
            auxBlockCount = record.count;
        }
    }
    // The records are followed by a 16-bit length and that many bytes; a length that overruns the
    // payload ends in the catch in Parse.
    payload.SkipBytes(payload.ReadUint16());
    return true;
}

}  // namespace DUROVAV
