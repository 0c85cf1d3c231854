// The sender's Input, Streaming and System pages of the real program: the sender shows its settings window
// on its own screen (960 × 540), read over the accessibility bus and driven through XTest, and the paired
// receiver (a second real program) asks to be dialled back. What the pages change is checked where it
// lands: the sender's stored settings, the sessions it starts and what the receiver hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndFixture.h"
#include "PopUpChoice.h"
#include "ReceiverDesktop.h"
#include "WindowElements.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/PrivateAvahi.h"

namespace velkora::testing {
namespace {

using Elements = std::vector<AccessibleElement>;

// No privacy shield over the sender's screen: it would lie over the settings window the test clicks.
constexpr const char* kNoShield = R"("privacyShield.remote": false)";
constexpr const char* kStarted = "connectDebug: senderStartRequested peer=";

// Whether a label `title` and an element `role` named `value` share one row of the page.
bool row(const Elements& shown, const std::string& title, const std::string& role, const std::string& value) {
    return std::any_of(shown.begin(), shown.end(), [&](const auto& label) {
        return label.role == "label" && label.name == title && std::any_of(shown.begin(), shown.end(), [&](const auto& e) {
                   return e.role == role && e.name == value && std::abs(e.centreY() - label.centreY()) < label.height;
               });
    });
}
bool has(const Elements& shown, const std::string& role, const std::string& name) {
    return std::any_of(shown.begin(), shown.end(), [&](const auto& e) { return e.role == role && e.name == name; });
}

class SenderPages : public EndToEnd {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EndToEnd::SetUp());
        ASSERT_FALSE(AccessibilityDesktop::shared().address().empty()) << "no accessibility bus";
        ASSERT_TRUE(tree.joined());
        senderQtPlatform = "xcb";
        moreSenderEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", AccessibilityDesktop::shared().bus().address()},
                                 {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    }

    // Both programs run and the sender streams to the receiver, its settings window open on `page`.
    void streamWithPageOpen(const std::string& page, const std::string& extraSenderDefaults) {
        ASSERT_NO_FATAL_FAILURE(connect("mirror", std::string(kNoShield) + ", " + extraSenderDefaults));
        ASSERT_NO_FATAL_FAILURE(openPage(page));
    }
    void openPage(const std::string& page) {
        ASSERT_TRUE(tree.waitFor(senderProgram->pid(), "frame", "Velkora Settings")) << sender.log();
        auto item = tree.waitFor(senderProgram->pid(), "list item", page);
        ASSERT_TRUE(item) << page << "\n" << tree.describe(senderProgram->pid());
        click(senderScreen.c, senderScreen.root(), item->centreX(), item->centreY());
    }
    bool shows(const std::function<bool(const Elements&)>& holds, std::chrono::milliseconds limit = 30s) {
        return tree.waitUntil(senderProgram->pid(), holds, limit);
    }
    std::string described() const { return tree.describe(senderProgram->pid()) + "\n" + sender.log(); }

    // Scrolls the page until the element is on the part of the window the screen shows, then clicks it.
    void clickOnPage(const std::string& role, const std::string& name) {
        auto frame = tree.waitFor(senderProgram->pid(), "frame", "Velkora Settings");
        ASSERT_TRUE(frame);
        const int top = std::max(frame->y, 0), bottom = std::min(frame->y + frame->height, kSenderHeight);
        for (int turn = 0; turn < 60; ++turn) {
            Elements shown;
            ASSERT_TRUE(tree.waitUntil(senderProgram->pid(), [&](const Elements& now) {
                shown = now;
                return windowelements::has(now, role, name);
            })) << role << " " << name << "\n" << described();
            const auto target = windowelements::find(shown, role, name);
            if (target->y >= top && target->y + target->height <= bottom)
                return click(senderScreen.c, senderScreen.root(), target->centreX(), target->centreY());
            // A notch moves the page three of its 20-pixel steps: as many as bring the element onto the
            // screen, a few at a time, each few read back before the next.
            const int off = target->y < top ? top - target->y : target->y + target->height - bottom;
            const auto [x, y] = windowelements::wheelPoint(shown, *frame, top, bottom);
            wheel(x, y, target->y > top, std::clamp(off / 60 + 1, 1, 5));
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << name << " never came onto the screen";
    }
    // Opens the page of the paired device behind its "Settings for …" button of the Devices page. A live
    // session's bit rate shows on a line of its own only while something is sent, so the rows below it move
    // as a still screen's stream stops and starts: a click the button moved away from is made again where
    // the button is now.
    void openDeviceSettings() {
        auto gear = tree.waitFor(senderProgram->pid(), [](const AccessibleElement& e) {
            return e.role == "push button" && e.name.rfind("Settings for ", 0) == 0;
        });
        ASSERT_TRUE(gear) << described();
        for (int attempt = 0; attempt < 10; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(clickOnPage("push button", gear->name));
            if (shows([](const Elements& shown) { return has(shown, "push button", "Back to Devices"); }, 10s)) return;
        }
        FAIL() << "the device's page never opened\n" << described();
    }
    // Whether a pop-up window (one no window manager would place) is mapped over (x, y) of the sender's screen.
    bool popUpOver(int x, int y) {
        return findTopLevel(senderScreen.c, [&](xcb_window_t window, bool overrideRedirect) -> std::optional<Rect> {
                   if (!overrideRedirect) return std::nullopt;
                   std::optional<Rect> found;
                   auto* geometry = xcb_get_geometry_reply(senderScreen.c, xcb_get_geometry(senderScreen.c, window), nullptr);
                   if (geometry && x >= geometry->x && x < geometry->x + geometry->width && y >= geometry->y &&
                       y < geometry->y + geometry->height)
                       found = Rect{geometry->x, geometry->y, geometry->width, geometry->height, window};
                   std::free(geometry);
                   return found;
               })
            .has_value();
    }
    bool popUpOverWithin(int x, int y, bool over, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (popUpOver(x, y) != over) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    // Opens the pop-up now showing `current` and picks `pick` from its list.
    void choose(const std::string& current, const std::string& pick) {
        ASSERT_TRUE(choosePopUpItem(tree, senderProgram->pid(), senderScreen.c, senderScreen.root(), current, pick,
                                    [&] { clickOnPage("combo box", current); }))
            << described();
    }
    // Turns the wheel `notches` clicks at (x, y) of the sender's screen.
    void wheel(int x, int y, bool down, int notches) {
        const uint8_t button = down ? 5 : 4;
        xcb_test_fake_input(senderScreen.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, senderScreen.root(), int16_t(x), int16_t(y), 0);
        for (int notch = 0; notch < notches; ++notch) {
            xcb_test_fake_input(senderScreen.c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, senderScreen.root(), 0, 0, 0);
            xcb_test_fake_input(senderScreen.c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, senderScreen.root(), 0, 0, 0);
        }
        waitForServer(senderScreen.c);
    }
    // Presses "Export Diagnostics…" and saves under the name proposed in the home folder; the report read.
    void exportReport(nlohmann::json& read) {
        const auto report = sender.root() / "velkora-stream-diagnostics.json";
        ASSERT_FALSE(std::filesystem::exists(report));
        ASSERT_NO_FATAL_FAILURE(clickOnPage("push button", "Export Diagnostics\u2026"));
        auto save = tree.waitFor(senderProgram->pid(), "push button", "Save");
        ASSERT_TRUE(save) << described();
        click(senderScreen.c, senderScreen.root(), save->centreX(), save->centreY());
        ASSERT_TRUE(shows([&](const Elements&) {
            std::ifstream in(report);
            read = nlohmann::json::parse(in, nullptr, false);
            return read.is_object();
        })) << described();
    }
    nlohmann::json sendersDefaults() const {
        std::ifstream in(sender.root() / "config" / "Velkora" / "defaults.json");
        return nlohmann::json::parse(in, nullptr, false);
    }

    AccessibleTree tree{AccessibilityDesktop::shared().address()};
};

// "Current Session" shows whether input may be posted only while a session is authenticated; "Ask" for a
// device stored as never allowed removes its stored answer; "Allow Input" off tells the connected receiver
// to let go of what it holds.
TEST_F(SenderPages, TheInputPageFollowsTheLiveSessionAndItsChangesReachTheStoreAndTheReceiver) {
    constexpr const char* kPolicies = "receiverInputAuthorization.v2";
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", std::string(kNoShield) + ", \"" + kPolicies + R"(": {")" + kReceiverID + R"(": "neverAllow"})"));
    ASSERT_NO_FATAL_FAILURE(openPage("Input"));
    ASSERT_TRUE(shows([](const Elements& shown) {
        return has(shown, "combo box", "Never Allow Requests") && has(shown, "check box", "Allow Input") &&
               !has(shown, "label", "Current Session");
    })) << described();

    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    // The sender's own X server has XTEST: input can be posted.
    EXPECT_TRUE(shows([](const Elements& shown) {
        return has(shown, "label", "Current Session") && row(shown, "Remote Control", "label", "Granted");
    })) << described();

    ASSERT_NO_FATAL_FAILURE(choose("Never Allow Requests", "Ask"));
    EXPECT_TRUE(shows([&](const Elements&) {
        const nlohmann::json stored = sendersDefaults();
        return stored.is_object() && !stored.value(kPolicies, nlohmann::json::object()).contains(kReceiverID);
    })) << sendersDefaults().dump();

    constexpr const char* kReset = "receiverInput: reset by the sender";
    const size_t resets = receiver.count(kReset);
    ASSERT_NO_FATAL_FAILURE(clickOnPage("check box", "Allow Input"));
    EXPECT_TRUE(receiver.waitForLog(kReset, 20s, resets + 1)) << receiver.log() << "\n---- sender\n" << sender.log();
    EXPECT_TRUE(shows([&](const Elements&) { return sendersDefaults().value("allowInput", true) == false; }))
        << sendersDefaults().dump();

    // The receiver goes away: the session ends and so does its row.
    ASSERT_TRUE(receiverProgram->signal(SIGTERM));
    receiverProgram->waitForExit(20s);
    EXPECT_TRUE(shows([](const Elements& shown) {
        return has(shown, "label", "Input Requests") && !has(shown, "label", "Current Session");
    })) << described();
}

// The page of the receiver while it holds control of the sender, given the real way (the receiver asks and
// the sender's stored "Always Allow Requests" answers): "Current Session" reads "Control allowed"; what
// would widen the receiver's access is refused while it controls the sender (connection requests always
// allowed, files reaching everything, the clipboard both ways) and narrowing is stored; "Revoke Control"
// tells the receiver its control is off; and "Block" ends the session the receiver asked for.
TEST_F(SenderPages, TheDevicePageOfTheReceiverInControlRefusesWideningRevokesControlAndBlocks) {
    const std::string id = kReceiverID;
    const std::string policies =
        std::string(kNoShield) + R"(, "receiverInputAuthorization.v2": {")" + id + R"(": "alwaysAllow"}, )" +
        R"("remoteFilesDevicePolicy.v1": {")" + id +
        R"(": "{\"access\":\"always\",\"scope\":\"selectedFolders\",\"capabilities\":[\"browse\",\"download\"],\"showHidden\":false}"}, )" +
        R"("clipboardDevicePolicy.v1": {")" + id + R"(": "{\"access\":\"always\",\"direction\":\"toDevice\"}"})";
    ASSERT_NO_FATAL_FAILURE(streamWithPageOpen("Devices", policies));

    // The receiver asks for control with the button at the trailing end of the row above its picture.
    // The settings window covers the sender's screen, so the picture is not waited for: its window is enough.
    const std::optional<Rect> window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant off", 20s)) << receiver.log();
    click(receiverScreen.c, receiverScreen.root(), window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();

    ASSERT_NO_FATAL_FAILURE(openDeviceSettings());
    ASSERT_TRUE(shows([](const Elements& shown) { return row(shown, "Current Session", "label", "Control allowed"); })) << described();

    // One pick from the pop-up showing `current`, whatever it shows after (another box may show `pick`).
    // Its outcome shows nowhere, so the pop-up's window tells that the pick was made on it. A release the
    // program takes in late, once the pop-up's guard against the opening press ran out, picks the item
    // under the pointer (the one shown) and closes it: it is opened again. A release in time is let go
    // by: the item is clicked again.
    auto pickOnce = [&](const std::string& current, const std::string& pick) {
        bool picked = false;
        for (int attempt = 0; attempt < 10 && !picked; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(clickOnPage("combo box", current));
            ASSERT_TRUE(clickPopUpItem(tree, senderProgram->pid(),
                                       [&](int x, int y) {
                                           for (int turn = 0; turn < 10 && !picked && popUpOverWithin(x, y, true, 2s); ++turn) {
                                               click(senderScreen.c, senderScreen.root(), x, y);
                                               picked = popUpOverWithin(x, y, false, 2s);
                                           }
                                       },
                                       current, pick, [&] { clickOnPage("combo box", current); }))
                << described();
        }
        ASSERT_TRUE(picked) << pick << " was never picked\n" << described();
    };
    // The Extend shape's Display Scaling, above, also shows "Default": once it reads "Larger Text" (the
    // sender applies it and reports it back) the one pop-up showing "Default" is Connection Requests'.
    // While the sender applies it the box reads neither, so the pick is made once and its outcome waited
    // for: a pick made again on the box showing "Default" would be made on Connection Requests'.
    ASSERT_NO_FATAL_FAILURE(pickOnce("Default", "Larger Text"));
    ASSERT_TRUE(shows([](const Elements& shown) { return has(shown, "combo box", "Larger Text"); }, 60s)) << described();
    // Refused while the receiver controls the sender: nothing of these reaches the store.
    ASSERT_NO_FATAL_FAILURE(pickOnce("Default", "Always Allow"));
    ASSERT_NO_FATAL_FAILURE(pickOnce("Approved Folders", "All Accessible Files"));
    ASSERT_NO_FATAL_FAILURE(pickOnce("Computer to Device Only", "Both Ways"));
    // Narrowing is stored; the refusals before it, handled first, stored nothing.
    ASSERT_NO_FATAL_FAILURE(choose("Always Allow", "Block"));
    ASSERT_TRUE(shows([&](const Elements&) {
        const auto stored = sendersDefaults().value("remoteFilesDevicePolicy.v1", nlohmann::json::object());
        return stored.contains(id) && stored[id].get<std::string>().find(R"("access":"block")") != std::string::npos;
    })) << sendersDefaults().dump();
    const nlohmann::json stored = sendersDefaults();
    // (A box's own choice picked again, as a late release does, stores that choice: nothing for this device.)
    EXPECT_FALSE(stored.value("incomingSessionPeerPolicy.v1", nlohmann::json::object()).contains(id)) << stored.dump();
    EXPECT_EQ(nlohmann::json::parse(stored["clipboardDevicePolicy.v1"][id].get<std::string>()),
              nlohmann::json({{"access", "always"}, {"direction", "toDevice"}}));
    EXPECT_TRUE(shows([](const Elements& shown) { return has(shown, "combo box", "Computer to Device Only"); })) << described();

    const size_t offs = receiver.count("receiverInput: grant off");
    ASSERT_NO_FATAL_FAILURE(clickOnPage("push button", "Revoke Control"));
    EXPECT_TRUE(receiver.waitForLog("receiverInput: grant off", 20s, offs + 1)) << receiver.log() << "\n---- sender\n" << sender.log();
    EXPECT_TRUE(shows([](const Elements& shown) { return row(shown, "Current Session", "label", "Off"); })) << described();
    EXPECT_EQ(sendersDefaults().value("receiverInputAuthorization.v2", nlohmann::json::object()).value(id, ""), "alwaysAllow")
        << "the request policy stays";

    // The files access already reads "Block": this pick is told by its outcome.
    ASSERT_NO_FATAL_FAILURE(pickOnce("Default", "Block"));
    // The log names a peer by the start of its identifier.
    const std::string shortID = id.substr(0, 8) + "\u2026";
    EXPECT_TRUE(sender.waitForLog("sessionInvite: peer " + shortID + " blocked \u2014 ending its session remote:" + shortID, 20s))
        << sender.log();
    EXPECT_TRUE(shows([&](const Elements&) {
        return sendersDefaults().value("incomingSessionPeerPolicy.v1", nlohmann::json::object()).value(id, "") == "blocked";
    })) << sendersDefaults().dump();
}

// A device that reports its own settings (the driver plays one on the receiver's side of the network): its
// page shows its controls; Trackpad shows the sensitivity slider at 1.0×, the pinch gesture on App shows
// the app gesture commands at once, each change reaches the device as "receiverUI", and with no audio in
// the stream Audio reads Off.
TEST_F(SenderPages, TheDevicePageShowsTheDevicesOwnSettingsAndSendsItsChanges) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", kNoShield));
    ASSERT_NO_FATAL_FAILURE(openPage("Devices"));
    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress, kReceiverID, "settings"},
                        receiver.environment());
    ASSERT_TRUE(device.waitForOutput("invited", 60s)) << device.output() << "\n" << sender.log();
    ASSERT_NO_FATAL_FAILURE(openDeviceSettings());
    ASSERT_TRUE(shows([](const Elements& shown) {
        return has(shown, "label", "Receiver Controls") && row(shown, "Audio", "label", "Off") && !has(shown, "label", "App Gesture Commands") &&
               !has(shown, "label", "No compatible device connected.");
    })) << described();

    ASSERT_NO_FATAL_FAILURE(choose("Direct", "Trackpad"));
    EXPECT_TRUE(shows([](const Elements& shown) { return has(shown, "label", "Sensitivity: 1.0\u00d7") && has(shown, "slider", "Trackpad Sensitivity"); }))
        << described();
    EXPECT_TRUE(device.waitForOutput(R"(receiverUI {"type":"receiverUI","inputMode":"trackpad"})", 20s)) << device.output();

    ASSERT_NO_FATAL_FAILURE(choose("Viewport", "App"));
    EXPECT_TRUE(shows([](const Elements& shown) { return has(shown, "label", "App Gesture Commands") && row(shown, "Zoom In", "label", "\u2318="); }))
        << described();
    EXPECT_TRUE(device.waitForOutput(R"(receiverUI {"type":"receiverUI","pinchTarget":"app"})", 20s)) << device.output();
}

// In Custom, a live session shows its stream's figures; a change of Quality restarts it once at the new
// size and bit rate, a change of Codec restarts it again, and Video Streaming off keeps it connected.
TEST_F(SenderPages, TheStreamingPageRestartsALiveSessionOncePerChangeAndVideoOffKeepsIt) {
    ASSERT_NO_FATAL_FAILURE(streamWithPageOpen("Streaming", R"("streamingMode": "custom", "quality": "best")"));
    ASSERT_TRUE(shows([](const Elements& shown) {
        return has(shown, "label", "Current Stream") && row(shown, "Stream Resolution", "label", "960 \u00D7 540") &&
               row(shown, "Bitrate", "label", "18 Mbps") && !has(shown, "label", "Operating Point");
    })) << described();
    EXPECT_EQ(sender.count(kStarted), 1u) << sender.log();

    // Best (native) to Fast (50%): one restart, at half the size and the lower bit rate.
    ASSERT_NO_FATAL_FAILURE(choose("Best (native)", "Fast (50%)"));
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s, 2)) << sender.log();
    EXPECT_TRUE(shows([](const Elements& shown) {
        return row(shown, "Stream Resolution", "label", "480 \u00D7 270") && row(shown, "Bitrate", "label", "6 Mbps");
    })) << described();
    EXPECT_EQ(sender.count(kStarted), 2u) << sender.log();

    // Auto to H.264: the settings differ from those the session was restarted with, so it restarts again.
    ASSERT_NO_FATAL_FAILURE(choose("Auto", "H.264"));
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s, 3)) << sender.log();
    // Fast (50%) to Balanced (75%): three quarters of 540 rows is 405, and the encoder takes an even height.
    ASSERT_NO_FATAL_FAILURE(choose("Fast (50%)", "Balanced (75%)"));
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s, 4)) << sender.log();
    EXPECT_TRUE(shows([](const Elements& shown) {
        return row(shown, "Stream Resolution", "label", "720 \u00D7 404") && row(shown, "Bitrate", "label", "10 Mbps");
    })) << described();
    EXPECT_EQ(sender.count(kStarted), 4u) << "each change restarts the session once\n" << sender.log();

    const size_t losses = receiver.count("reconnectDebug: lost reason=");
    ASSERT_NO_FATAL_FAILURE(clickOnPage("check box", "Video Streaming"));
    EXPECT_TRUE(shows([&](const Elements&) { return sendersDefaults().value("videoEnabled", true) == false; }))
        << sendersDefaults().dump();
    ASSERT_TRUE(sender.waitForLog("]: Video off \u2014 controls remain connected", 20s)) << sender.log();
    EXPECT_TRUE(shows([](const Elements& shown) { return has(shown, "label", "Current Stream"); })) << described();
    EXPECT_EQ(sender.count(kStarted), 4u) << "video off restarted the session\n" << sender.log();
    EXPECT_EQ(receiver.count("reconnectDebug: lost reason="), losses) << receiver.log();
}

// Remote Access: the receiver's address, typed with blanks around it and saved for the receiver, is where
// Connect dials it. The sender's end of the link is named as a tailnet's is, so the session runs over
// Remote: the editor says "Connected via Remote" and Status lists it. Removing the only address leaves an
// empty list.
TEST_F(SenderPages, RemoteAccessSavesTheReceiversAddressAndConnectsThroughIt) {
    const std::string s = "ip -n " + net.sender + " ";
    ASSERT_EQ(shell(s + "link set " + net.senderLink() + " down && " + s + "link set " + net.senderLink() + " name tailscale0 && " + s +
                    "link set tailscale0 up"),
              0);
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", kNoShield));
    ASSERT_NO_FATAL_FAILURE(openPage("Remote Access"));
    ASSERT_TRUE(shows([](const Elements& shown) {
        return has(shown, "label", "No device is currently connected over Remote.") && has(shown, "combo box", "Select\u2026");
    })) << described();
    ASSERT_NO_FATAL_FAILURE(choose("Select\u2026", "End-to-end receiver"));
    constexpr const char* kHost = "Host (Tailscale IP or MagicDNS name)";
    ASSERT_TRUE(shows([&](const Elements& shown) {
        return has(shown, "text", kHost) && has(shown, "label", "Endpoint unavailable") &&
               std::any_of(shown.begin(), shown.end(), [](const auto& e) { return e.role == "push button" && e.name == "Connect" && !e.enabled; });
    })) << described();

    ASSERT_NO_FATAL_FAILURE(clickOnPage("text", kHost));
    typeText(senderScreen.c, " " + net.receiverAddress + " ");
    ASSERT_NO_FATAL_FAILURE(clickOnPage("push button", "Save"));
    const nlohmann::json saved{{kReceiverID, {{"version", 1}, {"host", net.receiverAddress}, {"port", 9001}}}};
    const auto hints = [&] { return sendersDefaults().value("remoteEndpointHints.v1", nlohmann::json()); };
    ASSERT_TRUE(shows([&](const Elements& shown) { return has(shown, "label", "Saved") && hints() == saved; }))
        << described() << "\n" << sendersDefaults().dump();

    ASSERT_NO_FATAL_FAILURE(clickOnPage("push button", "Connect"));
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_TRUE(shows([](const Elements& shown) {
        return has(shown, "label", "Connected via Remote") && has(shown, "label", "Connected \u00b7 Remote") &&
               !has(shown, "label", "No device is currently connected over Remote.");
    })) << described();

    ASSERT_NO_FATAL_FAILURE(clickOnPage("push button", "Remove Remote Endpoint"));
    EXPECT_TRUE(shows([&](const Elements&) { return hints() == nlohmann::json::object(); })) << sendersDefaults().dump();
}

// A folder made read-only by a read-only bind mount over itself, as long as this lives: the tests run as
// root, whom the folder's own mode would not stop.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder_);
        const std::string quoted = "'" + folder_.string() + "'";
        mounted_ = shell("mount --bind " + quoted + " " + quoted) == 0;
        made_ = mounted_ && shell("mount -o remount,bind,ro " + quoted) == 0;
    }
    ~ReadOnlyFolder() {
        if (mounted_) shell("umount '" + folder_.string() + "'");
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool made() const { return made_; }

private:
    fs::path folder_;
    bool mounted_ = false, made_ = false;
};

// Local Network reads Unknown until something is found on the local link, then Granted; Wake for Network
// Access reads the card's setting; with the autostart
// folder read-only, Start at Login says why it could not be turned on and shows off again.
TEST_F(SenderPages, TheSystemPageGrantsLocalNetworkOnceSomethingIsFoundAndShowsWhyStartAtLoginFailed) {
    PrivateAvahi avahi(home / "mdns");
    ASSERT_TRUE(avahi.up()) << avahi.error();
    // The daemon's private system bus, which the sender browses on.
    senderSystemBus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const fs::path autostart = sender.root() / "config" / "autostart";
    ReadOnlyFolder readOnly(autostart);
    ASSERT_TRUE(readOnly.made());
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", kNoShield));
    ASSERT_NO_FATAL_FAILURE(openPage("System"));
    ASSERT_TRUE(shows([](const Elements& shown) { return row(shown, "Local Network", "label", "Unknown"); })) << described();
    // The card a paired device would wake this computer through is the namespace's veth, whose driver has
    // no wake-on setting.
    EXPECT_TRUE(shows([](const Elements& shown) {
        return row(shown, "Wake for Network Access", "label", "Unsupported / Unknown") &&
               has(shown, "label", "Only required for Wake \u2014 turning this on lets a sleeping computer respond to a "
                                   "Wake-on-LAN packet.") &&
               has(shown, "push button", "Recheck") && !has(shown, "push button", "Open System Settings");
    })) << described();
    // This desktop has no Stage Manager: the page has no row of it and offers nothing to switch or set up.
    EXPECT_TRUE(shows([](const Elements& shown) {
        const bool named = std::any_of(shown.begin(), shown.end(), [](const auto& e) { return e.name.find("Stage Manager") != std::string::npos; });
        return has(shown, "label", "Local Network") && !named && !has(shown, "check box", "Turn Off During Window Mode") &&
               !has(shown, "push button", "Set Up Automatically");
    })) << described();

    ASSERT_NO_FATAL_FAILURE(clickOnPage("check box", "Start at Login"));
    const std::string failed = "Couldn't update Start at Login: ";
    EXPECT_TRUE(shows([&](const Elements& shown) {
        const bool said = std::any_of(shown.begin(), shown.end(), [&](const auto& e) {
            return e.role == "label" && e.name.rfind(failed, 0) == 0 && e.name.find("Read-only file system") != std::string::npos;
        });
        const bool off = std::any_of(shown.begin(), shown.end(), [](const auto& e) {
            return e.role == "check box" && e.name == "Start at Login" && !e.checked;
        });
        return said && off;
    })) << described();
    EXPECT_FALSE(fs::exists(autostart / "org.velkora.Velkora.desktop"));

    // A display nearby that this computer has not paired with.
    avahi.startChild({"avahi-publish", "-s", "Den display", "_brindlemoss._tcp", "9001", "id=1D2C3B4A-5E6F-4A8B-9C0D-E1F2A3B4C5D6",
                      "pv=23"},
                     "den.log");
    EXPECT_TRUE(shows([](const Elements& shown) { return row(shown, "Local Network", "label", "Granted"); }, 60s)) << described();
}

// With no avahi-daemon on its system bus the Devices page's Nearby says that devices on this network
// can't be found; once the daemon starts there, the line goes and a display announced nearby is listed.
TEST_F(SenderPages, TheDevicesPageSaysWhileAvahiIsNotRunningAndListsADisplayNearbyOnceItRuns) {
    const std::string note = "Devices on this network can't be found because the network discovery service (Avahi) isn't "
                             "running on this computer. A device plugged in via USB still shows here.";
    PrivateAvahi avahi(home / "mdns", PrivateAvahi::Daemon::later);
    ASSERT_TRUE(avahi.up()) << avahi.error();
    senderSystemBus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", kNoShield));
    ASSERT_NO_FATAL_FAILURE(openPage("Devices"));
    EXPECT_TRUE(shows([&](const Elements& shown) { return has(shown, "label", note); })) << described();

    ASSERT_TRUE(avahi.startDaemon()) << avahi.error();
    avahi.startChild({"avahi-publish", "-s", "Den display", "_brindlemoss._tcp", "9001", "id=1D2C3B4A-5E6F-4A8B-9C0D-E1F2A3B4C5D6",
                      "pv=23"},
                     "den.log");
    EXPECT_TRUE(shows([&](const Elements& shown) {
        return !has(shown, "label", note) && has(shown, "label", "Den display") && has(shown, "push button", "Pair");
    }, 60s)) << described();
}

// Streaming Diagnostics switched on in the System page while the sender streams to the receiver: the
// section shows one group, titled with the receiver's session, and "Export Diagnostics…" saves, through
// the save dialog's proposed name in the home folder, a report of that one session with its verdict.
TEST_F(SenderPages, StreamingDiagnosticsShowTheSessionAndExportItsReport) {
    // The name the receiver announces itself under, which its session takes.
    constexpr const char* kSessionName = "End-to-end receiver";
    ASSERT_NO_FATAL_FAILURE(streamWithPageOpen("System", R"("streamDiagnosticsEnabled": false)"));
    ASSERT_NO_FATAL_FAILURE(clickOnPage("check box", "Streaming Diagnostics"));
    // A group's header opens and closes it: a check box for assistive technology.
    const auto isGroup = [&](const AccessibleElement& e) { return e.role == "check box" && e.name == kSessionName; };
    ASSERT_TRUE(shows([&](const Elements& shown) {
        return std::count_if(shown.begin(), shown.end(), isGroup) == 1 && !has(shown, "label", "No device is streaming.") &&
               has(shown, "push button", "Export Diagnostics\u2026");
    })) << described();
    EXPECT_TRUE(sendersDefaults().value("streamDiagnosticsEnabled", false)) << sendersDefaults().dump();

    nlohmann::json read;
    ASSERT_NO_FATAL_FAILURE(exportReport(read));
    ASSERT_TRUE(read["sessions"].is_array()) << read.dump();
    ASSERT_EQ(read["sessions"].size(), 1u) << read.dump();
    EXPECT_EQ(read["sessions"][0]["snapshot"]["side"], "sender");
    EXPECT_TRUE(read["sessions"][0]["verdict"]["cause"].is_string()) << read.dump();
    EXPECT_EQ(read["build"]["platform"], "linux");
    EXPECT_EQ(read["schemaVersion"], 1);
}

// "Performance Lab…" in the System page's diagnostics section opens the one lab window; its "Run Synthetic
// Self-Test" writes a synthetic bundle into the default folder, which the window then offers to show.
TEST_F(SenderPages, ThePerformanceLabButtonOpensTheLabWindowWhoseSelfTestWritesABundle) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", std::string(kNoShield) + R"(, "streamDiagnosticsEnabled": true)"));
    ASSERT_NO_FATAL_FAILURE(openPage("System"));
    ASSERT_NO_FATAL_FAILURE(clickOnPage("push button", "Performance Lab\u2026"));
    const pid_t pid = senderProgram->pid();
    ASSERT_TRUE(tree.waitFor(pid, "push button", "Run Synthetic Self-Test")) << described();
    ASSERT_TRUE(tree.press(pid, "push button", "Run Synthetic Self-Test")) << described();
    ASSERT_TRUE(tree.waitFor(pid, "push button", "Show SYNTHETIC Bundle in File Manager", 60s)) << described();
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(sender.root() / "data" / "Velkora" / "PerformanceLab")) runs.push_back(entry.path());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front().filename(), "perf-lab-synthetic.self-test-20261117-0000-synthetic");
    EXPECT_TRUE(fs::exists(runs.front() / "manifest.json"));
    EXPECT_TRUE(fs::exists(runs.front() / "trial-03.json"));
}

// A stream that starts with diagnostics on: after its second window the exported report has the process's
// CPU share, and the colour its stages state: the picture (BGRA, no labels), what the encoder was told to
// write and the stream's own SPS, read from the first key frame.
TEST_F(SenderPages, TheExportedReportHasTheResourcesAndTheStreamsColour) {
    ASSERT_NO_FATAL_FAILURE(streamWithPageOpen("System", R"("streamDiagnosticsEnabled": true)"));
    ASSERT_TRUE(shows([&](const Elements& shown) { return has(shown, "push button", "Export Diagnostics\u2026"); })) << described();
    // Two 5-second windows from the stream's start.
    std::this_thread::sleep_for(11s);
    nlohmann::json read;
    ASSERT_NO_FATAL_FAILURE(exportReport(read));
    ASSERT_EQ(read["sessions"].size(), 1u) << read.dump();
    const auto& snapshot = read["sessions"][0]["snapshot"];
    EXPECT_TRUE(snapshot["resources"]["processCPUPercent"].is_number()) << snapshot.dump();
    const auto& stages = snapshot["colour"]["stages"];
    ASSERT_TRUE(stages.is_array()) << snapshot.dump();
    std::map<std::string, nlohmann::json> byStage;
    for (const auto& stage : stages) byStage[stage.value("stage", "")] = stage;
    EXPECT_EQ(byStage["capture"]["metadata"]["format"]["kind"], "bgra") << stages.dump();
    EXPECT_EQ(byStage["encoderFormat"]["metadata"]["matrix"]["kind"], "smpte170m") << stages.dump();
    ASSERT_TRUE(byStage["encoderVUI"].contains("vui")) << stages.dump();
    EXPECT_EQ(byStage["encoderVUI"]["vui"]["codec"], "h264");
    EXPECT_EQ(byStage["encoderVUI"]["vui"]["matrixCode"], 6) << "the stream says BT.601, as its pictures are converted";
    EXPECT_EQ(byStage["encoderVUI"]["metadata"]["range"], "limited");
}

}  // namespace
}  // namespace velkora::testing
