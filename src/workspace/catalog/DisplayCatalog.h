#pragma once
// This computer's displays as the window catalog lists them: one entry per RandR monitor, the primary
// first and the others by display ID, with its frame in points (X has one scale for all), refresh rate,
// the monitor it mirrors (one scanning out the same area as a monitor listed before it), whether it is
// one of this program's virtual displays or the session's own, and its UUID; and the entry's JSON form in
// the "windowCatalog" message.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/capture/ShareableContentSource.h"
#include "platform/displays/DisplayGeometry.h"

namespace velkora {

struct DisplayCatalogEntry {
    uint32_t displayID = 0;
    std::string name;
    DisplayRect frame;  // points, the primary monitor's top-left corner at (0, 0)
    bool isMain = false;
    bool isVirtual = false;
    std::optional<double> scale;
    int refreshHz = 0;  // 0 when unknown
    std::optional<uint32_t> mirrorOf;
    bool isDrox = false;  // one of this program's virtual displays
    bool isOwn = false;   // one the session that owns the catalog made
    std::optional<std::string> displayUUID;
    bool operator==(const DisplayCatalogEntry&) const = default;
};

// The listing's displays: `programIDs` the program's virtual displays, `ownIDs` the session's own.
std::vector<DisplayCatalogEntry> makeDisplayEntries(const ShareableContentSnapshot& content, const std::set<uint32_t>& programIDs,
                                                    const std::set<uint32_t>& ownIDs);
nlohmann::ordered_json displayWireObject(const DisplayCatalogEntry& entry);

// A display's label when a device asks which display is which, and the display's frame (as the entry's).
struct DisplayIdentifyLabel {
    std::string text;
    DisplayRect frame;
    bool operator==(const DisplayIdentifyLabel&) const = default;
};
// Shows each display's label on it for that many seconds; called on any thread.
using ShowIdentifyLabels = std::function<void(std::map<uint32_t, DisplayIdentifyLabel> labels, double seconds)>;

}  // namespace velkora
