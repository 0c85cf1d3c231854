#pragma once
// What the arrangement service reads and changes: the shown displays as overview records, and new
// origins applied in one change.
#include <map>
#include <vector>

#include "displays/overview/OverviewDisplay.h"

namespace velkora {

class DisplayOriginConfigurator {
public:
    virtual ~DisplayOriginConfigurator() = default;
    virtual std::vector<OverviewDisplay> currentDisplays() = 0;
    // Every origin must be whole and within ±32768; false when anything was refused.
    virtual bool apply(const std::map<DisplayID, DisplayPoint>& origins, bool permanently) = 0;
};

}  // namespace velkora
