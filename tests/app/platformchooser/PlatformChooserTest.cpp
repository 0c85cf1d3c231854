// The choice of the desktop's backend set from the session's environment and the session bus.
#include <gtest/gtest.h>

#include <map>

#include "app/PlatformChooser.h"

namespace velkora {
namespace {

// Feeds choosePlatform made-up environments and bus answers through two lambdas, so the outcome
// does not depend on the desktop the test runs on.
TEST(PlatformChooser, PicksTheBackendSetOfTheSession) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool screenCastOnBus;
        PlatformChoice::Backend backend;
        // Matched as a substring of the reason, so the text around it may change freely.
        const char* reasonPart;
    };
    // The rows also fix precedence. An X11 session stays on x11 even when the bus offers the
    // screen cast, and GNOME on Wayland gets mutter although DISPLAY is set too. Two rows share
    // the same Wayland variables apart from DISPLAY and differ in the bus answer: true leads to
    // mutter, false to portal.
    const Case cases[] = {
        {"X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":1"}}, true, PlatformChoice::Backend::x11, "X11 session"},
        {"an X display and no session type", {{"DISPLAY", ":1"}}, false, PlatformChoice::Backend::x11, "X display"},
        // An X display beside a dead bus: the test suite's own setting.
        {"an X display, the bus unreachable", {{"DISPLAY", ":5"}}, false, PlatformChoice::Backend::x11, "X display"},
        {"GNOME on Wayland", {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, true,
         PlatformChoice::Backend::mutter, "org.gnome.Mutter.ScreenCast on the session bus"},
        {"a Wayland socket without a session type", {{"WAYLAND_DISPLAY", "/run/user/1000/wayland-0"}}, true,
         PlatformChoice::Backend::mutter, "Wayland session"},
        {"another Wayland desktop", {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false,
         PlatformChoice::Backend::portal, "through the desktop portal"},
        {"an empty display variable is none", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true,
         PlatformChoice::Backend::x11, "no Wayland session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        auto choice = choosePlatform(
            [&](const char* name) -> const char* {
                auto found = c.environment.find(name);
                // Behaves like getenv: null for an absent variable, but an empty string for one
                // set to nothing. The last row relies on that difference, as both of its variables
                // are present and empty yet must count as unset. The pointer stays valid because
                // the table outlives the call.
                return found == c.environment.end() ? nullptr : found->second.c_str();
            },
            [&](const char* name) {
                asked.push_back(name);
                return c.screenCastOnBus;
            });
        EXPECT_EQ(choice.backend, c.backend);
        EXPECT_NE(choice.reason.find(c.reasonPart), std::string::npos) << choice.reason;
        // The bus is asked only on Wayland, and only for the compositor's screen cast.
        for (const auto& name : asked) EXPECT_EQ(name, "org.gnome.Mutter.ScreenCast");
        if (c.backend == PlatformChoice::Backend::mutter) EXPECT_EQ(std::string(choice.name()), "mutter");
        if (c.backend == PlatformChoice::Backend::portal) EXPECT_EQ(std::string(choice.name()), "portal");
    }
}

}  // namespace
}  // namespace velkora
