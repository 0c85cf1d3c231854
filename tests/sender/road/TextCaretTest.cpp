// The focused caret through the sender road the program builds: a granted device that opens its keyboard
// over a program's focused text field hears where the caret is on the captured screen, and hears "no
// caret" once a password field has the focus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "LoopbackReceiverPeer.h"
#include "devices/consent/PeerPolicyStore.h"
#include "support/AccessibleTextFields.h"
#include "support/PrivateBus.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kCaretPeer[] = "receiver-caret";

// The session bus the program finds the accessibility bus through, named before the road is built.
struct SessionBusVariable {
    explicit SessionBusVariable(const std::string& address) { setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); }
    ~SessionBusVariable() { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
};

TEST(SenderTextCaret, AnOpenKeyboardHearsTheFocusedCaretAndNothingOfAPassword) {
    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    ASSERT_FALSE(server.display().empty());
    PrivateBus bus(home / "bus");
    ASSERT_TRUE(bus.up());
    AccessibleTextFields fields(CARET_TEXT_FIELDS, home.path(), server.display(), bus, home.environment());
    ASSERT_TRUE(fields.shown()) << "the text fields did not show";
    // It lives until the end of the test, so the variable is still set while the road is built and
    // while carets are looked up.
    SessionBusVariable variable(bus.address());

    auto receiverIdentity = newIdentity();
    ProgramSender road{server.display(), kCaretPeer, [&] { return keyOf(receiverIdentity); }};
    // Stored under the id the hello carries, so the policy applies to the peer that later asks for
    // input.
    peerpolicy::storeInputPolicy(road.defaults, kCaretPeer, PeerInputRequestPolicy::alwaysAllow);
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity),
                              nlohmann::json{{"type", "hello"}, {"pixelsWide", 1024}, {"pixelsHigh", 768}, {"scale", 2},
                                             {"id", kCaretPeer}, {"pv", 23}, {"device", "Test tablet"}});
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted && peer.samples() > 0; })) << session->status;
    // The list is rebuilt from the peer's control messages on each call, so back() is the newest
    // caret and size() is how many have come so far.
    auto carets = [&] {
        std::vector<nlohmann::json> found;
        for (const auto& message : peer.controlMessages())
            if (message.value("type", "") == "textCaret") found.push_back(message);
        return found;
    };
    peer.sendControl({{"type", "allowInputRequest"}, {"allowed", true}});
    // The keyboard opens only after the grant has come back, since the caret is meant for a device
    // that may give input.
    ASSERT_TRUE(road.pump([&] {
        for (const auto& message : peer.controlMessages())
            if (message.value("type", "") == "allowInputState" && message.value("allowed", false)) return true;
        return false;
    }));

    peer.sendControl({{"type", "keyboardState"}, {"open", true}});
    ASSERT_TRUE(road.pump([&] { return !carets().empty(); })) << "no caret came";
    const nlohmann::json first = carets().front();
    EXPECT_EQ(first["s"], 1);
    ASSERT_EQ(first["v"], 1) << first.dump();
    // The numbers are fractions of the captured screen, so they are scaled by 640 and 480 before
    // they are compared with the field's pixels: an x of 0.25 is pixel 160.
    const double x = first["x"], y = first["y"], h = first["h"];
    EXPECT_GT(x * 640, fields.plain.x);
    EXPECT_LT(x * 640, fields.plain.x + fields.plain.width);
    // The hundredth of a pixel absorbs rounding, as a caret may be exactly as tall as its field.
    EXPECT_GE(y * 480, fields.plain.y - 0.01);
    EXPECT_LE((y + h) * 480, fields.plain.y + fields.plain.height + 0.01);

    ASSERT_TRUE(fields.focusPassword());
    // back() needs a non-empty list, which the first caret above guarantees. A v of 0 means there
    // is no caret to show.
    ASSERT_TRUE(road.pump([&] { return carets().back()["v"] == 0; })) << carets().back().dump();
    // s starts at 1 and rises by one per message, so the newest s equals the number received. A
    // lost or repeated message would break the match.
    EXPECT_EQ(carets().back()["s"], carets().size());
}

}  // namespace
}  // namespace velkora::testing
