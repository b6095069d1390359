// Every item reader over arbitrary bytes: no throw may escape, nothing may be read outside the input.

#include "core/Buffer.h"
#include "core/DozFileAudioFrame.h"
#include "core/DozFileFooter.h"
#include "core/DozFileFrameMetadata.h"
#include "core/DozFileHeader.h"
#include "core/DozFileIndex.h"
#include "core/DozFileVideoFrame.h"
#include "core/IndexStore.h"
#include "core/TokenStream.h"
#include "core/Tokenizer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace DUROVAV;

// The Buffer is just as long as the input, so a read past the input is a read past the Buffer too.
// An empty input, or a Buffer without memory, skips the copy.
std::unique_ptr<Buffer> Copy(const std::uint8_t* data, std::size_t size) {
    auto b = std::make_unique<Buffer>(static_cast<std::uint32_t>(size));
    if (size != 0 && b->GetDataPointer() != nullptr) {
        std::memcpy(b->GetDataPointer(), data, size);
    }
    return b;
}

void WalkMetadata(Buffer& b) {
    TokenStream stream(b);
    DozMetadataTokenizer tokenizer(stream);
    int guard = 0;
    // The guard ends the walk after 99999 payloads, in case the tokenizer keeps finding tokens
    // without moving on.
    while (tokenizer.NextToken() && ++guard < 100000) {
        tokenizer.GetPayloadInNewBuffer();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    // One byte steers several choices. For 0x35, bit 0 picks version 0x500; the audio reader gets
    // 0x500 | 3 = 0x503, then 53 * 151 = 8003, then the low four bits, 5.
    const std::uint8_t selector = data[0];
    ++data;
    --size;
    const std::uint16_t version = (selector & 1) ? 0x500 : 0x300;

    {
        DozFileHeader header;
        header.Parse(Copy(data, size));
        DozFileFooter footer;
        footer.Parse(Copy(data, size), version);
    }
    {
        // ConstructFrom gets a raw pointer, so b keeps ownership and is declared outside the if to
        // outlive the frame.
        auto b = Copy(data, size);
        if (auto frame = DozFileVideoFrame::ConstructFrom(b.get())) {
            if (frame->frameMetadata != nullptr) {
                WalkMetadata(*frame->frameMetadata->GetMetadata());
            }
        }
    }
    {
        auto b = Copy(data, size);
        DozFileAudioFrame::ConstructFrom(b.get(), version | (selector >> 4), selector * 151u, selector & 0xF);
    }
    {
        IndexStore store;
        if (store.LoadDZMCVideoTable(Copy(data, size))) {
            // Runs one index past the last entry, so the getters have to cope with an index out of
            // range.
            for (std::uint32_t i = 0; i <= store.GetVideoCount(); ++i) {
                store.GetVideoOffset(i);
                store.GetVideoSize(i);
            }
        }
        store.LoadDZMCAuxTable(Copy(data, size));
        // The two audio tables get equal halves; with an odd size the last byte is unused, as 7
        // gives 3 and 3.
        std::size_t half = size / 2;
        store.LoadAudioTable(Copy(data, half), Copy(data + half, half));
        for (std::uint32_t i = 0; i <= store.GetAudioCount(); ++i) {
            store.GetAudioSize(i);
        }
    }
    {
        // The data as a file: header, footer, index, and a walk of every item and box.
        auto b = Copy(data, size);
        TokenStream stream(*b);
        DozFileTokenizer tokenizer(stream);
        auto header = DozFileHeader::ConstructFrom(tokenizer);
        // The footer's layout depends on the file version, so the header is read first; if that
        // fails, the selector's version stands in.
        auto footer = DozFileFooter::ConstructFrom(tokenizer, header ? header->FileVersion() : version);
        if (footer != nullptr) {
            IndexStore store;
            // The index positions come straight from the input's footer, so Parse may be sent
            // anywhere, including outside the stream.
            store.videoIndexPosition = footer->firstTrackVideoIndexPosition;
            store.videoIndexWord = footer->firstTrackVideoIndexWord;
            store.audioIndexPosition = footer->audioIndexPosition;
            store.audioIndexWord = footer->audioIndexWord;
            store.auxIndexPosition = footer->auxIndexPosition;
            store.auxIndexWord = footer->auxIndexWord;
            DozFileIndex::Parse(tokenizer, store, version);
        }
        int guard = 0;
        while (tokenizer.NextToken() && ++guard < 100000) {
            // Skips the padding after an item using the header's alignment, or 0 when there is no
            // header.
            tokenizer.AlignStream(header ? header->alignmentBits : 0);
        }
        // A second stream over the same bytes starts its own walk, independent of where the item
        // walk stopped.
        TokenStream boxStream(*b);
        BoxTokenizer boxes(boxStream);
        // Reset so that the box walk gets its full allowance.
        guard = 0;
        while (boxes.NextToken() && ++guard < 100000) {
            DozFileFrameMetadata::ConstructFrom(boxes);
        }
        WalkMetadata(*b);
    }
    return 0;
}
