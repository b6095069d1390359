/*
 * Reads the index items that the store's position words point to and hands their payloads to the
 * store, which builds its tables from them. Versions 3 and 4 keep offsets and sizes in separate
 * items and need all four; version 5 has one item per kind, and its audio and auxiliary ones may
 * be absent. The first failure ends the load, possibly with some tables already loaded, so the
 * caller has to clear the store before filling it another way.
 */
#include "core/DozFileIndex.h"

#include "core/DozFileFooter.h"
#include "core/DozFileProcessor.h"
#include "core/IndexStore.h"
#include "core/Tokenizer.h"

#include <memory>

namespace DUROVAV {

namespace {

// Gives null when the position holds no item of the wanted type and minimum size.
std::unique_ptr<Buffer> ReadTable(DozFileTokenizer& tokenizer, std::uint32_t position, const Token& token) {
    if (!tokenizer.TokenAt(position) || !tokenizer.TokenIsAtLeast(token)) {
        return nullptr;
    }
    return tokenizer.GetPayloadInNewBuffer();
}

std::unique_ptr<Buffer> ReadTrackTable(DozFileTokenizer& tokenizer, std::uint32_t position, const Token& token) {
    if (!tokenizer.TokenAt(position) || !tokenizer.TrackTokenIsAtLeast(token)) {
        return nullptr;
    }
    return tokenizer.GetPayloadInNewBuffer();
}

}  // namespace

bool DozFileIndex::Accept(DozFileProcessor& processor) { return processor.ProcessIndex(this); }

bool DozFileIndex::Parse(DozFileTokenizer& tokenizer, IndexStore& store, std::uint16_t fileVersion) {
    return fileVersion < kFirstVersion5 ? ParseV34(tokenizer, store) : ParseV5(tokenizer, store);
}

bool DozFileIndex::ParseV34(DozFileTokenizer& tokenizer, IndexStore& store) {
    auto videoOffsets = ReadTable(tokenizer, store.videoIndexPosition, validVideoOffsetToken);
    if (videoOffsets == nullptr) {
        return false;
    }
    // In these versions videoIndexWord is a second file position, that of the size item;
    // audioIndexWord works the same way below.
    auto videoSizes = ReadTable(tokenizer, store.videoIndexWord, validVideoSizeToken);
    if (videoSizes == nullptr || !store.LoadVideoTable(std::move(videoOffsets), std::move(videoSizes))) {
        return false;
    }
    auto audioOffsets = ReadTable(tokenizer, store.audioIndexPosition, validAudioOffsetToken);
    if (audioOffsets == nullptr) {
        return false;
    }
    auto audioSizes = ReadTable(tokenizer, store.audioIndexWord, validAudioSizeToken);
    if (audioSizes == nullptr) {
        return false;
    }
    return store.LoadAudioTable(std::move(audioOffsets), std::move(audioSizes));
}

bool DozFileIndex::ParseV5(DozFileTokenizer& tokenizer, IndexStore& store) {
    auto video = ReadTrackTable(tokenizer, store.videoIndexPosition, validDZMCImageIndexToken);
    if (!store.LoadDZMCVideoTable(std::move(video))) {
        return false;
    }
    // The footer leaves this position at 0 when it lists no audio record, which is not an error.
    if (store.audioIndexPosition != 0) {
        auto audio = ReadTrackTable(tokenizer, store.audioIndexPosition, validDZMCAudioIndexToken);
        if (!store.LoadDZMCAudioTable(std::move(audio))) {
            return false;
        }
    }
    if (store.auxIndexPosition != 0) {
        auto aux = ReadTrackTable(tokenizer, store.auxIndexPosition, validDZMCAuxIndexToken);
        if (!store.LoadDZMCAuxTable(std::move(aux))) {
            return false;
        }
    }
    return true;
}

}  // namespace DUROVAV
