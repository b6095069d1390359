/*
 * Keeps typed items in a map ordered without regard to case and answers lookups by key or by
 * position in that order. Both kinds of lookup first turn into a map iterator, and the iterator
 * overloads hold the one rule for a miss: end() gives the default value. Writes go through Add,
 * which decides between replacing and inserting. Metastore owns one such store and forwards its
 * reads to it.
 */
#include "core/Metastore.h"

#include <strings.h>

namespace DUROVAV {

bool case_insensitive_compare::Less(const char* a, const char* b) { return ::strcasecmp(a, b) < 0; }

MutableMetastore::~MutableMetastore() = default;

// A null key counts as a miss here, because strcasecmp may not be given a null pointer.
MutableMetastore::Position MutableMetastore::Find(const char* key) const {
    return key == nullptr ? items_.end() : items_.find(key);
}

// Takes ownership of the item; with a null key the item is destroyed and the answer is false, the
// same as for a new key.
bool MutableMetastore::Add(const char* key, std::unique_ptr<MetadataItem> item) {
    if (key == nullptr) {
        return false;
    }
    auto at = items_.find(key);
    if (at != items_.end()) {
        // Only the value is swapped, so "Iso" added after "ISO" replaces the item while the stored
        // key stays "ISO".
        at->second = std::move(item);
        return true;
    }
    items_.emplace(std::string(key), std::move(item));
    return false;
}

// The sign is carried as a bit pattern: -1 is handed to the item as 4294967295.
bool MutableMetastore::AddInt(const char* key, std::int32_t value) {
    return Add(key, std::make_unique<MetadataInt>(static_cast<std::uint32_t>(value)));
}

bool MutableMetastore::AddString(const char* key, const char* value) {
    return Add(key, std::make_unique<MetadataString>(value));
}

bool MutableMetastore::AddFloat(const char* key, float value) {
    return Add(key, std::make_unique<MetadataFloat>(value));
}

bool MutableMetastore::Exists(const char* key) const { return Find(key) != items_.end(); }

// The iterator must come from this store, since it is compared with this map's own end().
std::uint32_t MutableMetastore::GetType(Position at) const {
    return at == items_.end() ? MetadataTypeNone : at->second->GetType();
}

std::uint32_t MutableMetastore::GetInt(Position at) const { return at == items_.end() ? 0 : at->second->GetInt(); }

float MutableMetastore::GetFloat(Position at) const { return at == items_.end() ? 0.0f : at->second->GetFloat(); }

std::string MutableMetastore::GetString(Position at) const {
    return at == items_.end() ? std::string() : at->second->GetString();
}

std::uint32_t MutableMetastore::GetType(const char* key) const { return GetType(Find(key)); }
std::uint32_t MutableMetastore::GetInt(const char* key) const { return GetInt(Find(key)); }
float MutableMetastore::GetFloat(const char* key) const { return GetFloat(Find(key)); }
std::string MutableMetastore::GetString(const char* key) const { return GetString(Find(key)); }

std::uint32_t MutableMetastore::GetType(std::uint32_t index) const { return GetType(FindItemForIndex(index)); }
std::uint32_t MutableMetastore::GetInt(std::uint32_t index) const { return GetInt(FindItemForIndex(index)); }
float MutableMetastore::GetFloat(std::uint32_t index) const { return GetFloat(FindItemForIndex(index)); }
std::string MutableMetastore::GetString(std::uint32_t index) const { return GetString(FindItemForIndex(index)); }

// The pointer refers to the key inside the map and lasts only as long as that entry;
// Metastore::GetItemKey copies it into a string.
const char* MutableMetastore::GetKey(std::uint32_t index) const {
    const Position at = FindItemForIndex(index);
    return at == items_.end() ? "" : at->first.c_str();
}

// Walks the tree from the first key, so a lookup costs time in proportion to the index. Adding a
// key that sorts earlier shifts the index of the ones after it.
MutableMetastore::Position MutableMetastore::FindItemForIndex(std::uint32_t index) const {
    if (index >= items_.size()) {
        return items_.end();
    }
    return std::next(items_.begin(), index);
}

// The store is created up front because the forwarding methods below dereference it without a
// check.
Metastore::Metastore() : metastore_(std::make_unique<MutableMetastore>()) {}

Metastore::~Metastore() = default;

std::uint32_t Metastore::ItemCount() const { return metastore_->Size(); }
bool Metastore::ItemExists(const char* key) const { return metastore_->Exists(key); }
std::string Metastore::GetItemKey(std::uint32_t index) const { return metastore_->GetKey(index); }
std::uint32_t Metastore::GetItemAsInt(const char* key) const { return metastore_->GetInt(key); }
std::uint32_t Metastore::GetItemAsInt(std::uint32_t index) const { return metastore_->GetInt(index); }
float Metastore::GetItemAsFloat(const char* key) const { return metastore_->GetFloat(key); }
float Metastore::GetItemAsFloat(std::uint32_t index) const { return metastore_->GetFloat(index); }
std::string Metastore::GetItemAsString(const char* key) const { return metastore_->GetString(key); }
std::string Metastore::GetItemAsString(std::uint32_t index) const { return metastore_->GetString(index); }
std::uint32_t Metastore::GetItemType(const char* key) const { return metastore_->GetType(key); }
std::uint32_t Metastore::GetItemType(std::uint32_t index) const { return metastore_->GetType(index); }

}  // namespace DUROVAV
