#include "workspace/catalog/WindowCatalogMessage.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/Graphemes.h"

namespace velkora {

nlohmann::ordered_json windowObject(const WindowCatalogEntry& entry, bool full) {
    nlohmann::ordered_json object{{"id", entry.windowID},
                                  {"gen", entry.generation},
                                  {"bundle", entry.bundleID},
                                  {"app", entry.appName},
                                  {"title", firstGraphemes(entry.title, WindowCatalogLimits::kTitleCharacters)}};
    if (!full) return object;
    // std::round takes halves away from zero.
    object["w"] = int64_t(std::round(entry.frame.width));
    object["h"] = int64_t(std::round(entry.frame.height));
    object["state"] = entry.availability == WindowAvailability::offscreen ? "offscreen" : "visible";
    object["active"] = entry.isActive;
    if (entry.inStageStrip) object["strip"] = true;
    return object;
}

nlohmann::ordered_json windowCatalogMessage(const WindowCatalogSnapshot& snapshot, bool withStills, const std::string& hostID,
                                            const std::vector<nlohmann::ordered_json>& displays, bool sharedWindows) {
    nlohmann::ordered_json message{{"type", "windowCatalog"}};
    auto windows = nlohmann::ordered_json::array();
    const size_t windowCount = std::min(snapshot.windows.size(), WindowCatalogLimits::kWindows);
    for (size_t i = 0; i < windowCount; ++i) windows.push_back(windowObject(snapshot.windows[i], withStills));
    message["windows"] = std::move(windows);
    if (!withStills) return message;
    message["host"] = hostID;
    auto apps = nlohmann::ordered_json::array();
    const size_t appCount = std::min(snapshot.apps.size(), WindowCatalogLimits::kApps);
    for (size_t i = 0; i < appCount; ++i) {
        const RunningAppEntry& app = snapshot.apps[i];
        apps.push_back({{"bundle", app.bundleID},
                        {"name", firstGraphemes(app.name, WindowCatalogLimits::kAppNameCharacters)},
                        {"windows", app.hasWindows}});
    }
    message["apps"] = std::move(apps);
    auto shown = nlohmann::ordered_json::array();
    for (size_t i = 0; i < std::min(displays.size(), WindowCatalogLimits::kDisplays); ++i) shown.push_back(displays[i]);
    message["displays"] = std::move(shown);
    if (sharedWindows) message["shared"] = true;
    return message;
}

nlohmann::ordered_json unavailableWindowCatalog(bool needsX11Session) {
    nlohmann::ordered_json message{{"type", "windowCatalog"},
                                   {"windows", nlohmann::ordered_json::array()},
                                   {"apps", nlohmann::ordered_json::array()},
                                   {"error", "unavailable"}};
    if (needsX11Session) message["reason"] = kNeedsX11SessionReason;
    return message;
}

}  // namespace velkora
