// Monitors: a process-wide list, one 1920 x 1080 monitor unless configured; an entry may fail.
#pragma once

#include <optional>
#include <vector>

#include "moxui/Base.h"

namespace moxui::utility {

class MonitorInfo {
public:
    virtual ~MonitorInfo() = default;
    virtual unsigned GetMonitorCount() const = 0;
    // false, rect untouched, for a failing entry or an index past the list.
    virtual bool GetMonitorRect(unsigned index, moxcore::geom::RectT<int>& rect) const = 0;
};

// The attached monitors, as configured when it is made.
class OS_MonitorInfo : public MonitorInfo {
public:
    explicit OS_MonitorInfo(bool includeDisabled);
    unsigned GetMonitorCount() const override;
    bool GetMonitorRect(unsigned index, moxcore::geom::RectT<int>& rect) const override;

private:
    std::vector<std::optional<moxcore::geom::RectT<int>>> monitors_;
};

// An empty optional is a monitor whose query fails.
void SetMonitorConfiguration(std::vector<std::optional<moxcore::geom::RectT<int>>> monitors);
void ResetMonitorConfiguration();

}  // namespace moxui::utility
