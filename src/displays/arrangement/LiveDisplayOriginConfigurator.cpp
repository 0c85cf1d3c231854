#include "displays/arrangement/LiveDisplayOriginConfigurator.h"

#include "displays/arrangement/DisplayArrangementValidation.h"
#include "displays/virtual/VirtualDisplayRegistry.h"

namespace velkora {

std::vector<OverviewDisplay> LiveDisplayOriginConfigurator::currentDisplays() {
    const DisplayID main = displays_.mainDisplay();
    const auto registered = registry_.allDisplayIDs();
    const auto own = ownDisplayIDs_ ? ownDisplayIDs_() : std::set<DisplayID>{};
    std::vector<OverviewDisplay> listed;
    for (DisplayID id : displays_.activeDisplays()) {
        const DisplayFacts facts = displays_.facts(id);
        OverviewDisplay display;
        display.id = id;
        display.frame = facts.bounds;
        display.isMain = id == main;
        display.isOwn = own.count(id) > 0;
        display.isDrox = display.isOwn || registered.count(id) > 0;
        if (facts.mirrors) display.mirrorOf = facts.mirrors;
        display.hasArrangement = true;
        listed.push_back(std::move(display));
    }
    return listed;
}

bool LiveDisplayOriginConfigurator::apply(const std::map<DisplayID, DisplayPoint>& origins, bool permanently) {
    auto change = displays_.beginConfiguration();
    if (!change) return false;
    for (const auto& [id, origin] : origins) {  // ascending IDs
        if (!isValidOriginCoordinate(origin.x) || !isValidOriginCoordinate(origin.y) ||
            change->configureOrigin(id, int32_t(origin.x), int32_t(origin.y)) != 0) {
            change->cancel();
            return false;
        }
    }
    const int result =
        change->complete(permanently ? DisplayConfigureOption::permanently : DisplayConfigureOption::forSession);
    if (result != 0) {
        log_("display arrange: configuration failed (result " + std::to_string(result) + ")");
        return false;
    }
    return true;
}

}  // namespace velkora
