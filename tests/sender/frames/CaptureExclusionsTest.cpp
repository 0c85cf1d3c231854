// Which windows a display capture leaves out.
#include <gtest/gtest.h>

#include "sender/capture/CaptureExclusions.h"

namespace velkora {
namespace {

// Ids 11 and 14 are the polkit agents an owner check leaves out. Window 13 has two empty strings,
// and no case expects it, so empty names must not match.
const std::vector<ShareableWindow> kWindows = {
    {10, "xterm", "XTerm"},
    {11, "polkit-gnome-authentication-agent-1", "Polkit-gnome-authentication-agent-1"},
    {12, "velkora", "Velkora"},
    {13, "", ""},
    {14, "lxpolkit", "Lxpolkit"},
};

std::vector<uint32_t> ids(const std::vector<ShareableWindow>& windows) {
    std::vector<uint32_t> out;
    for (const auto& w : windows) out.push_back(w.windowID);
    return out;
}

TEST(CaptureExclusions, NamedWindowsAndDuringAnOwnerCheckTheAgentsInListedOrder) {
    struct Case {
        const char* name;
        std::set<uint32_t> named;
        bool ownerCheck;
        std::vector<uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {"nothing named, no owner check", {}, false, {}},
        {"only the agents during an owner check", {}, true, {11, 14}},
        {"named windows without an owner check", {12, 99}, false, {12}},
        {"each window once, in listed order", {14, 12, 11}, true, {11, 12, 14}},
    };
    // The vectors compare order as well as membership. In the second case 99 matches no listed
    // window and adds nothing; in the last, 11 and 14 qualify both by id and as agents, yet each
    // may appear once only.
    for (const auto& c : cases) EXPECT_EQ(ids(windowsExcludedFromCapture(kWindows, c.named, c.ownerCheck)), c.expected) << c.name;
}

}  // namespace
}  // namespace velkora
