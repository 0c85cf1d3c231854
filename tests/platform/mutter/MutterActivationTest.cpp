// A second start of the real program on a GNOME Wayland desktop brings the running one's settings window
// forward with the desktop's activation token: the compositor moves the keyboard from the window that
// asked for the token to the program's window. Without a token it issued, the compositor's focus-stealing
// prevention keeps the keyboard where it is.
#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/mutter/MutterEventSink.h"
#include "platform/linux/mutter/MutterPointerScreen.h"
#include "support/ChildProcess.h"
#include "support/HeadlessMutter.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLaunched = "appDebug: launch: performance-lab start checked";
constexpr const char* kHandedOver = "appDebug: another start asked to come forward: settings window opened";

enum class Token { theClients, none, unknown };

struct ActivationCase {
    const char* name;
    Token token;
    bool focusMoves;
};

void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.name; }

class MutterActivation : public ::testing::TestWithParam<ActivationCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.up()) << "mutter --headless did not start";
        // The test's input goes through the compositor's remote-desktop service on the desktop's bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", desktop.bus().address().c_str(), 1);
    }
    void TearDown() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    // The program as a native Wayland client of the desktop, in a network namespace of its own (it
    // listens on all addresses), with private folders and no system bus.
    std::unique_ptr<ChildProcess> startProgram(std::optional<std::string> token) const {
        auto env = home.environment();
        for (const auto& [name, value] : desktop.environment()) env[name] = value;
        env["QT_QPA_PLATFORM"] = "wayland";
        env["DISPLAY"] = "";
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (home / "no-bus").string();
        env["XDG_ACTIVATION_TOKEN"] = token.value_or("");
        env["DESKTOP_STARTUP_ID"] = "";
        return std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/unshare", "--net", VELKORA_PROGRAM}, env);
    }

    // How often the client has reported `line` so far.
    size_t reported(const std::string& line) {
        client->waitForOutput(std::string(1, '\0'), 100ms);  // reads what is there
        const std::string& out = client->output();
        size_t count = 0;
        for (size_t at = out.find(line + "\n"); at != std::string::npos; at = out.find(line + "\n", at + 1))
            if (at == 0 || out[at - 1] == '\n') ++count;
        return count;
    }
    bool waitForReported(const std::string& line, size_t count, std::chrono::milliseconds limit) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;)
            if (reported(line) >= count) return true;
        return false;
    }

    // Clicks the client where the program's window is not (the bottom right corner of the monitor):
    // the compositor gives it the keyboard. The pointer's motion is repeated until the client has the
    // pointer, as the compositor makes the input session's devices a little after the session starts.
    void clickTheClient(MutterEventSink& sink) {
        bool entered = false;
        for (int i = 0; i < 20 && !entered; ++i) {
            sink.movePointer({1900, 1060});
            entered = client->waitForOutput("motion 1900.00 1060.00", 500ms);
        }
        ASSERT_TRUE(entered) << client->output();
        sink.button(MouseButton::left, true);
        sink.button(MouseButton::left, false);
        ASSERT_TRUE(client->waitForOutput("button " + std::to_string(BTN_LEFT) + " released", 10s)) << client->output();
    }

    TempHome home;
    HeadlessMutter desktop{home / "desktop"};
    std::unique_ptr<ChildProcess> client;
};

TEST_P(MutterActivation, ASecondStartRaisesTheSettingsWindowOverTheFocusedWindowOnlyWithTheDesktopsToken) {
    const ActivationCase& c = GetParam();
    client = std::make_unique<ChildProcess>(std::vector<std::string>{WAYLAND_TEST_CLIENT, "--activation-token"}, desktop.environment());
    ASSERT_TRUE(client->waitForOutput("ready 1920x1080", 10s)) << client->output();
    auto screen = std::make_shared<MutterPointerScreen>();
    auto sink = MutterEventSink::open(screen);
    ASSERT_TRUE(sink.ok()) << sink.error().message;
    // A compositor without a screen has no keyboard of its own: the input session's keyboard comes with
    // its first key, and the focused client gets it then.
    (*sink)->key(KEY_LEFTSHIFT, true);
    (*sink)->key(KEY_LEFTSHIFT, false);
    ASSERT_TRUE(client->waitForOutput("focus in", 10s)) << client->output();

    // The program starts with its settings window (the desktop has no tray); a new window takes the
    // keyboard, which tells that it is shown.
    auto first = startProgram(std::nullopt);
    ASSERT_TRUE(first->waitForOutput(kLaunched, 60s)) << first->output();
    EXPECT_NE(first->output().find("appDebug: launch: settings window opened"), std::string::npos) << first->output();
    ASSERT_TRUE(waitForReported("focus out", 1, 20s)) << "the settings window never took the keyboard\n" << client->output();

    // The person goes back to the client and presses a key there: the client asks for a token for it, as a
    // launcher does for the program it starts from a key press.
    ASSERT_NO_FATAL_FAILURE(clickTheClient(**sink));
    ASSERT_TRUE(waitForReported("focus in", 2, 10s)) << client->output();
    (*sink)->key(KEY_A, true);
    (*sink)->key(KEY_A, false);
    ASSERT_TRUE(client->waitForOutput("key a released", 10s)) << client->output();
    // The token of that key press is the first the client reports after it.
    std::string issued;
    for (auto until = std::chrono::steady_clock::now() + 10s; issued.empty() && std::chrono::steady_clock::now() < until;) {
        client->waitForOutput(std::string(1, '\0'), 100ms);  // reads what is there
        const std::string& out = client->output();
        const size_t at = out.find("token ", out.find("key a pressed\n"));
        if (at != std::string::npos && out.find('\n', at) != std::string::npos) issued = out.substr(at + 6, out.find('\n', at) - at - 6);
    }
    ASSERT_FALSE(issued.empty()) << client->output();
    ASSERT_EQ(reported("focus out"), 1u) << "the client has the keyboard before the second start\n" << client->output();

    std::optional<std::string> token;
    if (c.token == Token::theClients) token = issued;
    if (c.token == Token::unknown) token = "0f1e2d3c-aaaa-bbbb-cccc-000000000000_TIME1";
    auto second = startProgram(token);
    EXPECT_TRUE(second->waitForOutput("appDebug: launch: Velkora already runs in this session; asked it to come forward", 60s))
        << second->output();
    auto status = second->waitForExit(60s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << second->output();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << second->output();
    ASSERT_TRUE(first->waitForOutput(kHandedOver, 20s)) << first->output();
    // Even a token the compositor does not know is handed to it: the compositor is the one that judges it.
    EXPECT_EQ(first->output().find("window not activated with the desktop's token"), std::string::npos) << first->output();

    if (c.focusMoves) {
        EXPECT_TRUE(waitForReported("focus out", 2, 10s)) << "the settings window did not take the keyboard\n"
                                                << client->output() << "\n---- program\n" << first->output();
    } else {
        // The raise is done once the running program handed over; what the compositor makes of it follows
        // within its next frames.
        EXPECT_FALSE(waitForReported("focus out", 2, 3s)) << "the keyboard moved without the desktop's token\n" << client->output();
    }
    first->signal(SIGTERM);
    auto ended = first->waitForExit(30s);
    ASSERT_TRUE(ended && WIFEXITED(*ended)) << first->output();
    EXPECT_EQ(WEXITSTATUS(*ended), 0);
}

INSTANTIATE_TEST_SUITE_P(Tokens, MutterActivation,
                         ::testing::Values(ActivationCase{"theClientsToken", Token::theClients, true},
                                           ActivationCase{"noToken", Token::none, false},
                                           ActivationCase{"aTokenTheCompositorNeverIssued", Token::unknown, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkora::testing
