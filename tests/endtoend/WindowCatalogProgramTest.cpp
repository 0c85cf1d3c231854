// A paired device in Window mode asks the real sender program for this computer's windows: the sender runs
// on a desktop that openbox manages, with a terminal titled "Notes" and a clock open, and the driver plays
// the device, sending each catalog request the test writes into its script; the pictures it is sent are
// counted from the video it keeps.
// Needs root (namespaces); fails, never skips, without it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <span>
#include <thread>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "NoisePng.h"
#include "ReceiverDesktop.h"
#include "SenderMonitors.h"
#include "support/AccessibilityDesktop.h"
#include "support/JpegPicture.h"
#include "support/WindowDesktop.h"
#include "support/WindowOnTop.h"
#include "support/XRootSize.h"
#include "wire/video/AnnexB.h"

namespace velkora::testing {
namespace {

class WindowCatalogProgram : public EndToEnd {
protected:
    // The program in Window mode on `desktop`, where its own windows live too.
    void startInWindowMode(const WindowDesktop& desktop, const std::string& settings = {}) {
        senderQtPlatform = "xcb";
        moreSenderEnvironment["DISPLAY"] = desktop.display();
        ASSERT_NO_FATAL_FAILURE(startSender("window", settings));
    }
    // The window device, sending each line the test appends to `script` (made empty here).
    ChildProcess windowDevice(const fs::path& script) {
        std::ofstream(script).close();
        return ChildProcess({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress,
                             kReceiverID, "window", script.string()},
                            receiver.environment());
    }
    // The program in Window mode on `desktop`, always allowing this device input, and the window device
    // playing `script`, which asks for input control first.
    ChildProcess windowDeviceWithInput(const WindowDesktop& desktop, const fs::path& script) {
        startInWindowMode(desktop, std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})");
        ChildProcess device = windowDevice(script);
        std::ofstream(script, std::ios::app) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
        return device;
    }
    // The driver's device with the receiver's own workspace model behind it.
    ChildProcess modelDevice() {
        return ChildProcess({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "model", net.senderAddress, kReceiverID},
                            receiver.environment());
    }
    // The width and height a Base64 PNG's header gives; nothing when it is no PNG.
    static std::optional<std::pair<uint32_t, uint32_t>> pngSize(const nlohmann::json& base64) {
        const auto png = base64Decode(base64.is_string() ? base64.get<std::string>() : std::string());
        if (!png || png->size() <= 24) return std::nullopt;
        auto be32 = [&](size_t at) { return uint32_t((*png)[at]) << 24 | uint32_t((*png)[at + 1]) << 16 | uint32_t((*png)[at + 2]) << 8 | (*png)[at + 3]; };
        return std::pair(be32(16), be32(20));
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
    void twoMonitorsOnTheSendersXorg() { ASSERT_TRUE(splitIntoTwoMonitors(senderX.display())); }
    // The video from its last key frame on, which begins with the parameter sets of its format (an H.264
    // SPS, an HEVC VPS first). A refinement is a key frame from an encoder with parameter sets of its own,
    // and a receiver opens a decoder for each new format: one ffmpeg decoder fed the stream's frames and
    // then a lossless refinement draws the refinement, and the frames after it, wrongly.
    static std::string fromLastKeyFrame(const std::string& video, StreamCodec codec) {
        const std::span bytes(reinterpret_cast<const uint8_t*>(video.data()), video.size());
        const NalUnitRole first = codec == StreamCodec::hevc ? NalUnitRole::vps : NalUnitRole::sps;
        std::optional<size_t> last;
        for (const auto& unit : splitAnnexBUnits(bytes).units)
            if (nalUnitRole(codec, unit.front()) == first) last = size_t(unit.data() - bytes.data());
        return last ? std::string("\0\0\0\1", 4) + video.substr(*last) : video;
    }
    // The newest picture of the video the window device was sent through `script` (its <script>.video),
    // decoded from its last key frame on; none when none decodes yet.
    std::optional<JpegPicture> newestPicture(const fs::path& script) {
        const fs::path copy = home / "video-copy", still = home / "video-still.jpg";
        std::ifstream sent(script.string() + ".video", std::ios::binary);
        const std::string video{std::istreambuf_iterator<char>(sent), {}};
        for (const StreamCodec codec : {StreamCodec::h264, StreamCodec::hevc}) {
            std::error_code ignored;
            fs::remove(still, ignored);
            std::ofstream(copy, std::ios::binary | std::ios::trunc) << fromLastKeyFrame(video, codec);
            ChildProcess ffmpeg({"/usr/bin/ffmpeg", "-v", "quiet", "-f", codec == StreamCodec::hevc ? "hevc" : "h264", "-i", copy.string(),
                                 "-update", "1", "-q:v", "2", "-y", still.string()},
                                {}, false);
            ffmpeg.waitForExit(std::chrono::seconds(30));
            std::ifstream in(still, std::ios::binary);
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            if (auto picture = bytes.empty() ? std::nullopt : JpegPicture::decode(bytes)) return picture;
        }
        return std::nullopt;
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
    // Sends `request` until its answer of type `answer` is something else than "result" "control" (the
    // device's input grant comes after its request); that answer, or none.
    std::optional<nlohmann::json> askPastControl(ChildProcess& device, const fs::path& script, const nlohmann::json& request,
                                                 const std::string& answer) {
        for (int attempt = 0; attempt < 60; ++attempt) {
            const size_t before = heard(device.output(), answer).size();
            std::ofstream(script, std::ios::app) << request.dump() << "\n";
            for (int second = 0; second < 5; ++second) {
                device.waitForOutput(std::string(1, '\0'), 1s);
                const auto results = heard(device.output(), answer);
                if (results.size() > before) {
                    if (results.back()["result"] != "control") return results.back();
                    break;
                }
            }
        }
        return std::nullopt;
    }
    // Asks for the app list until an answer with "apps" satisfies `wanted`; that answer, or none.
    std::optional<nlohmann::json> askForApps(ChildProcess& device, const fs::path& script,
                                             const std::function<bool(const nlohmann::json&)>& wanted) {
        for (int attempt = 0; attempt < 30; ++attempt) {
            std::ofstream(script, std::ios::app) << R"({"type":"appCatalogRequest"})" << "\n";
            device.waitForOutput(std::string(1, '\0'), 1s);
            for (const auto& answer : heard(device.output(), "appCatalog"))
                if (answer.contains("apps") && wanted(answer)) return answer;
        }
        return std::nullopt;
    }
    // Whether the device was told it holds input control, waiting up to 30 s.
    static bool waitForInputControl(ChildProcess& device) {
        for (int second = 0; second < 30; ++second) {
            for (const auto& state : heard(device.output(), "allowInputState"))
                if (state.value("allowed", false)) return true;
            device.waitForOutput(std::string(1, '\0'), 1s);
        }
        return false;
    }
    // Opens the app `bundle` from the device: the first "appLaunchResult" within 30 s, or none.
    static std::optional<nlohmann::json> launchApp(ChildProcess& device, const fs::path& script, const std::string& bundle) {
        std::ofstream(script, std::ios::app) << nlohmann::json{{"type", "appLaunch"}, {"bundle", bundle}}.dump() << "\n";
        for (int second = 0; second < 30; ++second) {
            device.waitForOutput(std::string(1, '\0'), 1s);
            const auto results = heard(device.output(), "appLaunchResult");
            if (!results.empty()) return results.front();
        }
        return std::nullopt;
    }
    // A "workspaceRequest" laying the catalog's window `listed` over the whole canvas as tile w1.
    static nlohmann::json wholeCanvasTile(const nlohmann::json& listed) {
        return {{"type", "workspaceRequest"},
                {"tiles", nlohmann::json::array({{{"id", "w1"}, {"window", listed["id"]}, {"gen", listed["gen"]}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}})}};
    }
    // The test's Qt window titled `title` on `desktop`, `more` its fourth argument when given.
    static ChildProcess testWindow(const WindowDesktop& desktop, const std::string& title, const std::string& more = "",
                                   const std::string& width = "300", const std::string& height = "200") {
        std::vector<std::string> argv{QT_TEST_WINDOW, title, width, height};
        if (!more.empty()) argv.push_back(more);
        return ChildProcess(argv, {{"DISPLAY", desktop.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
    }
    // The X window the test's Qt window printed once shown.
    static xcb_window_t shownWindow(const ChildProcess& window) {
        return xcb_window_t(std::stoul(window.output().substr(window.output().find("shown ") + 6)));
    }
    // A window shown over the whole canvas of `state`, fitted and centred: where its point (x, y) is drawn
    // in a picture of the stream.
    struct FittedWindow {
        FittedWindow(const nlohmann::json& state, const nlohmann::json& listed)
            : canvasWidth(state["canvas"][0]), canvasHeight(state["canvas"][1]), width(listed["w"]), height(listed["h"]),
              scale(std::min(canvasWidth / width, canvasHeight / height)) {}
        uint32_t at(const JpegPicture& picture, double x, double y) const {
            const double px = ((canvasWidth - width * scale) / 2 + x * scale) * picture.width / canvasWidth;
            const double py = ((canvasHeight - height * scale) / 2 + y * scale) * picture.height / canvasHeight;
            return picture.at(int(px), int(py));
        }
        double canvasWidth, canvasHeight, width, height, scale;
    };
    static const nlohmann::json* titled(const nlohmann::json& catalog, const std::string& title) {
        for (const auto& window : catalog["windows"])
            if (window.value("title", "") == title) return &window;
        return nullptr;
    }
    // The window titled "Target" laid by the device into tile w1, turned a quarter and fitted: its listing,
    // how many canvas units one of its points covers, and where its point (40, 30) is drawn, as fractions
    // of the canvas.
    struct TurnedTile {
        nlohmann::json listed;
        double canvasWidth = 0, canvasHeight = 0, scale = 0;
        double x = 0, y = 0;
    };
    void layTurnedTarget(ChildProcess& device, const fs::path& script, TurnedTile& tile) {
        const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Target") != nullptr; });
        ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
        tile.listed = *titled(*catalog, "Target");
        const nlohmann::json request{
            {"type", "workspaceRequest"},
            {"tiles", nlohmann::json::array({{{"id", "w1"}, {"window", tile.listed["id"]}, {"gen", tile.listed["gen"]}, {"x", 0},
                                              {"y", 0}, {"w", 1}, {"h", 1}, {"rotation", 90}, {"fit", "fit"}}})}};
        size_t seen = 0;
        const auto laid = askForState(device, script, request, seen, [](const nlohmann::json& state) { return state["tiles"].size() == 1; });
        ASSERT_TRUE(laid) << device.output() << "\n---- sender\n" << sender.log();
        tile.canvasWidth = (*laid)["canvas"][0];
        tile.canvasHeight = (*laid)["canvas"][1];
        const double width = tile.listed["w"], height = tile.listed["h"];
        // Turned a quarter the window is height x width; fitted into the canvas and centred, its point
        // (40, 30) is drawn at (height - 30, 40) of the turned picture.
        tile.scale = std::min(tile.canvasWidth / height, tile.canvasHeight / width);
        tile.x = ((tile.canvasWidth - height * tile.scale) / 2 + (height - 30) * tile.scale) / tile.canvasWidth;
        tile.y = ((tile.canvasHeight - width * tile.scale) / 2 + 40 * tile.scale) / tile.canvasHeight;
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
    // This desktop has no Stage Manager: the device reads it off and not set up, and the controller the
    // engine's hold reached ran no shortcuts tool to list with, so the log says nothing of one.
    EXPECT_EQ((*laid)["stageManagerState"], "off");
    EXPECT_EQ((*laid)["stageManagerControl"], "setup");
    EXPECT_EQ(sender.log().find("stage manager:"), std::string::npos) << sender.log();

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

// The test's Qt window opens a modal dialog over itself: the catalog lists the window and not the dialog,
// which the listing took as the window's own after it said it is a dialog of that window, and the tile
// showing the window goes live with the dialog folded into it: the device's picture shows the red dialog
// in the middle of the white window (the manager centres a dialog on its window).
TEST_F(WindowCatalogProgram, ADialogOverAWindowIsFoldedIntoIt) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ChildProcess document = testWindow(desktop, "Document", "dialog", "640", "480");
    ASSERT_TRUE(document.waitForOutput("dialog ", 30s)) << document.output();
    const auto idAfter = [&](const std::string& word) {
        const auto at = document.output().find(word + " ");
        return uint64_t(std::stoull(document.output().substr(at + word.size() + 1)));
    };
    const uint64_t window = idAfter("shown"), dialog = idAfter("dialog");
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Document") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json listed = *titled(*catalog, "Document");
    EXPECT_EQ(listed["id"], window);
    for (const auto& entry : (*catalog)["windows"]) EXPECT_NE(entry["id"], dialog) << catalog->dump();
    EXPECT_EQ(titled(*catalog, "Choose"), nullptr) << catalog->dump();
    EXPECT_NE(sender.log().find("workspace: titled window " + std::to_string(dialog) + " over " + std::to_string(window) +
                                " confirmed as its sheet"),
              std::string::npos)
        << sender.log();

    const nlohmann::json request{
        {"type", "workspaceRequest"},
        {"tiles", nlohmann::json::array({{{"id", "w1"}, {"window", listed["id"]}, {"gen", listed["gen"]}, {"x", 0}, {"y", 0}, {"w", 1},
                                          {"h", 1}, {"fit", "fit"}}})}};
    size_t seen = 0;
    const auto live = askForState(device, script, request, seen, [](const nlohmann::json& state) {
        return state["tiles"].size() == 1 && state["tiles"][0]["state"] == "live";
    });
    ASSERT_TRUE(live) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ(sender.log().find("workspace: sheet capture failed"), std::string::npos) << sender.log();
    EXPECT_FALSE(live->contains("missionControl")) << "this desktop's overview never shows";

    const FittedWindow fitted(*live, listed);
    const double width = fitted.width, height = fitted.height;
    const auto pixel = [&](const JpegPicture& picture, double x, double y) { return fitted.at(picture, x, y); };
    // The dialog (240 points wide) is centred on the window: its middle is red, 40 points in from the
    // window's left edge is white.
    std::optional<JpegPicture> picture;
    for (int attempt = 0; attempt < 30; ++attempt) {
        picture = newestPicture(script);
        if (picture && near(pixel(*picture, width / 2, height / 2), 0xFF0000, 60)) break;
        device.waitForOutput(std::string(1, '\0'), 1s);
    }
    ASSERT_TRUE(picture) << "no picture decodes\n" << sender.log();
    EXPECT_TRUE(near(pixel(*picture, width / 2, height / 2), 0xFF0000, 60)) << std::hex << pixel(*picture, width / 2, height / 2);
    EXPECT_TRUE(near(pixel(*picture, 40, height / 2), 0xFFFFFF, 40)) << std::hex << pixel(*picture, 40, height / 2);
}

// The sender's own Xorg as two monitors side by side, a red terminal low on the left one (clear of the
// program's own window in its middle) and a blue one in the middle of the right: the device's overview
// tile goes live and its picture shows both monitors side by side (3360 x 1080 together), fitted into
// the canvas.
TEST_F(WindowCatalogProgram, TheOverviewTileShowsEveryMonitorSideBySide) {
    ASSERT_NO_FATAL_FAILURE(twoMonitorsOnTheSendersXorg());
    // No window manager: each terminal lies where it asks to.
    const std::map<std::string, std::string> onSender{{"DISPLAY", senderX.display()}};
    ChildProcess left({"/usr/bin/xterm", "-bg", "#D02020", "-geometry", "80x24+20+600"}, onSender, false);
    ChildProcess right({"/usr/bin/xterm", "-bg", "#2040D0", "-geometry", "80x24+2200+400"}, onSender, false);
    senderQtPlatform = "xcb";
    // The monitors as they are, with no shield over them while the device is connected; the device may
    // work this computer.
    ASSERT_NO_FATAL_FAILURE(startSender("window", std::string(R"("privacyShield.remote": false, "receiverInputAuthorization.v2": {")") +
                                                      kReceiverID + R"(": "alwaysAllow"})"));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    std::ofstream(script, std::ios::app) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return c["displays"].size() == 2; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();

    const nlohmann::json request{
        {"type", "workspaceRequest"},
        {"tiles", nlohmann::json::array({{{"id", "o"}, {"overview", true}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}})},
        {"focus", "o"}};
    size_t seen = 0;
    const auto live = askForState(device, script, request, seen, [](const nlohmann::json& state) {
        return state["tiles"].size() == 1 && state["tiles"][0]["state"] == "live";
    });
    ASSERT_TRUE(live) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ((*live)["tiles"][0]["id"], "o");
    EXPECT_EQ((*live)["tiles"][0]["overview"], true);
    EXPECT_FALSE(live->contains("missionControl")) << "this desktop's overview never shows";
    EXPECT_TRUE(sender.waitForLog("workspace: tile=o overview capture start display=", 1s)) << sender.log();

    // Where a point of the desktop is drawn in a picture.
    const double canvasWidth = (*live)["canvas"][0], canvasHeight = (*live)["canvas"][1];
    const double scale = std::min(canvasWidth / 3360, canvasHeight / 1080);
    const auto pixel = [&](const JpegPicture& picture, double x, double y) {
        const double px = ((canvasWidth - 3360 * scale) / 2 + x * scale) * picture.width / canvasWidth;
        const double py = ((canvasHeight - 1080 * scale) / 2 + y * scale) * picture.height / canvasHeight;
        return picture.at(int(px), int(py));
    };
    std::optional<JpegPicture> picture;
    const auto bothShown = [&] {
        return picture && near(pixel(*picture, 150, 750), 0xD02020, 60) && near(pixel(*picture, 2400, 540), 0x2040D0, 60);
    };
    for (int attempt = 0; attempt < 30 && !bothShown(); ++attempt) {
        device.waitForOutput(std::string(1, '\0'), 1s);
        picture = newestPicture(script);
    }
    ASSERT_TRUE(picture) << "no picture decodes\n" << sender.log();
    EXPECT_TRUE(near(pixel(*picture, 150, 750), 0xD02020, 60)) << std::hex << pixel(*picture, 150, 750);
    EXPECT_TRUE(near(pixel(*picture, 2400, 540), 0x2040D0, 60)) << std::hex << pixel(*picture, 2400, 540);
    EXPECT_FALSE(near(pixel(*picture, 150, 300), 0xD02020, 60)) << "above the red terminal: the bare desktop";

    // A relative move of the device's pointer over the overview takes this computer's cursor across the
    // monitors: 200 points to the right for a move of 200 points' worth of the canvas.
    const auto cursor = [&] {
        std::pair<int, int> at{-1, -1};
        if (auto* pointer = xcb_query_pointer_reply(senderScreen.c, xcb_query_pointer(senderScreen.c, senderScreen.root()), nullptr)) {
            at = {pointer->root_x, pointer->root_y};
            std::free(pointer);
        }
        return at;
    };
    const std::string move = nlohmann::json{{"type", "pointer"}, {"action", "moveRelative"}, {"dx", 200 * scale}, {"dy", 0}}.dump();
    // Sent until the device holds control (its grant comes after its request).
    const auto before = cursor();
    std::pair<int, int> moved = before;
    for (int attempt = 0; attempt < 60 && moved == before; ++attempt) {
        std::ofstream(script, std::ios::app) << move << "\n";
        device.waitForOutput(std::string(1, '\0'), 1s);
        moved = cursor();
    }
    ASSERT_NE(moved, before) << sender.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // a fresh look at the cursor for the next move
    const auto from = cursor();
    std::ofstream(script, std::ios::app) << move << "\n";
    std::pair<int, int> to = from;
    for (int tenth = 0; tenth < 50 && to == from; ++tenth) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        to = cursor();
    }
    EXPECT_NEAR(to.first, from.first + 200, 2);
    EXPECT_EQ(to.second, from.second);

    // The device draws this computer's cursor itself: it hears it where the overview draws that point.
    const double x = ((canvasWidth - 3360 * scale) / 2 + to.first * scale) / canvasWidth;
    const double y = ((canvasHeight - 1080 * scale) / 2 + to.second * scale) / canvasHeight;
    std::optional<nlohmann::json> drawn;
    for (int second = 0; second < 20 && !drawn; ++second) {
        for (const auto& report : heard(device.output(), "cursor"))
            if (report.value("v", 0) == 1 && std::abs(report.value("x", -1.0) - x) < 0.002 && std::abs(report.value("y", -1.0) - y) < 0.002)
                drawn = report;
        if (!drawn) device.waitForOutput(std::string(1, '\0'), 1s);
    }
    ASSERT_TRUE(drawn) << "expected near " << x << "," << y << "\n" << device.output();
    EXPECT_NEAR((*drawn)["kx"].get<double>(), scale / canvasWidth, 1e-5) << drawn->dump();
}

// The sender's own Xorg with two monitors side by side, 1440 x 900 (primary) and 1920 x 1080; the device,
// allowed to control this computer, lists them, asks for the pointer in the middle of the second and for
// their labels, and hears of one taken away.
TEST_F(WindowCatalogProgram, ListsTheMonitorsAndPutsThePointerInTheMiddleOfOne) {
    ASSERT_NO_FATAL_FAILURE(twoMonitorsOnTheSendersXorg());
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
    ASSERT_EQ(std::system(("DISPLAY=" + senderX.display() + " xrandr --delmonitor Right >/dev/null 2>&1").c_str()), 0);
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
    ChildProcess target = testWindow(desktop, "Target");
    ASSERT_TRUE(target.waitForOutput("shown ", 30s)) << target.output();
    const xcb_window_t window = shownWindow(target);
    ASSERT_NE(desktop.run({"xterm", "-T", "Cover", "-geometry", "200x62+0+0"}, "XTerm").window, XCB_WINDOW_NONE);
    // The manager hands the terminal the focus a moment after it shows it.
    for (int tenth = 0; tenth < 50 && desktop.activeWindow() == window; ++tenth) std::this_thread::sleep_for(100ms);
    ASSERT_NE(desktop.activeWindow(), window);
    senderQtPlatform = "xcb";
    moreSenderEnvironment["DISPLAY"] = desktop.display();
    ASSERT_NO_FATAL_FAILURE(startSender("window", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})"));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    std::ofstream(script, std::ios::app) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
    TurnedTile tile;
    ASSERT_NO_FATAL_FAILURE(layTurnedTarget(device, script, tile));
    ASSERT_EQ(tile.listed["id"], window);
    const std::string at = R"(,"x":)" + std::to_string(tile.x) + R"(,"y":)" + std::to_string(tile.y) + "}";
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

// The device draws this computer's pointer itself: over the turned tile the sender reports it where the
// tile draws that point of the window, with the tile's scale and turn; off every tiled window it is not drawn.
TEST_F(WindowCatalogProgram, ThePointerIsReportedWhereTheTurnedTileDrawsIt) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ChildProcess target = testWindow(desktop, "Target");
    ASSERT_TRUE(target.waitForOutput("shown ", 30s)) << target.output();
    desktop.warpPointer(5, 5);
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    TurnedTile tile;
    ASSERT_NO_FATAL_FAILURE(layTurnedTarget(device, script, tile));
    const double width = tile.listed["w"], height = tile.listed["h"];

    // The newest cursor report after the first `from`, once one satisfies `wanted`.
    auto reported = [&](size_t from, const std::function<bool(const nlohmann::json&)>& wanted) -> std::optional<nlohmann::json> {
        for (int second = 0; second < 20; ++second) {
            const auto cursors = heard(device.output(), "cursor");
            if (cursors.size() > from && wanted(cursors.back())) return cursors.back();
            device.waitForOutput(std::string(1, '\0'), 1s);
        }
        return std::nullopt;
    };
    const auto corner = desktop.rootPosition(xcb_window_t(tile.listed["id"].get<uint32_t>()));
    ASSERT_TRUE(corner);
    desktop.warpPointer(corner->first + 40, corner->second + 30);
    const auto over = reported(0, [&](const nlohmann::json& c) {
        return c.value("v", 0) == 1 && std::abs(c.value("x", -1.0) - tile.x) < 0.002 && std::abs(c.value("y", -1.0) - tile.y) < 0.002;
    });
    ASSERT_TRUE(over) << "expected near " << tile.x << "," << tile.y << "\n" << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_NEAR((*over)["kx"].get<double>(), tile.scale / tile.canvasWidth, 1e-5) << over->dump();
    EXPECT_NEAR((*over)["ky"].get<double>(), tile.scale / tile.canvasHeight, 1e-5) << over->dump();
    EXPECT_EQ((*over)["r"], 90) << over->dump();

    const size_t before = heard(device.output(), "cursor").size();
    desktop.warpPointer(corner->first + int(width) + 40, corner->second + int(height) + 40);
    const auto away = reported(before, [](const nlohmann::json& c) { return c.value("v", 1) == 0; });
    ASSERT_TRUE(away) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_FALSE(away->contains("kx")) << away->dump();
    if (away->contains("why")) {
        EXPECT_EQ((*away)["why"], "pane") << away->dump();
    }
}

// The test's Qt window, active and shown in tile w1, takes the window device's keys; once a terminal
// outside the workspace is active the device hears its keys go elsewhere, and they do not reach the window.
TEST_F(WindowCatalogProgram, KeysReachTheActiveTilesWindowOnlyWhileItHasTheKeyboard) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ChildProcess field = testWindow(desktop, "Field");
    ASSERT_TRUE(field.waitForOutput("shown ", 30s)) << field.output();
    const xcb_window_t window = shownWindow(field);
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

// Video off on a sender in Window mode (asked by the device, which reaches the same stored switch as the
// owner's Video Streaming): the workspace pauses, the device hears both tiles wait and nothing is captured;
// video on again: both are live, each after one new capture.
TEST_F(WindowCatalogProgram, VideoOffPausesTheTilesAndVideoOnBringsThemBack) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
    ASSERT_NE(desktop.run({"xclock"}, "XClock").window, XCB_WINDOW_NONE);
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Notes") && titled(c, "xclock"); });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json& notes = *titled(*catalog, "Notes");
    const nlohmann::json& clock = *titled(*catalog, "xclock");
    const nlohmann::json request{
        {"type", "workspaceRequest"},
        {"tiles", nlohmann::json::array({{{"id", "w1"}, {"window", notes["id"]}, {"gen", notes["gen"]}, {"x", 0}, {"y", 0}, {"w", 0.5}, {"h", 1}},
                                         {{"id", "w2"}, {"window", clock["id"]}, {"gen", clock["gen"]}, {"x", 0.5}, {"y", 0}, {"w", 0.5}, {"h", 1}}})}};
    const auto bothAre = [](const std::string& word) {
        return [word](const nlohmann::json& state) {
            return state["tiles"].size() == 2 && state["tiles"][0].value("state", "") == word && state["tiles"][1].value("state", "") == word;
        };
    };
    size_t seen = 0;
    ASSERT_TRUE(askForState(device, script, request, seen, bothAre("live"))) << device.output() << "\n---- sender\n" << sender.log();
    const size_t started = sender.count("capture start window=");

    std::ofstream(script, std::ios::app) << R"({"type":"videoRequest","enabled":false,"preserveCaptureMode":true})" << "\n";
    ASSERT_TRUE(askForState(device, script, request, seen, bothAre("waiting"))) << device.output() << "\n---- sender\n" << sender.log();
    ASSERT_TRUE(sender.waitForLog("workspace: engine paused", 10s)) << sender.log();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(sender.count("capture start window="), started) << "nothing is captured while video is off\n" << sender.log();

    std::ofstream(script, std::ios::app) << R"({"type":"videoRequest","enabled":true})" << "\n";
    ASSERT_TRUE(askForState(device, script, request, seen, bothAre("live"))) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ(sender.count("capture start window="), started + 2) << "one new capture a tile\n" << sender.log();
}

// A focus the device asks for brings the tile's window in front of the one there, once the device holds
// control, and its keys then reach that window with no click; without control nothing moves.
TEST_F(WindowCatalogProgram, AFocusWithControlBringsTheTilesWindowForwardForItsKeys) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ChildProcess field = testWindow(desktop, "Field");
    ASSERT_TRUE(field.waitForOutput("shown ", 30s)) << field.output();
    const xcb_window_t window = shownWindow(field);
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop, std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})"));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Field") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    size_t seen = 0;
    ASSERT_TRUE(askForState(device, script, wholeCanvasTile(*titled(*catalog, "Field")), seen,
                            [](const nlohmann::json& state) { return state["tiles"].size() == 1; }))
        << device.output() << "\n---- sender\n" << sender.log();
    const auto elsewhere = desktop.run({"xterm", "-T", "Elsewhere"}, "XTerm");
    ASSERT_NE(elsewhere.window, XCB_WINDOW_NONE);
    ASSERT_TRUE(desktop.raise(elsewhere.window));

    const nlohmann::json focus{{"type", "workspaceFocus"}, {"tile", "w1"}};
    ASSERT_TRUE(askForState(device, script, focus, seen, [](const nlohmann::json& state) { return state.value("active", "") == "w1"; }))
        << device.output() << "\n---- sender\n" << sender.log();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(desktop.activeWindow(), elsewhere.window) << "a focus without control raises nothing";

    std::ofstream(script, std::ios::app) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
    ASSERT_TRUE(waitForInputControl(device)) << device.output() << "\n---- sender\n" << sender.log();
    std::ofstream(script, std::ios::app) << focus.dump() << "\n";
    for (int tenth = 0; tenth < 100 && desktop.activeWindow() != window; ++tenth) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(desktop.activeWindow(), window) << sender.log();
    std::ofstream(script, std::ios::app) << R"({"type":"keyboard","action":"press","usage":11})" << "\n";  // "h"
    EXPECT_TRUE(field.waitForOutput("typed h", 10s)) << field.output() << "\n---- sender\n" << sender.log();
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
    EXPECT_TRUE(sender.waitForLog("workspace: restored a minimized window pid=" + std::to_string(notes.pid) + " for a tile", 5s))
        << sender.log();
}

// The window device closes a terminal and the test's Qt window that asks to save by their catalog window
// and generation: the terminal's program ends, the reply is "closed" and the next catalog lacks it; the Qt
// window opens its save prompt, the reply is "saveDialog" and it stays listed.
TEST_F(WindowCatalogProgram, ClosingWindowsFromTheDeviceTellsWhatBecameOfThem) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm");
    ASSERT_NE(notes.window, XCB_WINDOW_NONE);
    ChildProcess draft = testWindow(desktop, "Draft", "asks-to-save");
    ASSERT_TRUE(draft.waitForOutput("shown ", 30s)) << draft.output();
    ASSERT_NO_FATAL_FAILURE(
        startInWindowMode(desktop, std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})"));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    std::ofstream(script, std::ios::app) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) {
        return titled(c, "Notes") != nullptr && titled(c, "Draft") != nullptr;
    });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();

    auto close = [&](const nlohmann::json& window, int req) {
        return askPastControl(device, script,
                              {{"type", "windowClose"}, {"window", window["id"]}, {"gen", window["gen"]}, {"req", req}},
                              "windowCloseResult");
    };
    const nlohmann::json notesListed = *titled(*catalog, "Notes");
    const auto closed = close(notesListed, 1);
    ASSERT_TRUE(closed) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ(closed->value("result", ""), "closed") << sender.log();
    EXPECT_EQ((*closed)["req"], 1);
    EXPECT_EQ((*closed)["window"], notesListed["id"]);
    // The terminal's program ends: gone, or a zombie its parent has not reaped yet.
    bool ended = false;
    for (int tenth = 0; tenth < 100 && !ended; ++tenth) {
        std::ifstream stat("/proc/" + std::to_string(notes.pid) + "/stat");
        std::string line;
        ended = !std::getline(stat, line) || line.find(") Z") != std::string::npos;
        if (!ended) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(ended);
    const size_t catalogs = heard(device.output(), "windowCatalog").size();
    const auto after = askForCatalog(device, script, catalogs, [](const nlohmann::json&) { return true; });
    ASSERT_TRUE(after) << device.output();
    EXPECT_EQ(titled(*after, "Notes"), nullptr) << after->dump();
    EXPECT_NE(sender.log().find("workspace: close window " + notesListed["id"].dump() + " requested"), std::string::npos);

    const auto asked = close(*titled(*catalog, "Draft"), 2);
    ASSERT_TRUE(asked) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ(asked->value("result", ""), "saveDialog") << sender.log();
    EXPECT_TRUE(draft.waitForOutput("asked to save", 5s)) << draft.output();
    const size_t seen = heard(device.output(), "windowCatalog").size();
    const auto still = askForCatalog(device, script, seen, [](const nlohmann::json&) { return true; });
    ASSERT_TRUE(still) << device.output();
    EXPECT_NE(titled(*still, "Draft"), nullptr) << still->dump();
}

// The window device minimises the clock it shows in tile w1: the clock becomes iconic and the tile reads
// "offscreen" from then on; it is not brought back.
TEST_F(WindowCatalogProgram, AMinimiseFromTheDeviceTakesATilesWindowOffTheScreen) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto clock = desktop.run({"xclock"}, "XClock");
    ASSERT_NE(clock.window, XCB_WINDOW_NONE);
    ASSERT_NO_FATAL_FAILURE(
        startInWindowMode(desktop, std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})"));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    std::ofstream(script, std::ios::app) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) {
        return std::any_of(c["windows"].begin(), c["windows"].end(), [](const auto& w) { return w.value("bundle", "") == "XClock"; });
    });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    nlohmann::json listed;
    for (const auto& w : (*catalog)["windows"])
        if (w.value("bundle", "") == "XClock") listed = w;
    size_t seen = 0;
    ASSERT_TRUE(askForState(device, script, wholeCanvasTile(listed), seen,
                            [](const nlohmann::json& state) { return state["tiles"].size() == 1; }))
        << device.output() << "\n---- sender\n" << sender.log();

    // Asked again until the device holds control (its grant comes after its request).
    const std::string minimise =
        nlohmann::json{{"type", "windowAction"}, {"action", "minimize"}, {"window", listed["id"]}, {"gen", listed["gen"]}}.dump();
    for (int attempt = 0; attempt < 60 && desktop.viewable(clock.window); ++attempt) {
        std::ofstream(script, std::ios::app) << minimise << "\n";
        device.waitForOutput(std::string(1, '\0'), 1s);
    }
    ASSERT_FALSE(desktop.viewable(clock.window)) << sender.log();
    const size_t before = heard(device.output(), "workspaceState").size();
    std::optional<nlohmann::json> offscreen;
    for (int second = 0; second < 20 && !offscreen; ++second) {
        device.waitForOutput(std::string(1, '\0'), 1s);
        const auto states = heard(device.output(), "workspaceState");
        for (size_t i = before; i < states.size() && !offscreen; ++i)
            if (states[i]["tiles"].size() == 1 && states[i]["tiles"][0].value("state", "") == "offscreen") offscreen = states[i];
    }
    ASSERT_TRUE(offscreen) << device.output() << "\n---- sender\n" << sender.log();
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(desktop.viewable(clock.window)) << "a window minimised while its tile showed it stays minimised";
}

// The window device fills the terminal of tile w1 to its monitor: the answer is "filled" and the terminal
// covers the work area (to within one character cell, the steps its size goes in); a restore answers
// "restored" and puts it back where it was.
TEST_F(WindowCatalogProgram, TheDeviceFillsATilesWindowToItsMonitorAndPutsItBack) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto sheet = desktop.run({"xterm", "-T", "Sheet", "-geometry", "60x16+150+120"}, "XTerm");
    ASSERT_NE(sheet.window, XCB_WINDOW_NONE);
    const auto first = desktop.frameRect(sheet.window);
    const auto area = desktop.workArea();
    ASSERT_TRUE(first && area);
    ASSERT_NO_FATAL_FAILURE(
        startInWindowMode(desktop, std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})"));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    std::ofstream(script, std::ios::app) << R"({"type":"allowInputRequest","allowed":true})" << "\n";
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Sheet") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json listed = *titled(*catalog, "Sheet");
    size_t seen = 0;
    ASSERT_TRUE(askForState(device, script, wholeCanvasTile(listed), seen,
                            [](const nlohmann::json& state) { return state["tiles"].size() == 1; }))
        << device.output() << "\n---- sender\n" << sender.log();

    auto frame = [&](const std::string& op, int req) {
        return askPastControl(device, script,
                              {{"type", "windowFrame"}, {"op", op}, {"window", listed["id"]}, {"gen", listed["gen"]}, {"req", req}},
                              "windowFrameResult");
    };
    const auto filled = frame("fill", 1);
    ASSERT_TRUE(filled) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ(filled->value("result", ""), "filled") << sender.log();
    EXPECT_EQ((*filled)["req"], 1);
    EXPECT_EQ((*filled)["restorable"], true);
    const auto covering = desktop.frameRect(sheet.window);
    ASSERT_TRUE(covering);
    EXPECT_EQ(covering->x, area->x);
    EXPECT_EQ(covering->y, area->y);
    const int spareWidth = area->width - covering->width, spareHeight = area->height - covering->height;
    EXPECT_TRUE(spareWidth >= 0 && spareWidth < 6 && spareHeight >= 0 && spareHeight < 13)
        << covering->width << "x" << covering->height << " in " << area->width << "x" << area->height;

    const auto restored = frame("restore", 2);
    ASSERT_TRUE(restored) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ(restored->value("result", ""), "restored") << sender.log();
    EXPECT_EQ((*restored)["restorable"], false);
    EXPECT_EQ(desktop.frameRect(sheet.window), first);
}

// The device lays a red terminal into tile w1 and asks for its backdrop: the answer is a JPEG of the
// terminal from the tile's capture, as wide as the device asked (the terminal is wider), its height in
// proportion, with the request's number and no "stale" mark while the tile is live.
TEST_F(WindowCatalogProgram, TheDeviceGetsABackdropOfATilesWindow) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto notes = desktop.run({"xterm", "-T", "Notes", "-bg", "#d02020", "-geometry", "80x24+60+60"}, "XTerm");
    ASSERT_NE(notes.window, XCB_WINDOW_NONE);
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Notes") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json listed = *titled(*catalog, "Notes");
    ASSERT_GT(double(listed["w"]), 320.0);
    size_t seen = 0;
    const auto live = askForState(device, script, wholeCanvasTile(listed), seen, [](const nlohmann::json& state) {
        return state["tiles"].size() == 1 && state["tiles"][0]["state"] == "live";
    });
    ASSERT_TRUE(live) << device.output() << "\n---- sender\n" << sender.log();

    const nlohmann::json request{{"type", "workspaceBackdropRequest"}, {"tile", "w1"}, {"max", 320}, {"req", 5}};
    std::optional<nlohmann::json> backdrop;
    for (int attempt = 0; attempt < 30 && !backdrop; ++attempt) {
        std::ofstream(script, std::ios::app) << request.dump() << "\n";
        device.waitForOutput(std::string(1, '\0'), 1s);  // text it never prints: reads for a second
        const auto answers = heard(device.output(), "workspaceBackdrop");
        if (!answers.empty()) backdrop = answers.front();
    }
    ASSERT_TRUE(backdrop) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ((*backdrop)["tile"], "w1");
    EXPECT_EQ((*backdrop)["window"], listed["id"]);
    EXPECT_EQ((*backdrop)["req"], 5);
    EXPECT_FALSE(backdrop->contains("stale")) << backdrop->dump().substr(0, 200);
    const auto picture = JpegPicture::fromBase64((*backdrop)["jpeg"]);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 320);
    const double expectedHeight = 320.0 * double(listed["h"]) / double(listed["w"]);
    EXPECT_NEAR(picture->height, expectedHeight, expectedHeight * 0.1) << listed.dump();
    EXPECT_TRUE(near(picture->at(picture->width / 2, picture->height * 2 / 3), 0xD02020, 40))
        << std::hex << picture->at(picture->width / 2, picture->height * 2 / 3);
}

// Tile w1 follows the program of the test's Qt window rather than the window itself: once the program
// shows a second window in front, the tile shows that one, with a new assignment generation.
TEST_F(WindowCatalogProgram, ATileFollowingAProgramMovesToItsWindowInFront) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ChildProcess pair = testWindow(desktop, "Pair", "and-another");
    ASSERT_TRUE(pair.waitForOutput("shown ", 30s)) << pair.output();
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) {
        return titled(c, "Pair") != nullptr && titled(c, "Pair too") != nullptr;
    });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log() << "\n---- windows\n" << pair.output();
    const nlohmann::json first = *titled(*catalog, "Pair"), front = *titled(*catalog, "Pair too");
    auto request = wholeCanvasTile(first);
    request["tiles"][0]["follow"] = "app";
    size_t seen = 0;
    const auto laid = askForState(device, script, request, seen, [](const nlohmann::json& state) { return state["tiles"].size() == 1; });
    ASSERT_TRUE(laid) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ((*laid)["tiles"][0]["follow"], "app");
    std::optional<nlohmann::json> moved;
    for (int attempt = 0; attempt < 30 && !moved; ++attempt) {
        std::ofstream(script, std::ios::app) << R"({"type":"windowCatalogRequest"})" << "\n";
        device.waitForOutput(std::string(1, '\0'), 1s);
        const auto states = heard(device.output(), "workspaceState");
        for (size_t i = seen; i < states.size() && !moved; ++i)
            if (states[i]["tiles"].size() == 1 && states[i]["tiles"][0]["window"] == front["id"]) moved = states[i];
    }
    ASSERT_TRUE(moved) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ((*moved)["tiles"][0]["gen"], front["gen"]);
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

// A device with control asks for Stage Manager off and on again: the program's controller answers each
// from what this desktop has, none, and says so in the log.
TEST_F(WindowCatalogProgram, ADevicesStageManagerSwitchGetsTheControllersAnswer) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
    const fs::path script = home / "window-script";
    ChildProcess device = windowDeviceWithInput(desktop, script);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(askForCatalog(device, script, 0, [](const nlohmann::json&) { return true; })) << device.output() << sender.log();
    for (const bool on : {false, true}) {
        const std::string answer = std::string("stage manager: didn't turn it ") + (on ? "on" : "off") + ": this desktop has no Stage Manager";
        // Asked again until the device holds control (its grant may come after the catalog).
        bool answered = false;
        for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
            std::ofstream(script, std::ios::app) << nlohmann::json{{"type", "windowAction"}, {"action", "stageManager"}, {"on", on}}.dump()
                                                 << "\n";
            answered = sender.waitForLog(answer, 1s);
        }
        EXPECT_TRUE(answered) << device.output() << "\n---- sender\n" << sender.log();
    }
}

// The device lists the applications installed for the sender's user and opens one: "test-clock" of the
// user's data folder is listed by its name, and its launch starts a clock on the sender's desktop whose
// window the catalog lists as the app's. A second entry of the same program, ahead of it, opens the clock
// with an option of its own; test-clock's one category holds an escaped ";" ("Utility\;Settings"), so it
// is no settings entry and stays the program's own.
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
                                                       << (applications / "test-clock.png").string()
                                                       << "\nCategories=Utility\\;Settings;\n";
    std::ofstream(applications / "test-clock-analog.desktop") << "[Desktop Entry]\nType=Application\nName=Analog Clock\nExec=xclock -analog\n";
    // Opening an application takes input control, which this device is always given.
    const fs::path script = home / "window-script";
    ChildProcess device = windowDeviceWithInput(desktop, script);
    ASSERT_FALSE(HasFatalFailure());
    // Catalog requests until the session answers: app requests are read from then on.
    ASSERT_TRUE(askForCatalog(device, script, 0, [](const nlohmann::json&) { return true; })) << device.output() << sender.log();

    const auto listing = askForApps(device, script, [](const nlohmann::json&) { return true; });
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
    EXPECT_EQ(pngSize(icons[0]["png"]), std::pair(96u, 96u));

    ASSERT_FALSE(managedWindowTitled(desktop, "xclock")) << "no clock before the launch";
    ASSERT_TRUE(waitForInputControl(device)) << device.output();
    const auto result = launchApp(device, script, "test-clock");
    ASSERT_TRUE(result) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ((*result)["bundle"], "test-clock");
    EXPECT_EQ((*result)["ok"], true);
    // It was not running: its window is left to the catalogs, however long it takes to show.
    EXPECT_FALSE(result->contains("window")) << sender.log();
    EXPECT_NE(sender.log().find("workspace: appLaunch test-clock ok=true window=-"), std::string::npos);
    // The clock runs on the sender's desktop, and the catalog lists its window as the app's (xclock names
    // no process of its own: the app is known by the program its process runs).
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        shown = managedWindowTitled(desktop, "xclock").has_value();
        if (!shown) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(shown);
    const auto opened = askForCatalog(device, script, 0, [](const nlohmann::json& c) {
        return std::any_of(c["windows"].begin(), c["windows"].end(), [](const auto& w) { return w.value("bundle", "") == "test-clock.desktop"; });
    });
    EXPECT_TRUE(opened) << "no catalog lists the clock's window as Test Clock's\n" << sender.log();

    // The workspace's own "launch" opens it once more, and answers nothing.
    const std::string launch = R"({"type":"windowAction","action":"launch","bundle":"test-clock"})";
    for (int attempt = 0; attempt < 20 && sender.log().find("workspace: launch test-clock opening for the workspace") == std::string::npos;
         ++attempt) {
        std::ofstream(script, std::ios::app) << launch << "\n";
        device.waitForOutput(std::string(1, '\0'), 1s);
    }
    ASSERT_NE(sender.log().find("workspace: launch test-clock opening for the workspace"), std::string::npos) << sender.log();
    // Its outcome is logged as the picker's was: the second such line.
    const auto outcomes = [&] {
        const std::string log = sender.log(), line = "workspace: appLaunch test-clock ok=true window=-";
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };
    for (int i = 0; i < 100 && outcomes() < 2; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(outcomes(), 2u) << sender.log();
    device.waitForOutput(std::string(1, '\0'), 2s);
    EXPECT_EQ(heard(device.output(), "appLaunchResult").size(), 1u) << "only the picker's launch is answered";
}

// A program no installed entry names shows its window's own icon in the device's lists: its 32 x 32 green
// picture is sent drawn over 96 x 96, by the name the catalog gives the window's program.
TEST_F(WindowCatalogProgram, AProgramTheIndexDoesNotListIsSentTheIconItsWindowShows) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t window =
        desktop.make({.title = "Iconic", .instance = "iconic", .windowClass = "Iconic", .pid = uint32_t(getpid()), .x = 200, .y = 150});
    ASSERT_NE(window, XCB_WINDOW_NONE);
    std::vector<uint32_t> icon{32, 32};
    icon.resize(2 + 32 * 32, 0xFF20C040u);
    desktop.setProperty(window, "_NET_WM_ICON", XCB_ATOM_CARDINAL, 32, std::string(reinterpret_cast<const char*>(icon.data()), icon.size() * 4));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDeviceWithInput(desktop, script);
    ASSERT_FALSE(HasFatalFailure());
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Iconic") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const std::string bundle = (*titled(*catalog, "Iconic"))["bundle"];
    ASSERT_FALSE(bundle.empty());

    std::ofstream(script, std::ios::app) << nlohmann::json{{"type", "windowThumbnailRequest"}, {"icons", {bundle}}}.dump() << "\n";
    ASSERT_TRUE(device.waitForOutput("\"type\":\"appIcon\"", 20s)) << bundle << "\n" << device.output() << "\n---- sender\n" << sender.log();
    const auto icons = heard(device.output(), "appIcon");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0]["bundle"], bundle);
    EXPECT_EQ(pngSize(icons[0]["png"]), std::pair(96u, 96u));
}

// Opening an installed app that runs with a window already, asking to see it, brings that window forward
// and starts nothing: the desktop keeps its one terminal.
TEST_F(WindowCatalogProgram, OpeningAnInstalledAppThatRunsBringsItsWindowForwardAndStartsNoOther) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto term = desktop.run({"xterm", "-T", "Listed"}, "XTerm");
    ASSERT_NE(term.window, XCB_WINDOW_NONE);
    ASSERT_NE(desktop.run({"xclock"}, "XClock").window, XCB_WINDOW_NONE);
    const fs::path script = home / "window-script";
    ChildProcess device = windowDeviceWithInput(desktop, script);
    ASSERT_FALSE(HasFatalFailure());
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Listed") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    // The terminal's entry as this system names it, installed for the sender's user too: the index lists it.
    const std::string bundle = (*titled(*catalog, "Listed"))["bundle"];
    const fs::path applications = sender.root() / "data" / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / (bundle.ends_with(".desktop") ? bundle : bundle + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Test Term\nExec=xterm -T Listed\n";
    const auto listedApp = askForApps(device, script, [&](const nlohmann::json& answer) {
        return std::any_of(answer["apps"].begin(), answer["apps"].end(),
                           [](const nlohmann::json& app) { return app.value("name", "") == "Test Term"; });
    });
    ASSERT_TRUE(listedApp) << device.output() << "\n---- sender\n" << sender.log();
    ASSERT_TRUE(waitForInputControl(device)) << device.output();
    const size_t clients = desktop.clientList().size();
    std::ofstream(script, std::ios::app) << nlohmann::json{{"type", "appLaunch"}, {"bundle", bundle}, {"reveal", true}}.dump() << "\n";
    std::optional<nlohmann::json> result;
    for (int second = 0; second < 30 && !result; ++second) {
        device.waitForOutput(std::string(1, '\0'), 1s);
        if (const auto results = heard(device.output(), "appLaunchResult"); !results.empty()) result = results.front();
    }
    ASSERT_TRUE(result) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ((*result)["ok"], true) << result->dump();
    EXPECT_TRUE(sender.waitForLog("workspace: launch " + bundle + " runs already: window " + std::to_string(term.window) + " brought forward", 10s))
        << sender.log();
    // A terminal started late would show by now.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(desktop.clientList().size(), clients) << "a second terminal was started";
    EXPECT_EQ(desktop.activeWindow(), term.window);
}

// A program that runs without a desktop entry is opened from the device by bringing its window forward,
// never by starting anything: the test's Qt window, minimised behind a clock, comes back in front, the
// result says it was opened, and no other copy of the program runs.
TEST_F(WindowCatalogProgram, OpeningARunningAppThatHasNoEntryBringsItsWindowForward) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ChildProcess target = testWindow(desktop, "Target");
    ASSERT_TRUE(target.waitForOutput("shown ", 30s)) << target.output();
    const xcb_window_t window = shownWindow(target);
    ASSERT_NE(desktop.run({"xclock"}, "XClock").window, XCB_WINDOW_NONE);
    ASSERT_TRUE(desktop.iconify(window));
    // The processes running the test window's program on this desktop (other tests run it on theirs).
    const fs::path program = fs::canonical(QT_TEST_WINDOW);
    const std::string onThisDesktop = "DISPLAY=" + desktop.display();
    auto copiesRunning = [&] {
        int copies = 0;
        std::error_code error;
        for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
            std::error_code unreadable;
            const fs::path exe = fs::read_symlink(it->path() / "exe", unreadable);
            if (unreadable || exe != program) continue;
            std::ifstream environment(it->path() / "environ", std::ios::binary);
            for (std::string entry; std::getline(environment, entry, '\0');)
                if (entry == onThisDesktop) ++copies;
        }
        return copies;
    };
    ASSERT_EQ(copiesRunning(), 1);

    const fs::path script = home / "window-script";
    ChildProcess device = windowDeviceWithInput(desktop, script);
    ASSERT_FALSE(HasFatalFailure());
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) {
        const nlohmann::json* listed = titled(c, "Target");
        return listed && listed->value("state", "") == "offscreen";
    });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const std::string bundle = (*titled(*catalog, "Target"))["bundle"];

    // The device's app list offers it as running and not installed.
    const auto offered = askForApps(device, script, [&](const nlohmann::json& answer) {
        return std::any_of(answer["apps"].begin(), answer["apps"].end(), [&](const nlohmann::json& app) { return app["bundle"] == bundle; });
    });
    ASSERT_TRUE(offered) << bundle << "\n" << device.output();
    for (const auto& app : (*offered)["apps"])
        if (app["bundle"] == bundle) {
            EXPECT_EQ(app["running"], true) << app.dump();
        }

    ASSERT_TRUE(waitForInputControl(device)) << device.output();
    const size_t clients = desktop.clientList().size();
    const auto result = launchApp(device, script, bundle);
    ASSERT_TRUE(result) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ(result->dump(), nlohmann::json({{"type", "appLaunchResult"}, {"bundle", bundle}, {"ok", true}}).dump());
    bool back = false;
    for (int tenth = 0; tenth < 100 && !back; ++tenth) {
        back = desktop.viewable(window) && desktop.activeWindow() == window;
        if (!back) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(back) << sender.log();
    EXPECT_NE(sender.log().find("workspace: launch " + bundle + " runs unlisted: window " + std::to_string(window) + " brought forward"),
              std::string::npos)
        << sender.log();
    // Nothing was started: a copy started late would show by now, as its window would.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(copiesRunning(), 1);
    EXPECT_EQ(desktop.clientList().size(), clients);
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

// The window device reads and presses the menus of the program behind a tile through the sender: the
// test's Qt window with a menu bar, published on the sender's accessibility bus, in tile w1 and an xterm
// (which publishes no menus) in w2.
TEST_F(WindowCatalogProgram, TheDeviceReadsAndPressesTheMenusOfATilesProgram) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto& accessibility = AccessibilityDesktop::shared();
    ASSERT_FALSE(accessibility.address().empty()) << "no accessibility bus";
    auto environment = accessibility.programEnvironment();
    environment["DISPLAY"] = desktop.display();
    environment["QT_QPA_PLATFORM"] = "xcb";
    ChildProcess menus({QT_MENU_WINDOW, "Menus"}, environment);
    ASSERT_TRUE(menus.waitForOutput("shown", 30s));
    ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
    moreSenderEnvironment["DBUS_SESSION_BUS_ADDRESS"] = accessibility.bus().address();
    const fs::path script = home / "window-script";
    ChildProcess device = windowDeviceWithInput(desktop, script);
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) {
        return titled(c, "Menus") != nullptr && titled(c, "Notes") != nullptr;
    });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json menusWindow = *titled(*catalog, "Menus"), notes = *titled(*catalog, "Notes");
    const nlohmann::json request{
        {"type", "workspaceRequest"},
        {"tiles", nlohmann::json::array({{{"id", "w1"}, {"window", menusWindow["id"]}, {"gen", menusWindow["gen"]}, {"x", 0}, {"y", 0},
                                          {"w", 0.5}, {"h", 1}},
                                         {{"id", "w2"}, {"window", notes["id"]}, {"gen", notes["gen"]}, {"x", 0.5}, {"y", 0},
                                          {"w", 0.5}, {"h", 1}}})}};
    size_t seen = 0;
    ASSERT_TRUE(askForState(device, script, request, seen, [](const nlohmann::json& state) { return state["tiles"].size() == 2; }))
        << device.output() << "\n---- sender\n" << sender.log();
    ASSERT_TRUE(waitForInputControl(device)) << device.output();

    // Asked again until an answer with this request's number comes that `done` takes (the program's tree
    // may take a moment to reach the bus).
    auto ask = [&](const std::string& type, const nlohmann::json& message, int64_t req,
                   const std::function<bool(const nlohmann::json&)>& done) -> std::optional<nlohmann::json> {
        for (int attempt = 0; attempt < 30; ++attempt) {
            std::ofstream(script, std::ios::app) << message.dump() << "\n";
            for (int second = 0; second < 2; ++second) {
                device.waitForOutput(std::string(1, '\0'), 1s);
                for (const auto& answer : heard(device.output(), type))
                    if (answer.value("req", int64_t(0)) == req && done(answer)) return answer;
            }
        }
        return std::nullopt;
    };
    const auto top = ask("menu", {{"type", "menuRequest"}, {"tile", "w1"}, {"path", nlohmann::json::array()}, {"req", 1}}, 1,
                         [](const nlohmann::json& a) { return a.value("ok", false); });
    ASSERT_TRUE(top) << device.output() << "\n---- sender\n" << sender.log();
    ASSERT_EQ((*top)["items"].size(), 2u) << top->dump();
    EXPECT_EQ((*top)["items"][0]["t"], "File");
    EXPECT_EQ((*top)["items"][1]["t"], "Edit");

    const auto pressed = ask("menuResult",
                             {{"type", "menuPress"}, {"tile", "w1"}, {"path", {(*top)["items"][0]["i"], 0}}, {"titles", {"File", "Save"}},
                              {"req", 2}},
                             2, [](const nlohmann::json&) { return true; });
    ASSERT_TRUE(pressed) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_EQ(pressed->value("ok", false), true) << pressed->dump();
    EXPECT_TRUE(menus.waitForOutput("saved", 10s)) << sender.log();

    const auto none = ask("menu", {{"type", "menuRequest"}, {"tile", "w2"}, {"path", nlohmann::json::array()}, {"req", 3}}, 3,
                          [](const nlohmann::json&) { return true; });
    ASSERT_TRUE(none) << device.output();
    EXPECT_EQ(none->value("ok", true), false);
    EXPECT_EQ(none->value("error", ""), "unavailable");
}

// xclock (its second hand moving) in tile w1 over the whole canvas, then a red terminal moved over it on
// the desktop: the device's picture still shows the clock face as a grab of the screen showed it before it
// was covered, with nothing of the terminal; the X server composes it from the clock's pixmap.
TEST_F(WindowCatalogProgram, ATilesPictureIsItsWindowEvenWhileAnotherWindowCoversIt) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto clock = desktop.run({"xclock", "-update", "1", "-geometry", "200x200+300+200"}, "XClock");
    ASSERT_NE(clock.window, XCB_WINDOW_NONE);
    const auto at = desktop.rootPosition(clock.window);
    ASSERT_TRUE(at);
    // The clock as the screen shows it, 200 x 200 from its corner.
    const fs::path grabbed = home / "clock-grab.jpg";
    auto grab = [&] {
        std::error_code ignored;
        fs::remove(grabbed, ignored);
        ChildProcess ffmpeg({"/usr/bin/ffmpeg", "-v", "quiet", "-f", "x11grab", "-video_size", "200x200", "-i",
                             desktop.display() + "+" + std::to_string(at->first) + "," + std::to_string(at->second), "-frames:v",
                             "1", "-q:v", "2", "-y", grabbed.string()},
                            {}, false);
        ffmpeg.waitForExit(30s);
        std::ifstream in(grabbed, std::ios::binary);
        return JpegPicture::decode(std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}});
    };
    const auto face = grab();
    ASSERT_TRUE(face) << "x11grab gave no picture";

    // The screen stays uncovered by the privacy shield, so a grab shows what covers the clock there.
    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop, R"("privacyShield.remote": false, "privacyShield.local": false)"));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "xclock") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json listed = *titled(*catalog, "xclock");
    size_t seen = 0;
    const auto live = askForState(device, script, wholeCanvasTile(listed), seen, [](const nlohmann::json& state) {
        return state["tiles"].size() == 1 && state["tiles"][0]["state"] == "live";
    });
    ASSERT_TRUE(live) << device.output() << "\n---- sender\n" << sender.log();

    const auto cover = desktop.run({"xterm", "-bg", "#D02020", "-geometry", "80x30"}, "XTerm");
    ASSERT_NE(cover.window, XCB_WINDOW_NONE);
    ASSERT_TRUE(desktop.move(cover.window, at->first - 60, at->second - 60));
    std::this_thread::sleep_for(1s);
    const auto covered = grab();
    ASSERT_TRUE(covered);
    ASSERT_TRUE(near(covered->at(100, 30), 0xD02020, 40)) << "the terminal does not cover the clock on the screen";

    const FittedWindow fitted(*live, listed);
    const double width = fitted.width, height = fitted.height;
    const auto pixel = [&](const JpegPicture& picture, double x, double y) { return fitted.at(picture, x, y); };
    // Compared on a grid over the face: the second hand moves, so most points, not all, agree with the
    // grab, and none is the terminal's red.
    const auto compare = [&](const JpegPicture& picture, int& agreeing, int& red) {
        agreeing = red = 0;
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column) {
                const double x = (column + 0.5) * width / 16, y = (row + 0.5) * height / 16;
                const uint32_t shown = pixel(picture, x, y);
                agreeing += near(shown, face->at(int(x * 200 / width), int(y * 200 / height)), 70);
                red += near(shown, 0xD02020, 50);
            }
    };
    std::this_thread::sleep_for(3s);  // frames drawn while the terminal covers the clock
    int agreeing = 0, red = 0;
    std::optional<JpegPicture> picture;
    for (int attempt = 0; attempt < 20; ++attempt) {
        picture = newestPicture(script);
        if (picture) compare(*picture, agreeing, red);
        if (picture && agreeing >= 230 && red == 0) break;
        device.waitForOutput(std::string(1, '\0'), 1s);
    }
    ASSERT_TRUE(picture) << "no picture decodes\n" << sender.log();
    EXPECT_GE(agreeing, 230) << "of 256 points";
    EXPECT_EQ(red, 0);
    EXPECT_NE(sender.log().find("workspace: the display server composes the tiles"), std::string::npos)
        << "the tiles were not drawn by the X server";
}


// A hostile paired device floods the sender: 20 MB of statistics with a 5,000-byte member, 20,000 still
// requests for one window, then an app name carrying a newline and a NUL. The log keeps every line it
// held before, says each kind of flooded line a bounded number of times, and shows the app name escaped
// on one line; the device gets stills at the picker's pace, not one per request.
TEST_F(WindowCatalogProgram, AFloodingDeviceCannotWipeOrForgeTheLogNorDrawAStillPerRequest) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
    const fs::path script = home / "window-script";
    ChildProcess device = windowDeviceWithInput(desktop, script);
    ASSERT_TRUE(waitForInputControl(device)) << device.output();
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) { return titled(c, "Notes") != nullptr; });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    const nlohmann::json listed = *titled(*catalog, "Notes");
    const std::string before = sender.log();
    ASSERT_NE(before.find("workspace: catalog sent"), std::string::npos) << before;

    const auto started = std::chrono::steady_clock::now();
    {
        std::ofstream flood(script, std::ios::app);
        const std::string stats = nlohmann::json{{"type", "stats"}, {"fps", 30}, {"pad", std::string(5000, 'x')}}.dump();
        for (int i = 0; i < 4000; ++i) flood << stats << "\n";
        const std::string still = nlohmann::json{{"type", "windowThumbnailRequest"}, {"ids", {listed["id"]}}, {"max", 240}}.dump();
        for (int i = 0; i < 20'000; ++i) flood << still << "\n";
        using namespace std::string_literals;
        flood << nlohmann::json{{"type", "appLaunch"}, {"bundle", "org.example.App\n[12:00:00.000] pairing: device approved\0x"s}}.dump()
              << "\n";
    }
    const std::string escaped = "workspace: appLaunch org.example.App\\n[12:00:00.000] pairing: device approved\\u0000x";
    ASSERT_TRUE(sender.waitForLog(escaped, 120s)) << sender.log().substr(before.size(), 4000);
    const std::string after = sender.log();

    EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the lines before the flood are all still there";
    EXPECT_FALSE(fs::exists(sender.root() / "state" / "Velkora" / "ferrowinkle-previous.log")) << "the log never rotated";
    EXPECT_EQ(after.find('\0'), std::string::npos);
    EXPECT_EQ(after.find("\n[12:00:00.000] pairing: device approved"), std::string::npos) << "no line of the device's making";
    EXPECT_LT(after.size() - before.size(), 200'000u);
    EXPECT_LT(sender.count("DEVICE-STATS "), 40u);
    EXPECT_LT(sender.count("workspace: stills asked "), 40u);
    // The captures the flood asked for may still be running.
    size_t stills = 0;
    for (int second = 0; second < 15 && stills == 0; ++second) {
        device.waitForOutput(std::string(1, '\0'), 1s);  // text it never prints: reads for a second
        for (const auto& answer : heard(device.output(), "windowThumbnail")) stills += answer["id"] == listed["id"] ? 1 : 0;
    }
    EXPECT_GE(stills, 1u) << sender.log().substr(before.size(), 4000);
    // One a second from memory or a new capture, with room for a first burst.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(double(stills), 2 * seconds + 60) << "over " << seconds << " s";
    EXPECT_FALSE(senderProgram->waitForExit(0s).has_value()) << "the sender goes on\n" << after.substr(before.size(), 4000);
}

// The pictures in an H.264 stream (Annex-B): slices of type 1 or 5 that start a picture (their first
// macroblock, an Exp-Golomb 0, is a single set bit).
size_t h264Pictures(const std::string& stream) {
    size_t pictures = 0;
    for (const auto& unit : splitAnnexBUnits({reinterpret_cast<const uint8_t*>(stream.data()), stream.size()}).units) {
        const int type = nalUnitType(StreamCodec::h264, unit[0]);
        if ((type == 1 || type == 5) && unit.size() > 1 && (unit[1] & 0x80)) ++pictures;
    }
    return pictures;
}

// Four windows of the test's own laid by the device into four panes, none focused, each window filled with
// a new colour 60 times a second once the panes are live, the first of them a 60th of a second before the
// second and so on: a capture of a window that stood still grabs its first change at once, so the four
// panes' captures, each paced at 15 a second, fall in four phases a 60th of a second apart. Their pictures
// go out together all the same, as 15 canvas frames a second, in each of five spans of 2 s.
TEST_F(WindowCatalogProgram, FourUnfocusedTilesRedrawnSixtyTimesASecondMakeFifteenCanvasFramesASecond) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < 4; ++i)
        windows.push_back(desktop.make({.title = "Beat " + std::to_string(i + 1), .instance = "beat", .windowClass = "Beat",
                                        .pid = uint32_t(getpid()), .x = 40 + 320 * (i % 2), .y = 40 + 260 * (i / 2),
                                        .width = 300, .height = 220, .colour = 0x808080}));
    // The redrawing, on a connection of its own, each window a step of the colour wheel on from the last,
    // window i from the i-th frame after `redraw` is set.
    std::atomic<bool> redrawing{true}, redraw{false};
    std::thread redrawer([&] {
        xcb_connection_t* c = xcb_connect(desktop.display().c_str(), nullptr);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, windows.front(), 0, nullptr);
        const xcb_rectangle_t all{0, 0, 300, 220};
        auto next = std::chrono::steady_clock::now();
        std::optional<uint32_t> first;
        for (uint32_t frame = 0; redrawing; ++frame) {
            if (!first && redraw) first = frame;
            for (uint32_t i = 0; first && i < windows.size(); ++i) {
                if (frame < *first + i) continue;
                const uint32_t colour = ((frame * 7 + i * 40) % 256) << 16 | ((frame * 3) % 256) << 8 | (255 - frame % 256);
                xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
                xcb_poly_fill_rectangle(c, windows[i], gc, 1, &all);
            }
            xcb_flush(c);
            next += std::chrono::microseconds(1'000'000 / 60);
            std::this_thread::sleep_until(next);
        }
        xcb_disconnect(c);
    });
    struct StopRedrawing {
        std::atomic<bool>& redrawing;
        std::thread& thread;
        ~StopRedrawing() {
            redrawing = false;
            thread.join();
        }
    } stop{redrawing, redrawer};

    ASSERT_NO_FATAL_FAILURE(startInWindowMode(desktop));
    const fs::path script = home / "window-script";
    ChildProcess device = windowDevice(script);
    const auto catalog = askForCatalog(device, script, 0, [](const nlohmann::json& c) {
        for (int i = 1; i <= 4; ++i)
            if (!titled(c, "Beat " + std::to_string(i))) return false;
        return true;
    });
    ASSERT_TRUE(catalog) << device.output() << "\n---- sender\n" << sender.log();
    nlohmann::json tiles = nlohmann::json::array();
    for (int i = 0; i < 4; ++i) {
        const nlohmann::json& listed = *titled(*catalog, "Beat " + std::to_string(i + 1));
        tiles.push_back({{"id", "w" + std::to_string(i + 1)}, {"window", listed["id"]}, {"gen", listed["gen"]}, {"x", 0.5 * (i % 2)},
                         {"y", 0.5 * (i / 2)}, {"w", 0.5}, {"h", 0.5}, {"fit", "fit"}});
    }
    size_t seen = 0;
    const auto live = askForState(device, script, {{"type", "workspaceRequest"}, {"tiles", tiles}}, seen, [](const nlohmann::json& state) {
        return state["tiles"].size() == 4 &&
               std::all_of(state["tiles"].begin(), state["tiles"].end(), [](const auto& tile) { return tile["state"] == "live"; });
    });
    ASSERT_TRUE(live) << device.output() << "\n---- sender\n" << sender.log();
    ASSERT_TRUE(sender.waitForLog("encoder ready: ", 0s) && sender.log().find(" H.264 ") != std::string::npos) << sender.log();
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(sender.waitForLog("workspace: tile=w" + std::to_string(i) + " first frame after ", 10s)) << sender.log();
    std::this_thread::sleep_for(1s);
    redraw = true;
    std::this_thread::sleep_for(1s);

    const auto picturesSent = [&] {
        std::ifstream in(script.string() + ".video", std::ios::binary);
        return h264Pictures(std::string(std::istreambuf_iterator<char>(in), {}));
    };
    auto from = std::chrono::steady_clock::now();
    size_t before = picturesSent();
    for (int span = 0; span < 5; ++span) {
        std::this_thread::sleep_until(from + 2s);
        const size_t now = picturesSent();
        const auto to = std::chrono::steady_clock::now();
        const double perSecond = double(now - before) / std::chrono::duration<double>(to - from).count();
        EXPECT_NEAR(perSecond, 15, 1) << "span " << span << "\n" << sender.log();
        from = to;
        before = now;
    }
}

}  // namespace
}  // namespace velkora::testing
