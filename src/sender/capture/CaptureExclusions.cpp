/*
 * Picks the windows a capture leaves out by one pass over the listing, matching window IDs and,
 * during an owner check, the WM_CLASS of known agents.
 */
#include "sender/capture/CaptureExclusions.h"

namespace velkora {

const std::set<std::string>& authenticationAgentClasses() {
    // Matching is exact, so spellings that differ only in their first capital are listed
    // separately.
    static const std::set<std::string> classes{
        "polkit-gnome-authentication-agent-1", "Polkit-gnome-authentication-agent-1",
        "polkit-kde-authentication-agent-1",   "polkit-mate-authentication-agent-1",
        "Polkit-mate-authentication-agent-1",  "lxpolkit",
        "Lxpolkit",
    };
    return classes;
}

std::vector<ShareableWindow> windowsExcludedFromCapture(const std::vector<ShareableWindow>& windows,
                                                        const std::set<uint32_t>& windowIDs, bool ownerCheckInProgress) {
    const auto& agents = authenticationAgentClasses();
    std::vector<ShareableWindow> excluded;
    for (const auto& window : windows) {
        // Either WM_CLASS part is enough; outside an owner check agents stay in the picture unless
        // named by ID.
        const bool agent = ownerCheckInProgress && (agents.contains(window.wmInstance) || agents.contains(window.wmClass));
        if (windowIDs.contains(window.windowID) || agent) excluded.push_back(window);
    }
    return excluded;
}

}  // namespace velkora
