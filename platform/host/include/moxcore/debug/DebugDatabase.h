#pragma once
// The host's debug database: named entries stored as text. A boolean entry reads "true" or
// "false", an integer entry a whole decimal number; anything else, or no entry, reads as the default.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "FrameworkExport.h"

namespace moxcore::debug {

class FRAMEWORK_API DebugDatabase {
public:
    static DebugDatabase& Instance();

    template <class T>
    T GetEntryAs(const std::string& key, T defaultValue) const;

    void SetEntry(const std::string& key, const std::string& text);
    void RemoveEntry(const std::string& key);
    std::optional<std::string> GetEntryText(const std::string& key) const;

private:
    DebugDatabase() = default;

    mutable std::mutex mLock;
    std::map<std::string, std::string> mEntries;
};

template <>
FRAMEWORK_API bool DebugDatabase::GetEntryAs<bool>(const std::string& key, bool defaultValue) const;
template <>
FRAMEWORK_API int DebugDatabase::GetEntryAs<int>(const std::string& key, int defaultValue) const;

}  // namespace moxcore::debug
