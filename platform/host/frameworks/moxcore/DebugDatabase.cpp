/*
 * Holds a process-wide table of text entries with typed reads on top. The table is read and
 * changed under mLock; the typed reads get a copy from GetEntryText, so they parse after the lock
 * is released.
 */
#include "moxcore/debug/DebugDatabase.h"

#include <charconv>
#include <cstdint>

namespace moxcore::debug {

DebugDatabase& DebugDatabase::Instance() {
    static DebugDatabase instance;
    return instance;
}

void DebugDatabase::SetEntry(const std::string& key, const std::string& text) {
    std::lock_guard<std::mutex> lock(mLock);
    mEntries[key] = text;
}

void DebugDatabase::RemoveEntry(const std::string& key) {
    std::lock_guard<std::mutex> lock(mLock);
    mEntries.erase(key);
}

std::optional<std::string> DebugDatabase::GetEntryText(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mLock);
    const auto found = mEntries.find(key);
    if (found == mEntries.end()) return std::nullopt;
    return found->second;
}

template <>
bool DebugDatabase::GetEntryAs<bool>(const std::string& key, bool defaultValue) const {
    const std::optional<std::string> text = GetEntryText(key);
    // The match is exact: "True" or "1" gives the default, and so does a missing entry, since an
    // empty optional equals no string.
    if (text == "true") return true;
    if (text == "false") return false;
    return defaultValue;
}

template <>
int DebugDatabase::GetEntryAs<int>(const std::string& key, int defaultValue) const {
    const std::optional<std::string> text = GetEntryText(key);
    if (!text || text->empty()) return defaultValue;
    int32_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value, 10);
    // The whole text must be a decimal number in range: "-12" gives -12, while "12ms", "+12" and
    // "99999999999" give the default.
    if (error != std::errc() || stop != end) return defaultValue;
    return value;
}

}  // namespace moxcore::debug
