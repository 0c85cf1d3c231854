// The caret reader against a real program: a private session bus with the accessibility bus launcher,
// a Qt program with a plain and a password field on a private Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/linux/atspi/AtspiFocusedCaretReader.h"
#include "support/AccessibleTextFields.h"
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
    testing::AccessibleTextFields fields(CARET_TEXT_FIELDS, home.path(), server.display(), bus, home.environment());
    ASSERT_TRUE(fields.shown()) << "the text fields did not show";
    const ScreenRect plain = fields.plain;

    // The reader finds the bus through the session bus, as the program does.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    AtspiFocusedCaretReader reader{AccessibilityBusAddresses{std::nullopt, bus.address()}};
    const auto caret = readUntil(reader, [](const auto& c) { return c.has_value(); });
    ASSERT_TRUE(caret) << "no caret over the accessibility bus";
    // At the end of the text: a zero-width caret inside the field.
    EXPECT_EQ(caret->width, 0);
    EXPECT_GT(caret->x, plain.x + 20);
    EXPECT_LT(caret->x, plain.x + plain.width);
    EXPECT_GE(caret->y, plain.y);
    EXPECT_LE(caret->y + caret->height, plain.y + plain.height);

    ASSERT_TRUE(fields.focusPassword());
    EXPECT_EQ(readUntil(reader, [](const auto& c) { return !c.has_value(); }), std::nullopt);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace velkora
