#pragma once
// Reads one V3A file's framing into two metadata records and two index stores (one per video track):
// header, then footer, then the index items it points to; without a usable footer or index, a scan of
// every item. Afterwards frames, audio blocks and auxiliary blocks are read by number.

#include "core/DozFileParserProcessor.h"
#include "core/TokenStream.h"
#include "core/Tokenizer.h"

#include <cstdint>

namespace DUROVAV {

class Buffer;
class File;
class IndexStore;
struct MetadataStore;

enum ParserMode : std::uint32_t { ParserModeNormal = 0 };

class DozFileParser {
public:
    // The file must be open and not yet read; it, the records and the stores outlive the parser.
    DozFileParser(File& file, ParserMode mode, MetadataStore* mainRecord, IndexStore* mainStore,
                  MetadataStore* secondRecord, IndexStore* secondStore);
    DozFileParser(const DozFileParser&) = delete;
    DozFileParser& operator=(const DozFileParser&) = delete;

    // True when the file's framing was read, with or without an index.
    bool Parse();

    // i counts from 0. Each reads into the start of b's window.
    bool GetVideoFrameFromFile(Buffer* b, std::uint32_t i);
    bool GetVideoFrame2FromFile(Buffer* b, std::uint32_t i);
    // Reads from item offset d (d ≥ 8) or payload offset d (d < 8) to the item's end; answers item length − d.
    std::uint32_t GetAudioBlockFromFile(Buffer* b, std::uint32_t i, std::uint32_t d);
    // Reads at most `wanted` bytes from item offset d + offset; answers the bytes read.
    std::uint32_t GetAudioBlockOffsetFromFile(Buffer* b, std::uint32_t i, std::uint32_t offset, std::uint32_t wanted,
                                              std::uint32_t d);
    // The data after the 96-byte header of auxiliary block i; answers its length.
    std::uint32_t GetAuxBlockFromFile(Buffer* b, std::uint32_t i);

    // The steps of Parse; each answers the next state.
    int FindHeader();
    int FindFooter();
    int FindIndex();
    int FindFrames();

    bool HasSecondTrack() const { return secondTrack_ != 0; }

private:
    bool ReadFrame(Buffer* b, std::uint32_t i, const MetadataStore& record, const IndexStore& store);
    bool ReadItemBytes(Buffer* b, std::uint64_t itemPosition, std::uint64_t itemOffset, std::uint32_t n);
    bool AudioBlockPresent(std::uint32_t i, std::uint32_t d, std::uint32_t& position, std::uint32_t& size) const;
    bool IndexFitsFile(const IndexStore& store) const;

    TokenStream stream_;
    DozFileTokenizer tokenizer_;
    DozFileParserProcessor processor_;
    MetadataStore* mainRecord_;
    IndexStore* mainStore_;
    MetadataStore* secondRecord_;
    IndexStore* secondStore_;
    std::uint8_t secondTrack_ = 0;
    std::uint32_t mainTrackIndex_ = 0;
};

}  // namespace DUROVAV
