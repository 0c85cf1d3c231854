#pragma once
// What the receiver holds of the sender's windows, applications and displays, as its catalog messages list
// them: one window, one running application, one installed application, one display, and one application
// of the receiver's app list. Each decoder reads one element object of a catalog message and gives none
// for an element that lacks what identifies it; every text comes cut to its bound. The app list's counts
// follow the window catalog, its order puts the file manager and running applications first, and an
// application without an icon is shown by its initial. Pure values; the orders read the user's locale.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "displays/overview/OverviewDisplay.h"

namespace velkora {

// Window IDs with the top bit set stand for displays, the overview pane and the trackpad pane.
constexpr bool isSenderWindowID(uint32_t id) { return id < 0x8000'0000u; }

struct CatalogDisplayItem;

struct CatalogWindowItem {
    uint32_t id = 0;
    uint64_t generation = 0;
    std::string bundleID;  // at most 160 characters
    std::string app;       // at most 80
    std::string title;     // at most 160
    int64_t width = 0;
    int64_t height = 0;
    bool minimized = false;  // "state" "offscreen"
    bool active = false;
    bool inStageStrip = false;
    std::optional<std::string> displayUUID;  // never read from the message
    // Texts compare by canonical equivalence, the rest field by field.
    bool operator==(const CatalogWindowItem& other) const;

    // Needs "id" from 0 to 4,294,967,295 and a string "bundle".
    static std::optional<CatalogWindowItem> decode(const nlohmann::json& element);
    // A display offered like a window: its ID with the top bit set, app "Desktop", titled "Full Desktop"
    // for the main display and by its name otherwise.
    static CatalogWindowItem forDisplay(const CatalogDisplayItem& display);
};

// A running application of the window catalog.
struct CatalogAppItem {
    std::string bundleID;  // at most 160 characters
    std::string name;      // at most 80
    bool hasWindows = false;
    bool operator==(const CatalogAppItem& other) const;

    // Needs a string "bundle".
    static std::optional<CatalogAppItem> decode(const nlohmann::json& element);
};

struct InstalledAppItem {
    std::string bundleID;
    std::string name;
    bool operator==(const InstalledAppItem& other) const;

    static std::optional<InstalledAppItem> decode(const nlohmann::json& element);
};

// One application of the receiver's app list ("appCatalog").
struct SenderAppItem {
    std::string bundleID;  // never empty
    std::string name;      // the sender's name, else the bundle ID
    bool running = false;
    int64_t windowCount = 0;
    std::optional<double> lastUsed;  // seconds since 1970
    bool fileManager = false;        // the sender's desktop opens folders with it ("fileManager")
    bool operator==(const SenderAppItem&) const = default;

    // Needs a "bundle" that is not empty once cut to 160 characters.
    static std::optional<SenderAppItem> decode(const nlohmann::json& element);

    // `apps` with `running` and `windowCount` brought up to date from a window catalog: an app runs when
    // the catalog's running applications list it or it has a window; only windows (not displays or
    // panes) count. None when no app would change; order and length stay.
    static std::optional<std::vector<SenderAppItem>> refreshedCounts(const std::vector<SenderAppItem>& apps,
                                                                     const std::vector<CatalogWindowItem>& windows,
                                                                     const std::vector<CatalogAppItem>& runningApps);
    // The app list's order: the file manager the sender marks, then running apps, then by name as a
    // person orders them (case-insensitive). Strict; equal names are neither before the other.
    static bool sortsBefore(const SenderAppItem& a, const SenderAppItem& b);
};

struct CatalogDisplayItem {
    uint32_t id = 0;
    std::string name = "Display";  // at most 80 characters
    int64_t width = 0;
    int64_t height = 0;
    bool isMain = false;
    bool isVirtual = false;
    std::optional<OverviewDisplay> overview;
    std::optional<std::string> displayUUID;  // upper case
    bool operator==(const CatalogDisplayItem&) const = default;

    // Needs "id" from 0 to 4,294,967,295.
    static std::optional<CatalogDisplayItem> decode(const nlohmann::json& element);
};

// The first letter or digit of `name`, upper-cased (a whole user-perceived character); none without one.
std::optional<std::string> appInitial(const std::string& name);

}  // namespace velkora
