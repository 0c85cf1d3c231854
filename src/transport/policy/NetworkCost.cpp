#include "transport/policy/NetworkCost.h"

#include <array>
#include <nlohmann/json.hpp>

#include "platform/network/InterfaceNames.h"

namespace velkora::NetworkCost {
namespace {

template <class E, size_t N>
std::optional<E> fromRaw(std::string_view text, const std::array<E, N>& all) {
    for (E e : all)
        if (rawValue(e) == text) return e;
    return std::nullopt;
}

bool isMeteredCost(Cost c) { return c == Cost::expensive || c == Cost::constrained; }

int interfaceRank(Interface i) {
    switch (i) {
        case Interface::cellular: return 0;
        case Interface::wifi: return 1;
        case Interface::wired: return 2;
        case Interface::tunnel: return 3;
        case Interface::unknown: return 4;
    }
    return 4;
}

}  // namespace

std::string_view rawValue(Interface v) {
    constexpr std::array<std::string_view, 5> names{"wifi", "wired", "cellular", "tunnel", "unknown"};
    return names[size_t(v)];
}
std::string_view rawValue(Reachability v) {
    constexpr std::array<std::string_view, 3> names{"local", "remote", "unknown"};
    return names[size_t(v)];
}
std::string_view rawValue(Cost v) {
    constexpr std::array<std::string_view, 4> names{"unmetered", "expensive", "constrained", "unknown"};
    return names[size_t(v)];
}
std::string_view rawValue(DataPreference v) {
    constexpr std::array<std::string_view, 3> names{"off", "on", "auto"};
    return names[size_t(v)];
}
std::string_view rawValue(DataPolicy v) { return v == DataPolicy::saver ? "saver" : "normal"; }
std::string_view rawValue(MeteredAnswer v) {
    constexpr std::array<std::string_view, 3> names{"unanswered", "saveData", "keepQuality"};
    return names[size_t(v)];
}
std::string_view rawValue(PolicyReason v) {
    constexpr std::array<std::string_view, 8> names{"preferenceOff",   "preferenceOn",      "higherQualityOverride",
                                                    "lowDataMode",     "meteredPath",       "notClearlyMetered",
                                                    "awaitingAnswer",  "notReported"};
    return names[size_t(v)];
}
std::string_view caseName(Confidence v) {
    constexpr std::array<std::string_view, 3> names{"low", "medium", "high"};
    return names[size_t(v)];
}

std::optional<Interface> interfaceFromRaw(std::string_view t) {
    return fromRaw(t, std::array{Interface::wifi, Interface::wired, Interface::cellular, Interface::tunnel,
                                 Interface::unknown});
}
std::optional<Reachability> reachabilityFromRaw(std::string_view t) {
    return fromRaw(t, std::array{Reachability::local, Reachability::remote, Reachability::unknown});
}
std::optional<Cost> costFromRaw(std::string_view t) {
    return fromRaw(t, std::array{Cost::unmetered, Cost::expensive, Cost::constrained, Cost::unknown});
}
std::optional<Confidence> confidenceFromRaw(int64_t v) {
    if (v < 0 || v > 2) return std::nullopt;
    return Confidence(v);
}
std::optional<DataPreference> dataPreferenceFromRaw(std::string_view t) {
    return fromRaw(t, std::array{DataPreference::off, DataPreference::on, DataPreference::automatic});
}
std::optional<DataPolicy> dataPolicyFromRaw(std::string_view t) {
    return fromRaw(t, std::array{DataPolicy::normal, DataPolicy::saver});
}
std::optional<MeteredAnswer> meteredAnswerFromRaw(std::string_view t) {
    return fromRaw(t, std::array{MeteredAnswer::unanswered, MeteredAnswer::saveData, MeteredAnswer::keepQuality});
}
std::optional<PolicyReason> policyReasonFromRaw(std::string_view t) {
    return fromRaw(t, std::array{PolicyReason::preferenceOff, PolicyReason::preferenceOn,
                                 PolicyReason::higherQualityOverride, PolicyReason::lowDataMode,
                                 PolicyReason::meteredPath, PolicyReason::notClearlyMetered,
                                 PolicyReason::awaitingAnswer, PolicyReason::notReported});
}

PathSignals readPath(const NetworkPath& path) {
    PathSignals s;
    s.usesCellular = path.usesInterfaceType(InterfaceType::cellular);
    s.usesWiFi = path.usesInterfaceType(InterfaceType::wifi);
    s.usesWired = path.usesInterfaceType(InterfaceType::wiredEthernet);
    s.usesLoopback = path.usesInterfaceType(InterfaceType::loopback);
    bool tunnelName = false;
    for (const auto& i : path.availableInterfaces) tunnelName = tunnelName || interfaces::isCostTunnelName(i.name);
    s.usesTunnel = path.usesInterfaceType(InterfaceType::other) && tunnelName;
    s.isExpensive = path.isExpensive;
    s.isConstrained = path.isConstrained;
    return s;
}

EndpointReport endpointReport(const PathSignals& s, Reachability reachability) {
    if (s.usesLoopback) return {reachability, Interface::wired, {Cost::unmetered, Confidence::high}};
    const Cost flagged = s.isConstrained ? Cost::constrained : s.isExpensive ? Cost::expensive : Cost::unknown;
    if (s.usesCellular || s.usesWiFi || s.usesWired) {
        Interface i = s.usesCellular ? Interface::cellular : s.usesWiFi ? Interface::wifi : Interface::wired;
        return {reachability, i, {flagged == Cost::unknown ? Cost::unmetered : flagged, Confidence::high}};
    }
    return {reachability, s.usesTunnel ? Interface::tunnel : Interface::unknown,
            {flagged, flagged == Cost::unknown ? Confidence::low : Confidence::medium}};
}

EndpointReport reportForPath(const NetworkPath& path, ConnectionRoute route) {
    PathSignals signals = readPath(path);
    if (route == ConnectionRoute::relay) {
        signals.usesCellular = signals.usesWiFi = signals.usesWired = signals.usesLoopback = false;
        signals.usesTunnel = true;
    }
    Reachability reachability = route == ConnectionRoute::remote || route == ConnectionRoute::relay
                                    ? Reachability::remote
                                    : Reachability::local;
    EndpointReport report = endpointReport(signals, reachability);
    if (!path.costKnown && !signals.usesLoopback && !signals.isConstrained && !signals.isExpensive)
        report.cost = {Cost::unknown, Confidence::low};
    return report;
}

EndpointReport combineEvidence(const EndpointReport& first, const EndpointReport& second) {
    EndpointReport result;
    const bool firstUsable = first.cost.confidence >= Confidence::medium;
    const bool secondUsable = second.cost.confidence >= Confidence::medium;
    std::optional<CostEvidence> strongest;
    auto consider = [&](const CostEvidence& e) {
        if (!isMeteredCost(e.cost)) return;
        if (!strongest) return void(strongest = e);
        auto rank = [](Cost c) { return c == Cost::constrained ? 1 : 0; };
        if (rank(e.cost) > rank(strongest->cost) ||
            (e.cost == strongest->cost && e.confidence > strongest->confidence))
            strongest = e;
    };
    if (firstUsable) consider(first.cost);
    if (secondUsable) consider(second.cost);
    if (strongest) {
        result.cost = *strongest;
    } else if (firstUsable && secondUsable && first.cost.cost == Cost::unmetered && second.cost.cost == Cost::unmetered) {
        result.cost = {Cost::unmetered, std::min(first.cost.confidence, second.cost.confidence)};
    } else {
        auto either = [&](Cost c) { return first.cost.cost == c || second.cost.cost == c; };
        result.cost = {either(Cost::constrained) ? Cost::constrained
                       : either(Cost::expensive) ? Cost::expensive
                                                 : Cost::unknown,
                       Confidence::low};
    }
    if (first.reachability == Reachability::remote || second.reachability == Reachability::remote)
        result.reachability = Reachability::remote;
    else if (first.reachability != Reachability::local || second.reachability != Reachability::local)
        result.reachability = Reachability::unknown;
    else
        result.reachability = Reachability::local;
    result.interface = interfaceRank(second.interface) < interfaceRank(first.interface) ? second.interface
                                                                                        : first.interface;
    return result;
}

PolicyDecision basePolicy(Cost cost, bool confident, DataPreference preference, MeteredAnswer answer) {
    switch (preference) {
        case DataPreference::off: return {DataPolicy::normal, PolicyReason::preferenceOff};
        case DataPreference::on: return {DataPolicy::saver, PolicyReason::preferenceOn};
        case DataPreference::automatic: break;
    }
    if (answer == MeteredAnswer::keepQuality) return {DataPolicy::normal, PolicyReason::higherQualityOverride};
    if (confident && cost == Cost::expensive) return {DataPolicy::saver, PolicyReason::meteredPath};
    if (confident && cost == Cost::constrained) return {DataPolicy::saver, PolicyReason::lowDataMode};
    return {DataPolicy::normal, PolicyReason::notClearlyMetered};
}

PolicyDecision decidePolicy(Cost cost, bool confident, std::optional<DataPreference> preference,
                            std::optional<MeteredAnswer> answer) {
    if (!preference) return {DataPolicy::normal, PolicyReason::notReported};
    MeteredAnswer a = answer.value_or(MeteredAnswer::unanswered);
    if (a == MeteredAnswer::keepQuality && *preference == DataPreference::automatic && cost == Cost::constrained &&
        confident)
        a = MeteredAnswer::unanswered;
    PolicyDecision base = basePolicy(cost, confident, *preference, a);
    if (*preference == DataPreference::automatic && a == MeteredAnswer::unanswered &&
        base.reason == PolicyReason::meteredPath)
        return {DataPolicy::normal, PolicyReason::awaitingAnswer};
    return base;
}

EndpointReport senderOwnReport(const std::optional<EndpointReport>& transportReport) {
    if (!transportReport) return unknownReport;
    EndpointReport own = *transportReport;
    if (own.cost.cost == Cost::expensive) own.cost = {Cost::unknown, Confidence::low};
    return own;
}

nlohmann::ordered_json helloCostObject(const EndpointReport& report) {
    nlohmann::ordered_json object;
    object["cost"] = std::string(rawValue(report.cost.cost));
    object["conf"] = std::string(caseName(report.cost.confidence));
    object["iface"] = std::string(rawValue(report.interface));
    return object;
}

std::optional<EndpointReport> reportFromHelloCost(const nlohmann::json& cost) {
    if (!cost.is_object()) return std::nullopt;
    auto c = cost.find("cost");
    auto conf = cost.find("conf");
    if (c == cost.end() || !c->is_string() || conf == cost.end() || !conf->is_string()) return std::nullopt;
    auto parsedCost = costFromRaw(c->get_ref<const std::string&>());
    std::optional<Confidence> confidence;
    for (auto level : {Confidence::low, Confidence::medium, Confidence::high})
        if (caseName(level) == conf->get_ref<const std::string&>()) confidence = level;
    if (!parsedCost || !confidence) return std::nullopt;
    EndpointReport report{Reachability::unknown, Interface::unknown, {*parsedCost, *confidence}};
    auto iface = cost.find("iface");
    if (iface != cost.end() && iface->is_string())
        report.interface = interfaceFromRaw(iface->get_ref<const std::string&>()).value_or(Interface::unknown);
    return report;
}

}  // namespace velkora::NetworkCost
