// What the program says when it cannot reach the X server: which display it tried (the one $DISPLAY
// names when none is given) and why, so a failure in the log can be told apart from another.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/XServerConnection.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

// A display number no X server has, held the way X servers hold theirs (the abstract socket named after
// it, bound), so that none takes it while the test runs. Above the numbers the tests' servers draw.
class FreeDisplay {
public:
    FreeDisplay() {
        for (int n = 59001 + getpid() % 400; n < 59500 && number_ < 0; ++n) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
            const int held = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (held >= 0 && ::bind(held, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
                held_ = held;
                number_ = n;
            } else if (held >= 0) {
                ::close(held);
            }
        }
    }
    ~FreeDisplay() {
        if (held_ >= 0) ::close(held_);
    }
    bool ready() const { return number_ >= 0; }
    std::string name() const { return ":" + std::to_string(number_); }

private:
    int number_ = -1;
    int held_ = -1;
};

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
        FreeDisplay free;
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
