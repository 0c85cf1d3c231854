#pragma once
// The arrangement's view of the real displays: every shown display, marked as ours when it is one of
// the program's virtual displays and as the session's own when that session made it.
#include <functional>
#include <set>

#include "displays/arrangement/DisplayOriginConfigurator.h"
#include "displays/topology/DisplayTopologyLog.h"
#include "platform/displays/DisplayConfiguration.h"

namespace velkora {

class VirtualDisplayRegistry;

class LiveDisplayOriginConfigurator final : public DisplayOriginConfigurator {
public:
    LiveDisplayOriginConfigurator(DisplayConfiguration& displays, const VirtualDisplayRegistry& registry,
                                  std::function<std::set<DisplayID>()> ownDisplayIDs, LogLine log)
        : displays_(displays), registry_(registry), ownDisplayIDs_(std::move(ownDisplayIDs)), log_(std::move(log)) {}

    std::vector<OverviewDisplay> currentDisplays() override;
    bool apply(const std::map<DisplayID, DisplayPoint>& origins, bool permanently) override;

private:
    DisplayConfiguration& displays_;
    const VirtualDisplayRegistry& registry_;
    std::function<std::set<DisplayID>()> ownDisplayIDs_;
    LogLine log_;
};

}  // namespace velkora
