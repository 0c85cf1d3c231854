/*
 * Runs TrustStore against a keychain in a temporary home and in-memory defaults, covering the
 * device's own identity, the pinned peer keys and the races between threads. The fixture builds as
 * many stores as a test wants over one keychain, so a fresh store stands for a restarted program.
 * Tests steer the keychain through its sets of failing reads and writes, its failing listing and a
 * hook run after a listing, and use its write counter to show that nothing was stored. Errors are
 * checked by the log lines caught from stdout.
 */
#include "pairing/trust/TrustStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <nlohmann/json.hpp>

#include "FaultyKeychain.h"
#include "TestCertificates.h"
#include "foundation/text/HexText.h"
#include "pairing/identity/DeviceIdentity.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"
#include "transport/tls/PeerPin.h"

using namespace velkora;
using velkora::testing::FaultyKeychain;

namespace {

// The length is passed because the last byte is zero: built from a plain C string, the prefix
// would end after 25 bytes.
const std::string kP256Prefix = std::string(
    "\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07\x03\x42\x00", 26);

// Returns what the body printed to stdout. GoogleTest allows one stdout capture at a time, so
// calls must not be nested.
std::string captureLog(const std::function<void()>& body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
}

// Overlapping matches count too, since the search resumes one character after the last match
// began: "aa" occurs twice in "aaa".
size_t occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Generates a new key pair on each call, so two calls give two different pins. The key is taken
// out of a certificate, in the same form in which ownSPKI is compared with a certificate's key.
std::string peerKey() {
    auto key = certificateSPKI(velkora::testing::makeTestCertificate(velkora::testing::TestKeyType::p256).der());
    EXPECT_TRUE(key.has_value());
    return key.value_or("");
}

// The temporary home is declared before the keychain that lives in it, so it is built first and
// destroyed last. Stores hold on to neither by ownership here: they are made over the fixture's
// keychain and defaults, which a test may change between calls.
class TrustStoreTest : public ::testing::Test {
protected:
    velkora::testing::TempHome home;
    FaultyKeychain keychain{home / "keychain"};
    velkora::testing::MemoryDefaults defaults;
    TrustStore::Namespace ns = TrustStore::Namespace::sender();

    std::unique_ptr<TrustStore> makeStore() { return std::make_unique<TrustStore>(ns, keychain, defaults); }
    // Reads past the store, straight from the keychain. A failed read and an absent item both come
    // back as nothing, so a test that makes reads fail looks items up before it does so or after
    // it has cleared the failure.
    std::optional<std::string> item(const std::string& account) const {
        auto read = keychain.read(ns.identityLabel, account);
        return read.ok() ? *read : std::nullopt;
    }
};

TEST_F(TrustStoreTest, FirstRequestCreatesOneIdentityNamedByTheInstallationID) {
    auto store = makeStore();
    auto spki = store->ownSPKI();
    ASSERT_TRUE(spki.has_value());
    // 91 bytes are the 26-byte prefix and a 65-byte uncompressed point: the marker byte 4, then
    // two coordinates of 32 bytes.
    EXPECT_EQ(spki->size(), 91u);
    EXPECT_EQ(spki->substr(0, 26), kP256Prefix);
    EXPECT_EQ((*spki)[26], '\x04');

    ASSERT_TRUE(item(TrustStore::kPrivateKeyAccount).has_value());
    ASSERT_TRUE(item(TrustStore::kCertificateAccount).has_value());
    auto installID = store->installID();
    ASSERT_TRUE(installID.has_value());
    EXPECT_EQ(commonNameOf(*store->identity()), installID);

    // Later requests, also from a fresh store over the same items, return the stored identity unchanged.
    const int writes = keychain.writes;
    EXPECT_EQ(store->ownSPKI(), spki);
    EXPECT_EQ(makeStore()->ownSPKI(), spki);
    EXPECT_EQ(store->ensureInstallID(), installID);
    // The counter was read after the identity existed, so an equal count shows that none of the
    // three requests stored anything, not even the same value again.
    EXPECT_EQ(keychain.writes, writes);

    // The PEM pair the QUIC stack loads is this same identity.
    auto identity = store->identity();
    auto loaded = TlsIdentity::fromPem(identity->certificatePem(), identity->privateKeyPem());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(certificateSPKI((*loaded)->certificateDer()), spki);
}

// While an identity exists, its installation ID can be restored: whether the stored item is gone
// or holds another value, ensureInstallID has to bring back the original one and leave the key
// alone.
TEST_F(TrustStoreTest, InstallationIDFollowsTheIdentity) {
    struct Case {
        const char* name;
        std::optional<std::string> storedID;  // nothing: the item is removed
    };
    const Case cases[] = {{"missing", std::nullopt}, {"different", "00000000-0000-4000-8000-000000000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The keychain outlives the loop, so the second round finds the identity made in the first
        // and tampers with its ID again.
        auto store = makeStore();
        auto spki = store->ownSPKI();
        // Remembered before the stored item is changed, as there is nothing else to compare the
        // restored value with.
        const auto original = store->installID();
        if (c.storedID) ASSERT_TRUE(keychain.write(ns.identityLabel, TrustStore::kInstallIDAccount, *c.storedID).ok());
        else ASSERT_TRUE(keychain.remove(ns.identityLabel, TrustStore::kInstallIDAccount).ok());

        EXPECT_EQ(store->ensureInstallID(), original);
        EXPECT_EQ(store->installID(), original);
        EXPECT_EQ(store->ownSPKI(), spki) << "no second identity was made";
    }
}

// The reverse of the case above: an installation ID without an identity is not adopted. Creating
// the identity writes a new ID that agrees with the certificate's common name.
TEST_F(TrustStoreTest, NewIdentityReplacesAStaleInstallationID) {
    ASSERT_TRUE(keychain.write(ns.identityLabel, TrustStore::kInstallIDAccount, "11111111-1111-4111-8111-111111111111").ok());
    auto store = makeStore();
    auto installID = store->ensureInstallID();
    ASSERT_TRUE(installID.has_value());
    EXPECT_EQ(commonNameOf(*store->identity()), installID);
    EXPECT_NE(*installID, "11111111-1111-4111-8111-111111111111");
}

// A private key that fails to read is not a missing one. Were it treated as missing, a new
// identity would take its place and peers that pinned the old key would no longer recognise this
// device.
TEST_F(TrustStoreTest, UnreadableIdentityIsAnErrorNeverReplaced) {
    auto store = makeStore();
    auto spki = store->ownSPKI();
    // Copied while reads still work, to show at the end that the certificate was not replaced.
    const std::string certificate = *item(TrustStore::kCertificateAccount);
    keychain.failingReads.insert({ns.identityLabel, TrustStore::kPrivateKeyAccount});
    const int writes = keychain.writes;

    auto log = captureLog([&] {
        EXPECT_EQ(store->identity(), nullptr);
        EXPECT_FALSE(store->ownSPKI().has_value());
        EXPECT_FALSE(store->ensureInstallID().has_value());
    });
    EXPECT_EQ(keychain.writes, writes);
    EXPECT_NE(log.find("ERROR: identity lookup failed (status 5)"), std::string::npos) << log;

    // The same store finds the old identity once reads work again, so the failure must not be
    // remembered.
    keychain.failingReads.clear();
    EXPECT_EQ(store->ownSPKI(), spki);
    EXPECT_EQ(item(TrustStore::kCertificateAccount), certificate);
}

// Creation stores several items, and a failure at a later one has to take back the earlier ones. A
// key left without its certificate would otherwise meet the next attempt.
TEST_F(TrustStoreTest, FailedCreationLeavesNoKeyOrCertificateBehind) {
    struct Case {
        const char* failingAccount;
        const char* logLine;
    };
    const Case cases[] = {
        {TrustStore::kCertificateAccount, "ERROR: SecItemAdd(certificate) failed (status 28)"},
        {TrustStore::kInstallIDAccount, "ERROR: SecItemAdd(installID) failed (status 28)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingAccount);
        // The failure is tied to one label and account, so the other writes of the same creation
        // still go through.
        keychain.failingWrites = {{ns.identityLabel, c.failingAccount}};
        auto store = makeStore();
        auto log = captureLog([&] { EXPECT_EQ(store->identity(), nullptr); });
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        EXPECT_FALSE(item(TrustStore::kPrivateKeyAccount).has_value());
        EXPECT_FALSE(item(TrustStore::kCertificateAccount).has_value());

        keychain.failingWrites.clear();
        EXPECT_NE(store->identity(), nullptr) << "the next attempt starts clean";
        // Clears the identity made by the successful retry. With it in place the next round would
        // find an identity, create nothing and never reach its failing write.
        store->deleteIdentityItems();
    }
}

// The rows run in order against one store, and the row order matters: the first three leave peer-A
// on keyA, which the next row relies on, and the last moves it to keyC.
TEST_F(TrustStoreTest, SetPinRules) {
    const std::string keyA = peerKey(), keyB = peerKey(), keyC = peerKey();
    auto store = makeStore();
    ASSERT_TRUE(store->setPin("peer-A", keyA, "Alpha", false));
    ASSERT_TRUE(store->setPin("peer-B", keyB, "Beta", true));

    struct Case {
        const char* name;
        const char* peer;
        std::string key;
        bool allowIdentityChange;
        bool accepted;
        const char* logLine;  // nullptr: nothing logged
        bool revisionRaised;
        std::string pinAfter;
    };
    // The third row permits an identity change and is still refused: that permission covers a
    // peer's new key, not a key that another peer holds.
    const Case cases[] = {
        {"same key again", "peer-A", keyA, false, true, nullptr, false, keyA},
        {"changed key refused", "peer-A", keyC, false, false, "SECURITY: refused changed identity for peer peer-A\n", false, keyA},
        {"key of another peer", "peer-A", keyB, true, false,
         "SECURITY: refused a pin another peer already holds (peer peer-A)\n", false, keyA},
        {"changed key allowed", "peer-A", keyC, true, true, nullptr, true, keyC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each row, because the revision counts on through the whole test. It rises
        // by one when a pin changes and stays put when a pin is refused or set to the same key.
        const uint64_t revision = store->pinState().revision;
        bool result = false;
        auto log = captureLog([&] { result = store->setPin(c.peer, c.key, "Alpha", c.allowIdentityChange); });
        EXPECT_EQ(result, c.accepted);
        // One occurrence exactly, so a refusal that is reported twice fails as well.
        if (c.logLine) EXPECT_EQ(occurrences(log, c.logLine), 1u) << log;
        else EXPECT_EQ(log, "");
        EXPECT_EQ(store->pinState().revision, revision + (c.revisionRaised ? 1 : 0));
        EXPECT_EQ(store->pin(c.peer), c.pinAfter);
    }
    EXPECT_EQ(store->pinsMatching(keyC), "peer-A");
    EXPECT_EQ(store->pinsMatching(keyA), std::nullopt);
    auto keys = store->pinnedKeys();
    // The keys are random and the test expects no order from the store, so both lists are sorted
    // before they are compared.
    std::sort(keys.begin(), keys.end());
    auto expected = std::vector<std::string>{keyB, keyC};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

// Both halves permit no loss of the old pin: first the write fails, then the read that must come
// before the comparison. The second half passes no permission to change the key, yet the error
// logged is the failed lookup, not a refused identity.
TEST_F(TrustStoreTest, FailedOrUncomparablePinWriteKeepsTheOldPin) {
    const std::string oldKey = peerKey(), newKey = peerKey();
    auto store = makeStore();
    ASSERT_TRUE(store->setPin("peer-A", oldKey, "Alpha", false));

    keychain.failingWrites = {{ns.pinService, "peer-A"}};
    auto log = captureLog([&] { EXPECT_FALSE(store->setPin("peer-A", newKey, "Alpha", true)); });
    EXPECT_NE(log.find("ERROR: setPin failed for peer peer-A (status 28)"), std::string::npos) << log;
    EXPECT_EQ(store->pin("peer-A"), oldKey);
    // The list of pinned keys has to agree with the keychain after the failure; a list updated
    // ahead of the write would already name the new key.
    EXPECT_EQ(store->pinnedKeys(), std::vector<std::string>{oldKey});
    keychain.failingWrites.clear();

    // A pin that cannot be read cannot be compared: it is not overwritten, even for a new key.
    keychain.failingReads = {{ns.pinService, "peer-A"}};
    log = captureLog([&] { EXPECT_FALSE(store->setPin("peer-A", newKey, "Alpha", false)); });
    EXPECT_NE(log.find("ERROR: pin(peerID:) lookup failed (status 5)"), std::string::npos) << log;
    keychain.failingReads.clear();
    EXPECT_EQ(store->pin("peer-A"), oldKey);
}

TEST_F(TrustStoreTest, ForgetRemovesPinAndUserName) {
    const std::string key = peerKey();
    auto store = makeStore();
    ASSERT_TRUE(store->setPin("peer-A", key, "Alpha", false));
    // peer-Z has a name but no pin here; its entry must survive when peer-A is forgotten.
    defaults.set("pairedMacUserNames", nlohmann::json{{"peer-A", "Ada"}, {"peer-Z", "Zed"}});

    store->forget("peer-A");
    EXPECT_FALSE(store->hasPin("peer-A"));
    EXPECT_TRUE(store->pinnedKeys().empty());
    EXPECT_EQ(*defaults.value("pairedMacUserNames"), (nlohmann::json{{"peer-Z", "Zed"}}));

    // Forgetting an unknown peer logs nothing but still refreshes and clears its name.
    defaults.set("pairedMacUserNames", nlohmann::json{{"peer-Q", "Quinn"}});
    const uint64_t revision = store->pinState().revision;
    auto log = captureLog([&] { store->forget("peer-Q"); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(store->pinState().revision, revision + 1);
    // The last name leaves an empty object behind, not a missing value.
    EXPECT_EQ(*defaults.value("pairedMacUserNames"), nlohmann::json::object());
}

// Written straight into the keychain, these records skip the checks of setPin, which is how two
// peers come to hold one key.
TEST_F(TrustStoreTest, ItemsWrittenByAnotherProgram) {
    const std::string shared = peerKey();
    ASSERT_TRUE(keychain.write(ns.pinService, "peer-A", R"({"spki":")" + hexEncode(shared) + R"(","created":1})").ok());
    ASSERT_TRUE(keychain.write(ns.pinService, "peer-B", R"({"spki":")" + hexEncode(shared) + R"(","label":"Beta","created":2})").ok());
    ASSERT_TRUE(keychain.write(ns.pinService, "peer-C", "not a pin").ok());
    auto store = makeStore();

    // Without a label a peer is listed under its ID, as peer-A is. The record that is not JSON is
    // left out and does not spoil the listing of the others.
    EXPECT_EQ(store->pinnedPeers(), (std::vector<std::pair<std::string, std::string>>{{"peer-A", "peer-A"}, {"peer-B", "Beta"}}));
    EXPECT_EQ(store->pinnedKeys().size(), 2u);
    EXPECT_EQ(store->pinsMatching(shared), std::nullopt) << "a key pinned twice names no peer";
    EXPECT_EQ(store->pinCreationDates().size(), 2u);
}

// A pin record nested past sixteen levels is no pin, whether its brackets close or not; an unknown key
// nested within that is passed over.
TEST_F(TrustStoreTest, PinRecordsNestedTooDeepAreNoPins) {
    // The record's own object is one level, so 15 arrays inside it reach the sixteenth level and
    // 16 arrays go one past it.
    const std::string record = R"({"spki":")" + hexEncode(peerKey()) + R"(","x":)";
    // The unclosed form also lacks the object's closing brace.
    auto nested = [](int arrays, bool closed) {
        return std::string(size_t(arrays), '[') + (closed ? std::string(size_t(arrays), ']') + "}" : "");
    };
    ASSERT_TRUE(keychain.write(ns.pinService, "peer-A", record + nested(15, true)).ok());
    ASSERT_TRUE(keychain.write(ns.pinService, "peer-B", record + nested(16, true)).ok());
    // A parser that recursed once per bracket without a bound would run out of stack at a million
    // levels.
    ASSERT_TRUE(keychain.write(ns.pinService, "peer-C", record + nested(1'000'000, true)).ok());
    ASSERT_TRUE(keychain.write(ns.pinService, "peer-D", record + nested(1'000'000, false)).ok());
    auto store = makeStore();
    EXPECT_EQ(store->pinnedPeers(), (std::vector<std::pair<std::string, std::string>>{{"peer-A", "peer-A"}}));
    EXPECT_FALSE(store->pin("peer-C"));
}

// A date that does not fit leaves its record a valid pin and is merely absent from the dates.
TEST_F(TrustStoreTest, CreationDatesTheClockCannotHoldReadAsUnknown) {
    const std::string key = peerKey();
    // The values go from an ordinary date to the limits of signed and unsigned 64-bit integers.
    // The last is subtler: 9300000000000 seconds fit in 64 bits, but a clock counting microseconds
    // would need 9.3e18 ticks, above the signed limit of about 9.22e18.
    const std::vector<std::pair<std::string, std::string>> created = {
        {"peer-A", "1700000000"},
        {"peer-B", "9223372036854775807"},
        {"peer-C", "-9223372036854775807"},
        {"peer-D", "18446744073709551615"},
        {"peer-E", "9300000000000"},
    };
    for (const auto& [peer, value] : created)
        ASSERT_TRUE(keychain.write(ns.pinService, peer, R"({"spki":")" + hexEncode(key) + R"(","created":)" + value + "}").ok());
    auto store = makeStore();
    EXPECT_EQ(store->pinnedPeers().size(), created.size()) << "every record still reads";
    auto dates = store->pinCreationDates();
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dates.at("peer-A").time_since_epoch(), std::chrono::seconds(1700000000));
}

// When the listing fails, the snapshot becomes empty instead of keeping the keys it held, so a
// peer pinned earlier is not accepted on old knowledge.
TEST_F(TrustStoreTest, UnreadablePinsFailClosed) {
    const std::string key = peerKey();
    auto store = makeStore();
    ASSERT_TRUE(store->setPin("peer-A", key, "Alpha", false));
    keychain.failListing = true;
    auto log = captureLog([&] { store->loadPinSnapshot(); });
    EXPECT_NE(log.find("ERROR: pin snapshot lookup failed (status 5)"), std::string::npos) << log;
    EXPECT_TRUE(store->pinnedKeys().empty());
    // pinnedPeers makes a lookup of its own and reports its own error, apart from that of the
    // snapshot.
    log = captureLog([&] { EXPECT_TRUE(store->pinnedPeers().empty()); });
    EXPECT_NE(log.find("ERROR: pinnedPeers lookup failed (status 5)"), std::string::npos) << log;
}

TEST_F(TrustStoreTest, RolesHaveTheirOwnItems) {
    auto sender = makeStore();
    // makeStore reads this field when called, so the second store gets the receiver's namespace
    // over the same keychain.
    ns = TrustStore::Namespace::receiver();
    auto receiver = makeStore();
    EXPECT_NE(sender->ownSPKI(), receiver->ownSPKI());
    EXPECT_NE(sender->installID(), receiver->installID());
    ASSERT_TRUE(sender->setPin("peer-A", peerKey(), "Alpha", false));
    EXPECT_FALSE(receiver->hasPin("peer-A"));
}

TEST(TrustStoreInstances, ReceiverRoleSharesTheSenderStoreUnlessSeparate) {
    velkora::testing::TempHome home;
    // Addresses are compared, so both roles must give one and the same instance, not just equal
    // settings.
    EXPECT_EQ(&TrustStore::receiverRole(), &TrustStore::shared());
    EXPECT_EQ(TrustStore::shared().nameSpace(), TrustStore::Namespace::sender());
}

}  // namespace

namespace {

TEST_F(TrustStoreTest, SessionConfigNeedsAPin) {
    auto store = makeStore();
    // Asked before a pin exists: without one there is no key to hold the peer to, so no
    // configuration is made.
    EXPECT_FALSE(makeTLSSessionConfig(*store, "peer-A").has_value());
    const std::string keyA = peerKey(), keyB = peerKey();
    ASSERT_TRUE(store->setPin("peer-A", keyA, "Alpha", false));
    ASSERT_TRUE(store->setPin("peer-B", keyB, "Beta", false));
    auto a = makeTLSSessionConfig(*store, "peer-A");
    auto b = makeTLSSessionConfig(*store, "peer-B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pinnedPeerSPKI, keyA);
    EXPECT_EQ(a->peerID, "peer-A");
    EXPECT_EQ(b->pinnedPeerSPKI, keyB);
    // The peers differ in their pinned keys, while this device presents the same certificate to
    // both.
    EXPECT_EQ(a->identity.value->certificateDer(), b->identity.value->certificateDer());
}

}  // namespace

namespace {

// Forces the order in which a slow load could undo a write: the loader lists the pins, setPin
// stores one and refreshes, and then the loader finishes with its older, empty listing. That
// listing has to be dropped.
TEST_F(TrustStoreTest, StaleLoadNeverOverwritesAWritesRefresh) {
    auto store = makeStore();
    const std::string key = peerKey();
    std::promise<void> loaderListed, writeDone;
    std::shared_future<void> writeDoneFuture = writeDone.get_future().share();
    std::atomic<bool> holdNext{true};
    keychain.afterListing = [&] {
        // The hook runs for the write's own refresh as well. The exchange holds back the first
        // listing alone; a second pass would set the promise twice, which throws.
        if (!holdNext.exchange(false)) return;
        loaderListed.set_value();  // the loader has read a listing without the new pin...
        writeDoneFuture.wait();    // ...and finishes only after the write's refresh
    };
    std::thread loader([&] { store->loadPinSnapshot(); });
    // Waiting here makes sure the loader's listing is the held one. If setPin listed first, it
    // would wait for a signal that is sent only after it returns.
    loaderListed.get_future().wait();
    ASSERT_TRUE(store->setPin("peer-A", key, "Alpha", false));
    writeDone.set_value();
    loader.join();
    EXPECT_EQ(store->pinnedKeys(), std::vector<std::string>{key});
}

}  // namespace

namespace {

TEST_F(TrustStoreTest, ConcurrentFirstRequestsMakeOneIdentity) {
    auto store = makeStore();
    // One slot per thread, sized before the threads start, so they write without a lock.
    std::vector<std::optional<std::string>> keys(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&, i] {
            // Threads 0 and 2 begin with the installation ID and 1 and 3 with the key, so both
            // ways into creation compete.
            if (i % 2 == 0) (void)store->ensureInstallID();
            keys[i] = store->ownSPKI();
        });
    for (auto& t : threads) t.join();
    // Checked first, because four empty results would also equal each other.
    ASSERT_TRUE(keys[0].has_value());
    for (const auto& key : keys) EXPECT_EQ(key, keys[0]);
    EXPECT_EQ(keychain.writes, 3) << "one key, one certificate, one installation ID";
}

}  // namespace
