/*
 * Covers the path from a network description to a data policy. reportForPath() turns interfaces,
 * flags and a route into a report, combineEvidence() merges the reports of two ends, and
 * decidePolicy() weighs the merged cost against the user's preference and answer. The remaining
 * tests cover what a sender may contribute of its own report and how a report travels as JSON.
 * Most tests are tables, where one row fixes one rule of precedence.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "transport/policy/NetworkCost.h"

namespace velkora {
namespace {

using namespace NetworkCost;
using IT = InterfaceType;

// Leaves costKnown at its default; a row that needs it cleared has to change the returned path
// itself.
NetworkPath path(std::vector<PathInterface> interfaces, bool expensive = false, bool constrained = false) {
    NetworkPath p;
    p.availableInterfaces = std::move(interfaces);
    p.isExpensive = expensive;
    p.isConstrained = constrained;
    return p;
}

EndpointReport report(Reachability r, Interface i, Cost c, Confidence conf) { return {r, i, {c, conf}}; }

TEST(NetworkCost, ReportOfAPathOnItsRoute) {
    using C = ConnectionRoute;
    struct Row {
        std::string name;
        NetworkPath path;
        C route;
        EndpointReport expected;
    };
    // Without a known metered state, missing flags prove nothing: the row using this path expects
    // unknown cost at low confidence, where plain Wi-Fi would otherwise look unmetered.
    auto unknownCost = path({{"wlan0", IT::wifi}});
    unknownCost.costKnown = false;
    auto meteredUnknownBus = path({{"wlan0", IT::wifi}}, true);
    // Several rows hold two conflicting facts to fix which one wins. Loopback overrides both the
    // expensive flag and the usb route and comes out wired and unmetered. Cellular is chosen
    // although Wi-Fi is listed first, and constrained beats expensive when both flags are set. A
    // relay route hides the Wi-Fi below it: the interface becomes tunnel and the cost unknown,
    // unless a flag is set, which then counts with medium confidence.
    const Row rows[] = {
        {"loopback marked expensive", path({{"lo", IT::loopback}}, true), C::usb,
         report(Reachability::local, Interface::wired, Cost::unmetered, Confidence::high)},
        {"cellular and wi-fi", path({{"wlan0", IT::wifi}, {"wwan0", IT::cellular}}), C::lan,
         report(Reachability::local, Interface::cellular, Cost::unmetered, Confidence::high)},
        {"wi-fi in low data mode", path({{"wlan0", IT::wifi}}, true, true), C::lan,
         report(Reachability::local, Interface::wifi, Cost::constrained, Confidence::high)},
        {"metered ethernet", path({{"eth0", IT::wiredEthernet}}, true), C::lan,
         report(Reachability::local, Interface::wired, Cost::expensive, Confidence::high)},
        {"vpn only", path({{"utun3", IT::other}}), C::remote,
         report(Reachability::remote, Interface::tunnel, Cost::unknown, Confidence::low)},
        {"vpn only, expensive", path({{"wg0", IT::other}}, true), C::remote,
         report(Reachability::remote, Interface::tunnel, Cost::expensive, Confidence::medium)},
        {"unnamed other", path({{"veth3", IT::other}}), C::lan,
         report(Reachability::local, Interface::unknown, Cost::unknown, Confidence::low)},
        {"relay over wi-fi", path({{"wlan0", IT::wifi}}), C::relay,
         report(Reachability::remote, Interface::tunnel, Cost::unknown, Confidence::low)},
        {"relay over constrained wi-fi", path({{"wlan0", IT::wifi}}, false, true), C::relay,
         report(Reachability::remote, Interface::tunnel, Cost::constrained, Confidence::medium)},
        {"metered state unknown", unknownCost, C::lan,
         report(Reachability::local, Interface::wifi, Cost::unknown, Confidence::low)},
        {"metered with state known", meteredUnknownBus, C::awdl,
         report(Reachability::local, Interface::wifi, Cost::expensive, Confidence::high)},
    };
    for (const auto& r : rows) EXPECT_EQ(reportForPath(r.path, r.route), r.expected) << r.name;

    // Tunnel names count only on an interface of the remaining type.
    EXPECT_FALSE(readPath(path({{"tun0", IT::wiredEthernet}})).usesTunnel);
    // One tunnel among the interfaces is enough, even beside a wired one.
    EXPECT_TRUE(readPath(path({{"eth0", IT::wiredEthernet}, {"tun0", IT::other}})).usesTunnel);
}

TEST(NetworkCost, CombiningTwoReports) {
    using R = Reachability;
    using I = Interface;
    using C = Cost;
    using F = Confidence;
    struct Row {
        EndpointReport first, second, expected;
    };
    // Each field is merged by its own rule. Remote beats local, and unknown beats local. Cellular
    // beats Wi-Fi, and Wi-Fi beats wired. For cost, constrained beats expensive, which beats
    // unmetered, and the winner brings its own confidence: expensive at low against unmetered at
    // high stays expensive at low. Two expensive reports keep the higher confidence, but two
    // unmetered ones keep the lower, since both ends must be free of metering. Unmetered with
    // unknown gives unknown at low confidence.
    const Row rows[] = {
        {report(R::local, I::wifi, C::expensive, F::high), report(R::local, I::wired, C::constrained, F::medium),
         report(R::local, I::wifi, C::constrained, F::medium)},
        {report(R::local, I::wired, C::expensive, F::medium), report(R::local, I::wifi, C::expensive, F::high),
         report(R::local, I::wifi, C::expensive, F::high)},
        {report(R::local, I::wired, C::unmetered, F::high), report(R::local, I::wired, C::unmetered, F::medium),
         report(R::local, I::wired, C::unmetered, F::medium)},
        {report(R::local, I::wired, C::unmetered, F::high), unknownReport,
         report(R::unknown, I::wired, C::unknown, F::low)},
        {report(R::local, I::wired, C::expensive, F::low), report(R::local, I::wired, C::unmetered, F::high),
         report(R::local, I::wired, C::expensive, F::low)},
        {report(R::local, I::wifi, C::constrained, F::low), report(R::remote, I::cellular, C::expensive, F::low),
         report(R::remote, I::cellular, C::constrained, F::low)},
        {report(R::local, I::cellular, C::unmetered, F::high), report(R::local, I::wifi, C::unknown, F::medium),
         report(R::local, I::cellular, C::unknown, F::low)},
    };
    for (const auto& r : rows) EXPECT_EQ(combineEvidence(r.first, r.second), r.expected);

    // Equal metered evidence keeps the first report's; interface ties keep the first.
    auto a = report(R::local, I::tunnel, C::expensive, F::high);
    auto b = report(R::local, I::tunnel, C::expensive, F::high);
    EXPECT_EQ(combineEvidence(a, b).cost, a.cost);
}

TEST(NetworkCost, PolicyDecisions) {
    using P = DataPreference;
    using A = MeteredAnswer;
    using C = Cost;
    struct Row {
        C cost;
        bool confident;
        // An absent preference means that none was reported. It ends the decision at once with
        // notReported, even against a confident constrained cost.
        std::optional<P> preference;
        // An absent answer and an explicit unanswered must lead to the same decision for an
        // expensive path.
        std::optional<A> answer;
        PolicyDecision expected;
    };
    // The preference is checked first, so off yields normal even in low data mode and on yields
    // saver even when unmetered. Under automatic, a confident constrained cost outranks
    // keepQuality, but an unconfident one does not: the same answer then gives
    // higherQualityOverride. An expensive path needs both confidence and saveData before the
    // policy becomes saver.
    const Row rows[] = {
        {C::constrained, true, std::nullopt, A::saveData, {DataPolicy::normal, PolicyReason::notReported}},
        {C::expensive, true, P::automatic, std::nullopt, {DataPolicy::normal, PolicyReason::awaitingAnswer}},
        {C::expensive, true, P::automatic, A::unanswered, {DataPolicy::normal, PolicyReason::awaitingAnswer}},
        {C::expensive, true, P::automatic, A::saveData, {DataPolicy::saver, PolicyReason::meteredPath}},
        {C::expensive, true, P::automatic, A::keepQuality, {DataPolicy::normal, PolicyReason::higherQualityOverride}},
        {C::expensive, false, P::automatic, A::saveData, {DataPolicy::normal, PolicyReason::notClearlyMetered}},
        {C::constrained, true, P::automatic, A::keepQuality, {DataPolicy::saver, PolicyReason::lowDataMode}},
        {C::constrained, false, P::automatic, A::keepQuality, {DataPolicy::normal, PolicyReason::higherQualityOverride}},
        {C::constrained, true, P::automatic, std::nullopt, {DataPolicy::saver, PolicyReason::lowDataMode}},
        {C::unmetered, true, P::on, std::nullopt, {DataPolicy::saver, PolicyReason::preferenceOn}},
        {C::constrained, true, P::off, A::saveData, {DataPolicy::normal, PolicyReason::preferenceOff}},
        {C::unknown, true, P::automatic, A::saveData, {DataPolicy::normal, PolicyReason::notClearlyMetered}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(decidePolicy(r.cost, r.confident, r.preference, r.answer), r.expected)
            << rawValue(r.cost) << " " << r.confident << " " << (r.preference ? rawValue(*r.preference) : "-");
}

TEST(NetworkCost, SenderCountsOnlyItsOwnLowDataMode) {
    auto own = report(Reachability::local, Interface::wifi, Cost::expensive, Confidence::high);
    auto receiver = report(Reachability::unknown, Interface::wired, Cost::unmetered, Confidence::high);
    // If the sender's expensive cost passed through, the merge would give expensive at high
    // confidence and the decision would be awaitingAnswer. senderOwnReport() withholds it, so the
    // merge with the unmetered receiver is not clearly metered.
    auto combined = combineEvidence(senderOwnReport(own), receiver);
    // Medium confidence is the lowest that counts as confident here.
    EXPECT_EQ(decidePolicy(combined.cost.cost, combined.cost.confidence >= Confidence::medium, DataPreference::automatic,
                           std::nullopt),
              (PolicyDecision{DataPolicy::normal, PolicyReason::notClearlyMetered}));
    auto constrained = report(Reachability::local, Interface::wifi, Cost::constrained, Confidence::high);
    // A constrained report passes unchanged, with its reachability, interface and confidence.
    EXPECT_EQ(senderOwnReport(constrained), constrained);
    EXPECT_EQ(senderOwnReport(std::nullopt), unknownReport);
}

TEST(NetworkCost, HelloCostObject) {
    auto r = report(Reachability::local, Interface::cellular, Cost::expensive, Confidence::medium);
    // Comparing the dumped text also fixes the key order. An ordinary nlohmann::json object sorts
    // its keys and would put conf before cost.
    EXPECT_EQ(helloCostObject(r).dump(), R"({"cost":"expensive","conf":"medium","iface":"cellular"})");
    // Reachability is not part of the object, so a local report comes back with unknown
    // reachability while the other three values survive.
    EXPECT_EQ(reportFromHelloCost(nlohmann::json::parse(helloCostObject(r).dump())),
              report(Reachability::unknown, Interface::cellular, Cost::expensive, Confidence::medium));

    struct Row {
        const char* json;
        std::optional<EndpointReport> expected;
    };
    // Cost and confidence are strict: a wrong case, an unknown word, a number in place of a string
    // or a missing cost rejects the whole object. The interface is lenient, because a missing or
    // unfamiliar name such as satellite becomes unknown and the cost is still used. A JSON value
    // that is not an object gives no report instead of an exception.
    const Row rows[] = {
        {R"({"cost":"expensive","conf":"HIGH","iface":"wifi"})", std::nullopt},
        {R"({"cost":"pricey","conf":"high","iface":"wifi"})", std::nullopt},
        {R"({"cost":"expensive","conf":2,"iface":"wifi"})", std::nullopt},
        {R"({"conf":"high"})", std::nullopt},
        {R"("expensive")", std::nullopt},
        {R"({"cost":"unmetered","conf":"high"})",
         report(Reachability::unknown, Interface::unknown, Cost::unmetered, Confidence::high)},
        {R"({"cost":"unmetered","conf":"low","iface":"satellite"})",
         report(Reachability::unknown, Interface::unknown, Cost::unmetered, Confidence::low)},
    };
    for (const auto& row : rows) EXPECT_EQ(reportFromHelloCost(nlohmann::json::parse(row.json)), row.expected) << row.json;

    EXPECT_EQ(dataPreferenceFromRaw("auto"), DataPreference::automatic);
    // Raw values are matched with their exact case, so a capital letter makes the text unknown.
    EXPECT_EQ(dataPreferenceFromRaw("Auto"), std::nullopt);
    EXPECT_EQ(meteredAnswerFromRaw("keepQuality"), MeteredAnswer::keepQuality);
    EXPECT_EQ(policyReasonFromRaw("awaitingAnswer"), PolicyReason::awaitingAnswer);
}

}  // namespace
}  // namespace velkora
