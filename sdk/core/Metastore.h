#pragma once
// The clip's key/value metadata: typed items ordered case-insensitively by key.
// A missing key, or an index at or past the end, reads as type 0, integer 0, float 0.0 and the empty text.

#include "core/MetadataItem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace DUROVAV {

// Whole-key comparison with strcasecmp: ASCII letters folded to lower case, then unsigned bytes.
struct case_insensitive_compare {
    using is_transparent = void;
    bool operator()(const std::string& a, const std::string& b) const { return Less(a.c_str(), b.c_str()); }
    bool operator()(const std::string& a, const char* b) const { return Less(a.c_str(), b); }
    bool operator()(const char* a, const std::string& b) const { return Less(a, b.c_str()); }
    static bool Less(const char* a, const char* b);
};

class MutableMetastore {
    using Map = std::map<std::string, std::unique_ptr<MetadataItem>, case_insensitive_compare>;

public:
    using Position = Map::const_iterator;

    MutableMetastore() = default;
    MutableMetastore(const MutableMetastore&) = delete;
    MutableMetastore& operator=(const MutableMetastore&) = delete;
    ~MutableMetastore();

    // Each sets the key's value and answers whether the key existed before.
    // A replaced key keeps the form of the key it was first added with.
    bool AddInt(const char* key, std::int32_t value);
    bool AddString(const char* key, const char* value);
    bool AddFloat(const char* key, float value);

    bool Exists(const char* key) const;
    std::uint32_t Size() const { return static_cast<std::uint32_t>(items_.size()); }

    std::uint32_t GetType(const char* key) const;
    std::uint32_t GetInt(const char* key) const;
    float GetFloat(const char* key) const;
    std::string GetString(const char* key) const;

    std::uint32_t GetType(std::uint32_t index) const;
    std::uint32_t GetInt(std::uint32_t index) const;
    float GetFloat(std::uint32_t index) const;
    std::string GetString(std::uint32_t index) const;
    // The key as first added; the empty text at or past Size().
    const char* GetKey(std::uint32_t index) const;

    Position FindItemForIndex(std::uint32_t index) const;
    Position End() const { return items_.end(); }
    std::uint32_t GetType(Position at) const;
    std::uint32_t GetInt(Position at) const;
    float GetFloat(Position at) const;
    std::string GetString(Position at) const;

private:
    bool Add(const char* key, std::unique_ptr<MetadataItem> item);
    Position Find(const char* key) const;

    Map items_;
};

// The read-only accessor over a key/value store of its own.
class Metastore {
public:
    Metastore();
    Metastore(const Metastore&) = delete;
    Metastore& operator=(const Metastore&) = delete;
    ~Metastore();

    std::uint32_t ItemCount() const;
    bool ItemExists(const char* key) const;
    std::string GetItemKey(std::uint32_t index) const;
    std::uint32_t GetItemAsInt(const char* key) const;
    std::uint32_t GetItemAsInt(std::uint32_t index) const;
    float GetItemAsFloat(const char* key) const;
    float GetItemAsFloat(std::uint32_t index) const;
    std::string GetItemAsString(const char* key) const;
    std::string GetItemAsString(std::uint32_t index) const;
    std::uint32_t GetItemType(const char* key) const;
    std::uint32_t GetItemType(std::uint32_t index) const;

    // The store behind the accessor, for the code that fills it.
    MutableMetastore& GetMutableMetastore() { return *metastore_; }

protected:
    std::unique_ptr<MutableMetastore> metastore_;
};

}  // namespace DUROVAV
