// The receiver role's own settings window in the real program, opened from This Computer as a Display the
// way a person opens it, read as a screen reader reads it and used with the pointer and keyboard: its
// history and search, what its pages say once the receiver stops, the Overview's paired computers and its
// way to the Devices page, the Devices page's paired computers, connected to with no sender running,
// cancelled, tried again and forgotten while a pairing waits for the owner's answer, and what the nearby
// lists say while avahi-daemon is not running and offer once it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "SettingsProgram.h"
#include "WindowElements.h"
#include "discovery/WakeMetadata.h"
#include "pairing/identity/KeychainStore.h"
#include "pairing/trust/TrustStore.h"
#include "support/PrivateAvahi.h"
#include "support/TempHome.h"

namespace velkora::testing::receiverwindow {
namespace {

using windowelements::beside;
using windowelements::control;
using windowelements::Elements;
using windowelements::find;
using windowelements::has;
using windowelements::inWindow;

constexpr const char* kWindow = "Velkora Receiver Settings";
constexpr const char* kReceiverID = "5B1E2C3D-4F50-4A6B-8C7D-9E0F1A2B3C4D";

// The toolbar's page title: a label above the sidebar's search field.
bool titled(const Elements& window, const std::string& page) {
    auto search = find(window, "text", "Search");
    return search && std::any_of(window.begin(), window.end(), [&](const auto& e) {
               return e.role == "label" && e.name == page && e.y + e.height <= search->y;
           });
}
std::optional<bool> enabled(const Elements& window, const std::string& name) {
    if (auto button = find(window, "push button", name)) return button->enabled;
    return std::nullopt;
}

class ReceiverSettingsProgram : public ::testing::Test {
protected:
    // Stores the paired computers (shared role: the sender role's trust store) and the receiver role on.
    void prepare(const std::vector<std::pair<std::string, std::string>>& paired, const std::string& moreDefaults = "") {
        ProgramHome prepared(home.path() / "program");
        prepared.storeDefaults(std::string(R"({"receiverModeEnabled": true, "installID": ")") + kReceiverID + "\"" + moreDefaults + "}");
        JsonDefaultsStore defaults(prepared.root() / "config" / "Velkora" / "defaults.json");
        FileKeychain keychain(prepared.root() / "data" / "Velkora" / "keychain");
        TrustStore trust(TrustStore::Namespace::sender(), keychain, defaults);
        int n = 1;
        for (const auto& [peer, label] : paired) {
            std::string key(65, '\x04');
            key[1] = char(n++);
            ASSERT_TRUE(trust.setPin(peer, key, label, false));
        }
    }
    // Starts the program and opens its receiver settings window from This Computer as a Display, placed
    // to the right of the sender's window (which keeps its left part in view).
    // `environment`: more of the program's environment.
    void open(const std::map<std::string, std::string>& environment = {}) {
        program = std::make_unique<SettingsProgram>(home.path(), SettingsProgram::Tray::none, std::string(), environment);
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(program->home().waitForLog("receiver mode started", 30s)) << program->home().log();
        ASSERT_TRUE(program->waitFor("frame", "Velkora Settings")) << program->home().log();
        auto role = program->waitFor("list item", "This Computer as a Display");
        ASSERT_TRUE(role);
        program->click(*role);
        auto opener = program->waitFor("push button", "Receiver Settings\u2026");
        ASSERT_TRUE(opener) << describe();
        program->click(*opener);
        ASSERT_TRUE(program->waitFor("frame", kWindow)) << describe();
        ASSERT_TRUE(program->place("Velkora Settings", 0, 0));
        ASSERT_TRUE(program->place(kWindow, 470, 100));
        ASSERT_TRUE(waitInWindow([](const Elements& w) { return titled(w, "Overview"); })) << describe();
    }
    bool waitInWindow(const std::function<bool(const Elements&)>& holds, std::chrono::milliseconds limit = 20s) const {
        return program->tree().waitUntil(program->pid(), [&](const Elements& shown) { return holds(inWindow(shown, kWindow)); }, limit);
    }
    // Clicks the element of the receiver window that `pick` finds there.
    void clickInWindow(const std::function<std::optional<AccessibleElement>(const Elements&)>& pick, const std::string& what) {
        std::optional<AccessibleElement> target;
        ASSERT_TRUE(waitInWindow([&](const Elements& w) { return bool(target = pick(w)); })) << what << "\n" << describe();
        program->click(*target);
    }
    void clickPage(const std::string& page) {
        clickInWindow([&](const Elements& w) { return find(w, "list item", page); }, page);
    }
    void clickControl(const std::string& name) {
        clickInWindow([&](const Elements& w) { return control(w, name); }, name);
    }
    std::string describe() const { return program->tree().describe(program->pid()) + "\n---- log\n" + program->home().log(); }

    TempHome home;
    std::unique_ptr<SettingsProgram> program;
};

TEST_F(ReceiverSettingsProgram, OpensOnTheOverviewWalksItsHistorySearchesAndSaysWhenTheReceiverStops) {
    ASSERT_NO_FATAL_FAILURE(prepare({}));
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_TRUE(waitInWindow([](const Elements& w) {
        return enabled(w, "Back") == false && enabled(w, "Forward") == false && has(w, "list item", "Devices") &&
               !has(w, "list item", "Input") && has(w, "push button", "Quit Velkora");
    })) << describe();

    ASSERT_NO_FATAL_FAILURE(clickPage("Displays"));
    ASSERT_TRUE(waitInWindow([](const Elements& w) {
        return titled(w, "Displays") && enabled(w, "Back") == true && enabled(w, "Forward") == false;
    })) << describe();
    ASSERT_NO_FATAL_FAILURE(clickControl("Back"));
    EXPECT_TRUE(waitInWindow([](const Elements& w) {
        return titled(w, "Overview") && enabled(w, "Back") == false && enabled(w, "Forward") == true;
    })) << describe();

    ASSERT_NO_FATAL_FAILURE(clickInWindow([](const Elements& w) { return find(w, "text", "Search"); }, "the search field"));
    constexpr uint8_t kSpace = 57 + 8, kF = 33 + 8, kO = 24 + 8;
    program->type({kSpace, kF, kO, kO, kSpace});
    EXPECT_TRUE(waitInWindow([](const Elements& w) {
        return has(w, "label", "No Results") && has(w, "label", "No settings found for \u201c foo \u201d") &&
               !has(w, "list item", "Overview");
    })) << describe();
    program->type({SettingsProgram::kBackspace, SettingsProgram::kBackspace, SettingsProgram::kBackspace,
                   SettingsProgram::kBackspace, SettingsProgram::kBackspace});
    ASSERT_TRUE(waitInWindow([](const Elements& w) { return has(w, "list item", "System"); })) << describe();

    // The role switched off in the sender's window: the receiver stops, and every page says so.
    ASSERT_TRUE(program->tree().press(program->pid(), "check box", "Use This Computer as a Display")) << describe();
    ASSERT_TRUE(program->home().waitForLog("receiver mode stopped", 30s)) << program->home().log();
    for (const std::string page : {"Overview", "Displays", "Streaming", "Devices", "Remote Access", "System"}) {
        ASSERT_NO_FATAL_FAILURE(clickPage(page));
        EXPECT_TRUE(waitInWindow([&](const Elements& w) {
            return titled(w, page) && has(w, "label", "The receiver is not running.");
        })) << page << "\n" << describe();
    }
}

// Not connected, the Overview lists the paired computer with its state and Connect, and Open Devices…
// under the list opens the Devices page.
TEST_F(ReceiverSettingsProgram, TheOverviewListsAPairedComputerAndOpensTheDevicesPage) {
    ASSERT_NO_FATAL_FAILURE(prepare({{"peer-a", "Studio"}}));
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(waitInWindow([](const Elements& w) {
        return titled(w, "Overview") && has(w, "label", "Computers") && beside(w, "Studio", "Paired \u00B7 Not nearby") &&
               control(w, "Connect") && control(w, "Open Devices\u2026");
    })) << describe();
    ASSERT_NO_FATAL_FAILURE(clickControl("Open Devices\u2026"));
    EXPECT_TRUE(waitInWindow([](const Elements& w) {
        return titled(w, "Devices") && enabled(w, "Back") == true && control(w, "Forget\u2026");
    })) << describe();
}

TEST_F(ReceiverSettingsProgram, APairedComputerIsConnectedToCancelledAndTriedAgainWhileItsSenderIsStopped) {
    ASSERT_NO_FATAL_FAILURE(prepare({{"peer-a", "Studio"}, {"peer-b", "Loft"}}));
    {
        ProgramHome prepared(home.path() / "program");
        JsonDefaultsStore defaults(prepared.root() / "config" / "Velkora" / "defaults.json");
        WakeMetadata wake{1, "02:1a:2b:3c:4d:5e", "eth0", "10.0.0.5", "255.0.0.0", "10.255.255.255", {}};
        WakeMetadata::saveHints(defaults, {{"peer-b", wake}}, false);
    }
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(clickPage("Devices"));
    ASSERT_TRUE(waitInWindow([](const Elements& w) {
        const long comboBoxes = std::count_if(w.begin(), w.end(), [](const auto& e) { return e.role == "combo box" && e.name == "Default"; });
        auto allow = find(w, "check box", "Automatically Allow Connections");
        return titled(w, "Devices") && beside(w, "Studio", "Paired \u00B7 Not nearby") && beside(w, "Loft", "Paired \u00B7 Not nearby") &&
               control(w, "Connect") && control(w, "Wake & Connect") && comboBoxes == 2 && allow && allow->checked &&
               has(w, "label", "No unpaired computers nearby");
    })) << describe();

    ASSERT_NO_FATAL_FAILURE(clickControl("Connect"));
    EXPECT_TRUE(waitInWindow([](const Elements& w) {
        return beside(w, "Studio", "Connecting\u2026") && control(w, "Cancel") && !control(w, "Connect");
    })) << describe();
    EXPECT_TRUE(program->home().waitForLog("wakeConnect: begin peer=peer-a attempt=1", 10s)) << program->home().log();
    EXPECT_TRUE(program->home().waitForLog("wakeConnect: noWakePacket reason=noWakeMetadata", 10s)) << program->home().log();

    ASSERT_NO_FATAL_FAILURE(clickControl("Cancel"));
    EXPECT_TRUE(waitInWindow([](const Elements& w) {
        return beside(w, "Studio", "Cancelled") && control(w, "Try Again") && control(w, "Wake & Connect");
    })) << describe();
    EXPECT_TRUE(program->home().waitForLog("wakeConnect: cancelled", 10s)) << program->home().log();

    ASSERT_NO_FATAL_FAILURE(clickControl("Try Again"));
    EXPECT_TRUE(waitInWindow([](const Elements& w) { return beside(w, "Studio", "Connecting\u2026") && control(w, "Cancel"); }))
        << describe();
    EXPECT_TRUE(program->home().waitForLog("wakeConnect: begin peer=peer-a attempt=2", 10s)) << program->home().log();
    ASSERT_NO_FATAL_FAILURE(clickControl("Cancel"));
    EXPECT_TRUE(waitInWindow([](const Elements& w) { return control(w, "Try Again").has_value(); })) << describe();
}

TEST_F(ReceiverSettingsProgram, ForgettingAPairedComputerRemovesItAtOnceAndRefusesThePairingWaitingForAnAnswer) {
    ASSERT_NO_FATAL_FAILURE(prepare({{"peer-a", "Studio"}}));
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(program->home().waitForLog("reconnectDebug: listenerReady pairing port=9002", 30s)) << program->home().log();
    ASSERT_NO_FATAL_FAILURE(clickPage("Devices"));
    ASSERT_TRUE(waitInWindow([](const Elements& w) { return has(w, "label", "Studio") && control(w, "Forget\u2026"); })) << describe();
    // Only this window's controls remain to be pressed.
    ASSERT_TRUE(program->close("Velkora Settings"));
    ASSERT_TRUE(program->waitUntil([](const Elements& shown) { return inWindow(shown, "Velkora Settings").empty(); })) << describe();

    // A sender asks to pair; the owner has not answered its panel yet.
    const ProgramHome sender(home.path() / "sender");
    ChildProcess driver({"/usr/bin/ip", "netns", "exec", program->netns(), ENDTOEND_DRIVER, "meet", "127.0.0.1", kReceiverID,
                         sender.root().string()},
                        sender.environment());
    std::optional<Rect> panel;
    for (int i = 0; i < 600 && !panel; ++i) {
        panel = findWindow(program->x(), "Pairing Request");
        if (!panel) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(panel) << "no pairing panel\n" << program->home().log();

    // Pressed as assistive technology does: the pairing panel may sit over the window.
    ASSERT_TRUE(program->tree().press(program->pid(), "push button", "Forget\u2026")) << describe();
    ASSERT_TRUE(program->waitFor("label", "Forget \u201CStudio\u201D?")) << describe();
    ASSERT_TRUE(program->tree().press(program->pid(), "push button", "Forget")) << describe();
    EXPECT_TRUE(waitInWindow([](const Elements& w) {
        return has(w, "label", "No paired computers") && !has(w, "label", "Studio") &&
               !has(w, "check box", "Automatically Allow Connections");
    })) << describe();
    EXPECT_TRUE(program->home().waitForLog("pairDebug: confirmationResolved value=false reason=programmaticCancel", 10s))
        << program->home().log();
    driver.waitForOutput(std::string(1, '\0'), 30s);  // reads to the end of its output
    const auto status = driver.waitForExit(30s);
    EXPECT_TRUE(status && !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) << "the refused pairing did not succeed\n" << driver.output();

    JsonDefaultsStore after(program->home().root() / "config" / "Velkora" / "defaults.json");
    FileKeychain keychain(program->home().root() / "data" / "Velkora" / "keychain");
    EXPECT_FALSE(TrustStore(TrustStore::Namespace::sender(), keychain, after).hasPin("peer-a"));
}

// With no avahi-daemon on the program's system bus, This Computer as a Display and the receiver window's
// Devices page say that computers nearby can't be found; once the daemon starts there, the lines go and
// a computer announced nearby is listed on both, with Pair on each.
TEST_F(ReceiverSettingsProgram, TheNearbyListsSayWhileAvahiIsNotRunningAndListAComputerNearbyOnceItRuns) {
    const std::string note = "Computers nearby can't be found because the network discovery service (Avahi) isn't running on "
                             "this computer. They show here once it runs.";
    PrivateAvahi avahi(home.path() / "mdns", PrivateAvahi::Daemon::later);
    ASSERT_TRUE(avahi.up()) << avahi.error();
    ASSERT_NO_FATAL_FAILURE(prepare({}));
    ASSERT_NO_FATAL_FAILURE(open({{"DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SYSTEM_BUS_ADDRESS")}}));
    auto displayPage = [&](const std::function<bool(const Elements&)>& holds) {
        return program->tree().waitUntil(program->pid(), [&](const Elements& shown) { return holds(inWindow(shown, "Velkora Settings")); });
    };
    EXPECT_TRUE(displayPage([&](const Elements& w) { return has(w, "label", "Nearby Computers") && has(w, "label", note); }))
        << describe();
    ASSERT_NO_FATAL_FAILURE(clickPage("Devices"));
    EXPECT_TRUE(waitInWindow([&](const Elements& w) {
        return titled(w, "Devices") && has(w, "label", note) && !has(w, "label", "No unpaired computers nearby");
    })) << describe();

    ASSERT_TRUE(avahi.startDaemon()) << avahi.error();
    avahi.startChild({"avahi-publish", "-s", "Ada's laptop", "_ferrowinkle-mac-pair._tcp", "9002",
                      "id=0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"},
                     "ada.log");
    EXPECT_TRUE(waitInWindow([&](const Elements& w) {
        return !has(w, "label", note) && beside(w, "Ada's laptop", "Nearby") && control(w, "Pair");
    }, 60s)) << describe();
    EXPECT_TRUE(displayPage([&](const Elements& w) { return !has(w, "label", note) && has(w, "label", "Ada's laptop"); }))
        << describe();
    // This Computer as a Display offers to pair with it too, and pressing Pair there, with the receiver
    // window closed, starts a pairing.
    ASSERT_TRUE(program->close(kWindow));
    ASSERT_TRUE(program->waitUntil([](const Elements& shown) { return inWindow(shown, kWindow).empty(); })) << describe();
    ASSERT_TRUE(displayPage([&](const Elements& w) {
        auto pair = find(w, "push button", "Pair");
        return pair && pair->enabled;
    })) << describe();
    ASSERT_TRUE(program->tree().press(program->pid(), "push button", "Pair")) << describe();
    EXPECT_TRUE(program->home().waitForLog("pairDebug: pairing finished", 60s)) << program->home().log();
}

}  // namespace
}  // namespace velkora::testing::receiverwindow
