// A paired device that shows workspaces asks the program's own sender road for this computer's windows:
// the program's factory makes the session's window browser, which lists the desktop openbox manages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "LoopbackReceiverPeer.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/WindowDesktop.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kWindowPeer[] = "receiver-windows";

TEST(WindowCatalogRoad, AWorkspaceDeviceGetsTheDesktopsWindowsButNoneOfTheProgramsOwn) {
    TempHome home;
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NE(desktop.make({.title = "Report", .instance = "editor", .windowClass = "Editor", .pid = 4242}), XCB_WINDOW_NONE);
    // A window of this process, as the program's own windows are.
    ASSERT_NE(desktop.make({.title = "Own", .instance = "velkora", .windowClass = "Velkora", .pid = uint32_t(::getpid())}),
              XCB_WINDOW_NONE);
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    ProgramSender road{desktop.display(), kWindowPeer, [&] { return keyOf(receiverIdentity); }};
    road.build();
    const nlohmann::json hello{{"type", "hello"}, {"pixelsWide", 1024}, {"pixelsHigh", 768}, {"scale", 2},
                               {"id", kWindowPeer}, {"pv", 23}, {"device", "Test tablet"}, {"ws", 1}};
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello);
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted && peer.samples() > 0; })) << session->status;

    // Asked again each second until answered: a request that comes before the session is ready is dropped.
    std::optional<nlohmann::json> catalog;
    auto asked = std::chrono::steady_clock::time_point{};
    ASSERT_TRUE(road.pump([&] {
        for (const auto& message : peer.controlMessages())
            if (message.value("type", "") == "windowCatalog") catalog = message;
        if (!catalog && std::chrono::steady_clock::now() - asked > 1s) {
            peer.sendControl({{"type", "windowCatalogRequest"}});
            asked = std::chrono::steady_clock::now();
        }
        return catalog.has_value();
    }, 20s));
    std::vector<std::string> titles;
    for (const auto& window : (*catalog)["windows"]) titles.push_back(window.value("title", ""));
    EXPECT_EQ(titles, std::vector<std::string>{"Report"});
    EXPECT_EQ((*catalog)["windows"][0]["bundle"], "Editor");
    EXPECT_EQ((*catalog)["windows"][0]["state"], "visible");
    ASSERT_EQ((*catalog)["apps"].size(), 1u);
    EXPECT_EQ((*catalog)["apps"][0]["name"], "Editor");
}

}  // namespace
}  // namespace velkora::testing
