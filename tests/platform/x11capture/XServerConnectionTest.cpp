// What the program says when it cannot reach the X server: which display it tried (the one $DISPLAY
// names when none is given) and why, so a failure in the log can be told apart from another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/x11/XServerConnection.h"
#include "support/FreeXDisplay.h"

namespace velkora {
namespace {

// $DISPLAY set to `value` (none: unset) while it lives.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::optional<std::string>& value) {
        if (const char* now = std::getenv("DISPLAY")) saved_ = now;
        if (value) setenv("DISPLAY", value->c_str(), 1);
        else unsetenv("DISPLAY");
    }
    ~DisplayVariable() {
        if (saved_) setenv("DISPLAY", saved_->c_str(), 1);
        else unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> saved_;
};

TEST(XServerConnection, AFailedConnectionNamesTheDisplayTriedAndWhy) {
    struct Case {
        const char* what;
        // The display asked for ("@" stands for the free display), and $DISPLAY (none: unset).
        std::string asked;
        std::optional<std::string> variable;
        // The message, "@" standing for the free display.
        std::string said;
    };
    const Case cases[] = {
        {"no server, named", "@", std::nullopt,
         "cannot connect to the X display @: the connection failed or the X server refused it (last system error: Connection refused)"},
        {"no server, through DISPLAY", "", "@",
         "cannot connect to the X display @: the connection failed or the X server refused it (last system error: Connection refused)"},
        {"DISPLAY not set", "", std::nullopt, "no X display to connect to: DISPLAY is not set"},
        {"not a display name", "not-a-display", std::nullopt,
         "cannot connect to the X display not-a-display: not a display name of the form [host]:display[.screen]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FreeXDisplay free;
        ASSERT_TRUE(free.ready());
        auto withFree = [&](std::string text) {
            if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, free.name());
            return text;
        };
        DisplayVariable variable(c.variable ? std::optional(withFree(*c.variable)) : std::nullopt);
        auto opened = XServerConnection::open(withFree(c.asked));
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().message, withFree(c.said));
    }
}

}  // namespace
}  // namespace velkora
