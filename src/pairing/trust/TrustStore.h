#pragma once
// What a device trusts, per role: its own identity (key, self-signed certificate, installation ID) and
// one pin per paired peer (the peer's identifier and its key in pinned form). Every TLS session between
// devices accepts a peer only when the key it presents is pinned here.
//
// Items live in the keychain store (one private 0600 file per item). Pins are mirrored in an in-memory
// snapshot, re-read after every write, which TLS verification reads without touching the keychain.
//
// Locks: `pinWriteLock_` before `snapshotLock_`; `snapshotLock_` is never held across a keychain call;
// `identityLock_` is never held together with the other two.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pairing/identity/KeychainStore.h"
#include "foundation/Result.h"
#include "foundation/UserDefaults.h"
#include "pairing/protocol/PeerTrustStoring.h"
#include "pairing/trust/PinSnapshotState.h"
#include "transport/tls/TLSSessionConfig.h"
#include "transport/tls/TlsIdentity.h"

namespace velkora {

class TrustStore final : public PeerTrustStoring {
public:
    struct Namespace {
        std::string identityLabel;  // service of the identity items (key, certificate, installation ID)
        std::string pinService;     // service of every pin
        bool operator==(const Namespace&) const = default;

        static Namespace sender();
        static Namespace receiver();
    };

    // The wall clock that dates certificates and pins; tests replace it.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    TrustStore(Namespace ns, KeychainStore& keychain, UserDefaults& defaults, WallClock clock = {});
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // The sender role's store, and the receiver role's: the same object unless the bundle information
    // "VelkoraReceiverRoleTrust" is "separate".
    static TrustStore& shared();
    static TrustStore& receiverRole();

    const Namespace& nameSpace() const { return namespace_; }

    // Pins, read from the keychain. Failures are logged and read as nothing.
    std::optional<std::string> pin(const std::string& peerID) const override;
    bool hasPin(const std::string& peerID) const { return pin(peerID).has_value(); }
    std::vector<std::pair<std::string, std::string>> pinnedPeers() const;  // (peer, label)
    std::map<std::string, std::chrono::system_clock::time_point> pinCreationDates() const;

    // Stores or confirms a pin; false when refused or not stored (the reason is logged).
    bool setPin(const std::string& peerID, const std::string& spki, const std::string& label,
                bool allowIdentityChange) override;
    // Removes the peer's pin and its paired user name.
    void forget(const std::string& peerID);
    // Re-reads the pins into the snapshot without raising the revision.
    void loadPinSnapshot();

    // The snapshot, read under its lock by TLS verification and by lookups of a presented key.
    PinSnapshotState pinState() const;
    std::vector<std::string> pinnedKeys() const;
    std::optional<std::string> pinsMatching(const std::string& spki) const;

    // The installation ID as stored; no lock, no creation.
    std::optional<std::string> installID() const;
    // The installation ID, restored from the identity's common name when it is missing or differs, and
    // created together with a new identity when there is none.
    std::optional<std::string> ensureInstallID();

    // This device's identity: the stored one, else a new one; nothing when it can be neither read nor
    // made (a read error never leads to a new identity).
    std::shared_ptr<const TlsIdentity> identity();
    // The stored identity; an absent one is an empty pointer, a read failure an error.
    Result<std::shared_ptr<const TlsIdentity>> existingIdentity() const;
    // This device's key in pinned form.
    std::optional<std::string> ownSPKI() override;
    static std::optional<std::string> ownCertificateSPKI(const TlsIdentity& identity);
    // Removes the key and certificate items; the installation ID stays.
    void deleteIdentityItems();

    static constexpr const char* kInstallIDAccount = "installID";
    static constexpr const char* kPrivateKeyAccount = "privateKey";
    static constexpr const char* kCertificateAccount = "certificate";

private:
    struct PinRecord {
        std::string spki;
        std::string label;
        std::optional<int64_t> created;  // unix seconds
    };
    // Absent item: empty optional; unreadable or malformed: error with a status number.
    Result<std::optional<PinRecord>> readPin(const std::string& peerID) const;
    Result<std::vector<std::pair<std::string, PinRecord>>> readAllPins() const;
    std::vector<PinSnapshotState::Pin> readPinsFromKeychain() const;
    void refreshPinSnapshot();
    std::shared_ptr<const TlsIdentity> generateIdentity();  // identityLock_ held
    std::chrono::system_clock::time_point now() const;

    Namespace namespace_;
    KeychainStore& keychain_;
    UserDefaults& defaults_;
    WallClock clock_;
    std::mutex identityLock_;
    std::mutex pinWriteLock_;
    mutable std::mutex snapshotLock_;
    PinSnapshotState pinState_;
};

// The TLS configuration of a dial to `peerID`: this role's identity (created on demand) and the peer's
// pin. Nothing without a pin or an identity: then no transport is built and nothing is dialled.
std::optional<TLSSessionConfig> makeTLSSessionConfig(TrustStore& store, const std::string& peerID);

}  // namespace velkora
