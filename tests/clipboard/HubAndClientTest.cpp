// The receiver role's clipboard client against this computer's hub, in one process: joining, then
// copies travelling both ways, small ones inline and large ones read piece by piece.
#include <gtest/gtest.h>

#include "HubRig.h"
#include "workspace/client/ClipboardModel.h"

namespace velkora {
namespace {

using testing::filled;
using testing::Json;

// Stands in for the client's system clipboard: a test sets contents and raises count to make a
// copy, and reads from writes what the client put there.
class ScriptedPlatform final : public ClipboardPlatform {
public:
    int64_t changeCount() const override { return count; }
    int64_t writeItems(const Items& items) override {
        writes.push_back(items);
        // A write moves the count just as a copy does, so the client has to tell its own writes
        // from the user's.
        return ++count;
    }
    // Representations above limit, or not text when only text is asked for, are left out, and an
    // item left with none is dropped. The file list stays empty.
    std::optional<std::pair<Items, std::vector<File>>> readItems(bool textOnly, int64_t limit) override {
        Items kept;
        for (const auto& item : contents) {
            std::vector<std::pair<ClipKind, std::vector<uint8_t>>> reps;
            for (const auto& rep : item)
                if ((!textOnly || rep.first == ClipKind::text) && int64_t(rep.second.size()) <= limit) reps.push_back(rep);
            if (!reps.empty()) kept.push_back(reps);
        }
        return std::pair{kept, std::vector<File>{}};
    }
    int64_t count = 1;
    Items contents;
    std::vector<Items> writes;
};

class HubAndClient : public testing::ClipHubRig {
protected:
    // The always/both policy is stored before the first join, so the hub answers it without asking
    // the owner.
    HubAndClient() {
        Json stored = Json::object();
        stored["device-1"] = Json{{"access", "always"}, {"direction", "both"}}.dump();
        defaults_.set("clipboardDevicePolicy.v1", stored);
        client_.setEnabled(true);
        client_.attach(&platform_);
        // Each side's messages reach the other as the connection would carry them: as text, in order.
        ref_ = {"s1", "device-1", "Receiver", 1, [this](const nlohmann::ordered_json& m) {
                    main_.post([this, text = m.dump()] { client_.handleMessage(Json::parse(text)); });
                }};
        client_.send = [this](const nlohmann::ordered_json& m) {
            main_.post([this, text = m.dump()] { hub_->handleMessage(ref_, Json::parse(text)); });
            return true;
        };
    }
    // Work on one queue can post to the other, so both are drained in turn; fifty rounds bound the
    // wait even if work keeps coming.
    void settle() {
        for (int i = 0; i < 50; ++i) {
            main_.drain();
            io_.drain();
        }
    }

    testing::MemoryDefaults clientDefaults_;
    ScriptedPlatform platform_;
    // Built from clientDefaults_, so it has to stay declared after it.
    ClipboardModel client_{clientDefaults_, main_, "device-1"};
    ClipboardPeerRef ref_;
};

TEST_F(HubAndClient, CopiesTravelBothWays) {
    client_.resetForSender(true);
    settle();
    EXPECT_EQ(client_.senderState(), ClipboardModel::SenderState::ready);

    copy({{"text/plain"}, std::string("hello")});
    settle();
    ASSERT_EQ(platform_.writes.size(), 1u);
    ASSERT_EQ(platform_.writes[0].size(), 1u);
    EXPECT_EQ(platform_.writes[0][0][0].second, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    // The write above raised the count from 1 to 2, so this check does see a change.
    client_.checkLocalChange();
    settle();
    EXPECT_EQ(pasteboard_.writes.size(), 0u) << "the client's own write is not sent back";

    const auto png = [] {
        std::vector<uint8_t> bytes(300'000);
        // Values run 3, 10, 17 and repeat after 256 bytes, so a piece placed at a wrong offset
        // shows unless the shift is a multiple of 256.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
        return bytes;
    }();
    platform_.contents = {{{ClipKind::png, png}}};
    ++platform_.count;
    client_.checkLocalChange();
    settle();
    ASSERT_EQ(pasteboard_.writes.size(), 1u);
    EXPECT_EQ(pasteboard_.writes[0].png, png);
    EXPECT_EQ(pasteboard_.writes[0].marker, "device-1:1");
    ASSERT_TRUE(client_.lastTransfer());
    EXPECT_EQ(client_.lastTransfer()->summary, "An image");

    // The same copy offered again is not a new one.
    ++platform_.count;
    // The count rose but the contents did not change, so a new count alone must not send a copy.
    client_.checkLocalChange();
    settle();
    EXPECT_EQ(pasteboard_.writes.size(), 1u);
}

TEST_F(HubAndClient, TheClientLeavesWhenSwitchedOffAndStopsAtAnyStateButReady) {
    client_.resetForSender(true);
    settle();
    client_.setEnabled(false);
    settle();
    EXPECT_EQ(client_.senderState(), ClipboardModel::SenderState::idle);
    copy({{"text/plain"}, std::string("not for a device that left")});
    settle();
    EXPECT_TRUE(platform_.writes.empty());

    client_.handleMessage(Json{{"op", "state"}});
    EXPECT_EQ(client_.senderState(), ClipboardModel::SenderState::off) << "a state without \"state\" reads as off";
    client_.resetForSender(false);
    EXPECT_EQ(client_.senderState(), ClipboardModel::SenderState::unavailable);
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

// The sender's features can arrive before it admits the session, and it drops what comes before: an
// unanswered join is sent again until it is answered, and then no more.
TEST_F(HubAndClient, AnUnansweredJoinIsSentAgain) {
    bool heard = false;
    int joins = 0;
    auto carry = client_.send;
    // Until heard is set, a message is counted and dropped, yet send returns true, so the client
    // sees no failure and has just the missing answer to go by.
    client_.send = [&heard, &joins, carry](const nlohmann::ordered_json& m) {
        joins += m.value("op", "") == "join";
        return heard ? carry(m) : true;
    };
    client_.resetForSender(true);
    settle();
    EXPECT_NE(client_.senderState(), ClipboardModel::SenderState::ready);
    heard = true;
    main_.advance(ClipboardModel::kJoinRetry);
    settle();
    EXPECT_EQ(client_.senderState(), ClipboardModel::SenderState::ready);
    const int answeredAfter = joins;
    // Three more intervals would bring further joins if the retry were still armed.
    main_.advance(3 * ClipboardModel::kJoinRetry);
    settle();
    EXPECT_EQ(joins, answeredAfter);
}

}  // namespace
}  // namespace velkora
