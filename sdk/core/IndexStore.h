#pragma once
// Per-file, per-track positions and lengths of frame, audio and auxiliary items.

#include "core/Buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace DUROVAV {

struct TempIndexRecord {
    std::uint32_t position = 0;
    std::uint32_t length = 0;
    std::uint32_t third = 0;
};

// A growable list of index records, filled by the scan and by the writer.
class TempIndexStore {
public:
    TempIndexStore();
    void AddIndex(std::uint32_t position, std::uint32_t length, std::uint32_t third);
    void RemoveLastIndex();
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(records_.size()); }
    // The caller keeps index below GetCount().
    TempIndexRecord GetItem(std::uint32_t index) const { return records_[index]; }

private:
    std::vector<TempIndexRecord> records_;
};

// Tables stay in their file form (big-endian words in owned buffers) and are decoded on every get.
// Two forms: parallel offset and size tables (versions 3/4, size words 0), or entries of a position in
// 4096-byte units followed by n size words (version 5).
class IndexStore {
public:
    IndexStore() = default;
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;
    ~IndexStore();

    // Index locations copied from the footer.
    std::uint32_t videoIndexPosition = 0;
    std::uint32_t videoIndexWord = 0;
    std::uint32_t audioIndexPosition = 0;
    std::uint32_t audioIndexWord = 0;
    std::uint32_t auxIndexPosition = 0;
    std::uint32_t auxIndexWord = 0;

    std::uint32_t GetVideoOffset(std::uint32_t i) const;
    std::uint32_t GetAudioOffset(std::uint32_t i) const;
    std::uint32_t GetAuxOffset(std::uint32_t i) const;
    std::int32_t GetVideoSize(std::uint32_t i) const;
    std::int32_t GetAudioSize(std::uint32_t i) const;
    std::int32_t GetAuxSize(std::uint32_t i) const;
    std::uint32_t GetMaximumVideoSize() const { return video_.maximum; }
    std::uint32_t GetMaximumAudioSize() const { return audio_.maximum; }
    std::uint32_t GetMaximumAuxSize() const { return aux_.maximum; }
    std::uint32_t GetVideoCount() const { return video_.count; }
    std::uint32_t GetAudioCount() const { return audio_.count; }
    std::uint32_t GetAuxCount() const { return aux_.count; }

    // Drops every table (the location words stay).
    void ClearTables();

    std::uint32_t LoadVideoTable(const TempIndexStore& records);
    std::uint32_t LoadAudioTable(const TempIndexStore& records);
    // Takes both buffers on success; on failure they are released.
    bool LoadVideoTable(std::unique_ptr<Buffer> offsets, std::unique_ptr<Buffer> sizes);
    bool LoadAudioTable(std::unique_ptr<Buffer> offsets, std::unique_ptr<Buffer> sizes);
    bool LoadDZMCVideoTable(std::unique_ptr<Buffer> entries);
    bool LoadDZMCAudioTable(std::unique_ptr<Buffer> entries);
    bool LoadDZMCAuxTable(std::unique_ptr<Buffer> entries);

private:
    struct Table {
        std::unique_ptr<Buffer> a;
        std::unique_ptr<Buffer> b;
        const std::uint8_t* aData = nullptr;
        const std::uint8_t* bData = nullptr;
        std::uint32_t count = 0;
        std::uint32_t maximum = 0;
        std::uint32_t sizeWords = 0;
    };
    enum class MaximumRule { Largest, AuxData };

    static std::uint32_t LoadFromRecords(Table& table, const TempIndexStore& records);
    static bool LoadPair(Table& table, std::unique_ptr<Buffer> offsets, std::unique_ptr<Buffer> sizes);
    static bool LoadEntries(Table& table, std::unique_ptr<Buffer> entries, MaximumRule rule);
    static std::uint32_t Offset(const Table& table, std::uint32_t i);
    static std::int32_t Size(const Table& table, std::uint32_t i);
    static std::int32_t EntrySize(const std::uint8_t* entry, std::uint32_t sizeWords);

    Table video_;
    Table audio_;
    Table aux_;
};

}  // namespace DUROVAV
