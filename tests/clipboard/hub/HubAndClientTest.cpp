// The receiver role's clipboard client against this computer's hub, in one process: joining, then
// copies travelling both ways, small ones inline and large ones read piece by piece.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "HubRig.h"
#include "receiver/clipboard/ClipboardModel.h"

namespace velkora {
namespace {

using testing::filled;
using testing::Json;

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScriptedPlatform final : public ClipboardPlatform {
public:
    int64_t changeCount() const override { return count; }
    int64_t writeItems(const Items& items) override {
        writes.push_back(items);
        return ++count;
    }
    std::optional<std::pair<Items, std::vector<File>>> readItems(bool textOnly, int64_t limit) override {
        Items kept;
        for (const auto& item : contents) {
            std::vector<std::pair<ClipKind, std::vector<uint8_t>>> reps;
            for (const auto& rep : item)
                if ((!textOnly || rep.first == ClipKind::text) && int64_t(rep.second.size()) <= limit) reps.push_back(rep);
            if (!reps.empty()) kept.push_back(reps);
        }
        return std::pair{kept, files};
    }
    int64_t count = 1;
    Items contents;
    std::vector<File> files;
    std::vector<Items> writes;
};

class HubAndClient : public testing::ClipHubRig {
protected:
    HubAndClient() {
        Json stored = Json::object();
        stored["device-1"] = Json{{"access", "always"}, {"direction", "both"}}.dump();
        defaults_.set("clipboardDevicePolicy.v1", stored);
        client_.setEnabled(true);
        client_.attach(&platform_);
        // Each side's messages reach the other as the connection would carry them: as text, in order.
        ref_ = {"s1", "device-1", "Receiver", 1, [this](const nlohmann::ordered_json& m) {
                    std::optional<Json> carried = Json::parse(m.dump());
                    if (alter_) carried = alter_(*carried);
                    if (carried) main_.post([this, text = carried->dump()] { client_.handleMessage(Json::parse(text)); });
                }};
        client_.send = [this](const nlohmann::ordered_json& m) {
            if (connectionGone_) return false;
            main_.post([this, text = m.dump()] { hub_->handleMessage(ref_, Json::parse(text)); });
            return true;
        };
    }
    void settle() {
        for (int i = 0; i < 50; ++i) {
            main_.drain();
            io_.drain();
        }
    }

    testing::MemoryDefaults clientDefaults_;
    ScriptedPlatform platform_;
    ClipboardModel client_{clientDefaults_, main_, "device-1"};
    ClipboardPeerRef ref_;
    // Changes or drops (none) what the hub sends before the client gets it.
    std::function<std::optional<Json>(Json)> alter_;
    // The connection went: what the client hands it goes nowhere.
    bool connectionGone_ = false;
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
    client_.checkLocalChange();
    settle();
    EXPECT_EQ(pasteboard_.writes.size(), 0u) << "the client's own write is not sent back";

    const auto png = [] {
        std::vector<uint8_t> bytes(300'000);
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
    client_.checkLocalChange();
    settle();
    EXPECT_EQ(pasteboard_.writes.size(), 1u);
}

// A copy made on the receiver while its session is rebuilt (the old connection gone, or going as the copy
// is taken) reaches the sender once the new session is ready: the newest copy, once. After a long absence
// only copies made from then on are offered.
TEST_F(HubAndClient, ACopyMadeWhileTheSessionIsRebuiltReachesTheNewSession) {
    struct Row {
        const char* name;
        bool copiedAsTheConnectionWent;  // else copied with no session at all
        Duration away;
        size_t writes;
    };
    for (const Row& row : {Row{"copied during the rebuild", false, 100ms, 1}, Row{"copied as the connection went", true, 100ms, 1},
                           Row{"copied long before the next session", false, 90s, 0}}) {
        SCOPED_TRACE(row.name);
        pasteboard_.writes.clear();
        connectionGone_ = false;
        ref_.sessionID = std::string("s-") + row.name;
        client_.resetForSender(true);
        settle();
        ASSERT_EQ(client_.senderState(), ClipboardModel::SenderState::ready);

        auto copyOnReceiver = [&](const std::string& text) {
            platform_.contents = {{{ClipKind::text, std::vector<uint8_t>(text.begin(), text.end())}}};
            ++platform_.count;
            client_.checkLocalChange();
        };
        if (row.copiedAsTheConnectionWent) {
            connectionGone_ = true;
            copyOnReceiver(std::string("newest of ") + row.name);
        }
        client_.resetForSender(false);
        hub_->removePeer(ref_.sessionID);
        if (!row.copiedAsTheConnectionWent) {
            copyOnReceiver("older");
            copyOnReceiver(std::string("newest of ") + row.name);
        }
        main_.advance(row.away);
        connectionGone_ = false;
        ref_.sessionID += ".rebuilt";
        ++ref_.generation;
        client_.resetForSender(true);
        settle();
        ASSERT_EQ(client_.senderState(), ClipboardModel::SenderState::ready);
        client_.checkLocalChange();
        settle();
        ASSERT_EQ(pasteboard_.writes.size(), row.writes);
        if (row.writes) EXPECT_EQ(pasteboard_.writes[0].text, std::string("newest of ") + row.name);
        hub_->removePeer(ref_.sessionID);
        client_.resetForSender(false);
    }
}

// Files copied on the receiver's display go to the sender as the event's files; the hub reads each one
// window by window from the client and stages it.
TEST_F(HubAndClient, FilesCopiedOnTheReceiverAreFetchedByTheSender) {
    client_.resetForSender(true);
    settle();
    const std::filesystem::path copied = home_ / "copied";
    std::filesystem::create_directories(copied);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> sources = {
        {"notes.txt", {'s', 'e', 'e', ' ', 'y', 'o', 'u'}},
        {"photo.raw", [] {
             std::vector<uint8_t> bytes(300'000);  // more than one read window
             for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + 5);
             return bytes;
         }()},
    };
    for (const auto& [name, bytes] : sources) {
        writeBytes(copied / name, bytes);
        platform_.files.push_back({name, copied / name, int64_t(bytes.size())});
    }
    ++platform_.count;
    client_.checkLocalChange();
    settle();

    ASSERT_EQ(pasteboard_.writes.size(), 1u);
    const auto& written = pasteboard_.writes[0].files;
    ASSERT_EQ(written.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(written[i].filename(), sources[i].first);
        EXPECT_NE(written[i].parent_path(), copied) << "the sender writes its own staged copy";
        EXPECT_EQ(readBytes(written[i]), sources[i].second) << sources[i].first;
    }
    ASSERT_TRUE(hub_->lastTransfer());
    EXPECT_EQ(hub_->lastTransfer()->failure, std::nullopt);
}

// A fetch from the sender that breaks is noted with the text the receiver's user reads, and nothing is
// written to the clipboard.
TEST_F(HubAndClient, AFailedFetchIsNotedInTheReceiversWords) {
    client_.resetForSender(true);
    settle();
    using Alter = std::function<std::optional<Json>(Json)>;
    const auto endWith = [](std::string code) -> Alter {
        return [code](Json m) -> std::optional<Json> {
            const std::string op = m.value("op", "");
            if (op == "data") return std::nullopt;
            if (op == "readEnd") return Json{{"type", "clip"}, {"op", "readEnd"}, {"req", m["req"]}, {"error", code}};
            return m;
        };
    };
    const Alter damage = [](Json m) -> std::optional<Json> {
        if (m.value("op", "") == "readEnd" && m.contains("sha")) m["sha"] = "AAAAAAAAAAA";
        return m;
    };
    const Alter silence = [](Json m) -> std::optional<Json> {
        const std::string op = m.value("op", "");
        return op == "data" || op == "readEnd" ? std::nullopt : std::optional<Json>(m);
    };
    const struct {
        const char* what;
        Alter alter;
        const char* text;
    } cases[] = {
        {"gone", endWith("gone"), "No longer available on the other computer"},
        {"changed", endWith("changed"), "The file changed on the other computer"},
        {"denied", endWith("denied"), "The other computer doesn't allow this"},
        {"noSpace", endWith("noSpace"), "Not enough space on this device"},
        {"an error outside the table", endWith("permission"), "Transfer failed"},
        {"a wrong sha", damage, "The data arrived damaged"},
        {"no answer", silence, "The other computer stopped answering"},
    };
    uint8_t fill = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        alter_ = c.alter;
        copy({{"image/png"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, filled(100'000, fill++)});
        settle();
        main_.advance(ClipboardModel::kFetchCheckDelay);
        settle();
        ASSERT_TRUE(client_.lastTransfer());
        EXPECT_TRUE(client_.lastTransfer()->fromSender);
        EXPECT_EQ(client_.lastTransfer()->failure, std::optional<std::string>(c.text));
        EXPECT_TRUE(platform_.writes.empty());
    }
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

// What the client keeps of the sender's answers for a window to show: whether the owner allowed it for
// good and the sender's own clipboard read permission, read from each state with their defaults.
TEST_F(HubAndClient, EachStateSaysWhetherTheGrantIsForGoodAndTheSendersReadPermission) {
    client_.resetForSender(true);
    settle();
    EXPECT_TRUE(client_.always()) << "the hub's stored policy allows this device always";
    EXPECT_EQ(client_.senderRead(), "allowed");
    struct Case {
        Json state;
        bool always;
        std::string read;
    };
    const Case cases[] = {
        {{{"op", "state"}, {"state", "ready"}, {"duration", "always"}, {"macRead", "ask"}}, true, "ask"},
        {{{"op", "state"}, {"state", "ready"}, {"duration", "session"}, {"macRead", "denied"}}, false, "denied"},
        {{{"op", "state"}, {"state", "asking"}}, false, "allowed"},
        {{{"op", "state"}, {"state", "ready"}, {"duration", 1}, {"macRead", 2}}, false, "allowed"},
    };
    int changes = 0;
    client_.changed = [&] { ++changes; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.dump());
        const int before = changes;
        client_.handleMessage(c.state);
        EXPECT_EQ(client_.always(), c.always);
        EXPECT_EQ(client_.senderRead(), c.read);
        EXPECT_GT(changes, before);
    }
}

// A copy read piece by piece shows its progress in bytes until it is written; a copy of files keeps the
// sender's event while it is the current copy, and no longer once sync is off.
TEST_F(HubAndClient, AFetchShowsItsProgressAndCopiedFilesWaitOnTheSender) {
    client_.resetForSender(true);
    settle();
    std::vector<ClipboardModel::Progress> seen;
    client_.changed = [&] {
        if (client_.progress()) seen.push_back(*client_.progress());
    };
    const std::vector<uint8_t> png(3'000'000, 0x5A);
    copy({{"image/png"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, png});
    settle();
    ASSERT_EQ(platform_.writes.size(), 1u);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), (ClipboardModel::Progress{0, 3'000'000}));
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i].done, seen[i - 1].done);
        EXPECT_EQ(seen[i].total, 3'000'000);
    }
    EXPECT_FALSE(client_.progress()) << "none once the copy is written";
    EXPECT_FALSE(client_.senderFiles());

    const auto folder = home_ / "Copied";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "report.txt") << "numbers";
    copy({{"text/uri-list"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, {folder / "report.txt"}});
    settle();
    ASSERT_TRUE(client_.senderFiles());
    ASSERT_EQ(client_.senderFiles()->files.size(), 1u);
    EXPECT_EQ(client_.senderFiles()->files[0].path, std::vector<std::string>{"report.txt"});
    client_.setEnabled(false);
    EXPECT_FALSE(client_.senderFiles());
}

// The sender role's Clipboard page stores the switch in the defaults both roles read: once the client
// follows them it joins the sender and leaves it again, and a reading that changed nothing sends nothing.
TEST_F(HubAndClient, TheStoredSwitchIsFollowedWithoutARestart) {
    client_.setEnabled(false);
    std::vector<std::string> sent;
    auto carry = client_.send;
    client_.send = [&sent, carry](const nlohmann::ordered_json& m) {
        sent.push_back(m.value("op", ""));
        return carry(m);
    };
    client_.resetForSender(true);
    settle();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(hub_->connectedNames().empty());

    clientDefaults_.setBool("clipboard.enabled", true);
    client_.followStoredSettings();
    settle();
    EXPECT_TRUE(client_.enabled());
    EXPECT_EQ(client_.senderState(), ClipboardModel::SenderState::ready);
    EXPECT_EQ(hub_->connectedNames(), (std::map<std::string, std::string>{{"s1", "Receiver"}}));

    EXPECT_EQ(sent, std::vector<std::string>{"join"});
    client_.followStoredSettings();
    settle();
    EXPECT_EQ(sent.size(), 1u) << "nothing changed, nothing is sent";

    clientDefaults_.setBool("clipboard.enabled", false);
    client_.followStoredSettings();
    settle();
    EXPECT_FALSE(client_.enabled());
    EXPECT_EQ(client_.senderState(), ClipboardModel::SenderState::idle);
    EXPECT_EQ(sent, (std::vector<std::string>{"join", "leave"}));
    copy({{"text/plain"}, std::string("not for a device that left")});
    settle();
    EXPECT_TRUE(platform_.writes.empty());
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
    main_.advance(3 * ClipboardModel::kJoinRetry);
    settle();
    EXPECT_EQ(joins, answeredAfter);
}

}  // namespace
}  // namespace velkora
