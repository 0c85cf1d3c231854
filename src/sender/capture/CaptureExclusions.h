#pragma once
// The windows a display capture leaves out: those the session names, and, while the privacy shield asks
// the owner to authenticate, the authentication agents' prompts. Pure; any thread.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velkora {

// A top-level window as the capture listing reports it; the WM_CLASS parts are empty when unset.
struct ShareableWindow {
    uint32_t windowID = 0;
    std::string wmInstance;
    std::string wmClass;
    bool operator==(const ShareableWindow&) const = default;
};

// The WM_CLASS values of the polkit authentication agents.
const std::set<std::string>& authenticationAgentClasses();

// The windows of `windows` to leave out, in their listed order, each once.
std::vector<ShareableWindow> windowsExcludedFromCapture(const std::vector<ShareableWindow>& windows,
                                                        const std::set<uint32_t>& windowIDs, bool ownerCheckInProgress);

}  // namespace velkora
