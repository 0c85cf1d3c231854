// A sender meets the receiver role for the first time: `velkora` in the receiver role, in a network
// namespace of its own, on its own Xvfb, with its own folders and a stand-in polkit on a private system bus.
// The driver plays the sender's side with our pairing and TLS code: it pairs over the receiver's port 9002
// while the receiver's owner answers the receiver's pairing panel with keys sent through XTest, then dials
// the receiver's port 9001 with the pinned key, over TLS and then over QUIC, and reads the first frame of each.
// Needs root (namespaces); fails, never skips, without it.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "EndToEndRig.h"
#include "ReceiverDesktop.h"
#include "SettingsProgram.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

constexpr const char* kPairingReceiverID = "0E3C7B14-5A2D-4F69-B1C8-7D90A4E2F356";
constexpr uint32_t kReturnKeysym = 0xff0d;

// A connection to the receiver's X server through which the test is the owner at its keyboard.
class Keyboard {
public:
    explicit Keyboard(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~Keyboard() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }
    xcb_connection_t* connection() const { return c_; }

    // Puts the pointer in the middle of `window` (focus follows it without a window manager) and presses
    // and releases the key that types `keysym`.
    bool press(const Rect& window, uint32_t keysym) {
        auto keycode = keycodeOf(keysym);
        if (!keycode) return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(window.x + window.width / 2),
                            int16_t(window.y + window.height / 2), 0);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // a round trip: all were sent
        return true;
    }

private:
    std::optional<xcb_keycode_t> keycodeOf(uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, uint8_t(count)), nullptr);
        if (!map) return std::nullopt;
        std::optional<xcb_keycode_t> found;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int i = 0; i < count * map->keysyms_per_keycode && !found; ++i)
            if (syms[i] == keysym) found = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
        std::free(map);
        return found;
    }

    xcb_connection_t* c_;
};

// The driver's "<label> <json>" line in its output, parsed; null when missing or not JSON.
nlohmann::json frameAfter(const std::string& output, const std::string& label) {
    const auto at = output.find("\n" + label + " ");
    if (at == std::string::npos) return nullptr;
    const auto start = at + label.size() + 2;
    return nlohmann::json::parse(output.substr(start, output.find('\n', start) - start), nullptr, false);
}

// The receiver program in its namespace, and the driver's sender paired with it through "meet".
class ReceiverPairing : public ::testing::Test {
protected:
    // Starts the receiver and runs "meet" to its end, the owner answering the panel; the driver's output.
    std::string meet() {
        std::string output;
        runMeet(output);
        return output;
    }

    // The middle of the "Allow" button of the "Display Request" panel at `panel`: up the column 20 points
    // in from the panel's content edge, the third run above the bottom margin (the rejecting row, the
    // divider, then the admitting row).
    static std::optional<std::pair<int, int>> allowButtonCentre(xcb_connection_t* c, const Rect& panel) {
        return buttonUpColumn(c, panel, panel.x + 24 + 20, 24, 3);
    }

    TempHome home;
    NetworkPair net;
    std::string moreDefaults;  // more keys of the receiver's defaults, each with a leading comma
    std::map<std::string, std::string> moreEnvironment;  // more variables of the receiver's environment
    ProgramHome receiver{home / "receiver"};
    ProgramHome sender{home / "sender"};
    std::unique_ptr<ChildProcess> program;

private:
    void runMeet(std::string& output) {
        ASSERT_EQ(geteuid(), 0u) << "the end-to-end tests need root for their network namespaces";
        ASSERT_TRUE(net.ok) << "could not build the network namespaces";
        receiverX = std::make_unique<TestXServer>(TestXServer::xvfb(1280, 800));
        ASSERT_FALSE(receiverX->display().empty()) << "the receiver's Xvfb did not start";
        Keyboard owner(receiverX->display());
        ASSERT_TRUE(owner.ok());
        systemBus = std::make_unique<PrivateBus>(home.path());
        ASSERT_TRUE(systemBus->up());
        polkit = std::make_unique<ChildProcess>(std::vector<std::string>{FAKE_POLKIT_AUTHORITY, "grant"},
                                                std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", systemBus->address()}});
        ASSERT_TRUE(polkit->waitForOutput("ready", 10s));

        receiver.storeDefaults(std::string(R"({"presentation": "menuBar", "receiverModeEnabled": true, "receiverFullscreen": false, "installID": ")") +
                               kPairingReceiverID + "\"" + moreDefaults + "}");
        std::map<std::string, std::string> environment{{"DISPLAY", receiverX->display()}, {"QT_QPA_PLATFORM", "xcb"},
                                                       {"DBUS_SYSTEM_BUS_ADDRESS", systemBus->address()}};
        environment.insert(moreEnvironment.begin(), moreEnvironment.end());
        program = startProgram(net.receiver, receiver, environment);
        ASSERT_TRUE(receiver.waitForLog("reconnectDebug: listenerReady TLS port=9001", 30s)) << receiver.log();
        // The pairing port opens on its own, after the media ports: the driver dials it first.
        ASSERT_TRUE(receiver.waitForLog("reconnectDebug: listenerReady pairing port=9002", 30s)) << receiver.log();

        // The sender's side runs meanwhile; the receiver's owner answers the panel once it shows.
        std::vector<std::string> argv{"/usr/bin/ip", "netns", "exec", net.sender, ENDTOEND_DRIVER, "meet", net.receiverAddress,
                                      kPairingReceiverID, sender.root().string()};
        ChildProcess driver(argv, sender.environment());
        std::optional<Rect> panel;
        for (int i = 0; i < 600 && !panel; ++i) {
            panel = findWindow(owner.connection(), "Pairing Request");
            if (!panel) std::this_thread::sleep_for(50ms);
        }
        if (!panel) driver.waitForOutput(std::string(1, '\0'), 2s);  // what the driver said so far, for the message
        ASSERT_TRUE(panel) << "the receiver showed no pairing panel\n" << receiver.log() << "\n---- driver\n" << driver.output();
        // The panel shows the code at once; Return takes its default button, "Codes Match".
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(owner.press(*panel, kReturnKeysym));
        ASSERT_TRUE(receiver.waitForLog("pairDebug: pairing finished success=true", 60s)) << receiver.log();

        driver.waitForOutput(std::string(1, '\0'), 90s);  // text it never prints: reads to the end of its output
        auto status = driver.waitForExit(30s);
        output = "\n" + driver.output();
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output << "\n---- receiver\n" << receiver.log();
    }

protected:
    std::unique_ptr<TestXServer> receiverX;

private:
    std::unique_ptr<PrivateBus> systemBus;
    std::unique_ptr<ChildProcess> polkit;
};

TEST_F(ReceiverPairing, ASenderPairsOverThePairingPortAndItsPinnedTLSAndQUICDialsGetTheHelloFirst) {
    const std::string output = meet();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(receiver.count("SECURITY:"), 0u) << receiver.log();
    for (const char* transport : {"tls", "quic"}) {
        const auto hello = frameAfter(output, transport);
        ASSERT_TRUE(hello.is_object()) << transport << ": " << output;
        EXPECT_EQ(hello["type"], "hello") << transport;
        EXPECT_EQ(hello["id"], kPairingReceiverID) << transport;
        EXPECT_EQ(hello["transports"], nlohmann::json::array({"tcp", "quic"})) << transport;
        EXPECT_EQ(hello["qv"], 1) << transport;
    }
    EXPECT_GE(receiver.count("hello sent"), 2u) << receiver.log();
}

// A first pairing envelope whose commitment is well formed but which nests a member as deep as a frame
// holds is refused, not answered with the receiver's hello; the receiver stays up and answers the next
// attempt.
TEST_F(ReceiverPairing, AFirstEnvelopeNestedTooDeepIsRefusedAndTheNextAttemptIsAnswered) {
    meet();
    ASSERT_FALSE(HasFatalFailure());
    auto run = runDriver(net.sender, {"pairing-deep", net.receiverAddress, kPairingReceiverID, sender.root().string()}, sender.environment());
    EXPECT_TRUE(run.ok) << run.output << "\n---- receiver\n" << receiver.log();
    EXPECT_NE(run.output.find("deep-commit answered 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("pairing-after-deep answered 1"), std::string::npos) << run.output;
    EXPECT_FALSE(program->waitForExit(500ms)) << "the receiver ended\n" << receiver.log();
}

// The paired sender sends 20,000 pings nested 65 levels deep, one past what any reader takes, before it
// invites the receiver: the invitation is answered after them, and the receiver's log still begins with
// all it held before, grew by less than a megabyte and has no more of the refusals than their budget lets
// through in the time they took (8 in ten seconds), the later ones with the count of those left out.
TEST_F(ReceiverPairing, AFloodOfMessagesNestedTooDeepLeavesTheLogAsItWasBeforeItAndSmall) {
    meet();
    ASSERT_FALSE(HasFatalFailure());
    std::this_thread::sleep_for(1s);
    const std::string before = receiver.log();
    ASSERT_FALSE(before.empty());
    const auto started = std::chrono::steady_clock::now();
    auto run = runDriver(net.sender, {"invite", net.receiverAddress, kPairingReceiverID, sender.root().string(),
                                      "3C9F2A61-7B0E-4D15-A8C2-5E4F6D7A8B92", "deep", "20000"},
                         sender.environment());
    const auto windows = size_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count() / 10 + 2);
    EXPECT_NE(run.output.find("deep sent 20000\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("response "), std::string::npos) << "the invitation after the flood was answered\n"
                                                               << run.output << "\n---- receiver\n" << receiver.log().substr(before.size());
    std::this_thread::sleep_for(1s);
    const std::string after = receiver.log();
    EXPECT_TRUE(after.starts_with(before)) << "the log lost what it held before the flood";
    EXPECT_LT(after.size() - before.size(), size_t(1) << 20);
    const size_t refused = receiver.count("control message refused: nested deeper than 64 levels (");
    EXPECT_GE(refused, 1u) << after.substr(before.size(), 4000);
    EXPECT_LE(refused, 8u * windows) << after.substr(before.size(), 4000);
    if (refused > 8) EXPECT_NE(after.find(" bytes) (", before.size()), std::string::npos) << "the count of those left out";
    EXPECT_FALSE(program->waitForExit(500ms)) << "the receiver ended\n" << after.substr(before.size(), 4000);
}

// Another address of the sender's network floods the receiver: idle TCP connections held open and
// reopened on ports 9001 and 9002, then QUIC clients that answer the Retry and go silent. The paired
// sender's dials and new pairing attempts all get in, and the receiver's log grows by no more than its
// refusal throttles let through.
TEST_F(ReceiverPairing, APairedSendersDialsGetInWhileAnotherAddressFloodsTheReceiversPorts) {
    meet();
    ASSERT_FALSE(HasFatalFailure());
    const std::string floodAddress = net.senderAddress.substr(0, net.senderAddress.rfind('.')) + ".3";
    ASSERT_EQ(std::system(("ip -n " + net.sender + " addr add " + floodAddress + "/32 dev " + net.senderLink()).c_str()), 0);
    const size_t refusalsBefore = receiver.count("SECURITY:");
    auto run = runDriver(net.sender, {"flood", net.receiverAddress, kPairingReceiverID, sender.root().string(), floodAddress},
                         sender.environment());
    EXPECT_TRUE(run.ok) << run.output << "\n---- receiver\n" << receiver.log();
    EXPECT_NE(run.output.find("tls-under-flood 8/8"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("pairing-under-flood 3/3"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("quic-under-flood 5/5"), std::string::npos) << run.output;
    // Hundreds of connections were closed; the throttle writes 8 lines per 10 s and then one count.
    EXPECT_LE(receiver.count("SECURITY:") - refusalsBefore, 3u * (8u + 1u)) << receiver.log();
}

// Eight other addresses of the sender's network hold 64 connections on each of the receiver's ports 9001
// and 9002, each having sent one byte and nothing more, while QUIC clients from the same addresses answer
// the Retry and go silent: 19 of 20 pinned TLS and QUIC dials, and every pairing attempt the responder's
// own pause allows, are done within 2 s; the receiver's refusal lines stay as few as its throttles let
// through.
TEST_F(ReceiverPairing, APairedSendersDialsGetInWhileEightAddressesHoldTheReceiversPortsWithOneByteEach) {
    meet();
    ASSERT_FALSE(HasFatalFailure());
    const std::string prefix = net.senderAddress.substr(0, net.senderAddress.rfind('.'));
    std::vector<std::string> args{"talking-flood", net.receiverAddress, kPairingReceiverID, sender.root().string()};
    for (int host = 3; host < 11; ++host) {
        const std::string address = prefix + "." + std::to_string(host);
        ASSERT_EQ(std::system(("ip -n " + net.sender + " addr add " + address + "/32 dev " + net.senderLink()).c_str()), 0);
        args.push_back(address);
    }
    const size_t refusalsBefore = receiver.count("SECURITY:");
    const auto start = std::chrono::steady_clock::now();
    auto run = runDriver(net.sender, args, sender.environment());
    const auto windows = size_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count() / 10 + 1);
    EXPECT_TRUE(run.ok) << run.output << "\n---- receiver\n" << receiver.log();
    for (const char* kind : {"tls", "quic"}) {
        const auto at = run.output.find(std::string(kind) + "-under-talking ");
        ASSERT_NE(at, std::string::npos) << run.output;
        EXPECT_GE(std::stoi(run.output.substr(at + std::strlen(kind) + 15)), 19) << run.output;
    }
    EXPECT_NE(run.output.find("pairing-under-talking 3/3"), std::string::npos) << run.output;
    // The flooding addresses were refused for a while, and of thousands of closed connections the TLS
    // and QUIC throttles wrote at most 8 lines per 10 s each, and one count line; the addresses refused
    // outright have lines of their own, as many again at most.
    EXPECT_GE(receiver.count("refused for 30 s (it kept its share full)"), 1u) << receiver.log();
    EXPECT_LE(receiver.count("SECURITY:") - refusalsBefore, 2u * 2u * windows * (8u + 1u)) << receiver.log();
}

// The paired sender invites the receiver in person while automatic allow is off: the receiver's owner is
// asked in "Display Request", which a screen reader reads as naming the sender and the mode. No key
// answers it; closing the panel declines the invitation, and a click on "Allow" accepts the next one.
TEST_F(ReceiverPairing, AnInvitationInPersonWaitsForTheOwnerClosingItsPanelDeclinesAndAClickOnAllowAccepts) {
    moreDefaults = R"(, "receiver.incomingSessionAutomaticallyAllow": false, "incomingSessionAutomaticallyAllow": false)";
    const AccessibilityDesktop& desktop = AccessibilityDesktop::shared();
    ASSERT_FALSE(desktop.address().empty()) << "no accessibility bus";
    AccessibleTree tree{desktop.address()};
    ASSERT_TRUE(tree.joined());
    moreEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", desktop.bus().address()}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    meet();
    ASSERT_FALSE(HasFatalFailure());
    const std::string id = "3C9F2A61-7B0E-4D15-A8C2-5E4F6D7A8B90";
    ChildProcess driver({"/usr/bin/ip", "netns", "exec", net.sender, ENDTOEND_DRIVER, "invite", net.receiverAddress,
                         kPairingReceiverID, sender.root().string(), id},
                        sender.environment());
    Keyboard owner(receiverX->display());
    ASSERT_TRUE(owner.ok());
    std::optional<Rect> panel;
    for (int i = 0; i < 600 && !panel; ++i) {
        panel = findWindow(owner.connection(), "Display Request");
        if (!panel) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(panel) << receiver.log() << "\n---- driver\n" << driver.output();
    EXPECT_TRUE(receiver.waitForLog("initiator=sender intent=manual decision=askUser", 10s))
        << receiver.log();

    // Return on the panel, at once and again once its grants work, answers nothing: the panel stays.
    ASSERT_TRUE(owner.press(*panel, kReturnKeysym));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(owner.press(*panel, kReturnKeysym));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(findWindow(owner.connection(), "Display Request")) << receiver.log();
    // The name is the one the sender paired under.
    for (const char* text : {"End-to-end sender wants to share its display with this computer.", "It will connect using Extend."})
        EXPECT_TRUE(tree.waitFor(program->pid(), "label", text)) << text << "\n" << tree.describe(program->pid());

    askToClose(owner.connection(), panel->window);
    driver.waitForOutput(std::string(1, '\0'), 30s);  // text it never prints: reads to the end of its output
    const auto status = driver.waitForExit(30s);
    const std::string output = driver.output();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output << "\n---- receiver\n" << receiver.log();
    EXPECT_NE(output.find("response pending\n"), std::string::npos) << output;
    EXPECT_NE(output.find("response declined\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("response accepted"), std::string::npos) << output;

    // The next invitation is allowed with a click on "Allow" once the panel has shown for a second.
    const std::string next = "3C9F2A61-7B0E-4D15-A8C2-5E4F6D7A8B91";
    ChildProcess again({"/usr/bin/ip", "netns", "exec", net.sender, ENDTOEND_DRIVER, "invite", net.receiverAddress,
                        kPairingReceiverID, sender.root().string(), next},
                       sender.environment());
    panel.reset();
    for (int i = 0; i < 600 && !panel; ++i) {
        panel = findWindow(owner.connection(), "Display Request");
        if (!panel) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(panel) << receiver.log() << "\n---- driver\n" << again.output();
    std::this_thread::sleep_for(1500ms);  // its grants work a second after it shows
    const auto allow = allowButtonCentre(owner.connection(), *panel);
    ASSERT_TRUE(allow);
    click(owner.connection(), xcb_setup_roots_iterator(xcb_get_setup(owner.connection())).data->root, allow->first,
          allow->second);
    again.waitForOutput(std::string(1, '\0'), 30s);
    const auto answered = again.waitForExit(30s);
    EXPECT_TRUE(answered && WIFEXITED(*answered) && WEXITSTATUS(*answered) == 0) << again.output() << "\n---- receiver\n"
                                                                                   << receiver.log();
    EXPECT_NE(again.output().find("response accepted\n"), std::string::npos) << again.output();
}

}  // namespace
}  // namespace velkora::testing
