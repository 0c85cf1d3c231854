// A paired device in Window mode asks the real sender program for this computer's windows: the sender runs
// on a desktop that openbox manages, with a terminal titled "Notes" and a clock open, and the driver plays
// the device, sending each catalog request the test writes into its script.
// Needs root (namespaces); fails, never skips, without it.
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "support/WindowDesktop.h"

namespace velkora::testing {
namespace {

class WindowCatalogProgram : public EndToEnd {
protected:
    // The "windowCatalog" messages the device printed, in order.
    static std::vector<nlohmann::json> catalogs(const std::string& output) {
        std::vector<nlohmann::json> found;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("heard ", 0) != 0) continue;
            auto message = nlohmann::json::parse(line.substr(6), nullptr, false);
            if (message.is_object() && message.value("type", "") == "windowCatalog") found.push_back(std::move(message));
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
            auto heard = catalogs(device.output());
            for (size_t i = seen; i < heard.size(); ++i)
                if (wanted(heard[i])) return heard[i];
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

}  // namespace
}  // namespace velkora::testing
