// A paired device browses this computer's files through the program's own sender road: the program's
// factory makes the session's file service and the stored "always" policy answers the owner's question.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>

#include "FilesReplies.h"
#include "LoopbackReceiverPeer.h"
#include "files/FilesConsentOwner.h"
#include "files/FilesDevicePolicy.h"
#include "files/RemoteFileRoots.h"
#include "foundation/text/Base64.h"
#include "foundation/ShortDigest.h"
#include "support/ProgramSender.h"
#include "support/Sha256Sum.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "receiver/files/RemoteFilesModel.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// The hello, the road and the stored policy all use this one id. The owner's answer is looked up
// under it, so a device greeting with another id would not meet the policy the tests store.
constexpr char kFilesPeer[] = "receiver-files";
// Requests name the shared folder by this id, with a path relative to it, so the folder's place on
// disk does not appear in them.
constexpr char kSharedID[] = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

// Each test stores its settings and policy in the road's defaults, builds the road, and only then
// creates the peer and connects. The peer pins the key of the road's identity and must be
// listening before the road can be given its port.
class DeviceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // display.
        ASSERT_FALSE(server.display().empty());
        // This only installs the hook. It has to be in place before a test calls build(), and it
        // may capture the fixture because the road is a member of it.
        road.moreServices = [this](SenderController::Services& services) {
            services.filesConsent = std::make_shared<StoredPolicyFilesConsent>(road.defaults);
        };
    }

    static nlohmann::json hello() {
        return {{"type", "hello"}, {"pixelsWide", 1024}, {"pixelsHigh", 768}, {"scale", 2},
                {"id", kFilesPeer}, {"pv", 23},         {"device", "Test tablet"}};
    }
    // The "files" messages the device received, in order.
    std::vector<nlohmann::json> files(const LoopbackReceiverPeer& peer) const {
        // The peer only appends to its record, so an index into this list keeps naming the same
        // message in later calls. Each call copies the whole record; the tests that exchange many
        // messages read on from a cursor instead.
        std::vector<nlohmann::json> out;
        for (const auto& message : peer.controlMessages())
            if (message.value("type", "") == "files") out.push_back(message);
        return out;
    }

    // The program shares `shared` with the device, whose stored "always" policy grants `capabilities`.
    void shareWithAlwaysPolicy(const std::filesystem::path& shared, FilesCapabilities capabilities) {
        // The settings, the root and the policy are written first and the road is built last, so a
        // test calls this once, after creating the folder and before it connects.
        road.defaults.setBool("remoteFilesEnabled", true);
        saveRemoteFileRoots(road.defaults, {{kSharedID, shared.string()}});
        FilesDevicePolicy::store(road.defaults, kFilesPeer,
                                 {FilesAccess::always, FilesScope::selectedFolders, std::move(capabilities), false});
        road.build();
    }

    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    // Declared last, so it is destroyed first: the display, the receiver's identity and the
    // temporary home are still there while the road shuts down. Its initializer also reads the
    // server, and its key callback reads receiverIdentity.
    ProgramSender road{server.display(), kFilesPeer, [this] { return keyOf(receiverIdentity); }};
};

TEST_F(DeviceFiles, AnAlwaysPolicyLetsThePairedDeviceListTheSharedFolder) {
    const auto shared = home.folders().home / "Projects";
    std::filesystem::create_directories(shared / "Drafts");
    // The temporary stream closes at the end of this statement, so the four bytes are on disk
    // before the device lists the folder. The size checked below is these four bytes.
    std::ofstream(shared / "plan.txt") << "plan";
    road.defaults.setBool("remoteFilesEnabled", true);
    saveRemoteFileRoots(road.defaults, {{kSharedID, shared.string()}});
    FilesDevicePolicy::store(road.defaults, kFilesPeer,
                             {FilesAccess::always, FilesScope::selectedFolders,
                              {FilesCapability::browse, FilesCapability::download}, false});
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    // Besides the admitted invitation this waits for a first video sample, so the file requests
    // below travel on a session that is already streaming.
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted && peer.samples() > 0; })) << session->status;

    peer.sendControl({{"type", "filesRequest"}, {"op", "state"}, {"req", 1}});
    // One "state" request brings two messages: "asking" at once, then "ready" when the policy has
    // answered. Waiting for the first alone would leave the grant unread.
    ASSERT_TRUE(road.pump([&] { return files(peer).size() >= 2; }, 10s));
    auto replies = files(peer);
    // Whole messages are compared as text. nlohmann::json keeps object keys sorted, so the
    // expected strings list them alphabetically, and an extra or missing field fails the check.
    EXPECT_EQ(replies[0].dump(), R"({"op":"state","req":1,"state":"asking","type":"files"})");
    // Unlike the first message, this one carries no "req". The root's name is the last part of the
    // shared path, "Projects", and the capabilities are those stored in the policy.
    EXPECT_EQ(replies[1].dump(),
              R"({"grant":{"caps":["browse","download"],"duration":"always","hidden":false,"scope":"selectedFolders"},)"
              R"("op":"state","roots":[{"id":")" + std::string(kSharedID) +
                  R"(","name":"Projects"}],"state":"ready","type":"files"})");

    // An empty path means the root itself.
    peer.sendControl({{"type", "filesRequest"}, {"op", "list"}, {"req", 2}, {"root", kSharedID}, {"path", nlohmann::json::array()}});
    ASSERT_TRUE(road.pump([&] { return files(peer).size() >= 3; }, 10s));
    const auto list = files(peer)[2];
    EXPECT_EQ(list["ok"], true);
    EXPECT_EQ(list["req"], 2);
    ASSERT_EQ(list["entries"].size(), 2u);
    EXPECT_EQ(list["entries"][0]["name"], "Drafts");
    EXPECT_EQ(list["entries"][1]["name"], "plan.txt");
    EXPECT_EQ(list["entries"][1]["size"], 4);
}


TEST_F(DeviceFiles, ADeviceUploadsTenMegabytesAndDownloadsThemBackUnchanged) {
    const auto shared = home.folders().home / "Inbox";
    std::filesystem::create_directories(shared);
    road.defaults.setBool("remoteFilesEnabled", true);
    saveRemoteFileRoots(road.defaults, {{kSharedID, shared.string()}});
    FilesDevicePolicy::store(road.defaults, kFilesPeer,
                             {FilesAccess::always, FilesScope::selectedFolders,
                              {FilesCapability::browse, FilesCapability::download, FilesCapability::upload}, false});
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted; })) << session->status;
    size_t seen = 0;
    peer.sendControl({{"type", "filesRequest"}, {"op", "state"}, {"req", 1}});
    ASSERT_TRUE(road.pump([&] { return files(peer).size() >= 2; }, 10s));
    // The cursor starts after both "state" messages. From here each awaitFilesReply moves it just
    // past the reply it returns, so no reply is matched twice.
    seen = peer.controlCount();

    std::vector<uint8_t> bytes(10 * 1000 * 1000);
    // The first term alone repeats every 256 bytes, and a piece of 98,304 bytes is 384 such runs,
    // so all full pieces would be alike and a swap would go unnoticed. The second term shifts the
    // pattern by one every 4093 bytes: the second piece begins with 24, the first with 0.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 31 + i / 4093) & 0xff);
    const std::string whole = sha256Hex(bytes);
    peer.sendControl({{"type", "filesRequest"}, {"op", "uploadBegin"}, {"req", 2}, {"root", kSharedID},
                      {"path", nlohmann::json::array()}, {"name", "big.bin"}, {"size", bytes.size()}});
    // Replies are matched by "op" alone, not by "req", so each request waits for its answer before
    // the next one is sent.
    const auto begun = awaitFilesReply(road, peer, seen, "uploadBegin");
    ASSERT_TRUE(begun && begun->value("ok", false)) << (begun ? begun->dump() : "no reply");
    const int64_t x = (*begun)["x"];
    constexpr size_t kPiece = 98'304;
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        // The last piece is shorter: 101 full pieces cover 9,928,704 of the 10,000,000 bytes,
        // which leaves 71,296 for the 102nd.
        const auto piece = std::span<const uint8_t>(bytes).subspan(at, std::min(kPiece, bytes.size() - at));
        peer.sendControl({{"type", "filesRequest"}, {"op", "uploadData"}, {"x", x}, {"o", at}, {"d", base64Encode(piece)}});
        const auto ack = awaitFilesReply(road, peer, seen, "uploadAck");
        ASSERT_TRUE(ack && ack->value("ok", false)) << (ack ? ack->dump() : "no ack");
        // The acknowledged offset is the end of the piece, not its start: 98,304 after the first
        // and 10,000,000 after the last.
        ASSERT_EQ((*ack)["o"], at + piece.size());
    }
    // Every byte is acknowledged by now, yet the name must not appear in the folder until
    // "uploadEnd" has been handled, so nobody finds a half-finished file there.
    EXPECT_FALSE(std::filesystem::exists(shared / "big.bin"));
    // The closing request carries only the first 16 hex digits of the digest. The full digest is
    // compared below against the file on disk.
    peer.sendControl({{"type", "filesRequest"}, {"op", "uploadEnd"}, {"req", 3}, {"x", x}, {"sha", whole.substr(0, 16)}});
    const auto ended = awaitFilesReply(road, peer, seen, "uploadEnd");
    ASSERT_TRUE(ended && ended->value("ok", false)) << (ended ? ended->dump() : "no reply");
    EXPECT_EQ((*ended)["name"], "big.bin");
    EXPECT_EQ(sha256sumOf(shared / "big.bin"), whole);

    peer.sendControl({{"type", "filesRequest"}, {"op", "download"}, {"req", 4}, {"root", kSharedID}, {"path", {"big.bin"}}});
    const auto opened = awaitFilesReply(road, peer, seen, "download");
    ASSERT_TRUE(opened && opened->value("ok", false)) << (opened ? opened->dump() : "no reply");
    EXPECT_EQ((*opened)["size"], bytes.size());
    const int64_t download = (*opened)["x"];
    std::vector<uint8_t> received;
    while (received.size() < bytes.size()) {
        const size_t offset = received.size();
        // awaitFilesReply steps over the "data" messages on its way to the "read" reply. Keeping
        // the old cursor lets the loop below go back and collect them.
        const size_t from = seen;
        peer.sendControl({{"type", "filesRequest"}, {"op", "read"}, {"req", 5}, {"x", download}, {"o", offset}, {"n", 1'048'576}});
        const auto read = awaitFilesReply(road, peer, seen, "read");
        ASSERT_TRUE(read && read->value("ok", false)) << (read ? read->dump() : "no reply");
        std::vector<uint8_t> chunk;
        for (const auto& message : peer.controlMessagesFrom(from)) {
            if (message.value("op", "") == "read") break;
            if (message.value("op", "") != "data") continue;
            // Offsets count from the start of the file, not of this read, so a gap, a repeat or a
            // swapped piece fails here.
            ASSERT_EQ(message["o"], offset + chunk.size());
            const auto piece = base64Decode(message["d"].get<std::string>());
            ASSERT_TRUE(piece);
            chunk.insert(chunk.end(), piece->begin(), piece->end());
        }
        // The "read" reply closes the run of data: its count and short digest cover the decoded
        // bytes of this request only, not the whole file.
        ASSERT_EQ((*read)["n"], chunk.size());
        ASSERT_EQ((*read)["sha"], shortDigest(chunk));
        received.insert(received.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(sha256Hex(received), sha256sumOf(shared / "big.bin"));
}

TEST_F(DeviceFiles, ADeviceWithModifyRightsRenamesZipsAndUnzipsInTheSharedFolder) {
    const auto shared = home.folders().home / "Projects";
    std::filesystem::create_directories(shared / "Photos");
    std::ofstream(shared / "Photos/beach.jpg") << "sand";
    std::ofstream(shared / "draft.txt") << "plan";
    shareWithAlwaysPolicy(shared, {FilesCapability::browse, FilesCapability::modify});
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted; })) << session->status;
    peer.sendControl({{"type", "filesRequest"}, {"op", "state"}, {"req", 1}});
    ASSERT_TRUE(road.pump([&] { return files(peer).size() >= 2; }, 10s));
    size_t seen = peer.controlCount();
    // Fills in the fields that every request here shares and waits for the reply with the same
    // "op". If none comes it returns a null value, whose "name" is null too, so the name checks
    // below fail rather than crash.
    auto ask = [&](nlohmann::json request) {
        request["type"] = "filesRequest";
        request["root"] = kSharedID;
        peer.sendControl(request);
        auto reply = awaitFilesReply(road, peer, seen, request["op"]);
        return reply ? *reply : nlohmann::json();
    };

    EXPECT_EQ(ask({{"op", "rename"}, {"req", 2}, {"path", {"draft.txt"}}, {"name", "plan.txt"}})["name"], "plan.txt");
    // For "zip" the path is the folder and "names" the items in it; the archive takes the name of
    // its single item.
    EXPECT_EQ(ask({{"op", "zip"}, {"req", 3}, {"path", nlohmann::json::array()}, {"names", {"Photos"}}})["name"], "Photos.zip");
    // "Photos" is already taken, so the archive unpacks into "Photos 2". It holds the folder
    // itself, which is why the picture is then found under "Photos 2/Photos".
    EXPECT_EQ(ask({{"op", "unzip"}, {"req", 4}, {"path", {"Photos.zip"}}})["name"], "Photos 2");
    const auto list = ask({{"op", "list"}, {"req", 5}, {"path", nlohmann::json::array()}});
    std::vector<std::string> names;
    for (const auto& entry : list.value("entries", nlohmann::json::array())) names.push_back(entry["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Photos", "Photos 2", "Photos.zip", "plan.txt"})) << list.dump();
    std::ifstream unpacked(shared / "Photos 2/Photos/beach.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(unpacked), {}), "sand");
}

// The session's data folder lies in the home under a name that is not hidden; a device the owner gave all
// files with every right still cannot lay an application entry there for the desktop to run.
TEST_F(DeviceFiles, ADeviceCannotUploadAnApplicationEntryIntoTheSessionsDataFolder) {
    const auto applications = home.folders().dataHome / "applications";
    // The folder really exists, so the refusal below cannot come from a missing target.
    std::filesystem::create_directories(applications);
    std::filesystem::create_directories(home.folders().home / "Inbox");
    road.defaults.setBool("remoteFilesEnabled", true);
    FilesDevicePolicy::store(road.defaults, kFilesPeer,
                             {FilesAccess::always, FilesScope::allAccessible,
                              {FilesCapability::browse, FilesCapability::download, FilesCapability::upload,
                               FilesCapability::modify},
                              false});
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted; })) << session->status;
    peer.sendControl({{"type", "filesRequest"}, {"op", "state"}, {"req", 1}});
    ASSERT_TRUE(road.pump([&] { return files(peer).size() >= 2; }, 10s));
    size_t seen = peer.controlCount();
    const auto relative = std::filesystem::relative(applications, home.folders().home);
    nlohmann::json path = nlohmann::json::array();
    // Paths travel as one array element per folder, so a relative path a/b is sent as ["a","b"].
    for (const auto& piece : relative) path.push_back(piece.string());

    peer.sendControl({{"type", "filesRequest"}, {"op", "uploadBegin"}, {"req", 2}, {"root", "home"}, {"path", path},
                      {"name", "notes-helper.desktop"}, {"size", 5}});
    const auto refused = awaitFilesReply(road, peer, seen, "uploadBegin");
    ASSERT_TRUE(refused);
    // The default is true, so a reply without "ok" fails the check instead of passing as a
    // refusal.
    EXPECT_EQ(refused->value("ok", true), false) << refused->dump();
    // The device is told the folder was not found although it exists, and the check after this one
    // shows that not even a partial file was left in it.
    EXPECT_EQ(refused->value("error", ""), "notFound");
    EXPECT_TRUE(std::filesystem::is_empty(applications));

    // The same upload into a folder of the home goes on.
    peer.sendControl({{"type", "filesRequest"}, {"op", "uploadBegin"}, {"req", 3}, {"root", "home"}, {"path", {"Inbox"}},
                      {"name", "notes-helper.desktop"}, {"size", 5}});
    const auto begun = awaitFilesReply(road, peer, seen, "uploadBegin");
    ASSERT_TRUE(begun);
    // Name, size and policy match the refused upload and only the folder differs, so the refusal
    // was due to the place and not to the file's name.
    EXPECT_EQ(begun->value("ok", false), true) << begun->dump();
}

TEST_F(DeviceFiles, AReceiversFilesModelExportsTheDownloadsThatArrivedFromTheProgram) {
    const auto shared = home.folders().home / "Projects";
    std::filesystem::create_directories(shared);
    std::ofstream(shared / "kept.txt") << "kept";
    std::ofstream(shared / "gone.txt") << "gone";
    shareWithAlwaysPolicy(shared, {FilesCapability::browse, FilesCapability::download});
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted; })) << session->status;

    // The device's side: the receiver's files model, its requests sent and its replies read by the peer.
    RemoteFilesModel model(road.main, (home.folders().runtimeBase / "RemoteFinder").string());
    std::vector<std::string> logs;
    model.log = [&logs](std::string_view line) { logs.emplace_back(line); };
    model.send = [&peer](const nlohmann::ordered_json& message) {
        // The model writes ordered JSON and the peer takes the plain kind, so the message is
        // converted by way of its text.
        peer.sendControl(nlohmann::json::parse(message.dump()));
        return true;
    };
    size_t seen = peer.controlCount();
    // The peer only records messages, so each pass of the waits below calls this to hand the new
    // ones to the model. The cursor moves before any message is skipped, so none is looked at
    // twice.
    auto deliver = [&] {
        for (const auto& message : peer.controlMessagesFrom(seen)) {
            ++seen;
            if (message.value("type", "") != "files") continue;
            if (auto reply = RemoteFilesReply::decode(message)) model.handleReply(*reply);
        }
    };
    model.sendRequest("state", nlohmann::ordered_json::object(), model.issueRequestID());
    ASSERT_TRUE(road.pump([&] {
        deliver();
        return model.state().access == RemoteFilesModel::Access::ready;
    }, 10s));

    // The device saw both files; one is deleted before it asks for them.
    std::filesystem::remove(shared / "gone.txt");
    const std::string batch = model.exportFiles({{kSharedID, {"kept.txt"}}, {kSharedID, {"gone.txt"}}});
    ASSERT_TRUE(road.pump([&] {
        deliver();
        return model.state().exported.has_value();
    }, 20s)) << ::testing::PrintToString(logs);
    // Of the two files asked for, one arrives and one fails, and the failure does not void the
    // batch. The log line names the batch by the first eight characters of its id.
    const std::string line = "files export: batch=" + batch.substr(0, 8) + " ready moved=1 urls=1 failed=1";
    // Exactly one such line is expected, so a batch that reported its end twice would fail.
    EXPECT_EQ(std::count(logs.begin(), logs.end(), line), 1) << ::testing::PrintToString(logs);
    ASSERT_EQ(model.state().exported->urls.size(), 1u);
    std::ifstream exported(model.state().exported->urls[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(exported), {}), "kept");
}

}  // namespace
}  // namespace velkora::testing
