/*
 * Composes the bytes that close a test file: index items first, then a footer that points back at
 * them. ComposeEnding wraps the start position in an EndingWriter and hands it to the function for
 * the file's version, which notes where the index items land because the footer needs those
 * positions. Positions count from the start of the file and must fit 32 bits, or composing throws.
 * Requested damage changes table entries, counts or the footer, not the placed items passed in.
 */
#include "FileEnding.h"

#include <algorithm>
#include <stdexcept>

namespace v3atest {

namespace {

constexpr std::uint32_t kV5Block = 4096;
// Must equal the length of the footer item, since the file length is worked out before the footer
// is appended.
constexpr std::uint32_t kV34FooterLength = 56;

std::uint32_t FooterId(FooterKind kind) {
    switch (kind) {
    case FooterKind::REOS: return Code("REOS");
    case FooterKind::REOB: return Code("REOB");
    case FooterKind::REOF: return Code("REOF");
    case FooterKind::REOC: return Code("REOC");
    case FooterKind::None: break;
    }
    return 0;
}

std::uint32_t Position32(std::uint64_t n) {
    if (n > 0xFFFFFFFFu) {
        throw std::length_error("byte builder: file longer than 4 GiB");
    }
    return static_cast<std::uint32_t>(n);
}

std::uint32_t Largest(const std::vector<Placed>& items) {
    std::uint32_t largest = 0;
    for (const Placed& p : items) {
        largest = std::max(largest, p.length);
    }
    return largest;
}

std::uint32_t CountOf(const std::optional<std::uint32_t>& given, const std::vector<Placed>& items) {
    return given.value_or(static_cast<std::uint32_t>(items.size()));
}

// The ending's bytes, with file positions counted from `start`.
class EndingWriter {
public:
    EndingWriter(std::uint64_t start, std::vector<Placed>& indexItems) : start_(start), indexItems_(indexItems) {}

    std::uint32_t Position() const { return Position32(start_ + w_.Size()); }

    // An index item, then zeros up to the next multiple of `alignment` of the file; answers where it starts.
    std::uint32_t Index(const Bytes& item, std::uint32_t alignment = 1) {
        // Taken before the item is appended, while the writer's end is still the item's start; the
        // length leaves out the padding. A 100-byte item at 4096 with alignment 4096 is recorded
        // as 4096 and 100, and the next one starts at 8192.
        const Placed placed{Position(), Position32(item.size())};
        indexItems_.push_back(placed);
        w_.Raw(item);
        PadTo(alignment);
        return placed.position;
    }

    // Pads by file position, not by the bytes held here: with a start of 1000 and nothing written,
    // a multiple of 4096 gives 3096 zeros.
    void PadTo(std::uint32_t multiple) { w_.Zeros(RoundUp(start_ + w_.Size(), multiple) - (start_ + w_.Size())); }
    void Raw(const Bytes& bytes) { w_.Raw(bytes); }
    Bytes Take() { return w_.Take(); }

private:
    std::uint64_t start_;
    std::vector<Placed>& indexItems_;
    ByteWriter w_;
};

void EndV34(EndingWriter& w, const PlacedItems& items, const FileEnding& ending) {
    FooterV34 footer;
    footer.id = FooterId(ending.footer);
    if (ending.index) {
        std::vector<std::uint32_t> offsets, sizes, audioOffsets, audioSizes;
        for (const Placed& p : items.frames[0]) {
            offsets.push_back(p.position);
            sizes.push_back(p.length);
        }
        if (ending.zeroVideoSizeAt && *ending.zeroVideoSizeAt < sizes.size()) {
            sizes[*ending.zeroVideoSizeAt] = 0;
        }
        for (const Placed& p : items.audio) {
            audioOffsets.push_back(p.position);
            audioSizes.push_back(p.length);
        }
        const Bytes rdvo = TableItem(Code("RDVO"), offsets);
        // The third argument derives from the finished offsets item, its length less 8 plus the
        // extra bytes asked for, so `rdvo` must be built first.
        const Bytes rdvs = TableItem(Code("RDVS"), sizes, Position32(rdvo.size() - 8 + ending.extraVideoSizeBytes));
        footer.videoOffsetsPosition = w.Index(rdvo);
        footer.videoSizesPosition = w.Index(rdvs);
        footer.audioOffsetsPosition = w.Index(TableItem(Code("RDAO"), audioOffsets));
        footer.audioSizesPosition = w.Index(TableItem(Code("RDAS"), audioSizes));
    }
    footer.videoFrameCount = CountOf(ending.videoCount[0], items.frames[0]);
    footer.audioBlockCount = CountOf(ending.audioCount, items.audio);
    // Widened to 64 bits so that Position32 sees a sum past 32 bits instead of a wrapped one.
    footer.fileLength = Position32(std::uint64_t{w.Position()} + kV34FooterLength);
    footer.word28 = Largest(items.frames[0]);
    if (ending.footer != FooterKind::None) {
        w.Raw(footer.Item());
    }
}

void EndV5(EndingWriter& w, std::uint32_t alignment, const PlacedItems& items, const FileEnding& ending,
           const EndingFacts& facts) {
    const auto index = [&](std::uint32_t id, const std::vector<Placed>& list, bool track0) {
        IndexV5 item;
        item.id = id;
        if (!facts.indexLeading.empty()) {
            item.leading = facts.indexLeading;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Placed& p = list[i];
            // The later tests win: firstSizeWord replaces the entry's own word, a missing mark
            // replaces both words, and a zero size replaces even that mark. An entry that is both
            // missing and zeroed ends as 0, 0.
            std::uint32_t first = ending.firstSizeWord.value_or(p.firstSizeWord);
            std::uint32_t last = p.length;
            if (track0 && ending.missingVideo.count(i) != 0) {
                first = 0xFFFFFFFF;
                last = 0;
            }
            if (track0 && ending.zeroVideoSizeAt == i) {
                first = 0;
                last = 0;
            }
            // Positions are stored in units of 4096 bytes, so 12288 becomes 3; an item off such a
            // boundary would lose its remainder.
            item.entries.push_back({p.position / kV5Block, {first, last}});
        }
        return w.Index(item.Item(), alignment);
    };
    // At most 2, the size of the arrays indexed below; a file without frames still gets one track.
    const std::size_t tracks = facts.tracks != 0 ? facts.tracks : (items.frames[1].empty() ? 1 : 2);
    std::uint32_t trackPositions[2] = {};
    std::uint32_t audioPosition = 0;
    std::uint32_t auxPosition = 0;
    if (ending.index) {
        for (std::size_t k = 0; k < tracks; ++k) {
            trackPositions[k] = index(Code("RII", static_cast<std::uint8_t>(k + 1)), items.frames[k], k == 0);
        }
        if (ending.audioIndex && !items.audio.empty()) {
            audioPosition = index(Code("RIA", 1), items.audio, false);
        }
        if (ending.auxIndex && !items.aux.empty()) {
            auxPosition = index(Code("RIX", 1), items.aux, false);
        }
    }
    FooterV5 footer;
    footer.id = FooterId(ending.footer);
    footer.spareAfterCounts = facts.footerSpare;
    footer.image.clear();
    for (std::size_t k = 0; k < tracks; ++k) {
        const std::vector<Placed>& frames = items.frames[k];
        footer.image.push_back({Code("rdi", static_cast<std::uint8_t>(k + 1)), trackPositions[k] / kV5Block,
                                Largest(frames), CountOf(ending.videoCount[k], frames),
                                facts.lastFrameNumber.value_or(frames.size())});
    }
    // The record needs its index, unless the whole index was turned off; then it stays, with
    // position 0. A zero audioPosition is the sign that no audio index was written, and
    // auxPosition works the same way.
    if (!items.audio.empty() && (audioPosition != 0 || !ending.index)) {
        footer.audio.push_back({Code("ria", 1), audioPosition / kV5Block, Largest(items.audio),
                                CountOf(ending.audioCount, items.audio), 0});
    }
    if (!items.aux.empty() && (auxPosition != 0 || !ending.index)) {
        footer.aux.push_back(
            {Code("rix", 1), auxPosition / kV5Block, Largest(items.aux), CountOf(ending.auxCount, items.aux), 0});
    }
    footer.trailing = facts.footerTrailing;
    if (footer.Item().size() > kV5Block) {
        footer.trailing.clear();
    }
    // `alignment` may be smaller than 4096, so the end is padded again before the file length is
    // worked out: a position of 20480 here gives a length of 24576.
    w.PadTo(kV5Block);
    footer.fileLength = Position32(std::uint64_t{w.Position()} + kV5Block);
    if (ending.footer != FooterKind::None) {
        w.Raw(footer.Block());
    }
}

}  // namespace

Bytes ComposeEnding(bool version5, std::uint64_t start, std::uint32_t alignment, const PlacedItems& items,
                    const FileEnding& ending, const EndingFacts& facts, std::vector<Placed>& indexItems) {
    EndingWriter w(start, indexItems);
    if (version5) {
        EndV5(w, alignment, items, ending, facts);
    } else {
        EndV34(w, items, ending);
    }
    return w.Take();
}

}  // namespace v3atest
