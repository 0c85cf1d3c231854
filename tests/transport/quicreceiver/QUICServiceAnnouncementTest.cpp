// The listener's local-link announcement, read back through a real Avahi daemon. The test starts its own
// D-Bus system bus and avahi-daemon; the daemon runs in network and mount namespaces of its own with only
// a multicast-enabled loopback, so nothing leaves this machine and no system daemon is touched.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "platform/linux/avahi/AvahiServiceAdvertiser.h"
#include "quic/Await.h"
#include "quic/TestIdentity.h"
#include "support/PrivateAvahi.h"
#include "support/TempHome.h"
#include "transport/quic/QUICReceiverContext.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

// Drives a QUICReceiverContext against a private daemon that is started afresh for each test and
// checks what a browser sees of it.
class QUICServiceAnnouncementTest : public ::testing::Test {
protected:
    void SetUp() override {
        avahi = std::make_unique<testing::PrivateAvahi>(home / "mdns");
        ASSERT_TRUE(avahi->up()) << avahi->error();
    }
    // This also runs when SetUp fails an assertion, so context may still be null. The daemon goes
    // last, so it is still running while the context stops.
    void TearDown() override {
        if (context) context->stop(true);
        context.reset();
        avahi.reset();
    }

    std::string browse() { return testing::PrivateAvahi::browse("_droxdisp-q._udp"); }

    testing::TempHome home;
    std::unique_ptr<testing::PrivateAvahi> avahi;
    // Declared before context, so it is destroyed after it; start() is handed only a raw pointer
    // to this queue.
    SerialQueue queue{"test.quic.announce"};
    std::shared_ptr<QUICReceiverContext> context;
};

TEST_F(QUICServiceAnnouncementTest, TheListenerIsAnnouncedWithItsRecordAndWithdrawnWhenItStops) {
    auto receiver = testing::TestIdentity::make("receiver");
    QUICReceiverDependencies deps;
    deps.identity = [&] { return receiver.tlsIdentity(); };
    deps.pinnedKeys = [] { return std::vector<std::string>{}; };
    deps.advertiser = makeAvahiServiceAdvertiser();
    // Zero leaves the choice of port to the system, so the real number is read from the listener
    // once it is up.
    deps.port = 0;
    context = std::make_shared<QUICReceiverContext>(std::move(deps));
    QUICReceiverStart start;
    start.queue = &queue;
    // The space is deliberate: it comes back in the browsed record as the decimal escape \032.
    start.advertisedName = [] { return std::string("Desk Receiver"); };
    start.deviceIdentifier = "6f1c2a90-aaaa-bbbb-cccc-0123456789ab";
    start.protocolVersion = 7;
    context->start(std::move(start));
    ASSERT_TRUE(testing::eventually([&] { return context->isListening(); }));
    uint16_t port = context->current()->port();

    std::string record;
    ASSERT_TRUE(testing::eventually(
        [&] {
            // Each poll browses afresh. The early return leaves the matching line in record for
            // the checks below; only lines that begin with "=;" carry the resolved host, port and
            // txt fields.
            for (std::istringstream lines(browse()); std::getline(lines, record);)
                if (record.rfind("=;", 0) == 0) return true;
            return false;
        },
        std::chrono::seconds(20)))
        << browse();
    // =;interface;protocol;name;type;domain;host;address;port;txt
    EXPECT_NE(record.find(";Desk\\032Receiver;_droxdisp-q._udp;local;"), std::string::npos) << record;
    // The semicolons on both sides force a whole-field match, so port 4433 is not found inside
    // 44330.
    EXPECT_NE(record.find(";" + std::to_string(port) + ";"), std::string::npos) << record;
    EXPECT_NE(record.find("\"id=6f1c2a90-aaaa-bbbb-cccc-0123456789ab\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"pv=7\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"qv=1\""), std::string::npos) << record;

    context->stop(false);
    // Withdrawal is polled for, since the record may still be listed just after stop returns.
    EXPECT_TRUE(testing::eventually([&] { return browse().find("=;") == std::string::npos; },
                                    std::chrono::seconds(20)));
}

}  // namespace
}  // namespace velkora
