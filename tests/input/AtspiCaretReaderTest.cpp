// The caret reader against a real program: a private session bus with the accessibility bus launcher,
// a Qt program with a plain and a password field on a private Xvfb.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/linux/AtspiFocusedCaretReader.h"
#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

// Reads until `done` holds for the answer or 20 s went; the last answer.
template <class Done>
std::optional<ScreenRect> readUntil(FocusedCaretReader& reader, Done done) {
    std::optional<ScreenRect> caret;
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
        caret = reader.focusedCaret();
        if (done(caret)) break;
        std::this_thread::sleep_for(50ms);
    }
    return caret;
}

TEST(AtspiCaretReader, FollowsAPlainFieldsCaretAndNeverAPasswordField) {
    testing::TempHome home;
    testing::TestXServer server = testing::TestXServer::xvfb(800, 600);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    testing::PrivateBus bus(home / "bus");
    ASSERT_TRUE(bus.up());
    std::map<std::string, std::string> environment = home.environment();
    environment["DISPLAY"] = server.display();
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    environment.erase("AT_SPI_BUS_ADDRESS");
    environment["XDG_RUNTIME_DIR"] = (home / "runtime").string();
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);

    testing::ChildProcess launcher({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, environment, false);
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    environment["QT_QPA_PLATFORM"] = "xcb";
    testing::ChildProcess fields({CARET_TEXT_FIELDS}, environment);
    ASSERT_TRUE(fields.waitForOutput("\n", 30s)) << "the text fields did not show";
    std::istringstream shown(fields.output());
    std::string word;
    int x = 0, y = 0, width = 0, height = 0;
    shown >> word >> x >> y >> width >> height;
    ASSERT_EQ(word, "plain");

    // The reader finds the bus through the session bus, as the program does.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    AtspiFocusedCaretReader reader{AccessibilityBusAddresses{std::nullopt, bus.address()}};
    const auto caret = readUntil(reader, [](const auto& c) { return c.has_value(); });
    ASSERT_TRUE(caret) << "no caret over the accessibility bus";
    // At the end of the text: a zero-width caret inside the field.
    EXPECT_EQ(caret->width, 0);
    EXPECT_GT(caret->x, x + 20);
    EXPECT_LT(caret->x, x + width);
    EXPECT_GE(caret->y, y);
    EXPECT_LE(caret->y + caret->height, y + height);

    ASSERT_TRUE(fields.signal(SIGUSR1));
    ASSERT_TRUE(fields.waitForOutput("password", 10s));
    EXPECT_EQ(readUntil(reader, [](const auto& c) { return !c.has_value(); }), std::nullopt);

    // The launcher takes its accessibility bus down with it.
    launcher.signal(SIGTERM);
    std::this_thread::sleep_for(200ms);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace velkora
