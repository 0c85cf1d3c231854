#include "settings/window/SettingsToolbarItems.h"

#include <algorithm>

namespace velkora::toolbar {

std::vector<std::string> allowedItems() {
    return {kTrackingSeparator, kDetailLeading, kFixedSpace, kDetailTitle, kFlexibleSpace, kDetailStatus, kDetailKeepAvailable};
}

std::vector<std::string> defaultItems(bool keepAvailableActive) {
    std::vector<std::string> items{kTrackingSeparator, kDetailLeading, kFixedSpace, kDetailTitle, kFlexibleSpace, kDetailStatus};
    return itemsForKeepAvailable(std::move(items), keepAvailableActive);
}

std::vector<std::string> itemsForKeepAvailable(std::vector<std::string> items, bool keepAvailableActive) {
    auto pill = std::find(items.begin(), items.end(), kDetailKeepAvailable);
    if (pill == items.end()) {
        if (keepAvailableActive) {
            items.push_back(kFixedSpace);
            items.push_back(kDetailKeepAvailable);
        }
        return items;
    }
    if (keepAvailableActive) return items;
    pill = items.erase(pill);
    if (pill != items.begin() && *std::prev(pill) == kFixedSpace) items.erase(std::prev(pill));
    return items;
}

std::vector<std::string> receiverItems() {
    return {kTrackingSeparator, kDetailLeading, kFixedSpace, kDetailTitle, kFlexibleSpace, kDetailStatus};
}

}  // namespace velkora::toolbar
