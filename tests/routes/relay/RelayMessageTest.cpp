#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "routes/RelayMessage.h"

namespace velkora {
namespace {

const std::string kID(64, 'a');

TEST(RelayLineBuffer, LinesUpToTheLimitPassAndLongerOnesAreTakenOutAndThrown) {
    RelayLineBuffer buffer;
    buffer.append(std::string(32'768, 'x') + "\n" + std::string(32'769, 'y') + "\nrest");
    EXPECT_EQ(buffer.nextLine(), std::string(32'768, 'x'));
    EXPECT_THROW(buffer.nextLine(), RelayLineBuffer::LineTooLong);
    EXPECT_EQ(buffer.pending(), "rest");
    EXPECT_EQ(buffer.nextLine(), std::nullopt);
}

TEST(RelayLineBuffer, TooManyBytesWithoutALineFeedThrowBeforeTheLineFeedArrives) {
    RelayLineBuffer waiting;
    waiting.append(std::string(32'768, 'x'));
    EXPECT_EQ(waiting.nextLine(), std::nullopt);
    waiting.append("x");
    EXPECT_THROW(waiting.nextLine(), RelayLineBuffer::LineTooLong);
}

TEST(RelayLineBuffer, ACarriageReturnStaysInItsLineAndAnEmptyLineIsALine) {
    RelayLineBuffer buffer;
    buffer.append("{}\r\n\n{\"op\":");
    EXPECT_EQ(buffer.nextLine(), "{}\r");
    EXPECT_EQ(buffer.nextLine(), "");
    EXPECT_EQ(buffer.nextLine(), std::nullopt);
    EXPECT_EQ(buffer.pending(), "{\"op\":");
}

TEST(RelayMessage, LineLeavesOutAbsentFieldsAndRoundTrips) {
    RelayMessage m;
    m.op = "register";
    m.role = "mac";
    m.v = 1;
    const auto line = RelayMessage::line(m);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(nlohmann::json::parse(line), nlohmann::json({{"op", "register"}, {"role", "mac"}, {"v", 1}}));
    EXPECT_EQ(RelayMessage::decode(line.substr(0, line.size() - 1)), m);
    EXPECT_EQ(RelayMessage::line(RelayMessage{}), "{}\n");
    RelayMessage broken;
    broken.error = std::string("\xff\xfe");
    EXPECT_EQ(RelayMessage::line(broken), "{}\n");
}

TEST(RelayMessage, DecodeSkipsWrongTypesAndReadsNullAsAbsent) {
    struct Case {
        const char* line;
        bool decodes;
    } cases[] = {
        {R"({"op":"status","extra":[1,2]})", true},
        {R"({"op":null,"ok":true})", true},
        {R"({"v":"1"})", false},
        {R"({"ok":1})", false},
        {R"({"error":false})", false},
        {R"([])", false},
        {"", false},
        {"not json", false},
        {"{}", true},
    };
    for (const auto& c : cases) EXPECT_EQ(RelayMessage::decode(c.line).has_value(), c.decodes) << c.line;
    // An unknown key nested to sixteen levels in all is passed over; one level more refuses the line.
    for (const auto& [arrays, decodes] : {std::pair{15, true}, std::pair{16, false}, std::pair{100'000, false}}) {
        const std::string line = R"({"op":"status","extra":)" + std::string(size_t(arrays), '[') + std::string(size_t(arrays), ']') + "}";
        EXPECT_EQ(RelayMessage::decode(line).has_value(), decodes) << arrays;
    }
    auto absentOp = RelayMessage::decode(R"({"op":null,"ok":true})");
    ASSERT_TRUE(absentOp);
    EXPECT_FALSE(absentOp->op);
    EXPECT_EQ(absentOp->ok, true);
}

TEST(RelayIncoming, OnlyAWellFormedIncomingIsATunnel) {
    struct Case {
        std::string op, tunnel, from, service;
        bool tunnelled;
    } cases[] = {
        {"incoming", "t1", kID, "media", true},
        {"incoming", "t1", kID, "knock", true},
        {"incoming", "t1", std::string(64, 'A'), "media", false},
        {"incoming", "t1", std::string(63, 'a'), "media", false},
        {"incoming", "t1", std::string(65, 'a'), "media", false},
        {"incoming", "t1", std::string(63, 'a') + "g", "media", false},
        {"incoming", "t1", kID, "Media", false},
        {"incoming", "", kID, "media", false},
        {"dial", "t1", kID, "media", false},
    };
    for (const auto& c : cases) {
        RelayMessage m;
        m.op = c.op;
        m.tunnel = c.tunnel;
        m.from = c.from;
        m.service = c.service;
        auto incoming = RelayIncoming::fromMessage(m);
        EXPECT_EQ(incoming.has_value(), c.tunnelled) << c.from << " " << c.service;
        if (incoming) EXPECT_EQ(*incoming, (RelayIncoming{c.tunnel, c.from, *relayServiceFromRaw(c.service)}));
    }
    RelayMessage noService;
    noService.op = "incoming";
    noService.tunnel = "t";
    noService.from = kID;
    EXPECT_FALSE(RelayIncoming::fromMessage(noService));
}

TEST(RelayFailure, ReasonsMapExactlyAndEverythingElseIsRefused) {
    EXPECT_EQ(relayFailure(std::nullopt), RelayFailure::refused);
    EXPECT_EQ(relayFailure("offline"), RelayFailure::offline);
    EXPECT_EQ(relayFailure("unreachable"), RelayFailure::unreachable);
    EXPECT_EQ(relayFailure("busy"), RelayFailure::busy);
    EXPECT_EQ(relayFailure("Busy"), RelayFailure::refused);
    EXPECT_EQ(relayFailure("no such peer"), RelayFailure::refused);
}

}  // namespace
}  // namespace velkora
