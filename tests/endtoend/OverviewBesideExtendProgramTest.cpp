// The receiver program in Window view showing the overview of a sender whose Xorg has two monitors,
// 1920 x 1080 at (0, 0) and 1280 x 720 at (1920, 0), while a second device, played by the driver, extends
// the same sender: the sender adds that device's display as a monitor of its own, and the overview still
// lays out and captures the computer's own two monitors only.
// Needs root (namespaces); fails, never skips, without it.
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "SecondDevice.h"
#include "support/XRootSize.h"

namespace velkora::testing {
namespace {

constexpr uint32_t kOverviewOfEveryDisplay = 0x8000'0000u;

// True once the server shows its two monitors on a 3200 x 1080 screen: one output scans out both, the
// second monitor has none (so another output is left for a display added later).
bool twoOwnMonitors(const std::string& display) {
    const std::string xrandr = "DISPLAY=" + display + " xrandr";
    const std::string wide = xrandr + " --fb 3200x1080 --newmode pair 209.5 3200 3208 3216 3224 1080 1081 1082 1083 >/dev/null 2>&1; " +
                             xrandr + " --addmode DUMMY0 pair && " + xrandr + " --output DUMMY0 --mode pair >/dev/null 2>&1";
    const std::string split = xrandr + " --setmonitor '*First' 1920/510x1080/290+0+0 DUMMY0 --setmonitor Second "
                                       "1280/340x720/190+1920+0 none >/dev/null 2>&1";
    return std::system(wide.c_str()) == 0 && std::system(split.c_str()) == 0 && rootWindowSize(display) == std::make_pair(3200, 1080);
}

// The displays the sender's log says tile w1's overview started capturing.
std::set<uint32_t> overviewCaptured(const std::string& log) {
    std::set<uint32_t> displays;
    static const std::regex line("workspace: tile=w1 overview capture start display=([0-9]+) ");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) displays.insert(uint32_t(std::stoul((*it)[1])));
    return displays;
}

class OverviewBesideExtendProgram : public EndToEnd {
protected:
    OverviewBesideExtendProgram() : second(net.sender, home / "second") {}
    SecondDevice second;
};

TEST_F(OverviewBesideExtendProgram, AnotherDevicesExtendDisplayIsNoPanelOfTheOverview) {
    ASSERT_TRUE(twoOwnMonitors(senderX.display()));
    ASSERT_TRUE(second.ok()) << "the second device's namespace";
    const std::string paired = second.pairWith(sender.root());
    ASSERT_TRUE(paired.empty()) << paired;
    const nlohmann::json tile{{"id", "w1"}, {"host", senderID}, {"window", kOverviewOfEveryDisplay}, {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}};
    ASSERT_NO_FATAL_FAILURE(storeReceiverLayout({{"schema", 3}, {"root", {{"tile", "w1"}}}, {"tiles", nlohmann::json::array({tile})}}));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    senderQtPlatform = "xcb";
    // This receiver in Window mode; the second device extends the sender.
    ASSERT_NO_FATAL_FAILURE(startSender("window", std::string(R"("privacyShield.remote": false, "receiverInputAuthorization.v2": {")") +
                                                      kReceiverID + R"(": "alwaysAllow"}, "displayMode.)" + SecondDevice::kID +
                                                      R"(": {"mode": "extend"})"));
    ASSERT_NO_FATAL_FAILURE(knock());
    auto describe = [&] { return "---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    std::set<uint32_t> own;
    for (int i = 0; i < 300 && own.size() < 2; ++i, std::this_thread::sleep_for(100ms)) own = overviewCaptured(sender.log());
    ASSERT_EQ(own.size(), 2u) << describe();

    const auto extending = second.ask({"pictures"});
    ASSERT_TRUE(extending->waitForOutput("picture 3", 60s)) << extending->output() << "\n" << describe();
    const std::string log = sender.log();
    std::smatch added;
    static const std::regex extendStart("capture started: [0-9]+x[0-9]+ display ([0-9]+) generation [0-9]+ mode extend");
    ASSERT_TRUE(std::regex_search(log, added, extendStart)) << describe();
    const uint32_t extendDisplay = uint32_t(std::stoul(added[1]));
    EXPECT_FALSE(own.contains(extendDisplay)) << describe();
    EXPECT_GT(rootWindowSize(senderX.display()).first, 3200) << "the device's display lies beyond the computer's own";
    // The overview hears of the new display with the window browser's next listing, within a second or two.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(overviewCaptured(sender.log()), own) << describe();
}

}  // namespace
}  // namespace velkora::testing
