#pragma once
// The "windowCatalog" message a device gets: the first 120 windows, and for a catalog with pictures
// (not a trackpad peek's) their sizes and states, this computer's "host" ID, the first 60 applications
// and the first 8 displays; or the unavailable form when no listing could be made, with the reason
// "needsX11Session" when this desktop cannot list its windows at all. A catalog with pictures of only the
// windows the owner shares with the device says so ("shared").
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "workspace/catalog/WindowCatalog.h"

namespace velkora {

struct WindowCatalogLimits {
    static constexpr size_t kWindows = 120, kApps = 60, kDisplays = 8;
    static constexpr size_t kTitleCharacters = 160, kAppNameCharacters = 80;
};

nlohmann::ordered_json windowObject(const WindowCatalogEntry& entry, bool full);
// `displays`: the display objects of the listing, in their order; `sharedWindows`: the windows are those
// the owner shares with the device.
nlohmann::ordered_json windowCatalogMessage(const WindowCatalogSnapshot& snapshot, bool withStills, const std::string& hostID,
                                            const std::vector<nlohmann::ordered_json>& displays, bool sharedWindows = false);
inline constexpr const char* kNeedsX11SessionReason = "needsX11Session";
nlohmann::ordered_json unavailableWindowCatalog(bool needsX11Session = false);

}  // namespace velkora
