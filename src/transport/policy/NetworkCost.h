#pragma once
// The cost vocabulary of a connection's network path, one side's cost report, how the receiver's report
// travels in its hello, how two reports combine, and the decision between normal streaming and data
// saving. Pure functions; callers own storage, locking and timing.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include "transport/policy/ConnectionRoute.h"
#include "transport/policy/NetworkPath.h"

namespace velkora::NetworkCost {

enum class Interface { wifi, wired, cellular, tunnel, unknown };
enum class Reachability { local, remote, unknown };
enum class Cost { unmetered, expensive, constrained, unknown };
enum class Confidence { low = 0, medium = 1, high = 2 };
enum class DataPreference { off, on, automatic };
enum class DataPolicy { normal, saver };
enum class MeteredAnswer { unanswered, saveData, keepQuality };
enum class PolicyReason {
    preferenceOff,
    preferenceOn,
    higherQualityOverride,
    lowDataMode,
    meteredPath,
    notClearlyMetered,
    awaitingAnswer,
    notReported
};

std::string_view rawValue(Interface v);
std::string_view rawValue(Reachability v);
std::string_view rawValue(Cost v);
std::string_view rawValue(DataPreference v);
std::string_view rawValue(DataPolicy v);
std::string_view rawValue(MeteredAnswer v);
std::string_view rawValue(PolicyReason v);
std::string_view caseName(Confidence v);  // "low", "medium", "high"

std::optional<Interface> interfaceFromRaw(std::string_view text);
std::optional<Reachability> reachabilityFromRaw(std::string_view text);
std::optional<Cost> costFromRaw(std::string_view text);
std::optional<Confidence> confidenceFromRaw(int64_t value);
std::optional<DataPreference> dataPreferenceFromRaw(std::string_view text);
std::optional<DataPolicy> dataPolicyFromRaw(std::string_view text);
std::optional<MeteredAnswer> meteredAnswerFromRaw(std::string_view text);
std::optional<PolicyReason> policyReasonFromRaw(std::string_view text);

struct CostEvidence {
    Cost cost = Cost::unknown;
    Confidence confidence = Confidence::low;
    bool operator==(const CostEvidence&) const = default;
};

struct EndpointReport {
    Reachability reachability = Reachability::unknown;
    Interface interface = Interface::unknown;
    CostEvidence cost;
    bool operator==(const EndpointReport&) const = default;
};

struct PolicyDecision {
    DataPolicy policy = DataPolicy::normal;
    PolicyReason reason = PolicyReason::notReported;
    bool operator==(const PolicyDecision&) const = default;
};

struct PathSignals {
    bool usesCellular = false;
    bool usesWiFi = false;
    bool usesWired = false;
    bool usesLoopback = false;
    bool usesTunnel = false;
    bool isExpensive = false;
    bool isConstrained = false;
    bool operator==(const PathSignals&) const = default;
};

inline constexpr EndpointReport unknownReport{Reachability::unknown, Interface::unknown,
                                              {Cost::unknown, Confidence::low}};

PathSignals readPath(const NetworkPath& path);
EndpointReport endpointReport(const PathSignals& pathSignals, Reachability reachability);
// The report of a live connection's path on its route: a relay path counts as a tunnel alone, the
// reachability follows the route. A path whose metered state the system cannot tell keeps its interface
// but reports an unknown cost of low confidence.
EndpointReport reportForPath(const NetworkPath& path, ConnectionRoute route);
EndpointReport combineEvidence(const EndpointReport& first, const EndpointReport& second);
PolicyDecision basePolicy(Cost cost, bool confident, DataPreference preference, MeteredAnswer answer);
PolicyDecision decidePolicy(Cost cost, bool confident, std::optional<DataPreference> preference,
                            std::optional<MeteredAnswer> answer);

// The sender's own side for the decision: only its Low Data Mode counts, so an expensive own path reads
// as unknown; no report reads as `unknownReport`.
EndpointReport senderOwnReport(const std::optional<EndpointReport>& transportReport);

// The hello's "cost" object: {"cost", "conf" (case name), "iface"}.
nlohmann::ordered_json helloCostObject(const EndpointReport& report);
// The receiver's report as the sender reads it from the hello's "cost"; reachability is `unknown`.
std::optional<EndpointReport> reportFromHelloCost(const nlohmann::json& cost);

}  // namespace velkora::NetworkCost
