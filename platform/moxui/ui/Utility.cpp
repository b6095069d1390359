/*
 * Holds the process-wide monitor list that OS_MonitorInfo reports from, and a cache of images
 * looked up by supplier, name and file type. The list starts as a single 1920 by 1080 monitor and
 * is replaced as a whole, never merged.
 */
#include "moxui/utility/KalamImageResourceCache.h"
#include "moxui/utility/MonitorInfo.h"

namespace moxui::utility {

namespace {

using Monitors = std::vector<std::optional<moxcore::geom::RectT<int>>>;

Monitors DefaultMonitors() { return {moxcore::geom::RectT<int>{0, 0, 1920, 1080}}; }

// Built on first use, so it is ready even for a caller that runs during static initialization.
Monitors& Configured() {
    static Monitors monitors = DefaultMonitors();
    return monitors;
}

}  // namespace

void SetMonitorConfiguration(Monitors monitors) { Configured() = std::move(monitors); }
void ResetMonitorConfiguration() { Configured() = DefaultMonitors(); }

OS_MonitorInfo::OS_MonitorInfo(bool) : monitors_(Configured()) {}

unsigned OS_MonitorInfo::GetMonitorCount() const { return static_cast<unsigned>(monitors_.size()); }

// Fails for an index past the end and for an empty entry, leaving rect untouched. After "1920x1080
// fail" the count is 2, yet index 1 answers false.
bool OS_MonitorInfo::GetMonitorRect(unsigned index, moxcore::geom::RectT<int>& rect) const {
    if (index >= monitors_.size() || !monitors_[index]) return false;
    rect = *monitors_[index];
    return true;
}

boost::intrusive_ptr<moxui::kalam::ImageInterface> KalamImageResourceCache::FindImage(
    const moxui::kalam::SupplierInterface* supplier, const HostU8String& name, moxui::kalam::ImageFileType type) const {
    const auto it = images_.find(Key{supplier, name, type});
    return it != images_.end() ? it->second : nullptr;
}

// An image under an existing key is replaced. A stored null can't be told from a miss, as
// FindImage returns null for both.
void KalamImageResourceCache::CacheImage(const moxui::kalam::SupplierInterface* supplier, const HostU8String& name,
                                         moxui::kalam::ImageFileType type,
                                         boost::intrusive_ptr<moxui::kalam::ImageInterface> image) const {
    images_[Key{supplier, name, type}] = std::move(image);
}

}  // namespace moxui::utility
