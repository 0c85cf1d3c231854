// The sender's record of a session a receiver asked for, and how it ends, between two real programs.
#include <fstream>
#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"

namespace velkora::testing {
namespace {

// The receiver's knock makes one session that its hello turns active: the sender logs it active once,
// logs each status change once, and remembers the receiver among the known ones.
TEST_F(EndToEnd, AKnockedSessionBecomesActiveOnceAndItsReceiverKnown) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    // The log shows identifiers by their first eight characters.
    const std::string logged = std::string(kReceiverID).substr(0, 8) + "\u2026";
    const std::string active = "deviceUI: activeSession added peerID=" + logged + " route=";
    ASSERT_TRUE(sender.waitForLog(active, 30s)) << sender.log();
    ASSERT_TRUE(waitForPicture()) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_EQ(sender.count(active), 1u) << sender.log();

    // Each status line of the session differs from the one before it.
    const std::string prefix = "status[remote:" + logged + "]: ";
    std::istringstream lines(sender.log());
    std::optional<std::string> previous;
    size_t statuses = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(prefix);
        if (at == std::string::npos) continue;
        std::string text = line.substr(at + prefix.size());
        EXPECT_NE(previous, std::optional<std::string>(text)) << sender.log();
        previous = std::move(text);
        ++statuses;
    }
    EXPECT_GT(statuses, 0u) << sender.log();

    // The defaults file holds the receiver among the known ones once the hello's change is written.
    const std::string identity = std::string("install:") + kReceiverID;
    auto knownNow = [&] {
        std::ifstream in(sender.root() / "config" / "Velkora" / "defaults.json");
        auto stored = nlohmann::json::parse(in, nullptr, false);
        if (!stored.is_object() || !stored.contains("knownReceiverIdentifiers")) return false;
        const auto& ids = stored["knownReceiverIdentifiers"];
        return ids.is_array() && std::find(ids.begin(), ids.end(), identity) != ids.end();
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!knownNow() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(knownNow());
}

// A receiver that quits says "closing": the sender ends the session, logs the end of the connection that
// follows as the receiver's leave (no lost connection, no retry), and dials that receiver no more by itself.
TEST_F(EndToEnd, AReceiverThatQuitsEndsTheSessionAndIsNotDialledAgain) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    const std::string logged = std::string(kReceiverID).substr(0, 8) + "\u2026";
    ASSERT_TRUE(sender.waitForLog("deviceUI: activeSession added peerID=" + logged, 30s)) << sender.log();

    receiverProgram->signal(SIGTERM);
    ASSERT_TRUE(receiverProgram->waitForExit(20s));
    const std::string closed = "session remote:" + logged + " closed by the receiver \u2014 ending";
    ASSERT_TRUE(sender.waitForLog(closed, 20s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    const std::string text = sender.log();
    const size_t first = text.find(closed);
    const size_t second = text.find("connectDebug: peerExplicitDisconnect peer=install:" + logged, first);
    const size_t third = text.find("connectDebug: autoConnectSuppressed peer=install:" + logged, second);
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_NE(third, std::string::npos) << text;
    EXPECT_EQ(text.find("connectDebug: lost peer="), std::string::npos) << text;
    EXPECT_EQ(text.find("Connection lost"), std::string::npos) << text;
    EXPECT_EQ(text.find("connectDebug: automaticRetry peer="), std::string::npos) << text;
}

}  // namespace
}  // namespace velkora::testing
