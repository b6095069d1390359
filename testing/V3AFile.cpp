/*
 * Collects items in call order and lays them out as one file when Build runs. Every item goes
 * through Append, which records its position; those records then feed the index items and footer
 * that ComposeEnding makes. The accessors for placed items are therefore empty until Build has
 * run.
 */
#include "V3AFile.h"

#include <algorithm>
#include <stdexcept>

namespace v3atest {

namespace {

std::uint32_t Position32(std::size_t n) {
    if (n > 0xFFFFFFFFu) {
        throw std::length_error("byte builder: file longer than 4 GiB");
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace

Bytes AuxBlockItem(const Bytes& data, std::uint32_t id) {
    ByteWriter w;
    w.Zeros(88).Raw(data);
    return Item(id, w.Take());
}

V3AFileBuilder::V3AFileBuilder(const HeaderV34& header, bool sizeQuirk)
    : version5_(false), header_(header.Item(sizeQuirk)) {}

V3AFileBuilder::V3AFileBuilder(const HeaderV5& header)
    : version5_(true), alignment_(1u << header.alignmentBits), header_(header.Item()) {}

V3AFileBuilder& V3AFileBuilder::Frame(const Bytes& item, int track) {
    entries_.push_back({track == 0 ? Kind::Frame0 : Kind::Frame1, item});
    return *this;
}

V3AFileBuilder& V3AFileBuilder::Audio(const Bytes& item) {
    entries_.push_back({Kind::Audio, item});
    return *this;
}

V3AFileBuilder& V3AFileBuilder::Aux(const Bytes& item) {
    entries_.push_back({Kind::Aux, item});
    return *this;
}

V3AFileBuilder& V3AFileBuilder::Padding(std::uint32_t length) { return Other(PaddingItem(length)); }

V3AFileBuilder& V3AFileBuilder::Other(const Bytes& bytes) {
    entries_.push_back({Kind::Other, bytes});
    return *this;
}

Placed V3AFileBuilder::Append(ByteWriter& w, const Bytes& bytes) const {
    // The place is taken before the padding, so the recorded lengths leave out the gap after the
    // item.
    const Placed placed{Position32(w.Size()), Position32(bytes.size()), Position32(bytes.size())};
    w.Raw(bytes);
    if (version5_) {
        w.PadTo(alignment_);
    }
    return placed;
}

Bytes V3AFileBuilder::Build(const FileEnding& ending) {
    // Clearing the earlier results lets Build run again, for example with another ending, without
    // doubling the entries.
    placed_ = PlacedItems{};
    index_.clear();
    ByteWriter w;
    headerLength_ = Append(w, header_).length;
    for (const Entry& e : entries_) {
        const Placed placed = Append(w, e.bytes);
        switch (e.kind) {
        case Kind::Frame0: placed_.frames[0].push_back(placed); break;
        case Kind::Frame1: placed_.frames[1].push_back(placed); break;
        case Kind::Audio: placed_.audio.push_back(placed); break;
        case Kind::Aux: placed_.aux.push_back(placed); break;
        case Kind::Other: break;
        }
    }
    w.Raw(ComposeEnding(version5_, w.Size(), alignment_, placed_, ending, EndingFacts{}, index_));
    Bytes bytes = w.Take();
    // The cut comes last, so recorded places and footer fields still describe the uncut file. A
    // cut longer than the file leaves it empty.
    bytes.resize(bytes.size() - std::min(ending.cutBytes, bytes.size()));
    return bytes;
}

}  // namespace v3atest
