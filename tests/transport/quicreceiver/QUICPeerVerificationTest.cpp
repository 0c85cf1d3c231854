#include "transport/quic/QUICPeerVerification.h"

#include <gtest/gtest.h>

#include "quic/TestIdentity.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

TEST(QUICPeerVerification, AcceptsExactlyAPinnedP256LeafKeyReadAfreshEachTime) {
    testing::TempHome home;
    auto pinned = testing::TestIdentity::make("pinned");
    auto other = testing::TestIdentity::make("other");
    auto rsa = testing::TestIdentity::make("rsa", "RSA");
    std::vector<std::string> pins = {pinned.spkiDer, rsa.spkiDer};
    auto verify = makeQUICPeerVerifier([&] { return pins; });
    struct Case {
        const char* name;
        std::string leaf;
        bool accepted;
        const char* logged;
    };
    std::vector<Case> cases = {
        {"pinned P-256 key", pinned.certificateDer, true, ""},
        {"unpinned P-256 key", other.certificateDer, false, "SECURITY: QUIC peer key is not pinned"},
        {"RSA key, even when its bytes are listed", rsa.certificateDer, false,
         "SECURITY: QUIC peer certificate has no P-256 key"},
        {"bytes that are no certificate", "not a certificate", false, "SECURITY: QUIC peer certificate has no P-256 key"},
        {"nothing", "", false, "SECURITY:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture capture;
        EXPECT_EQ(verify(c.leaf), c.accepted);
        std::string logged = capture.take();
        if (*c.logged)
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        else
            EXPECT_EQ(logged.find("SECURITY:"), std::string::npos) << logged;
    }
    // Forgetting the peer takes effect at the next check.
    pins.clear();
    EXPECT_FALSE(verify(pinned.certificateDer));
}

TEST(QUICPeerVerification, AStrangerDiallingAgainAndAgainGetsEightLinesAndThenACount) {
    testing::TempHome home;
    auto stranger = testing::TestIdentity::make("stranger");
    auto verify = makeQUICPeerVerifier([] { return std::vector<std::string>{}; });
    testing::LogCapture capture;
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(verify(stranger.certificateDer));
    std::string logged = capture.take();
    size_t lines = 0;
    for (size_t at = logged.find("SECURITY: QUIC peer key is not pinned"); at != std::string::npos;
         at = logged.find("SECURITY: QUIC peer key is not pinned", at + 1))
        ++lines;
    EXPECT_EQ(lines, 8u) << logged;
}

}  // namespace
}  // namespace velkora
