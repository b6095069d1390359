#include "V3AFile.h"

#include <algorithm>
#include <stdexcept>

namespace v3atest {

namespace {

std::uint32_t FooterId(FooterKind kind)
{
    switch (kind) {
    case FooterKind::REOS: return Code("REOS");
    case FooterKind::REOB: return Code("REOB");
    case FooterKind::REOF: return Code("REOF");
    case FooterKind::REOC: return Code("REOC");
    case FooterKind::None: break;
    }
    return 0;
}

std::uint32_t Position32(std::size_t n)
{
    if (n > 0xFFFFFFFFu) {
        throw std::length_error("byte builder: file longer than 4 GiB");
    }
    return static_cast<std::uint32_t>(n);
}

std::uint32_t Largest(const std::vector<Placed>& items)
{
    std::uint32_t largest = 0;
    for (const Placed& p : items) {
        largest = std::max(largest, p.length);
    }
    return largest;
}

} // namespace

Bytes AuxBlockItem(const Bytes& data, std::uint32_t id)
{
    ByteWriter w;
    w.Zeros(88).Raw(data);
    return Item(id, w.Take());
}

V3AFileBuilder::V3AFileBuilder(const HeaderV34& header, bool sizeQuirk)
    : version5_(false)
    , header_(header.Item(sizeQuirk))
{
}

V3AFileBuilder::V3AFileBuilder(const HeaderV5& header)
    : version5_(true)
    , alignment_(1u << header.alignmentBits)
    , header_(header.Item())
{
}

V3AFileBuilder& V3AFileBuilder::Frame(const Bytes& item, int track)
{
    entries_.push_back({track == 0 ? Kind::Frame0 : Kind::Frame1, item});
    return *this;
}

V3AFileBuilder& V3AFileBuilder::Audio(const Bytes& item)
{
    entries_.push_back({Kind::Audio, item});
    return *this;
}

V3AFileBuilder& V3AFileBuilder::Aux(const Bytes& item)
{
    entries_.push_back({Kind::Aux, item});
    return *this;
}

V3AFileBuilder& V3AFileBuilder::Padding(std::uint32_t length)
{
    return Other(PaddingItem(length));
}

V3AFileBuilder& V3AFileBuilder::Other(const Bytes& bytes)
{
    entries_.push_back({Kind::Other, bytes});
    return *this;
}

Placed V3AFileBuilder::Append(ByteWriter& w, const Bytes& bytes) const
{
    Placed placed{Position32(w.Size()), Position32(bytes.size())};
    w.Raw(bytes);
    if (version5_) {
        w.PadTo(alignment_);
    }
    return placed;
}

std::uint32_t V3AFileBuilder::AppendIndex(ByteWriter& w, const Bytes& bytes) const
{
    index_.push_back(Append(w, bytes));
    return index_.back().position;
}

Bytes V3AFileBuilder::Build(const FileEnding& ending)
{
    for (auto& list : frames_) {
        list.clear();
    }
    audio_.clear();
    aux_.clear();
    index_.clear();
    ByteWriter w;
    headerLength_ = Append(w, header_).length;
    for (const Entry& e : entries_) {
        const Placed placed = Append(w, e.bytes);
        switch (e.kind) {
        case Kind::Frame0: frames_[0].push_back(placed); break;
        case Kind::Frame1: frames_[1].push_back(placed); break;
        case Kind::Audio: audio_.push_back(placed); break;
        case Kind::Aux: aux_.push_back(placed); break;
        case Kind::Other: break;
        }
    }
    if (version5_) {
        EndV5(w, ending);
    } else {
        EndV34(w, ending);
    }
    Bytes bytes = w.Take();
    bytes.resize(bytes.size() - std::min(ending.cutBytes, bytes.size()));
    return bytes;
}

void V3AFileBuilder::EndV34(ByteWriter& w, const FileEnding& ending) const
{
    FooterV34 footer;
    footer.id = FooterId(ending.footer);
    if (ending.index) {
        std::vector<std::uint32_t> offsets, sizes, audioOffsets, audioSizes;
        for (const Placed& p : frames_[0]) {
            offsets.push_back(p.position);
            sizes.push_back(p.length);
        }
        if (ending.zeroVideoSizeAt && *ending.zeroVideoSizeAt < sizes.size()) {
            sizes[*ending.zeroVideoSizeAt] = 0;
        }
        for (const Placed& p : audio_) {
            audioOffsets.push_back(p.position);
            audioSizes.push_back(p.length);
        }
        const Bytes rdvo = TableItem(Code("RDVO"), offsets);
        const Bytes rdvs = TableItem(Code("RDVS"), sizes, Position32(rdvo.size() - 8 + ending.extraVideoSizeBytes));
        footer.videoOffsetsPosition = AppendIndex(w, rdvo);
        footer.videoSizesPosition = AppendIndex(w, rdvs);
        footer.audioOffsetsPosition = AppendIndex(w, TableItem(Code("RDAO"), audioOffsets));
        footer.audioSizesPosition = AppendIndex(w, TableItem(Code("RDAS"), audioSizes));
    }
    footer.videoFrameCount = ending.videoCount[0].value_or(static_cast<std::uint32_t>(frames_[0].size()));
    footer.audioBlockCount = ending.audioCount.value_or(static_cast<std::uint32_t>(audio_.size()));
    footer.fileLength = Position32(w.Size() + 56);
    footer.word28 = Largest(frames_[0]);
    if (ending.footer != FooterKind::None) {
        w.Raw(footer.Item());
    }
}

void V3AFileBuilder::EndV5(ByteWriter& w, const FileEnding& ending) const
{
    FooterV5 footer;
    footer.id = FooterId(ending.footer);
    footer.image.clear();
    auto entriesOf = [&](const std::vector<Placed>& items, bool track0) {
        std::vector<IndexEntryV5> entries;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Placed& p = items[i];
            std::uint32_t first = ending.firstSizeWord.value_or(p.length);
            std::uint32_t last = p.length;
            if (track0 && ending.missingVideo.count(i) != 0) {
                first = 0xFFFFFFFF;
                last = 0;
            }
            if (track0 && ending.zeroVideoSizeAt == i) {
                first = 0;
                last = 0;
            }
            entries.push_back({p.position / 4096, {first, last}});
        }
        return entries;
    };
    const std::size_t tracks = frames_[1].empty() ? 1 : 2;
    std::uint32_t indexPositions[2] = {};
    std::uint32_t audioPosition = 0;
    std::uint32_t auxPosition = 0;
    if (ending.index) {
        for (std::size_t k = 0; k < tracks; ++k) {
            IndexV5 index;
            index.id = Code("RII", static_cast<std::uint8_t>(k + 1));
            index.entries = entriesOf(frames_[k], k == 0);
            indexPositions[k] = AppendIndex(w, index.Item());
        }
        if (ending.audioIndex && !audio_.empty()) {
            IndexV5 index;
            index.id = Code("RIA", 1);
            index.entries = entriesOf(audio_, false);
            audioPosition = AppendIndex(w, index.Item());
        }
        if (ending.auxIndex && !aux_.empty()) {
            IndexV5 index;
            index.id = Code("RIX", 1);
            index.entries = entriesOf(aux_, false);
            auxPosition = AppendIndex(w, index.Item());
        }
    }
    for (std::size_t k = 0; k < tracks; ++k) {
        footer.image.push_back({Code("rdi", static_cast<std::uint8_t>(k + 1)), indexPositions[k] / 4096,
            Largest(frames_[k]), ending.videoCount[k].value_or(static_cast<std::uint32_t>(frames_[k].size())),
            frames_[k].size()});
    }
    if (!audio_.empty() && (audioPosition != 0 || !ending.index)) {
        footer.audio.push_back({Code("ria", 1), audioPosition / 4096, Largest(audio_),
            ending.audioCount.value_or(static_cast<std::uint32_t>(audio_.size())), 0});
    }
    if (!aux_.empty() && (auxPosition != 0 || !ending.index)) {
        footer.aux.push_back({Code("rix", 1), auxPosition / 4096, Largest(aux_),
            ending.auxCount.value_or(static_cast<std::uint32_t>(aux_.size())), 0});
    }
    w.PadTo(4096);
    footer.fileLength = Position32(w.Size() + 4096);
    if (ending.footer != FooterKind::None) {
        w.Raw(footer.Block());
    }
}

} // namespace v3atest
