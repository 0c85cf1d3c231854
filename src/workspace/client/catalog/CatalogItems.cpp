/*
 * Turns single elements of the sender's catalog messages into value types through shared field
 * readers. A missing identifying field rejects the element, while other missing fields fall back
 * to defaults. The same types carry their comparisons, the refresh of an app list from a newer
 * window catalog, and the list's order. Nothing here keeps state, so each result depends on the
 * arguments and, for names, the locale.
 */
#include "workspace/client/catalog/CatalogItems.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "workspace/client/text/LocalizedText.h"
#include "workspace/client/messages/WorkspaceMessageFields.h"

namespace velkora {
namespace {

constexpr size_t kBundleCharacters = 160;
constexpr size_t kAppNameCharacters = 80;
constexpr size_t kWindowTitleCharacters = 160;
constexpr size_t kDisplayNameCharacters = 80;

}  // namespace

// Whether both sides have a display UUID is compared before the texts, so the last clause
// dereferences either both values or neither.
bool CatalogWindowItem::operator==(const CatalogWindowItem& other) const {
    return id == other.id && generation == other.generation && canonicallyEqual(bundleID, other.bundleID) &&
           canonicallyEqual(app, other.app) && canonicallyEqual(title, other.title) && width == other.width &&
           height == other.height && minimized == other.minimized && active == other.active &&
           inStageStrip == other.inStageStrip && displayUUID.has_value() == other.displayUUID.has_value() &&
           (!displayUUID || canonicallyEqual(*displayUUID, *other.displayUUID));
}

bool CatalogAppItem::operator==(const CatalogAppItem& other) const {
    return canonicallyEqual(bundleID, other.bundleID) && canonicallyEqual(name, other.name) &&
           hasWindows == other.hasWindows;
}

bool InstalledAppItem::operator==(const InstalledAppItem& other) const {
    return canonicallyEqual(bundleID, other.bundleID) && canonicallyEqual(name, other.name);
}

std::optional<CatalogWindowItem> CatalogWindowItem::decode(const nlohmann::json& element) {
    auto id = uint32Field(element, "id");
    auto bundle = boundedStringField(element, "bundle", kBundleCharacters);
    if (!id || !bundle) return std::nullopt;
    CatalogWindowItem window;
    window.id = *id;
    window.bundleID = std::move(*bundle);
    // An element without a usable generation is still accepted and gets 0.
    window.generation = uint64_t(nonNegativeIntField(element, "gen").value_or(0));
    window.app = boundedStringField(element, "app", kAppNameCharacters).value_or("");
    window.title = boundedStringField(element, "title", kWindowTitleCharacters).value_or("");
    window.width = integerField(element, "w").value_or(0);
    window.height = integerField(element, "h").value_or(0);
    // An absent state compares unequal to the text, so such a window counts as not minimized.
    window.minimized = boundedStringField(element, "state", 16) == "offscreen";
    window.active = boolField(element, "active");
    window.inStageStrip = boolField(element, "strip");
    return window;
}

CatalogWindowItem CatalogWindowItem::forDisplay(const CatalogDisplayItem& display) {
    CatalogWindowItem item;
    // Display 5 becomes 2,147,483,653, which isSenderWindowID refuses; refreshedCounts therefore
    // never counts it as an app's window. Bundle ID and generation keep their defaults.
    item.id = display.id | 0x8000'0000u;
    item.app = "Desktop";
    item.title = display.isMain ? "Full Desktop" : display.name;
    item.width = display.width;
    item.height = display.height;
    item.displayUUID = display.displayUUID;
    return item;
}

std::optional<CatalogAppItem> CatalogAppItem::decode(const nlohmann::json& element) {
    auto bundle = boundedStringField(element, "bundle", kBundleCharacters);
    if (!bundle) return std::nullopt;
    return CatalogAppItem{std::move(*bundle), boundedStringField(element, "name", kAppNameCharacters).value_or(""),
                          boolField(element, "windows")};
}

std::optional<InstalledAppItem> InstalledAppItem::decode(const nlohmann::json& element) {
    auto bundle = boundedStringField(element, "bundle", kBundleCharacters);
    if (!bundle) return std::nullopt;
    return InstalledAppItem{std::move(*bundle), boundedStringField(element, "name", kAppNameCharacters).value_or("")};
}

std::optional<SenderAppItem> SenderAppItem::decode(const nlohmann::json& element) {
    auto bundle = boundedStringField(element, "bundle", kBundleCharacters);
    // Unlike the other two app decoders, this one also refuses an empty bundle ID, because it
    // serves as the fallback name and as the key for the counts.
    if (!bundle || bundle->empty()) return std::nullopt;
    SenderAppItem app;
    // The name has to be read before the next line moves the bundle ID away, since it may fall
    // back to a copy of it.
    app.name = boundedStringField(element, "name", kAppNameCharacters).value_or(*bundle);
    app.bundleID = std::move(*bundle);
    app.running = boolField(element, "running");
    app.windowCount = integerField(element, "windows").value_or(0);
    if (auto used = integerField(element, "used")) app.lastUsed = double(*used);
    app.fileManager = boolField(element, "fileManager");
    return app;
}

// Collects the running bundle IDs and the windows per bundle ID first, then compares each app with
// both. An app stored as stopped with 0 windows becomes running with 2 when two sender windows
// carry its bundle ID, even if the running list lacks it.
std::optional<std::vector<SenderAppItem>> SenderAppItem::refreshedCounts(const std::vector<SenderAppItem>& apps,
                                                                         const std::vector<CatalogWindowItem>& windows,
                                                                         const std::vector<CatalogAppItem>& runningApps) {
    std::set<std::string> running;
    for (const auto& app : runningApps) running.insert(app.bundleID);
    std::map<std::string, int64_t> counts;
    for (const auto& window : windows)
        if (isSenderWindowID(window.id)) ++counts[window.bundleID];
    std::vector<SenderAppItem> refreshed = apps;
    bool changed = false;
    for (auto& app : refreshed) {
        auto found = counts.find(app.bundleID);
        const int64_t count = found == counts.end() ? 0 : found->second;
        const bool runs = running.count(app.bundleID) > 0 || count > 0;
        // Entries that already agree are passed over, so a catalog that brings no news ends in
        // none and the caller can tell that nothing changed.
        if (runs == app.running && count == app.windowCount) continue;
        app.running = runs;
        app.windowCount = count;
        changed = true;
    }
    if (!changed) return std::nullopt;
    return refreshed;
}

// Each flag decides only when the two sides differ, and then the side that has it comes first. A
// stopped file manager thus precedes a running app, whatever their names.
bool SenderAppItem::sortsBefore(const SenderAppItem& a, const SenderAppItem& b) {
    if (a.fileManager != b.fileManager) return a.fileManager;
    if (a.running != b.running) return a.running;
    return localizedCaseInsensitiveOrder(a.name, b.name) < 0;
}

std::optional<CatalogDisplayItem> CatalogDisplayItem::decode(const nlohmann::json& element) {
    auto id = uint32Field(element, "id");
    if (!id) return std::nullopt;
    CatalogDisplayItem display;
    display.id = *id;
    display.name = boundedStringField(element, "name", kDisplayNameCharacters).value_or("Display");
    display.width = integerField(element, "w").value_or(0);
    display.height = integerField(element, "h").value_or(0);
    display.isMain = boolField(element, "main");
    display.isVirtual = boolField(element, "virtual");
    // The description is read from the same element and may be none; the display is kept, and
    // overviewLayout then falls back to its size.
    display.overview = OverviewDisplay::parse(element);
    display.displayUUID = uuidField(element, "uuid");
    return display;
}

// Leading punctuation is passed over: "(beta) notes" gives "B", and a name of symbols alone gives
// none.
std::optional<std::string> appInitial(const std::string& name) {
    for (const auto& character : characters(name))
        if (isLetterOrNumber(character)) return upperCased(character);
    return std::nullopt;
}

}  // namespace velkora
