/*
 * Keeps one role's pins and TLS identity as keychain items. setPin and forget change a pin under
 * pinWriteLock_ and then call refreshPinSnapshot, which re-reads all pins into pinState_; pin and
 * the listings read the keychain, while pinState, pinnedKeys and pinsMatching see only the
 * snapshot. identity and ensureInstallID share existingIdentity and generateIdentity under
 * identityLock_. Internally a read error stays distinct from an absent item, because a failed read
 * must not lead to a new pin or identity.
 */
#include "pairing/trust/TrustStore.h"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "foundation/BundleInfo.h"
#include "foundation/DepthBoundedJSON.h"
#include "foundation/text/HexText.h"
#include "foundation/Log.h"
#include "pairing/identity/DeviceIdentity.h"
#include "pairing/trust/PairedHostUserNames.h"
#include "transport/tls/PeerPin.h"

namespace velkora {

namespace {

// The status number a malformed item reports in log lines.
constexpr int kMalformedItem = EBADMSG;

std::string statusText(const Error& error) { return std::to_string(error.code ? error.code : kMalformedItem); }

// The key is raw bytes, which a JSON string cannot carry, so it is stored as hex and decoded by
// readPin. The label is stored as it is and must be valid UTF-8, since dump() throws on anything
// else.
std::string encodePin(const std::string& spki, const std::string& label, int64_t created) {
    nlohmann::ordered_json record;
    record["spki"] = hexEncode(spki);
    record["label"] = label;
    record["created"] = created;
    return record.dump();
}

}  // namespace

// These names address items already stored. With another identity label the device would find no
// identity and make a new one; with another pin service its peers would no longer be pinned.
TrustStore::Namespace TrustStore::Namespace::sender() {
    return {"com.ferrowinkle.identity.v1", "com.ferrowinkle.trust.v1"};
}

TrustStore::Namespace TrustStore::Namespace::receiver() {
    return {"com.ferrowinkle.identity.v1.receiver", "com.ferrowinkle.trust.v1.receiver"};
}

// The keychain and the defaults are held by reference and must outlive the store. A failed first
// read leaves the snapshot empty.
TrustStore::TrustStore(Namespace ns, KeychainStore& keychain, UserDefaults& defaults, WallClock clock)
    : namespace_(std::move(ns)), keychain_(keychain), defaults_(defaults), clock_(std::move(clock)) {
    loadPinSnapshot();
}

TrustStore& TrustStore::shared() {
    // Created on first use and never destroyed, so references to it stay valid during shutdown as
    // well.
    static TrustStore* store =
        new TrustStore(Namespace::sender(), FileKeychain::standard(), JsonDefaultsStore::standard());
    return *store;
}

TrustStore& TrustStore::receiverRole() {
    static TrustStore* store = [] {
        // Decided once, on the first call. A missing entry or another value gives the shared
        // store, and then both roles use one identity, one set of pins and the same locks.
        if (BundleInfo::main().string("VelkoraReceiverRoleTrust") == std::optional<std::string>("separate"))
            return new TrustStore(Namespace::receiver(), FileKeychain::standard(), JsonDefaultsStore::standard());
        return &shared();
    }();
    return *store;
}

std::chrono::system_clock::time_point TrustStore::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

// MARK: pins

Result<std::optional<TrustStore::PinRecord>> TrustStore::readPin(const std::string& peerID) const {
    auto item = keychain_.read(namespace_.pinService, peerID);
    if (!item) return failure(item.error().message, item.error().code);
    if (!item->has_value()) return std::optional<PinRecord>{};
    // A pin record is flat; one nested deeper than this is refused before it is built.
    constexpr int kMaxPinRecordDepth = 16;
    const auto parsed = parseDepthBoundedJSON(**item, kMaxPinRecordDepth);
    if (!parsed) return failure("malformed pin record", kMalformedItem);
    const nlohmann::json& json = *parsed;
    if (!json.is_object() || !json.contains("spki") || !json["spki"].is_string())
        return failure("malformed pin record", kMalformedItem);
    auto spki = hexDecode(json["spki"].get<std::string>());
    if (!spki || spki->empty()) return failure("malformed pin record", kMalformedItem);
    // The peer ID serves as the label unless the record has a string label, so listings have text
    // for every pin.
    PinRecord record{std::move(*spki), peerID, std::nullopt};
    if (json.contains("label") && json["label"].is_string()) record.label = json["label"].get<std::string>();
    if (json.contains("created") && json["created"].is_number_integer()) {
        // A date the clock cannot hold (a damaged or foreign record) reads as unknown.
        constexpr int64_t latest =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max()).count();
        const auto& created = json["created"];
        // JSON integers without a minus sign are parsed as unsigned, so they are bounded before
        // the conversion: 18446744073709551615 would otherwise become -1 and pass the range check
        // below.
        if (!created.is_number_unsigned() || created.get<uint64_t>() <= uint64_t(latest)) {
            int64_t seconds = created.get<int64_t>();
            if (seconds >= -latest && seconds <= latest) record.created = seconds;
        }
    }
    return std::optional<PinRecord>(std::move(record));
}

Result<std::vector<std::pair<std::string, TrustStore::PinRecord>>> TrustStore::readAllPins() const {
    auto accounts = keychain_.accounts(namespace_.pinService);
    if (!accounts) return failure(accounts.error().message, accounts.error().code);
    std::vector<std::pair<std::string, PinRecord>> out;
    for (const auto& account : *accounts) {
        auto record = readPin(account);
        // Any other read error fails the whole listing, so a partial list is not taken for the
        // full one.
        if (!record) {
            if (record.error().code == kMalformedItem) continue;  // an item that is not a pin is skipped
            return failure(record.error().message, record.error().code);
        }
        if (record->has_value()) out.emplace_back(account, std::move(**record));
    }
    // Pairing order, so that listings and the snapshot do not depend on the folder's order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        // An unknown date counts as 0, and equal dates fall back to the peer ID: pins b (100), a
        // (100) and c (no date) come out as c, a, b.
        auto ca = a.second.created.value_or(0), cb = b.second.created.value_or(0);
        return ca != cb ? ca < cb : a.first < b.first;
    });
    return out;
}

// Reads the keychain, not the snapshot. Absent and unreadable look the same to the caller, which
// is why setPin uses readPin instead.
std::optional<std::string> TrustStore::pin(const std::string& peerID) const {
    auto record = readPin(peerID);
    if (!record) {
        log("ERROR: pin(peerID:) lookup failed (status " + statusText(record.error()) + ")");
        return std::nullopt;
    }
    if (!record->has_value()) return std::nullopt;
    return (*record)->spki;
}

std::vector<std::pair<std::string, std::string>> TrustStore::pinnedPeers() const {
    auto pins = readAllPins();
    if (!pins) {
        log("ERROR: pinnedPeers lookup failed (status " + statusText(pins.error()) + ")");
        return {};
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [peerID, record] : *pins) out.emplace_back(peerID, record.label);
    return out;
}

// Peers with an unknown date are left out, and a failed read gives an empty map without a log
// line. The seconds fit the clock because readPin has bounded them.
std::map<std::string, std::chrono::system_clock::time_point> TrustStore::pinCreationDates() const {
    std::map<std::string, std::chrono::system_clock::time_point> out;
    auto pins = readAllPins();
    if (!pins) return out;
    for (const auto& [peerID, record] : *pins) {
        if (record.created) out[peerID] = std::chrono::system_clock::time_point(std::chrono::seconds(*record.created));
    }
    return out;
}

std::vector<PinSnapshotState::Pin> TrustStore::readPinsFromKeychain() const {
    auto pins = readAllPins();
    if (!pins) {
        log("ERROR: pin snapshot lookup failed (status " + statusText(pins.error()) + ")");
        return {};  // fail closed: until the next good read every TLS peer is refused
    }
    std::vector<PinSnapshotState::Pin> out;
    for (auto& [peerID, record] : *pins) out.push_back({peerID, std::move(record.spki)});
    return out;
}

// Runs after a keychain write, with pinWriteLock_ held. The revision rises before the read so that
// a loadPinSnapshot begun earlier, perhaps holding the pins from before the write, drops them: a
// load that noted 4 discards its list once this call has made it 5.
void TrustStore::refreshPinSnapshot() {
    uint64_t revision;
    {
        std::lock_guard lock(snapshotLock_);
        revision = ++pinState_.revision;
    }
    auto pins = readPinsFromKeychain();
    std::lock_guard lock(snapshotLock_);
    if (pinState_.revision == revision) pinState_.pins = std::move(pins);
}

// Yields to a refresh that starts while it reads. As it does not raise the revision, it cannot
// make a refresh drop its own newer reading.
void TrustStore::loadPinSnapshot() {
    uint64_t revision;
    {
        std::lock_guard lock(snapshotLock_);
        revision = pinState_.revision;
    }
    auto pins = readPinsFromKeychain();
    std::lock_guard lock(snapshotLock_);
    if (pinState_.revision == revision) pinState_.pins = std::move(pins);
}

PinSnapshotState TrustStore::pinState() const {
    std::lock_guard lock(snapshotLock_);
    return pinState_;
}

std::vector<std::string> TrustStore::pinnedKeys() const {
    std::lock_guard lock(snapshotLock_);
    return pinState_.pinnedKeys();
}

std::optional<std::string> TrustStore::pinsMatching(const std::string& spki) const {
    std::lock_guard lock(snapshotLock_);
    return pinState_.pinsMatching(spki);
}

bool TrustStore::setPin(const std::string& peerID, const std::string& spki, const std::string& label,
                        bool allowIdentityChange) {
    // Held to the end so that the checks, the write and the refresh are one step for other setPin
    // and forget calls.
    std::lock_guard writeLock(pinWriteLock_);
    bool heldByOther;
    {
        std::lock_guard lock(snapshotLock_);
        heldByOther = pinState_.keyHeldByOtherPeer(peerID, spki);
    }
    // allowIdentityChange does not matter here: it lets a peer replace its own key, not take one
    // pinned for another peer.
    if (heldByOther) {
        log("SECURITY: refused a pin another peer already holds (peer " + peerID + ")");
        return false;
    }
    auto current = readPin(peerID);
    if (!current) {
        // An unreadable pin is not an absent one: never overwrite what could not be compared.
        log("ERROR: pin(peerID:) lookup failed (status " + statusText(current.error()) + ")");
        return false;
    }
    if (current->has_value()) {
        // The same key is confirmed without a write, so the stored label and creation date stay
        // and the label passed in is not used.
        if (peerKeyMatchesPin((*current)->spki, spki)) return true;
        if (!allowIdentityChange) {
            log("SECURITY: refused changed identity for peer " + peerID);
            return false;
        }
    }
    // The new record replaces the old one by rename, so a failed write keeps the previous pin.
    const int64_t created = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
    auto written = keychain_.write(namespace_.pinService, peerID, encodePin(spki, label, created));
    // Runs before the result is checked, so the pins are re-read after a failed write too.
    refreshPinSnapshot();
    if (!written) {
        log("ERROR: setPin failed for peer " + peerID + " (status " + statusText(written.error()) + ")");
        return false;
    }
    return true;
}

void TrustStore::forget(const std::string& peerID) {
    rememberPairedHostUserName(std::nullopt, peerID, defaults_);
    std::lock_guard writeLock(pinWriteLock_);
    if (auto removed = keychain_.remove(namespace_.pinService, peerID); !removed)
        log("ERROR: forget(peerID:) failed for " + peerID + " (status " + statusText(removed.error()) + ")");
    refreshPinSnapshot();
}

// MARK: installation ID

std::optional<std::string> TrustStore::installID() const {
    // A read error and an empty stored ID both count as no ID.
    auto item = keychain_.read(namespace_.identityLabel, kInstallIDAccount);
    if (!item || !item->has_value() || (*item)->empty()) return std::nullopt;
    return **item;
}

std::optional<std::string> TrustStore::ensureInstallID() {
    // identity() takes this same non-recursive lock and would deadlock, so the lookup and the
    // creation are called directly below.
    std::lock_guard lock(identityLock_);
    auto existing = existingIdentity();
    if (!existing) {
        log("ERROR: identity lookup failed (status " + statusText(existing.error()) + ")");
        return std::nullopt;
    }
    std::shared_ptr<const TlsIdentity> identity = *existing;
    if (!identity) {
        if (!generateIdentity()) return std::nullopt;
        return installID();
    }
    // The identity names this device: a missing or different stored ID is restored from its common name.
    auto commonName = commonNameOf(*identity);
    if (!commonName || commonName->empty()) return installID();
    if (installID() != commonName) {
        if (auto written = keychain_.write(namespace_.identityLabel, kInstallIDAccount, *commonName); !written)
            log("ERROR: SecItemAdd(installID) failed (status " + statusText(written.error()) + ")");
    }
    // Returned even when the write failed: the certificate decides, and the next call tries to
    // store the ID again.
    return commonName;
}

// MARK: identity

Result<std::shared_ptr<const TlsIdentity>> TrustStore::existingIdentity() const {
    auto certificate = keychain_.read(namespace_.identityLabel, kCertificateAccount);
    if (!certificate) return failure(certificate.error().message, certificate.error().code);
    auto key = keychain_.read(namespace_.identityLabel, kPrivateKeyAccount);
    if (!key) return failure(key.error().message, key.error().code);
    // One item without the other counts as no identity, so a half-stored pair is replaced as a
    // whole.
    if (!certificate->has_value() || !key->has_value()) return std::shared_ptr<const TlsIdentity>();
    auto identity = TlsIdentity::fromPem(**certificate, **key);
    if (!identity) {
        // Items that were read but do not form an identity are no identity; the next creation replaces them.
        log("ERROR: stored identity is unusable: " + identity.error().message);
        return std::shared_ptr<const TlsIdentity>();
    }
    return std::move(*identity);
}

std::shared_ptr<const TlsIdentity> TrustStore::identity() {
    // Held across lookup and creation, so two first callers cannot each make an identity; the
    // second finds the stored one.
    std::lock_guard lock(identityLock_);
    auto existing = existingIdentity();
    if (!existing) {
        log("ERROR: identity lookup failed (status " + statusText(existing.error()) + ")");
        // No new identity is made here: peers have pinned the present key and would refuse
        // another.
        return nullptr;
    }
    if (*existing) return *existing;
    return generateIdentity();
}

// The caller holds identityLock_. The key, the certificate and the ID are stored in that order,
// and a failure after the key write removes key and certificate again, so that the next call can
// start afresh.
std::shared_ptr<const TlsIdentity> TrustStore::generateIdentity() {
    const std::string installationID = newInstallationID();
    auto made = makeDeviceIdentity(installationID, now());
    // An empty ID is refused even if a certificate was made from it, as it would name no device;
    // the log then gives the missing random source as the reason.
    if (installationID.empty() || !made) {
        log("ERROR: identity self-sign failed: " + (made ? std::string("no random source") : made.error().message));
        return nullptr;
    }
    const auto& identity = *made;
    if (auto written = keychain_.write(namespace_.identityLabel, kPrivateKeyAccount, identity->privateKeyPem());
        !written) {
        log("ERROR: SecItemAdd(key) failed (status " + statusText(written.error()) + ")");
        return nullptr;
    }
    if (auto written = keychain_.write(namespace_.identityLabel, kCertificateAccount, identity->certificatePem());
        !written) {
        log("ERROR: SecItemAdd(certificate) failed (status " + statusText(written.error()) + ")");
        deleteIdentityItems();
        return nullptr;
    }
    // The new identity names this device, so its common name replaces any installation ID left behind.
    if (auto written = keychain_.write(namespace_.identityLabel, kInstallIDAccount, installationID); !written) {
        log("ERROR: SecItemAdd(installID) failed (status " + statusText(written.error()) + ")");
        deleteIdentityItems();
        return nullptr;
    }
    // Reading the items back hands out what later calls will load, and shows at once if the store
    // cannot return them.
    auto fetched = existingIdentity();
    if (!fetched) {
        log("ERROR: identity fetch after generation failed (status " + statusText(fetched.error()) + ")");
        deleteIdentityItems();
        return nullptr;
    }
    if (!*fetched) {
        log("ERROR: identity fetch after generation returned no ref");
        deleteIdentityItems();
        return nullptr;
    }
    return *fetched;
}

void TrustStore::deleteIdentityItems() {
    (void)keychain_.remove(namespace_.identityLabel, kPrivateKeyAccount);
    (void)keychain_.remove(namespace_.identityLabel, kCertificateAccount);
}

std::optional<std::string> TrustStore::ownSPKI() {
    // May create and store an identity. It takes identityLock_, so it must not be called with that
    // lock held.
    auto own = identity();
    if (!own) return std::nullopt;
    return ownCertificateSPKI(*own);
}

std::optional<std::string> TrustStore::ownCertificateSPKI(const TlsIdentity& identity) {
    auto key = pinnedKeyOfCertificate(identity.certificate());
    if (key) return std::move(*key);
    switch (key.error()) {
    case PinnedKeyFailure::noKey: log("ERROR: SecCertificateCopyKey failed"); break;
    case PinnedKeyFailure::noRepresentation: log("ERROR: SecKeyCopyExternalRepresentation failed: nil"); break;
    case PinnedKeyFailure::notP256: log("ERROR: P256 public key reconstruction from X9.63 failed"); break;
    }
    return std::nullopt;
}

std::optional<TLSSessionConfig> makeTLSSessionConfig(TrustStore& store, const std::string& peerID) {
    // The pin is looked up first, so that a dial to an unpinned peer does not create an identity.
    auto pinned = store.pin(peerID);
    if (!pinned) return std::nullopt;
    auto identity = store.identity();
    if (!identity) return std::nullopt;
    return TLSSessionConfig{SendableSecIdentity{std::move(identity)}, std::move(*pinned), peerID};
}

}  // namespace velkora
