// A paired device in Window mode asks the real sender program for this computer's windows: the sender runs
// on a desktop that openbox manages, with a terminal titled "Notes" and a clock open, and the driver plays
// the device, sending each catalog request the test writes into its script.
// Needs root (namespaces); fails, never skips, without it.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "NoisePng.h"
#include "ReceiverDesktop.h"
#include "support/JpegPicture.h"
#include "support/WindowDesktop.h"
#include "support/WindowOnTop.h"
#include "support/XRootSize.h"

namespace velkora::testing {
namespace {

class WindowCatalogProgram : public EndToEnd {
protected:
    // The program in Window mode on `desktop`, where its own windows live too.
    void startInWindowMode(const WindowDesktop& desktop) {
        senderQtPlatform = "xcb";
        moreSenderEnvironment["DISPLAY"] = desktop.display();
        ASSERT_NO_FATAL_FAILURE(startSender("window"));
    }
    // The window device, sending each line the test appends to `script` (made empty here).
    ChildProcess windowDevice(const fs::path& script) {
        std::ofstream(script).close();
        return ChildProcess({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress,
                             kReceiverID, "window", script.string()},
                            receiver.environment());
    }
    // The driver's device with the receiver's own workspace model behind it.
    ChildProcess modelDevice() {
        return ChildProcess({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "model", net.senderAddress, kReceiverID},
                            receiver.environment());
    }
    // The messages of `type` the device printed, in order.
    static std::vector<nlohmann::json> heard(const std::string& output, const std::string& type) {
        std::vector<nlohmann::json> found;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("heard ", 0) != 0) continue;
            auto message = nlohmann::json::parse(line.substr(6), nullptr, false);
            if (message.is_object() && message.value("type", "") == type) found.push_back(std::move(message));
        }
        return found;
    }
    // Asks for a catalog until one after the first `seen` satisfies `wanted` (a request before the session
    // admits the device is dropped, and answers to requests sent earlier may still come); that catalog,
    // or none.
    std::optional<nlohmann::json> askForCatalog(ChildProcess& device, const fs::path& script, size_t seen,
                                                const std::function<bool(const nlohmann::json&)>& wanted) {
        for (int attempt = 0; attempt < 90; ++attempt) {
            std::ofstream(script, std::ios::app) << R"({"type":"windowCatalogRequest"})" << "\n";
            device.waitForOutput(std::string(1, '\0'), 1s);  // text it never prints: reads for a second
            const auto messages = heard(device.output(), "windowCatalog");
            for (size_t i = seen; i < messages.size(); ++i)
                if (wanted(messages[i])) return messages[i];
        }
        return std::nullopt;
    }
    // Sends `request` once a second until a state after the first `seen` satisfies `wanted`; that state,
    // or none.
    std::optional<nlohmann::json> askForState(ChildProcess& device, const fs::path& script, const nlohmann::json& request,
                                              size_t& seen, const std::function<bool(const nlohmann::json&)>& wanted) {
        for (int attempt = 0; attempt < 90; ++attempt) {
            std::ofstream(script, std::ios::app) << request.dump() << "\n";
            device.waitForOutput(std::string(1, '\0'), 1s);
            const auto messages = heard(device.output(), "workspaceState");
            for (size_t i = seen; i < messages.size(); ++i)
                if (wanted(messages[i])) {
                    seen = i + 1;
                    return messages[i];
                }
        }
        return std::nullopt;
    }
    static const nlohmann::json* titled(const nlohmann::json& catalog, const std::string& title) {
        for (const auto& window : catalog["windows"])
            if (window.value("title", "") == title) return &window;
        return nullptr;
    }
};

TEST_F(WindowCatalogProgram, ListsTheDesktopsWindowsWithStableGenerations) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm");
    ASSERT_NE(notes.window, XCB_WINDOW_NONE);
    ASSERT_NE(desktop.run({"xclock"}, "XClock").window, XCB_WINDOW_NONE);
    // The program and its own windows live on that desktop.
    senderQtPlatform = "xcb";
    moreSenderEnvironment["DISPLAY"] = desktop.display();
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));

    const fs::path script = home / "window-script";
    std::ofstream(script).close();
    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress, kReceiverID, "window",
                         script.string()},
                        receiver.environment());
    const auto first = askForCatalog(device, script, 0, [](const nlohmann::json&) { return true; });
    ASSERT_TRUE(first) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json* listed = titled(*first, "Notes");
    ASSERT_NE(listed, nullptr) << first->dump();
    EXPECT_EQ(listed->value("state", ""), "visible");
    EXPECT_GT(listed->value("w", 0), 0);
    EXPECT_GT(listed->value("gen", 0), 0);
    EXPECT_TRUE(first->contains("host"));
    EXPECT_TRUE((*first)["apps"].is_array());
    for (const auto& window : (*first)["windows"]) {
        EXPECT_EQ(window.value("app", "").find("elkora"), std::string::npos) << window.dump();
        EXPECT_EQ(window.value("title", "").find("elkora"), std::string::npos) << window.dump();
    }
    EXPECT_NE(sender.log().find("workspace: catalog sent enumerated="), std::string::npos);

    ASSERT_TRUE(desktop.iconify(notes.window));
    // Catalogs of listings made before the window went off screen may still come first.
    const auto second = askForCatalog(device, script, 1, [](const nlohmann::json& catalog) {
        const nlohmann::json* window = titled(catalog, "Notes");
        return !window || window->value("state", "") != "visible";
    });
    ASSERT_TRUE(second) << device.output();
    const nlohmann::json* again = titled(*second, "Notes");
    ASSERT_NE(again, nullptr) << second->dump();
    EXPECT_EQ(again->value("state", ""), "offscreen");
    EXPECT_EQ(again->value("gen", 0), listed->value("gen", 0));
}

// The first window catalog the `model` device printed that lists a window titled `title`, read again
// each second for up to `seconds`: catalogs listed before the window was known may come first.
std::optional<nlohmann::json> firstCatalogNaming(ChildProcess& device, const std::string& title, int seconds) {
    for (int second = 0; second < seconds; ++second) {
        std::istringstream lines(device.output());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("event catalog ", 0) != 0) continue;
            auto catalog = nlohmann::json::parse(line.substr(14), nullptr, false);
            for (const auto& window : catalog.value("windows", nlohmann::json::array()))
                if (window.value("title", "") == title) return catalog;
        }
        device.waitForOutput(std::string(1, '\0'), 1s);  // text it never prints: reads for a second
    }
    return std::nullopt;
}

// The receiver's own workspace model behind the device, as the driver's `model` plays it, with the real
// sender in Window mode on a desktop showing a terminal titled "Notes": the sender's catalog reaches the
// model as a decoded catalog event that lists the terminal with its generation, after the session began.
TEST_F(WindowCatalogProgram, TheReceiversModelGetsTheSendersCatalogAsAnEvent) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    ChildProcess device = modelDevice();
    ASSERT_TRUE(device.waitForOutput("event catalog ", 120s)) << device.output() << "\n---- sender\n" << sender.log();
    const std::optional<nlohmann::json> naming = firstCatalogNaming(device, "Notes", 30);
    ASSERT_TRUE(naming) << device.output();
    const std::string output = device.output();
    EXPECT_LT(output.find("event connected"), output.find("event catalog ")) << output;
    EXPECT_FALSE((*naming)["starting"]);
    EXPECT_FALSE((*naming)["unavailable"]);
    EXPECT_NE((*naming)["host"], "");
    int listed = 0;
    for (const auto& window : (*naming)["windows"]) {
        if (window["title"] != "Notes") continue;
        ++listed;
        EXPECT_GT(window["gen"].get<uint64_t>(), 0u) << window.dump();
        EXPECT_LT(window["id"].get<uint64_t>(), 0x8000'0000u) << window.dump();
        EXPECT_FALSE(window["bundle"].get<std::string>().empty()) << window.dump();
        EXPECT_FALSE(window["minimized"]);
    }
    EXPECT_EQ(listed, 1) << naming->dump();
}

// The receiver's model behind the device opens its picker over a sender showing "Notes": it asks for the
// terminal's still with the catalog and holds it, 320 pixels wide, once it has come.
TEST_F(WindowCatalogProgram, TheReceiversModelHoldsTheStillOfAListedWindow) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    ChildProcess device = modelDevice();
    const std::optional<nlohmann::json> naming = firstCatalogNaming(device, "Notes", 120);
    ASSERT_TRUE(naming) << device.output() << "\n---- sender\n" << sender.log();
    std::optional<uint64_t> notes;
    for (const auto& window : (*naming)["windows"])
        if (window["title"] == "Notes") notes = window["id"].get<uint64_t>();
    ASSERT_TRUE(notes) << naming->dump();
    const std::string held = "thumbnail " + std::to_string(*notes) + " 320\n";
    ASSERT_TRUE(device.waitForOutput(held, 30s)) << device.output() << "\n---- sender\n" << sender.log();
    // It was asked for before it came.
    const std::string output = device.output();
    bool asked = false;
    for (size_t at = output.find("thumbnails asked "); at != std::string::npos && at < output.find(held);
         at = output.find("thumbnails asked ", at + 1)) {
        auto ids = nlohmann::json::parse(output.substr(at + 17, output.find('\n', at) - at - 17), nullptr, false);
        for (const auto& id : ids) asked = asked || (id.is_number_unsigned() && id.get<uint64_t>() == *notes);
    }
    EXPECT_TRUE(asked) << output;
}

// In Window mode the device lays the "Notes" terminal of the catalog into one tile and a window this
// computer does not have into another: the engine keeps the first, refuses the second, and an empty
// request then clears the workspace.
TEST_F(WindowCatalogProgram, AWorkspaceRequestIsAnsweredWithTheTilesStateAndItsRefusals) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Notes") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json notes = *titled(*catalog, "Notes");

    const nlohmann::json request{
        {"type", "workspaceRequest"},
        {"tiles", nlohmann::json::array({{{"id", "w1"}, {"window", notes["id"]}, {"gen", notes["gen"]}, {"x", 0}, {"y", 0}, {"w", 0.5}, {"h", 1}},
                                         {{"id", "w2"}, {"window", 99999}, {"gen", 1}, {"x", 0.5}, {"y", 0}, {"w", 0.5}, {"h", 1}}})}};
    size_t seen = 0;
    // Requests before the engine runs, or before its first listing, find no window yet.
    const auto laid = askForState(device, script, request, seen, [](const nlohmann::json& state) {
        return state["tiles"].size() == 1 && state.contains("rejected");
    });
    ASSERT_TRUE(laid) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json& w1 = (*laid)["tiles"][0];
    EXPECT_EQ(w1["id"], "w1");
    EXPECT_EQ(w1["title"], "Notes");
    EXPECT_EQ(w1["follow"], "window");
    EXPECT_EQ(w1["window"], notes["id"]);
    EXPECT_EQ(w1["gen"], notes["gen"]);
    EXPECT_EQ((*laid)["rejected"], nlohmann::json({{"w2", "unavailable"}}));
    // This desktop has no Stage Manager: the engine's hold reached the controller, which found no shortcuts
    // tool to list with, and the device reads it off and not set up.
    EXPECT_EQ((*laid)["stageManagerState"], "off");
    EXPECT_EQ((*laid)["stageManagerControl"], "setup");
    EXPECT_TRUE(sender.waitForLog("stage manager: shortcuts list failed (-1) ", 10s)) << sender.log();

    const auto cleared = askForState(device, script, {{"type", "workspaceRequest"}}, seen,
                                     [](const nlohmann::json& state) { return state["tiles"].empty(); });
    ASSERT_TRUE(cleared) << device.output();
    EXPECT_EQ((*cleared)["tiles"], nlohmann::json::array());
    EXPECT_FALSE(cleared->contains("rejected"));
}

// The device puts the clock's window into one tile over the whole canvas: the engine captures it, the
// tile goes live, and once the clock's program ends the tile reads closed.
TEST_F(WindowCatalogProgram, ATilesWindowIsCapturedUntilItsProgramEnds) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto clock = desktop.run({"xclock"}, "XClock");
    ASSERT_NE(clock.window, XCB_WINDOW_NONE);
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "xclock") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json window = *titled(*catalog, "xclock");

    const nlohmann::json request{
        {"type", "workspaceRequest"},
        {"tiles", nlohmann::json::array({{{"id", "w1"}, {"window", window["id"]}, {"gen", window["gen"]}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}})}};
    size_t seen = 0;
    const auto live = askForState(device, script, request, seen, [](const nlohmann::json& state) {
        return state["tiles"].size() == 1 && state["tiles"][0]["state"] == "live";
    });
    ASSERT_TRUE(live) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_NE(sender.log().find("workspace: tile=w1 capture start window=" + window["id"].dump() + " app="), std::string::npos)
        << sender.log();

    ASSERT_EQ(::kill(clock.pid, SIGTERM), 0);
    // Each focus request is answered with the state.
    const auto closed = askForState(device, script, {{"type", "workspaceFocus"}, {"tile", "w1"}}, seen,
                                    [](const nlohmann::json& state) { return state["tiles"].size() == 1 && state["tiles"][0]["state"] == "closed"; });
    ASSERT_TRUE(closed) << device.output() << "\n---- sender\n" << sender.log();
}

// The sender's own Xorg with two monitors side by side, 1440 x 900 (primary) and 1920 x 1080; the device,
// allowed to control this computer, lists them, asks for the pointer in the middle of the second and for
// their labels, and hears of one taken away.
TEST_F(WindowCatalogProgram, ListsTheMonitorsAndPutsThePointerInTheMiddleOfOne) {
    // The dummy driver's one output scans out both (the pointer stays where a CRTC shows the screen); the
    // two monitors split it.
    const std::string xrandr = "DISPLAY=" + senderX.display() + " xrandr";
    ASSERT_EQ(std::system((xrandr + " --fb 3360x1080 --newmode wide 219.9 3360 3368 3376 3384 1080 1081 1082 1083 >/dev/null 2>&1; " +
                           xrandr + " --addmode DUMMY0 wide && " + xrandr + " --output DUMMY0 --mode wide >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((xrandr + " --setmonitor '*Left' 1440/380x900/240+0+0 DUMMY0 --setmonitor Right "
                                    "1920/510x1080/290+1440+0 none >/dev/null 2>&1").c_str()),
              0);
    ASSERT_EQ(rootWindowSize(senderX.display()), std::make_pair(3360, 1080));
    senderQtPlatform = "xcb";  // the identify labels are the program's own windows on those monitors
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID +
                                                      R"(": "alwaysAllow"})"));
    const fs::path script = home / "window-script";
    std::ofstream(script) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress, kReceiverID, "window",
                         script.string()},
                        receiver.environment());
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return c["displays"].size() == 2; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const auto& displays = (*catalog)["displays"];
    EXPECT_EQ(displays[0]["main"], true);
    EXPECT_EQ(displays[0]["w"], 1440);
    EXPECT_EQ(displays[0]["h"], 900);
    EXPECT_EQ(displays[1]["main"], false);
    EXPECT_EQ(displays[1]["x"], 1440);
    EXPECT_EQ(displays[1]["w"], 1920);
    EXPECT_EQ(displays[1]["name"], "Right");
    EXPECT_FALSE(displays[1].contains("hz")) << "a monitor without an output has no known rate";

    // Asked again until the device holds control (its grant comes after its request).
    const std::string move = nlohmann::json{{"type", "cursorToDisplay"}, {"id", displays[1]["id"]}}.dump();
    std::pair<int, int> at{-1, -1};
    for (int attempt = 0; attempt < 60 && at != std::make_pair(2400, 540); ++attempt) {
        std::ofstream(script, std::ios::app) << move << "\n";
        device.waitForOutput(std::string(1, '\0'), 1s);
        auto* pointer = xcb_query_pointer_reply(senderScreen.c, xcb_query_pointer(senderScreen.c, senderScreen.root()), nullptr);
        if (pointer) at = {pointer->root_x, pointer->root_y};
        std::free(pointer);
    }
    EXPECT_EQ(at, std::make_pair(2400, 540)) << sender.log();
    EXPECT_TRUE(sender.waitForLog("workspace: cursorToDisplay " + displays[1]["id"].dump(), 5s)) << sender.log();

    // Which is which: each monitor shows its number and name in its middle, on top of everything.
    std::ofstream(script, std::ios::app) << R"({"type":"displayIdentify"})" << "\n";
    EXPECT_EQ(waitForOnTopAt(senderScreen.c, 720, 450, "1  Left"), "1  Left") << sender.log();
    EXPECT_EQ(waitForOnTopAt(senderScreen.c, 2400, 540, "2  Right"), "2  Right") << sender.log();
    EXPECT_TRUE(sender.waitForLog("workspace: identify displays (2)", 5s)) << sender.log();

    // A monitor taken away reaches the device unasked.
    const size_t before = heard(device.output(), "windowCatalog").size();
    ASSERT_EQ(std::system((xrandr + " --delmonitor Right >/dev/null 2>&1").c_str()), 0);
    std::optional<nlohmann::json> after;
    for (int second = 0; second < 20 && !after; ++second) {
        device.waitForOutput(std::string(1, '\0'), 1s);
        const auto now = heard(device.output(), "windowCatalog");
        for (size_t i = before; i < now.size() && !after; ++i)
            if (now[i]["displays"].size() == 1) after = now[i];
    }
    ASSERT_TRUE(after) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ((*after)["displays"][0]["name"], "Left");
}

// A Qt window of the test's own on the sender's desktop, covered by a terminal, shown by the device in
// tile w1 turned a quarter and fitted: the window device's press and release at the canvas point over
// the window's (40, 30) bring the window in front and reach it there.
TEST_F(WindowCatalogProgram, APressOnATurnedTileReachesTheCoveredWindowUnderIt) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ChildProcess target({QT_TEST_WINDOW, "Target", "300", "200"},
                        {{"DISPLAY", desktop.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
    ASSERT_TRUE(target.waitForOutput("shown ", 30s)) << target.output();
    const auto shown = target.output().find("shown ");
    const xcb_window_t window = xcb_window_t(std::stoul(target.output().substr(shown + 6)));
    ASSERT_NE(desktop.run({"xterm", "-T", "Cover", "-geometry", "200x62+0+0"}, "XTerm").window, XCB_WINDOW_NONE);
    ASSERT_NE(desktop.activeWindow(), window);
    senderQtPlatform = "xcb";
    moreSenderEnvironment["DISPLAY"] = desktop.display();
    ASSERT_NO_FATAL_FAILURE(startSender("window", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})"));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    std::ofstream(script, std::ios::app) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Target") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json listed = *titled(*catalog, "Target");
    ASSERT_EQ(listed["id"], window);

    const nlohmann::json request{
        {"type", "workspaceRequest"},
        {"tiles", nlohmann::json::array({{{"id", "w1"}, {"window", listed["id"]}, {"gen", listed["gen"]}, {"x", 0}, {"y", 0}, {"w", 1},
                                          {"h", 1}, {"rotation", 90}, {"fit", "fit"}}})}};
    size_t seen = 0;
    const auto laid = askForState(device, script, request, seen, [](const nlohmann::json& state) { return state["tiles"].size() == 1; });
    ASSERT_TRUE(laid) << device.output() << "\n---- sender\n" << sender.log();
    const double canvasWidth = (*laid)["canvas"][0], canvasHeight = (*laid)["canvas"][1];
    const double width = listed["w"], height = listed["h"];
    // Turned a quarter the window is height x width; fitted into the canvas and centred, its point (40, 30)
    // is drawn at (height - 30, 40) of the turned picture.
    const double scale = std::min(canvasWidth / height, canvasHeight / width);
    const double x = (canvasWidth - height * scale) / 2 + (height - 30) * scale;
    const double y = (canvasHeight - width * scale) / 2 + 40 * scale;
    const std::string at = R"(,"x":)" + std::to_string(x / canvasWidth) + R"(,"y":)" + std::to_string(y / canvasHeight) + "}";
    // Pressed again until the device holds control (its grant comes after its request).
    for (int attempt = 0; attempt < 60 && target.output().find("release ") == std::string::npos; ++attempt) {
        std::ofstream(script, std::ios::app) << R"({"type":"pointer","action":"down","button":"left")" << at << "\n"
                                             << R"({"type":"pointer","action":"up","button":"left")" << at << "\n";
        target.waitForOutput("release ", 1s);
    }
    ASSERT_TRUE(target.waitForOutput("release ", 1s)) << target.output() << "\n---- sender\n" << sender.log();
    std::istringstream lines(target.output());
    int pressX = -100, pressY = -100;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("press ", 0) == 0) std::istringstream(line.substr(6)) >> pressX >> pressY;
    EXPECT_NEAR(pressX, 40, 1) << target.output();
    EXPECT_NEAR(pressY, 30, 1) << target.output();
    EXPECT_EQ(desktop.activeWindow(), window);
}

// The test's Qt window, active and shown in tile w1, takes the window device's keys; once a terminal
// outside the workspace is active the device hears its keys go elsewhere, and they do not reach the window.
TEST_F(WindowCatalogProgram, KeysReachTheActiveTilesWindowOnlyWhileItHasTheKeyboard) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ChildProcess field({QT_TEST_WINDOW, "Field", "300", "200"},
                       {{"DISPLAY", desktop.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
    ASSERT_TRUE(field.waitForOutput("shown ", 30s)) << field.output();
    const xcb_window_t window = xcb_window_t(std::stoul(field.output().substr(field.output().find("shown ") + 6)));
    senderQtPlatform = "xcb";
    moreSenderEnvironment["DISPLAY"] = desktop.display();
    ASSERT_NO_FATAL_FAILURE(startSender("window", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})"));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    std::ofstream(script, std::ios::app) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Field") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json listed = *titled(*catalog, "Field");
    const nlohmann::json request{
        {"type", "workspaceRequest"},
        {"tiles", nlohmann::json::array({{{"id", "w1"}, {"window", listed["id"]}, {"gen", listed["gen"]}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}})},
        {"focus", "w1"}};
    size_t seen = 0;
    ASSERT_TRUE(askForState(device, script, request, seen, [](const nlohmann::json& state) { return state.value("active", "") == "w1"; }))
        << device.output() << "\n---- sender\n" << sender.log();
    ASSERT_TRUE(desktop.raise(window));

    auto key = [&](int usage) { std::ofstream(script, std::ios::app) << R"({"type":"keyboard","action":"press","usage":)" << usage << "}\n"; };
    // "h" again until the device holds control (its grant comes after its request), then "i".
    for (int attempt = 0; attempt < 60 && field.output().find("typed h") == std::string::npos; ++attempt) {
        key(0x0b);
        field.waitForOutput("typed h", 1s);
    }
    ASSERT_TRUE(field.waitForOutput("typed h", 1s)) << field.output() << "\n---- sender\n" << sender.log();
    key(0x0c);
    ASSERT_TRUE(field.waitForOutput("typed hi\n", 10s)) << field.output() << "\n---- sender\n" << sender.log();

    const auto terminal = desktop.run({"xterm", "-T", "Elsewhere"}, "XTerm");
    ASSERT_NE(terminal.window, XCB_WINDOW_NONE);
    ASSERT_TRUE(desktop.raise(terminal.window));
    const size_t before = heard(device.output(), "workspaceState").size();
    std::optional<nlohmann::json> elsewhere;
    for (int attempt = 0; attempt < 20 && !elsewhere; ++attempt) {
        key(0x0d);  // "j"
        device.waitForOutput(std::string(1, '\0'), 1s);
        const auto states = heard(device.output(), "workspaceState");
        for (size_t i = before; i < states.size() && !elsewhere; ++i)
            if (states[i].value("hostFocus", "") == "hostFocusElsewhere") elsewhere = states[i];
    }
    ASSERT_TRUE(elsewhere) << device.output() << "\n---- sender\n" << sender.log();
    key(0x0d);
    field.waitForOutput("typed hij", 2s);
    EXPECT_EQ(field.output().find("typed hij"), std::string::npos) << field.output();
}

// A terminal minimised before the device lays it into a tile is shown again and brought in front.
TEST_F(WindowCatalogProgram, AMinimisedWindowLaidIntoATileIsShownAgain) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm");
    ASSERT_NE(notes.window, XCB_WINDOW_NONE);
    ASSERT_NE(desktop.run({"xclock"}, "XClock").window, XCB_WINDOW_NONE);
    ASSERT_TRUE(desktop.iconify(notes.window));
    senderQtPlatform = "xcb";
    moreSenderEnvironment["DISPLAY"] = desktop.display();
    ASSERT_NO_FATAL_FAILURE(startSender("window", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})"));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    std::ofstream(script, std::ios::app) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) {
        const nlohmann::json* window = titled(c, "Notes");
        return window && window->value("state", "") == "offscreen";
    });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json listed = *titled(*catalog, "Notes");
    std::ofstream(script, std::ios::app)
        << nlohmann::json{{"type", "workspaceRequest"},
                          {"tiles", nlohmann::json::array({{{"id", "w1"}, {"window", listed["id"]}, {"gen", listed["gen"]}, {"x", 0}, {"y", 0},
                                                            {"w", 1}, {"h", 1}}})}}
               .dump()
        << "\n";
    bool back = false;
    for (int tenth = 0; tenth < 300 && !back; ++tenth) {
        back = desktop.viewable(notes.window) && desktop.activeWindow() == notes.window;
        if (!back) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(back) << device.output() << "\n---- sender\n" << sender.log();
}

// The client window titled `title` the window manager lists, or none.
std::optional<xcb_window_t> managedWindowTitled(const WindowDesktop& desktop, const std::string& title) {
    xcb_connection_t* c = desktop.connection();
    auto* list = xcb_get_property_reply(
        c, xcb_get_property(c, 0, desktop.root(), desktop.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    std::optional<xcb_window_t> found;
    if (list && list->format == 32) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
        for (int i = 0; i < xcb_get_property_value_length(list) / 4 && !found; ++i) {
            auto* name = xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                                nullptr);
            if (name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                    size_t(xcb_get_property_value_length(name))) == title)
                found = windows[i];
            std::free(name);
        }
    }
    std::free(list);
    return found;
}

// The top-level window (the manager's frame) on top at (x, y), and the one holding `window`.
xcb_window_t topLevelAt(xcb_connection_t* c, xcb_window_t root, int x, int y) {
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    xcb_window_t found = XCB_WINDOW_NONE;
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = tree ? xcb_query_tree_children_length(tree) - 1 : -1; i >= 0 && found == XCB_WINDOW_NONE; --i) {
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE && x >= geometry->x && y >= geometry->y &&
            x < geometry->x + geometry->width && y < geometry->y + geometry->height)
            found = children[i];
        std::free(attributes);
        std::free(geometry);
    }
    std::free(tree);
    return found;
}
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    for (int depth = 0; depth < 8; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree) return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root) return window;
        window = parent;
    }
    return XCB_WINDOW_NONE;
}

// The device asks the real program for a still of a terminal that the program's own settings window
// covers: the still shows the terminal, 240 pixels wide, not the settings window.
TEST_F(WindowCatalogProgram, TheDeviceGetsAStillOfAWindowThatTheProgramsSettingsWindowCovers) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    // No tray on this desktop: the program opens its settings window at start.
    ASSERT_TRUE(sender.waitForLog("appDebug: launch: settings window opened", 30s)) << sender.log();
    std::optional<xcb_window_t> settings;
    for (int i = 0; i < 400 && !settings; ++i) {
        settings = managedWindowTitled(desktop, "Velkora Settings");
        if (!settings) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(settings) << sender.log();
    const auto placed = desktop.framePosition(*settings);
    ASSERT_TRUE(placed);
    // A red terminal inside the settings window's area, then the settings window raised over it.
    const auto notes = desktop.run({"xterm", "-T", "Notes", "-bg", "#d02020", "-geometry",
                                    "30x8+" + std::to_string(placed->first + 40) + "+" + std::to_string(placed->second + 60)},
                                   "XTerm");
    ASSERT_NE(notes.window, XCB_WINDOW_NONE);
    ASSERT_TRUE(desktop.raise(*settings));
    const auto notesAt = desktop.framePosition(notes.window);
    ASSERT_TRUE(notesAt);
    const int middleX = notesAt->first + 60, middleY = notesAt->second + 50;
    ASSERT_EQ(topLevelAt(desktop.connection(), desktop.root(), middleX, middleY),
              topLevelOf(desktop.connection(), desktop.root(), *settings))
        << "the settings window covers the terminal";

    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Notes") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json listed = *titled(*catalog, "Notes");
    const nlohmann::json request{{"type", "windowThumbnailRequest"}, {"ids", {listed["id"]}}, {"max", 240}};
    std::optional<nlohmann::json> still;
    for (int attempt = 0; attempt < 30 && !still; ++attempt) {
        std::ofstream(script, std::ios::app) << request.dump() << "\n";
        device.waitForOutput(std::string(1, '\0'), 1s);  // text it never prints: reads for a second
        for (const auto& answer : heard(device.output(), "windowThumbnail"))
            if (answer["id"] == listed["id"] && answer.contains("jpeg")) still = answer;
    }
    ASSERT_TRUE(still) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ((*still)["gen"], listed["gen"]);
    EXPECT_FALSE(still->contains("stale"));
    const auto picture = JpegPicture::fromBase64((*still)["jpeg"]);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 240);
    // The terminal's own background below its title bar, not the settings window over it.
    EXPECT_TRUE(near(picture->at(picture->width / 2, picture->height * 2 / 3), 0xD02020, 40))
        << std::hex << picture->at(picture->width / 2, picture->height * 2 / 3);
}

// The device lists the applications installed for the sender's user and opens one: "test-clock" of the
// user's data folder is listed by its name, and its launch starts a clock on the sender's desktop whose
// window the result reports.
TEST_F(WindowCatalogProgram, TheDeviceListsAnInstalledAppAndOpensItsWindow) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const fs::path applications = sender.root() / "data" / "applications";
    fs::create_directories(applications);
    // Its icon: a 32 x 32 picture file, sent drawn over 96 x 96.
    std::string rows;
    for (int y = 0; y < 32; ++y) rows += std::string(1, '\0') + std::string(32 * 3, '\x40');
    std::ofstream(applications / "test-clock.png", std::ios::binary) << rgbPng(32, 32, rows);
    std::ofstream(applications / "test-clock.desktop") << "[Desktop Entry]\nType=Application\nName=Test Clock\nExec=xclock\nIcon="
                                                       << (applications / "test-clock.png").string() << "\n";
    // Opening an application takes input control, which this device is always given.
    senderQtPlatform = "xcb";
    moreSenderEnvironment["DISPLAY"] = desktop.display();
    ASSERT_NO_FATAL_FAILURE(startSender("window", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID +
                                                      R"(": "alwaysAllow"})"));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    std::ofstream(script, std::ios::app) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
    // Catalog requests until the session answers: app requests are read from then on.
    ASSERT_TRUE(askForCatalog(device, script, 0, [](const nlohmann::json&) { return true; })) << device.output() << sender.log();

    std::optional<nlohmann::json> listing;
    for (int attempt = 0; attempt < 30 && !listing; ++attempt) {
        std::ofstream(script, std::ios::app) << R"({"type":"appCatalogRequest"})" << "\n";
        device.waitForOutput(std::string(1, '\0'), 1s);  // text it never prints: reads for a second
        for (const auto& answer : heard(device.output(), "appCatalog"))
            if (answer.contains("apps")) listing = answer;
    }
    ASSERT_TRUE(listing) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json* clock = nullptr;
    for (const auto& app : (*listing)["apps"])
        if (app["bundle"] == "test-clock") clock = &app;
    ASSERT_NE(clock, nullptr) << listing->dump();
    EXPECT_EQ((*clock)["name"], "Test Clock");
    EXPECT_FALSE(clock->contains("running"));
    // Asked again with its revision: the list is the same.
    std::ofstream(script, std::ios::app) << nlohmann::json{{"type", "appCatalogRequest"}, {"rev", (*listing)["rev"]}}.dump() << "\n";
    ASSERT_TRUE(device.waitForOutput("\"same\":true", 20s)) << device.output();

    // Its icon, asked with the stills.
    std::ofstream(script, std::ios::app) << R"({"type":"windowThumbnailRequest","icons":["test-clock"]})" << "\n";
    ASSERT_TRUE(device.waitForOutput("\"type\":\"appIcon\"", 20s)) << device.output() << "\n---- sender\n" << sender.log();
    const auto icons = heard(device.output(), "appIcon");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0]["bundle"], "test-clock");
    const auto png = base64Decode(icons[0]["png"].get<std::string>());
    ASSERT_TRUE(png && png->size() > 24);
    auto be32 = [&](size_t at) { return uint32_t((*png)[at]) << 24 | uint32_t((*png)[at + 1]) << 16 | uint32_t((*png)[at + 2]) << 8 | (*png)[at + 3]; };
    EXPECT_EQ(be32(16), 96u);
    EXPECT_EQ(be32(20), 96u);

    ASSERT_FALSE(managedWindowTitled(desktop, "xclock")) << "no clock before the launch";
    bool control = false;
    for (int second = 0; second < 30 && !control; ++second) {
        for (const auto& state : heard(device.output(), "allowInputState")) control = control || state.value("allowed", false);
        if (!control) device.waitForOutput(std::string(1, '\0'), 1s);
    }
    ASSERT_TRUE(control) << device.output();
    std::ofstream(script, std::ios::app) << R"({"type":"appLaunch","bundle":"test-clock"})" << "\n";
    std::optional<nlohmann::json> result;
    for (int second = 0; second < 30 && !result; ++second) {
        device.waitForOutput(std::string(1, '\0'), 1s);
        const auto results = heard(device.output(), "appLaunchResult");
        if (!results.empty()) result = results.front();
    }
    ASSERT_TRUE(result) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ((*result)["bundle"], "test-clock");
    EXPECT_EQ((*result)["ok"], true);
    EXPECT_EQ((*result)["window"], true) << sender.log();
    EXPECT_NE(sender.log().find("workspace: appLaunch test-clock ok=true window=true"), std::string::npos);
    // The clock runs on the sender's desktop.
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        shown = managedWindowTitled(desktop, "xclock").has_value();
        if (!shown) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(shown);
}

// Two programs: the sender on the desktop with "Notes" and a clock, the receiver in Window mode. The
// receiver asks for the catalog once Window mode starts and then leaves it; its picker, opened with
// Ctrl+Alt+W, asks at once and again every 3 s while it stays open, and asks for the windows' stills
// no faster than they go stale.
TEST_F(WindowCatalogProgram, TheReceiversPickerAsksForTheCatalogWhileItIsOpen) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
    ASSERT_NE(desktop.run({"xclock"}, "XClock").window, XCB_WINDOW_NONE);
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    ASSERT_NO_FATAL_FAILURE(knock());
    const std::string received = "workspace: catalog received decoded=";
    ASSERT_TRUE(receiver.waitForLog(received, 90s)) << receiver.log() << "\n---- sender\n" << sender.log();
    auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();

    // Without a panel open the receiver stops asking: the count settles.
    size_t before = receiver.count(received);
    for (int quiet = 0; quiet < 8;) {
        std::this_thread::sleep_for(500ms);
        const size_t now = receiver.count(received);
        quiet = now == before ? quiet + 1 : 0;
        before = now;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;
    // The click gives the window the keyboard; then Ctrl+Alt+W.
    click(receiverScreen.c, screen->root, window->x + window->width / 2, window->y + window->height / 2);
    constexpr uint8_t kControl = 29 + 8, kAlt = 56 + 8, kW = 17 + 8;
    for (auto [type, key] : {std::pair{XCB_KEY_PRESS, kControl}, {XCB_KEY_PRESS, kAlt}, {XCB_KEY_PRESS, kW},
                             {XCB_KEY_RELEASE, kW}, {XCB_KEY_RELEASE, kAlt}, {XCB_KEY_RELEASE, kControl}})
        xcb_test_fake_input(receiverScreen.c, uint8_t(type), key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    waitForServer(receiverScreen.c);

    // One answer to the opening and at least one to the refresh 3 s later, both listing the two windows.
    EXPECT_TRUE(receiver.waitForLog(received, 20s, before + 2)) << receiver.log() << "\n---- sender\n" << sender.log();
    const std::string log = receiver.log();
    size_t at = 0;
    for (size_t i = 0; i < before; ++i) at = log.find(received, at) + 1;
    size_t listingBoth = 0;
    for (at = log.find(received, at); at != std::string::npos; at = log.find(received, at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        listingBoth += line.rfind(received + "2 ", 0) == 0 && line.find(" unavailable=false") != std::string::npos;
    }
    EXPECT_GE(listingBoth, 2u) << log;

    // Only the open picker asks for stills: both windows' with the first catalog after the opening, 320
    // pixels wide. Answered, they are fresh for 8 s: the next two refreshes ask for neither.
    ASSERT_TRUE(receiver.waitForLog(received, 20s, before + 3)) << receiver.log() << "\n---- sender\n" << sender.log();
    const std::string senderLog = sender.log();
    std::vector<std::string> asks;
    for (size_t ask = senderLog.find("workspace: stills asked "); ask != std::string::npos;
         ask = senderLog.find("workspace: stills asked ", ask + 1))
        asks.push_back(senderLog.substr(ask, senderLog.find('\n', ask) - ask));
    ASSERT_EQ(asks.size(), 1u) << senderLog;
    EXPECT_NE(asks[0].find(","), std::string::npos) << asks[0];
    EXPECT_NE(asks[0].find(" width=320"), std::string::npos) << asks[0];
}

}  // namespace
}  // namespace velkora::testing
