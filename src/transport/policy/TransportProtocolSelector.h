#pragma once
// Which protocol carries a sender session to a network endpoint, decided at every dial from the device's
// transport preference, what is known of its QUIC support, the QUIC cooldown and the protocol the
// session has kept to. An explicit QUIC preference is never replaced by TCP behind the user's back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "transport/ConnectionEndpoint.h"
#include "transport/policy/QUICCooldownStore.h"
#include "transport/policy/QUICDiscoveryHintStore.h"
#include "transport/quic/QUICFailureClass.h"

namespace velkora {

enum class NetworkTransportPreference { automatic, quic, tcp };
enum class NetworkTransportProtocol { tcp, quic };

std::string_view rawValue(NetworkTransportPreference p);  // "auto", "quic", "tcp"
std::string_view rawValue(NetworkTransportProtocol p);    // "tcp", "quic"
std::optional<NetworkTransportPreference> networkTransportPreferenceFromRaw(std::string_view text);
std::optional<NetworkTransportProtocol> networkTransportProtocolFromRaw(std::string_view text);

inline constexpr const char* kTransportPreferencePrefix = "networkTransportPreference.v1.";
inline constexpr const char* kQUICCapabilityPrefix = "quicCapability.v1.";

// The device's stored preference: "quic" or "tcp"; anything else, or nothing, is automatic.
NetworkTransportPreference loadNetworkTransportPreference(const std::string& peerID, const UserDefaults& defaults);
// Automatic removes the key; QUIC and TCP store their raw value.
void saveNetworkTransportPreference(NetworkTransportPreference preference, const std::string& peerID,
                                    UserDefaults& defaults);

enum class QUICCapabilityEvidence { confirmed, advertised, unreported, incompatible };

// The capability memo: 1 is `confirmed`, another integer `incompatible`, nothing or a non-integer
// `unreported`.
QUICCapabilityEvidence loadQUICCapability(const std::string& peerID, const UserDefaults& defaults);

// Updates the memo from the receiver's hello at application-ready: a protocol version below 22 removes
// it; a hello listing "quic" stores 1 for QUIC version 1 and -1 otherwise; a hello without "quic" leaves
// it alone.
void rememberQUICCapability(const std::vector<std::string>& transports, std::optional<int64_t> quicVersion,
                            const std::string& peerID, int64_t protocolVersion, UserDefaults& defaults);

// Whether the device may be offered and set to QUIC: the memo, or without one the device's hint.
bool peerSupportsQUIC(const std::string& peerID, const UserDefaults& defaults, const QUICDiscoveryHintStore& hints);

// Accepting a preference chosen in the settings: QUIC only when the device supports it or already has it.
// Returns whether it was stored.
bool acceptPreferenceChoice(NetworkTransportPreference choice, const std::string& peerID, UserDefaults& defaults,
                            const QUICDiscoveryHintStore& hints);

struct TransportSelectionInputs {
    NetworkTransportPreference preference = NetworkTransportPreference::automatic;
    bool hasQUICEndpoint = false;
    QUICCapabilityEvidence evidence = QUICCapabilityEvidence::unreported;
    bool directEndpoint = false;
    bool inCooldown = false;

    // Gathers the inputs for a dial of `endpoint` to the device `peerID`.
    static TransportSelectionInputs gather(NetworkTransportPreference preference, const ConnectionEndpoint& endpoint,
                                           const std::string& peerID, const UserDefaults& defaults,
                                           const QUICDiscoveryHintStore& hints, const QUICCooldownStore& cooldowns,
                                           Instant now);
};

// The QUIC endpoint of a session endpoint: the same host and port; for a service the device's hinted QUIC
// service, else the same instance under the QUIC service type; nothing for other endpoints.
std::optional<ConnectionEndpoint> quicEndpointFor(const ConnectionEndpoint& endpoint,
                                               const std::optional<QUICDiscoveryHintStore::Entry>& hint);

struct TransportChoice {
    enum class Kind { tcp, quic, unavailable };
    Kind kind = Kind::tcp;
    std::string reason;  // for `unavailable`
    bool operator==(const TransportChoice&) const = default;
};

// What a QUIC failure leads to, as far as the selector is concerned.
struct QUICFailureFacts {
    QUICFailureClass failureClass = QUICFailureClass::indeterminate;
    bool established = false;          // the QUIC session had been running
    std::optional<double> liveAge;     // seconds since it became application-ready
};

class TransportProtocolSelector {
public:
    struct FailureAction {
        enum class Kind { stop, retryQUIC, fallbackToTCP };
        Kind kind = Kind::retryQUIC;
        QUICFailureClass stopClass = QUICFailureClass::indeterminate;  // for `stop`
        bool operator==(const FailureAction&) const = default;
    };

    static constexpr double liveLossFallbackSeconds = 20;

    TransportChoice choose(const TransportSelectionInputs& inputs) const;
    std::optional<NetworkTransportProtocol> applyPreference(NetworkTransportPreference preference,
                                                            std::optional<NetworkTransportProtocol> current);
    void noteEstablished(NetworkTransportProtocol protocol, NetworkTransportPreference preference);
    FailureAction actionAfterLiveLoss(std::optional<double> liveAge, NetworkTransportPreference preference);
    FailureAction actionForFailure(const QUICFailureFacts& failure, NetworkTransportPreference preference);
    // The receiver hosts this machine's network (a phone's hotspot): under the automatic preference the
    // session keeps to TCP. Returns whether the rule applied.
    bool noteReceiverHostsNetwork(NetworkTransportPreference preference);

    std::optional<NetworkTransportProtocol> sticky() const { return sticky_; }
    bool operator==(const TransportProtocolSelector&) const = default;

private:
    std::optional<NetworkTransportProtocol> sticky_;
};

}  // namespace velkora
