/*
 * Keeps the positions and lengths of a file's items and answers lookups by item number. A
 * TempIndexStore gathers records one at a time, and LoadFromRecords turns such a list into the
 * same big-endian words that a file's own tables hold. LoadPair and LoadEntries take over buffers
 * in file form, count the usable items and note the largest size. The getters for video, audio and
 * auxiliary items go through Offset and Size, which tell the two table forms apart by sizeWords. A
 * table has to be loaded before its getters return anything but 0.
 */
#include "core/IndexStore.h"

#include "core/ByteOrder.h"

#include <algorithm>

namespace DUROVAV {

namespace {

// Capacity set aside up front to avoid early regrowth; it is no limit on the number of records.
constexpr std::uint32_t kReservedRecords = 1024;
// The byte here is read as the number of size words per entry, not as a number of entries.
constexpr std::uint32_t kEntryCountOffset = 56;
// The size-word byte and three skipped bytes lie between offset 56 and the first entry.
constexpr std::uint32_t kEntriesOffset = 60;
constexpr std::uint32_t kAuxHeaderLength = 96;
constexpr std::uint32_t kBlockUnit = 4096;

}  // namespace

TempIndexStore::TempIndexStore() { records_.reserve(kReservedRecords); }

void TempIndexStore::AddIndex(std::uint32_t position, std::uint32_t length, std::uint32_t third) {
    records_.push_back({position, length, third});
}

// On an empty list this does nothing, so a caller may undo without checking the count.
void TempIndexStore::RemoveLastIndex() {
    if (!records_.empty()) {
        records_.pop_back();
    }
}

IndexStore::~IndexStore() = default;

// Assigning an empty Table frees the owned buffers and resets the cached data pointers with them,
// so none is left dangling.
void IndexStore::ClearTables() {
    video_ = Table{};
    audio_ = Table{};
    aux_ = Table{};
}

// Returns the number of items loaded. A result of 0 means that nothing was loaded and the previous
// table is still in place. The third word of a record is not carried over.
std::uint32_t IndexStore::LoadFromRecords(Table& table, const TempIndexStore& records) {
    const std::uint32_t count = records.GetCount();
    if (count == 0) {
        return 0;
    }
    // Worked out in 64 bits: 0x40000000 records need 4294967296 bytes, which would wrap to 0 in 32
    // bits and slip past the check.
    const std::uint64_t bytes = std::uint64_t{count} * 4;
    if (bytes > 0xFFFFFFFFu) {
        return 0;
    }
    auto offsets = std::make_unique<Buffer>(static_cast<std::uint32_t>(bytes), 0, nullptr);
    auto sizes = std::make_unique<Buffer>(static_cast<std::uint32_t>(bytes), 0, nullptr);
    // Both buffers must report the full size before the loop writes into them.
    if (offsets->GetBufferSize() != bytes || sizes->GetBufferSize() != bytes) {
        return 0;
    }
    std::uint32_t maximum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const TempIndexRecord record = records.GetItem(i);
        // Stored big-endian because Offset and Size decode these tables exactly as they decode
        // tables read from a file.
        StoreBE32(offsets->GetDataPointer() + 4 * i, record.position);
        StoreBE32(sizes->GetDataPointer() + 4 * i, record.length);
        maximum = std::max(maximum, record.length);
    }
    // The old table is given up only here, once the new one is complete.
    table = Table{};
    table.a = std::move(offsets);
    table.b = std::move(sizes);
    table.aData = table.a->GetDataPointer();
    table.bData = table.b->GetDataPointer();
    table.count = count;
    table.maximum = maximum;
    return count;
}

// A false result leaves the previous table as it was; both checks come before the first
// assignment.
bool IndexStore::LoadPair(Table& table, std::unique_ptr<Buffer> offsets, std::unique_ptr<Buffer> sizes) {
    if (offsets == nullptr || sizes == nullptr) {
        return false;
    }
    // Entry i of one buffer belongs to entry i of the other, so the lengths must match and hold
    // whole 4-byte words.
    const std::uint32_t length = sizes->GetBufferSize();
    if (offsets->GetBufferSize() != length || length % 4 != 0) {
        return false;
    }
    table = Table{};
    table.a = std::move(offsets);
    table.b = std::move(sizes);
    table.aData = table.a->GetDataPointer();
    table.bData = table.b->GetDataPointer();
    const std::uint32_t entries = length / 4;
    std::uint32_t count = 0;
    std::uint32_t maximum = 0;
    // A zero size ends the list even if more words follow: sizes 500, 700, 0, 900 give a count of
    // 2 and a maximum of 700.
    while (count < entries) {
        const std::uint32_t size = LoadBE32(table.bData + 4 * count);
        if (size == 0) {
            break;
        }
        maximum = std::max(maximum, size);
        ++count;
    }
    table.count = count;
    table.maximum = maximum;
    return true;
}

// An entry is a position word followed by sizeWords size words, and the last one holds the size.
// With three size words that is the word at byte 12. A negative first size word is returned as it
// stands and takes precedence over the last. The caller makes sure that sizeWords is at least 1.
std::int32_t IndexStore::EntrySize(const std::uint8_t* entry, std::uint32_t sizeWords) {
    const auto first = static_cast<std::int32_t>(LoadBE32(entry + 4));
    if (first < 0 || sizeWords < 2) {
        return first;
    }
    return static_cast<std::int32_t>(LoadBE32(entry + 4 * sizeWords));
}

// Checks the length, reads the size-word count from the header, then narrows the buffer to the
// entries. A false result leaves the previous table untouched.
bool IndexStore::LoadEntries(Table& table, std::unique_ptr<Buffer> entries, MaximumRule rule) {
    if (entries == nullptr || entries->GetBufferSize() % 4 != 0 || entries->GetBufferSize() < kEntriesOffset) {
        return false;
    }
    entries->Reset();
    entries->SkipBytes(kEntryCountOffset);
    const std::uint32_t sizeWords = entries->ReadUint8();
    // One byte less than the distance, since ReadUint8 has already moved past the size-word byte.
    entries->SkipBytes(kEntriesOffset - kEntryCountOffset - 1);
    entries->RestrictFromCurrentPosition();

    table = Table{};
    table.a = std::move(entries);
    table.aData = table.a->GetDataPointer();
    table.sizeWords = sizeWords;
    // Without size words there is no entry to measure: the load succeeds with a count of 0, and
    // the getters return 0.
    if (sizeWords == 0) {
        return true;
    }
    const std::uint32_t entryLength = 4 + 4 * sizeWords;
    // The division drops an incomplete entry at the end. With two size words an entry takes 12
    // bytes, so 40 bytes hold three.
    const std::uint32_t available = table.a->GetBufferSize() / entryLength;
    std::uint32_t count = 0;
    std::uint32_t maximum = 0;
    while (count < available) {
        const std::int32_t size = EntrySize(table.aData + std::uint64_t{entryLength} * count, sizeWords);
        // Only a zero size ends the list. An entry with a negative size is counted, so later items
        // keep their numbers, but it has no part in the maximum.
        if (size == 0) {
            break;
        }
        if (size > 0) {
            const auto s = static_cast<std::uint32_t>(size);
            if (rule == MaximumRule::Largest) {
                maximum = std::max(maximum, s);
            } else if (s > kAuxHeaderLength && s - kAuxHeaderLength > maximum) {
                maximum = s;
            }
        }
        ++count;
    }
    table.count = count;
    table.maximum = maximum;
    return true;
}

// Gives 0 for an unloaded table or an index past the count, so 0 alone does not tell a caller that
// an item exists.
std::uint32_t IndexStore::Offset(const Table& table, std::uint32_t i) {
    if (table.aData == nullptr || i >= table.count) {
        return 0;
    }
    if (table.sizeWords == 0) {
        return LoadBE32(table.aData + std::uint64_t{4} * i);
    }
    const std::uint64_t entryLength = 4 + 4 * std::uint64_t{table.sizeWords};
    // Entries give positions in blocks: a stored 3 means byte 12288.
    return LoadBE32(table.aData + entryLength * i) * kBlockUnit;
}

// Signed because the entry form can hold negative sizes, which are passed on to the caller.
std::int32_t IndexStore::Size(const Table& table, std::uint32_t i) {
    if (table.aData == nullptr || i >= table.count) {
        return 0;
    }
    if (table.sizeWords == 0) {
        return table.bData == nullptr ? 0 : static_cast<std::int32_t>(LoadBE32(table.bData + std::uint64_t{4} * i));
    }
    const std::uint64_t entryLength = 4 + 4 * std::uint64_t{table.sizeWords};
    return EntrySize(table.aData + entryLength * i, table.sizeWords);
}

std::uint32_t IndexStore::GetVideoOffset(std::uint32_t i) const { return Offset(video_, i); }
std::uint32_t IndexStore::GetAudioOffset(std::uint32_t i) const { return Offset(audio_, i); }
std::uint32_t IndexStore::GetAuxOffset(std::uint32_t i) const { return aux_.sizeWords == 0 ? 0 : Offset(aux_, i); }
std::int32_t IndexStore::GetVideoSize(std::uint32_t i) const { return Size(video_, i); }
std::int32_t IndexStore::GetAudioSize(std::uint32_t i) const { return Size(audio_, i); }
std::int32_t IndexStore::GetAuxSize(std::uint32_t i) const { return Size(aux_, i); }

std::uint32_t IndexStore::LoadVideoTable(const TempIndexStore& records) { return LoadFromRecords(video_, records); }
std::uint32_t IndexStore::LoadAudioTable(const TempIndexStore& records) { return LoadFromRecords(audio_, records); }

bool IndexStore::LoadVideoTable(std::unique_ptr<Buffer> offsets, std::unique_ptr<Buffer> sizes) {
    return LoadPair(video_, std::move(offsets), std::move(sizes));
}

bool IndexStore::LoadAudioTable(std::unique_ptr<Buffer> offsets, std::unique_ptr<Buffer> sizes) {
    return LoadPair(audio_, std::move(offsets), std::move(sizes));
}

bool IndexStore::LoadDZMCVideoTable(std::unique_ptr<Buffer> entries) {
    return LoadEntries(video_, std::move(entries), MaximumRule::Largest);
}

bool IndexStore::LoadDZMCAudioTable(std::unique_ptr<Buffer> entries) {
    return LoadEntries(audio_, std::move(entries), MaximumRule::Largest);
}

// The auxiliary table has this loader only, which is why GetAuxOffset answers nothing for a table
// without size words.
bool IndexStore::LoadDZMCAuxTable(std::unique_ptr<Buffer> entries) {
    return LoadEntries(aux_, std::move(entries), MaximumRule::AuxData);
}

}  // namespace DUROVAV
