#pragma once
// One computer's screen in another's receiver window: two `velkora` processes, each in a network namespace
// of its own (joined by one veth link, or a shaped one), with its own folders and its own X server. The
// sender's X server is Xorg on the dummy driver (so Extend can add a display), showing a moving test scene
// with a frame counter; the receiver runs in the receiver role on Xvfb, in a window. The sender's login
// session is a stand-in logind on a private bus that says it is active and unlocked.
//
// Two steps are taken before the test by the driver (driver/EndToEndDriver.cpp) with the program's own code:
// the six-digit pairing (both owners accept the code shown; the tests of pairing through the sender's
// Devices page start unpaired instead) and the receiver's request to be dialled back. Everything after the
// request is the programs': the sender's dial over TLS/TCP, hello and welcome, the invitation and the
// receiver's answer, capture, encode, decode and the window.
// Needs root (namespaces); fails, never skips, without it.
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EndToEndRig.h"
#include "TestScene.h"
#include "support/FakeLogind.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora::testing {

constexpr const char* kReceiverID = "6B1F3E2A-9C44-4D1E-8A3B-52C7E0F1A9D4";
// A small screen and a slow scene: the sanitizer build's receiver converts each picture several times more
// slowly than a release build, and a receiver that falls behind the stream shows every frame late.
constexpr int kSenderWidth = 960, kSenderHeight = 540, kSceneRate = 15;

// A connection to an X server, closed at the end.
struct XConnection {
    explicit XConnection(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
    ~XConnection() { xcb_disconnect(c); }
    bool ok() const { return !xcb_connection_has_error(c); }
    uint32_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    xcb_connection_t* c;
};

// The two transports of the road: TLS over TCP, and QUIC for a receiver the sender knows speaks it (what
// a first TLS session would have recorded). `senderDefaults` go to `connect`; the sender's log names
// `protocol` as it dials.
struct Road {
    const char* name;
    std::string senderDefaults;
    const char* protocol;
};
inline void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }
inline std::vector<Road> bothRoads() {
    return {Road{"Tls", "", "tcp"}, Road{"Quic", std::string(R"("quicCapability.v1.)") + kReceiverID + R"(": 1)", "quic"}};
}
inline std::string roadName(const ::testing::TestParamInfo<Road>& info) { return info.param.name; }

class EndToEnd : public ::testing::Test {
protected:
    explicit EndToEnd(int receiverWidth = 1920, int receiverHeight = 1200)
        : EndToEnd(TestXServer::xvfb(receiverWidth, receiverHeight)) {}
    // The receiver on a server of the test's choice (Xvfb reports no refresh rate; a dummy Xorg does).
    explicit EndToEnd(TestXServer receiverServer)
        : receiverX(std::move(receiverServer)), receiverScreen(receiverX.display()) {}
    // Both servers of the test's choice.
    EndToEnd(TestXServer receiverServer, TestXServer senderServer)
        : senderX(std::move(senderServer)), receiverX(std::move(receiverServer)), receiverScreen(receiverX.display()) {}
    // The programs' link of the test's choice (`NetworkPair::Link::shaped`: `net.shaper()` sets its
    // conditions), the receiver on a server of its choice.
    EndToEnd(NetworkPair::Link link, TestXServer receiverServer)
        : net(link), receiverX(std::move(receiverServer)), receiverScreen(receiverX.display()) {}

    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the end-to-end tests need root for their network namespaces";
        ASSERT_TRUE(net.ok) << "could not build the network namespaces";
        ASSERT_FALSE(senderX.display().empty()) << "the sender's Xorg did not start";
        ASSERT_FALSE(receiverX.display().empty()) << "the receiver's X server did not start";
        logind.serve();
        receiver.storeDefaults(std::string(R"({"presentation": "menuBar", "receiverModeEnabled": true, "receiverFullscreen": false, "installID": ")") +
                               kReceiverID + "\"}");
        if (!pairBeforehand) return;
        auto paired = runDriver(net.receiver, {"pair", sender.root().string(), receiver.root().string()}, driver.environment());
        ASSERT_TRUE(paired.ok) << paired.output;
        ASSERT_NE(paired.output.find(std::string("receiver=") + kReceiverID), std::string::npos) << paired.output;
        const size_t at = paired.output.find("sender=");
        ASSERT_NE(at, std::string::npos) << paired.output;
        senderID = paired.output.substr(at + 7, paired.output.find_first_of(" \n", at + 7) - at - 7);
    }

    void startReceiver() {
        std::map<std::string, std::string> env{{"DISPLAY", receiverX.display()}, {"QT_QPA_PLATFORM", "xcb"}};
        for (const auto& [name, value] : moreReceiverEnvironment) env[name] = value;
        receiverProgram = startProgram(net.receiver, receiver, std::move(env), std::nullopt, receiverBinds);
        ASSERT_TRUE(receiver.waitForLog("reconnectDebug: listenerReady TLS port=9001", 30s, ++receiverStarts)) << receiver.log();
    }
    // `extraDefaults`: more members of the sender's defaults, as JSON text after a comma.
    void startSender(const std::string& mode, const std::string& extraDefaults = "") {
        sender.storeDefaults(R"({"presentation": "menuBar", "mode": ")" + mode + "\"" +
                             (extraDefaults.empty() ? "" : ", " + extraDefaults) + "}");
        ASSERT_NO_FATAL_FAILURE(launchSender());
    }
    // The sender's program started on the defaults its folders hold, as a restart finds them.
    void launchSender() {
        std::map<std::string, std::string> env{{"DISPLAY", senderX.display()}, {"QT_QPA_PLATFORM", senderQtPlatform},
                                               {"DBUS_SYSTEM_BUS_ADDRESS", senderSystemBus.value_or(logind.address())}};
        for (const auto& [name, value] : moreSenderEnvironment) env[name] = value;
        senderProgram = startProgram(net.sender, sender, std::move(env), std::nullopt, senderBinds, senderArguments);
        ASSERT_TRUE(sender.waitForLog("appDebug: launch: performance-lab start checked", 30s, ++senderStarts)) << sender.log();
    }
    // The sender in Window mode, showing the windows of the X display `display` (through the toolkit's X
    // backend), its owner letting this receiver take control whenever it asks.
    void startWindowModeSender(const std::string& display, const std::string& inputPolicy = "alwaysAllow") {
        senderQtPlatform = "xcb";
        moreSenderEnvironment["DISPLAY"] = display;
        ASSERT_NO_FATAL_FAILURE(startSender(
            "window", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": ")" + inputPolicy + R"("})"));
    }
    // `layout` (a stored workspace layout) as the receiver's own layout for this sender.
    void storeReceiverLayout(const nlohmann::json& layout) {
        ASSERT_NO_FATAL_FAILURE(addReceiverDefaults("\"workspace.layout." + senderID + "\": " + nlohmann::json(layout.dump()).dump()));
    }
    // Both programs started, the receiver's request to be dialled back, and the sender's capture running.
    void connect(const std::string& mode, const std::string& extraSenderDefaults = "") {
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        ASSERT_NO_FATAL_FAILURE(startSender(mode, extraSenderDefaults));
        ASSERT_NO_FATAL_FAILURE(knock());
        ASSERT_TRUE(sender.waitForLog("capture started: ", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    }
    // As `connect` in mirror, with the clipboard on in both programs (the receiver keeps its defaults from
    // the set-up) and the sender's owner letting this receiver use it always; the sender's clipboard is its
    // X server's, read through the toolkit.
    void connectSharingClipboard() {
        ASSERT_NO_FATAL_FAILURE(addReceiverDefaults(R"("clipboard.enabled": true)"));
        senderQtPlatform = "xcb";
        ASSERT_NO_FATAL_FAILURE(connect("mirror", std::string(R"("clipboard.enabled": true, "clipboardDevicePolicy.v1": {")") +
                                                      kReceiverID + R"(": "{\"access\":\"always\",\"direction\":\"both\"}"})"));
    }
    // `members` (JSON text, without braces) added to the receiver's defaults of the set-up.
    void addReceiverDefaults(const std::string& members) {
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(stored.front(), '{');
        receiver.storeDefaults("{" + members + ", " + stored.substr(1));
    }
    // The receiver installed afresh as `installID`, its keys gone, and paired with the sender again: the
    // sender then holds an older pairing of the same computer beside the one in use.
    void pairAgainAs(const std::string& installID) {
        fs::remove_all(receiver.root() / "data");
        fs::create_directories(receiver.root() / "data");
        fs::permissions(receiver.root() / "data", fs::perms::owner_all);
        receiver.storeDefaults(std::string(R"({"presentation": "menuBar", "receiverModeEnabled": true, "receiverFullscreen": false, "installID": ")") +
                               installID + "\"}");
        auto paired = runDriver(net.receiver, {"pair", sender.root().string(), receiver.root().string()}, driver.environment());
        ASSERT_TRUE(paired.ok) << paired.output;
    }
    // As `connect` in mirror, with the sender's owner letting this receiver take control whenever it asks.
    void connectAllowingControl() {
        connect("mirror", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})");
    }
    // The receiver asks the sender to dial it back.
    void knock() {
        auto knocked = runDriver(net.receiver, {"knock", net.senderAddress}, receiver.environment());
        ASSERT_TRUE(knocked.ok) << knocked.output << "\n" << sender.log();
    }

    // The receiver window's picture of the sender's screen, at the size it is shown.
    std::optional<Image> shownPicture(const Rect& window) {
        Rect picture = fitted(videoArea(window), streamed.width, streamed.height);
        return grab(receiverScreen.c, receiverScreen.root(), picture.x, picture.y, picture.width, picture.height);
    }
    // The frame counter the window shows, read from the one row through its cells.
    std::optional<uint32_t> shownCounter(const Rect& window) {
        Rect picture = fitted(videoArea(window), streamed.width, streamed.height);
        auto row = grab(receiverScreen.c, receiverScreen.root(), picture.x, picture.y + TestScene::counterRow(picture.height),
                        picture.width, 1);
        return row ? TestScene::readCounter(*row) : std::nullopt;
    }

    // Reads the counter off the receiver's window for `duration`: every reading must be at least the one
    // before (no frame shown out of order), and the picture must move on (no freeze). A loaded machine
    // shows fewer frames, never none: a few advances are asked for, not a rate. A window that reads black
    // (counter 0) shows no picture yet, as just after a reconnection: the reading starts once the picture
    // is back, within 15 s.
    void expectCounterAdvances(const Rect& window, std::chrono::milliseconds duration) {
        for (auto until = std::chrono::steady_clock::now() + 15s;
             shownCounter(window).value_or(1) == 0 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(20ms);
        std::optional<uint32_t> last;
        size_t advances = 0;
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            auto value = shownCounter(window);
            ASSERT_TRUE(value) << "no counter in the receiver's picture";
            if (last) {
                ASSERT_GE(*value, *last) << "a frame was shown out of order";
                if (*value > *last) ++advances;
            }
            last = value;
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_GE(advances, 3u) << "the picture froze at " << *last << "\n" << sender.log() << "\n---- receiver\n" << receiver.log();
    }

    // Holds the scene still, waits until the receiver shows that very frame, and compares the two.
    void expectPictureMatchesTheScreen(TestScene& scene, const Rect& window) {
        scene.pause(true);
        const uint32_t still = scene.counter();
        // A receiver behind the stream catches up once the picture stands still.
        for (int i = 0; i < 1500 && shownCounter(window) != still; ++i) std::this_thread::sleep_for(20ms);
        ASSERT_EQ(shownCounter(window), still) << "the receiver never showed frame " << still << "\n" << sender.log() << "\n---- receiver\n" << receiver.log();
        // A still picture is refined a second after its last change.
        std::this_thread::sleep_for(2s);
        auto shown = shownPicture(window);
        auto captured = grab(streamedScreen->c, streamedScreen->root(), streamed.x, streamed.y, streamed.width, streamed.height);
        ASSERT_TRUE(shown && captured);
        const double value = psnr(resample(*captured, shown->width, shown->height), *shown);
        EXPECT_GE(value, 30.0) << "PSNR " << value << " dB at " << shown->width << "x" << shown->height;
        scene.pause(false);
    }

    // The display Extend added on the sender's server `display`, right of the sender's own screen, in the
    // receiver's window: of the receiver's screen's shape, moving and matching what is there.
    void expectTheAddedDisplayShown(const std::string& display) {
        // "capture started: <width>x<height> display ...": the new display.
        const std::string log = sender.log();
        const auto at = log.find("capture started: ") + std::string("capture started: ").size();
        streamed = Rect{kSenderWidth, 0, std::stoi(log.substr(at)), std::stoi(log.substr(log.find('x', at) + 1))};
        ASSERT_GT(streamed.width, 0);
        auto screen = xcb_get_geometry_reply(receiverScreen.c, xcb_get_geometry(receiverScreen.c, receiverScreen.root()), nullptr);
        ASSERT_TRUE(screen);
        const int receiverWidth = screen->width, receiverHeight = screen->height;
        std::free(screen);
        EXPECT_EQ(streamed.width * receiverHeight, streamed.height * receiverWidth) << streamed.width << "x" << streamed.height;
        TestScene scene(display, streamed.x, streamed.y, streamed.width, streamed.height, kSceneRate);
        ASSERT_TRUE(scene.ok());
        auto window = waitForPicture();
        ASSERT_TRUE(window) << receiver.log();
        ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 3s));
        expectPictureMatchesTheScreen(scene, *window);
    }

    // Mirror of the moving scene: the receiver's window once it shows the scene moving.
    void mirrorTheMovingScene(TestScene& scene, std::optional<Rect>& window) {
        ASSERT_TRUE(scene.ok());
        ASSERT_NO_FATAL_FAILURE(connect("mirror"));
        window = waitForPicture();
        ASSERT_TRUE(window) << receiver.log();
        ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 1s));
    }

    // The receiver's window once it shows, picture or not; none when it never did.
    std::optional<Rect> waitForReceiverWindow() {
        for (int i = 0; i < 600; ++i) {
            if (auto window = findWindow(receiverScreen.c, "Velkora")) return window;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    // The receiver's window, once it shows the scene (a black window reads as counter 0).
    std::optional<Rect> waitForPicture() {
        for (int i = 0; i < 600; ++i) {
            auto window = findWindow(receiverScreen.c, "Velkora");
            if (window && shownCounter(*window).value_or(0) > 0) return window;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    TempHome home;
    NetworkPair net;
    TestXServer senderX = TestXServer::dummyXorg(kSenderWidth, kSenderHeight);
    TestXServer receiverX;
    XConnection senderScreen{senderX.display()};
    const XConnection* streamedScreen = &senderScreen;  // the server the sender runs on, when it is another
    XConnection receiverScreen;
    Rect streamed{0, 0, kSenderWidth, kSenderHeight};  // the part of the sender's screen the session shows
    FakeLogind logind;
    std::optional<std::string> senderSystemBus;  // the sender's system bus; none: the stand-in logind's
    std::string senderQtPlatform = "offscreen";  // "xcb" for tests of the sender's own windows
    std::vector<std::string> senderArguments;  // the sender's launch arguments
    std::map<std::string, std::string> moreSenderEnvironment;  // on top of the sender's own, e.g. another display
    std::map<std::string, std::string> moreReceiverEnvironment;  // on top of the receiver's own
    // Files each program finds in place of the system's or its own, each (what, where).
    std::vector<std::pair<fs::path, fs::path>> senderBinds, receiverBinds;
    ProgramHome sender{home / "sender"};
    ProgramHome receiver{home / "receiver"};
    ProgramHome driver{home / "driver"};  // the pairing step's own log
    std::unique_ptr<ChildProcess> receiverProgram, senderProgram;
    size_t receiverStarts = 0, senderStarts = 0;
    std::string senderID;  // the sender's identifier as the receiver paired it
    // Whether the two programs are paired by the driver before the test; tests of pairing through the
    // programs' own pages start unpaired.
    bool pairBeforehand = true;
};

}  // namespace velkora::testing
