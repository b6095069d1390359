#pragma once
// The ending of a V3A file: its index items and footer, or the damaged forms readers must survive, composed
// from where the file's items went. The byte builder (V3AFile.h) and the clip generator's file writer both end
// their files with ComposeEnding.
//
// Versions 3/4: "RDVO", "RDVS", "RDAO" and "RDAS" tables one after the other, then a 56-byte footer.
// Version 5: one "RII" per track, "RIA" and "RIX", each aligned like the file's items, then zeros to a multiple
// of 4096 and the footer in the file's last 4096 bytes.

#include "V3AItems.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace v3atest {

enum class FooterKind { None, REOS, REOB, REOF, REOC };

struct Placed {
    std::uint32_t position = 0;
    std::uint32_t length = 0;         // item length, header included
    std::uint32_t firstSizeWord = 0;  // version 5: the first size word of its index entry
};

// Where the items that the index tables list went, in file order.
struct PlacedItems {
    std::vector<Placed> frames[2];
    std::vector<Placed> audio;
    std::vector<Placed> aux;
};

struct FileEnding {
    FooterKind footer = FooterKind::REOB;
    bool index = true;  // index items (and the footer's pointers to them)
    // Version 5: also index audio and auxiliary blocks (else their footer records are left out).
    bool audioIndex = true;
    bool auxIndex = true;
    // Footer counts that disagree with the items.
    std::optional<std::uint32_t> videoCount[2];
    std::optional<std::uint32_t> audioCount;
    std::optional<std::uint32_t> auxCount;
    // Damaged tables.
    std::uint32_t extraVideoSizeBytes = 0;       // version 3/4: "RDVS" longer than "RDVO"
    std::optional<std::size_t> zeroVideoSizeAt;  // this video entry (track 0) reads size 0
    std::set<std::size_t> missingVideo;          // version 5: these track-0 entries are marked missing
    std::optional<std::uint32_t> firstSizeWord;  // version 5: every entry's first size word (default: its own)
    // Cut this many bytes off the end of the finished file.
    std::size_t cutBytes = 0;

    // Chainable setters: FileEnding().Footer(FooterKind::None).Cut(300).
    FileEnding& Footer(FooterKind kind) {
        footer = kind;
        return *this;
    }
    FileEnding& NoIndex() {
        index = false;
        return *this;
    }
    FileEnding& NoAudioIndex() {
        audioIndex = false;
        return *this;
    }
    FileEnding& NoAuxIndex() {
        auxIndex = false;
        return *this;
    }
    FileEnding& VideoCount(int track, std::uint32_t n) {
        videoCount[track] = n;
        return *this;
    }
    FileEnding& AudioCount(std::uint32_t n) {
        audioCount = n;
        return *this;
    }
    FileEnding& AuxCount(std::uint32_t n) {
        auxCount = n;
        return *this;
    }
    FileEnding& ExtraVideoSizeBytes(std::uint32_t n) {
        extraVideoSizeBytes = n;
        return *this;
    }
    FileEnding& ZeroVideoSizeAt(std::size_t i) {
        zeroVideoSizeAt = i;
        return *this;
    }
    FileEnding& MissingVideo(std::size_t i) {
        missingVideo.insert(i);
        return *this;
    }
    FileEnding& FirstSizeWord(std::uint32_t w) {
        firstSizeWord = w;
        return *this;
    }
    FileEnding& Cut(std::size_t n) {
        cutBytes = n;
        return *this;
    }
};

// What a version-5 ending repeats of its file; the defaults are the byte builder's.
struct EndingFacts {
    std::size_t tracks = 0;                        // track indexes and footer records; 0: as many as hold frames
    Bytes indexLeading;                            // each index item's first 56 payload bytes (empty: zeros)
    std::optional<std::uint64_t> lastFrameNumber;  // of each footer track record (default: its frame count)
    Bytes footerTrailing;                          // left out when the footer would not fit its 4096 bytes
    std::uint8_t footerSpare = 0;                  // the footer's byte after its counts
};

// The bytes that end a file whose items end at `start` (version 5: items aligned to `alignment`), as `ending`
// asks, but for its cut, which is the caller's. `indexItems` receives where each index item goes.
Bytes ComposeEnding(bool version5, std::uint64_t start, std::uint32_t alignment, const PlacedItems& items,
                    const FileEnding& ending, const EndingFacts& facts, std::vector<Placed>& indexItems);

}  // namespace v3atest
