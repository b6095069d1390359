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

#include "V3AItems.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace v3atest {

enum class FooterKind { None, REOS, REOB, REOF, REOC };

struct Placed {
    std::uint32_t position = 0;
    std::uint32_t length = 0; // item length, header included
};

// An auxiliary item: the 8-byte item header, 88 bytes of block header, then the data.
Bytes AuxBlockItem(const Bytes& data, std::uint32_t id = Code("RDX", 1));

struct FileEnding {
    FooterKind footer = FooterKind::REOB;
    bool index = true; // index items (and the footer's pointers to them)
    // Version 5: also index audio and auxiliary blocks (else their footer records are left out).
    bool audioIndex = true;
    bool auxIndex = true;
    // Footer counts that disagree with the items.
    std::optional<std::uint32_t> videoCount[2];
    std::optional<std::uint32_t> audioCount;
    std::optional<std::uint32_t> auxCount;
    // Damaged tables.
    std::uint32_t extraVideoSizeBytes = 0;           // version 3/4: "RDVS" longer than "RDVO"
    std::optional<std::size_t> zeroVideoSizeAt;      // this video entry (track 0) reads size 0
    std::set<std::size_t> missingVideo;              // version 5: these track-0 entries are marked missing
    std::optional<std::uint32_t> firstSizeWord;      // version 5: every entry's first size word (default: length)
    // Cut this many bytes off the end of the finished file.
    std::size_t cutBytes = 0;

    // Chainable setters: FileEnding().Footer(FooterKind::None).Cut(300).
    FileEnding& Footer(FooterKind kind)
    {
        footer = kind;
        return *this;
    }
    FileEnding& NoIndex()
    {
        index = false;
        return *this;
    }
    FileEnding& NoAudioIndex()
    {
        audioIndex = false;
        return *this;
    }
    FileEnding& NoAuxIndex()
    {
        auxIndex = false;
        return *this;
    }
    FileEnding& VideoCount(int track, std::uint32_t n)
    {
        videoCount[track] = n;
        return *this;
    }
    FileEnding& AudioCount(std::uint32_t n)
    {
        audioCount = n;
        return *this;
    }
    FileEnding& AuxCount(std::uint32_t n)
    {
        auxCount = n;
        return *this;
    }
    FileEnding& ExtraVideoSizeBytes(std::uint32_t n)
    {
        extraVideoSizeBytes = n;
        return *this;
    }
    FileEnding& ZeroVideoSizeAt(std::size_t i)
    {
        zeroVideoSizeAt = i;
        return *this;
    }
    FileEnding& MissingVideo(std::size_t i)
    {
        missingVideo.insert(i);
        return *this;
    }
    FileEnding& FirstSizeWord(std::uint32_t w)
    {
        firstSizeWord = w;
        return *this;
    }
    FileEnding& Cut(std::size_t n)
    {
        cutBytes = n;
        return *this;
    }
};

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

    const std::vector<Placed>& Frames(int track = 0) const { return frames_[track]; }
    const std::vector<Placed>& AudioBlocks() const { return audio_; }
    const std::vector<Placed>& AuxBlocks() const { return aux_; }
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
    std::uint32_t AppendIndex(ByteWriter& w, const Bytes& bytes) const;
    void EndV34(ByteWriter& w, const FileEnding& ending) const;
    void EndV5(ByteWriter& w, const FileEnding& ending) const;

    bool version5_;
    std::uint32_t alignment_ = 1;
    Bytes header_;
    std::uint32_t headerLength_ = 0;
    std::vector<Entry> entries_;
    std::vector<Placed> frames_[2];
    std::vector<Placed> audio_;
    std::vector<Placed> aux_;
    mutable std::vector<Placed> index_;
};

} // namespace v3atest
