#pragma once
// What a kept screen-cast grant says of the windows it shares, read from the desktop's permission store,
// where the desktop portal keeps each grant's restore data under its restore token (the "screencast"
// table). GNOME's portal backend writes there, for each window it shares, the application it belongs to
// and the window's title when it was shared, by the stream's id; other backends keep data of their own
// shape, of which nothing is read. The program reads only its own grants, by the tokens it was given.
#include <map>
#include <optional>
#include <string>

namespace velkora {

struct PortalRestoredWindow {
    std::string appID;  // the application's desktop-entry name without ".desktop"; empty when none told
    std::string title;  // empty when none told
    bool operator==(const PortalRestoredWindow&) const = default;
};

// The windows of the grant kept as `restoreToken`, by their streams' ids; empty when the store or the
// grant cannot be read, or its data is of another shape. Blocks for the store's answer (a second at most).
std::map<std::string, PortalRestoredWindow> portalRestoredWindows(const std::optional<std::string>& busAddress,
                                                                  const std::string& restoreToken);

}  // namespace velkora
