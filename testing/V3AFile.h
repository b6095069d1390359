#pragma once
// Whole V3A files of both families, written by the byte builder: header, items in the order given, index
// items and footer, and the damaged forms readers must survive.
//
//   V3AFileBuilder file(HeaderV5{...});
//   file.Frame(FrameV5{...}.Item()).Audio(AudioBlockV5{...}.Item());
//   Bytes bytes = file.Build();              // index items and an "REOB" footer
//   Bytes noFooter = file.Build(FileEnding().Footer(FooterKind::None));
//
// Version-5 items start on multiples of 2^A bytes (A from the header; the gaps are zeros) and the footer
// fills the file's last 4096 bytes; version 3/4 items follow each other with no gap. After Build, Frames(),
// AudioBlocks() and AuxBlocks() tell where each item went.

#include "FileEnding.h"
#include "V3AItems.h"

#include <cstdint>
#include <vector>

namespace v3atest {

// An auxiliary item: the 8-byte item header, 88 bytes of block header, then the data.
Bytes AuxBlockItem(const Bytes& data, std::uint32_t id = Code("RDX", 1));

class V3AFileBuilder {
public:
    explicit V3AFileBuilder(const HeaderV34& header, bool sizeQuirk = false);
    explicit V3AFileBuilder(const HeaderV5& header);

    bool Version5() const { return version5_; }

    // A video frame item of track 0 or 1 (the index it goes in; its identifier is the item's own).
    V3AFileBuilder& Frame(const Bytes& item, int track = 0);
    V3AFileBuilder& Audio(const Bytes& item);
    V3AFileBuilder& Aux(const Bytes& item);
    // An "RPAD" item of this length.
    V3AFileBuilder& Padding(std::uint32_t length);
    // Any item (or raw bytes), not indexed.
    V3AFileBuilder& Other(const Bytes& bytes);

    Bytes Build(const FileEnding& ending = {});

    const std::vector<Placed>& Frames(int track = 0) const { return placed_.frames[track]; }
    const std::vector<Placed>& AudioBlocks() const { return placed_.audio; }
    const std::vector<Placed>& AuxBlocks() const { return placed_.aux; }
    // The index items in file order: "RDVO", "RDVS", "RDAO", "RDAS", or "RII" per track, "RIA", "RIX".
    const std::vector<Placed>& IndexItems() const { return index_; }
    std::uint32_t HeaderLength() const { return headerLength_; }

private:
    enum class Kind { Frame0, Frame1, Audio, Aux, Other };
    struct Entry {
        Kind kind;
        Bytes bytes;
    };

    Placed Append(ByteWriter& w, const Bytes& bytes) const;

    bool version5_;
    std::uint32_t alignment_ = 1;
    Bytes header_;
    std::uint32_t headerLength_ = 0;
    std::vector<Entry> entries_;
    PlacedItems placed_;
    std::vector<Placed> index_;
};

}  // namespace v3atest
