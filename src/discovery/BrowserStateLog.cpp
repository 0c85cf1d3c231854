/*
 * Turns browser state summaries into log lines and suppresses repeats. BrowserStateLog::report
 * keeps the last summary for each role and calls browserStateLine only when the new one differs.
 */
#include "discovery/BrowserStateLog.h"

namespace velkora {

namespace {

constexpr int kPolicyDeniedCode = -65570;

std::string_view phaseName(BrowserStateSummary::Phase phase) {
    using P = BrowserStateSummary::Phase;
    switch (phase) {
        case P::setup: return "setup";
        case P::ready: return "ready";
        case P::waiting: return "waiting";
        case P::failed: return "failed";
        case P::cancelled: return "cancelled";
        case P::unknown: break;
    }
    return "unknown";
}

std::string_view kindName(BrowserStateSummary::ErrorKind kind) {
    using K = BrowserStateSummary::ErrorKind;
    switch (kind) {
        case K::dns: return "dns";
        case K::tls: return "tls";
        case K::posix: return "posix";
        case K::other: break;
    }
    return "other";
}

}  // namespace

// A waiting browser with role "peer" and DNS error -65570 gives "discovery: browser=peer
// state=waiting error=dns:-65570 policyDenied". The same code under another kind gets no suffix.
std::string browserStateLine(std::string_view role, const BrowserStateSummary& summary) {
    std::string line = "discovery: browser=" + std::string(role) + " state=" + std::string(phaseName(summary.phase));
    if (summary.error) {
        line += " error=" + std::string(kindName(summary.error->kind)) + ":" + std::to_string(summary.error->code);
        if (summary.error->kind == BrowserStateSummary::ErrorKind::dns && summary.error->code == kPolicyDeniedCode)
            line += " policyDenied";
    }
    return line;
}

std::optional<std::string> BrowserStateLog::report(const std::string& role, const BrowserStateSummary& summary) {
    // A role's first report is always logged. Only the latest summary is kept, so ready, ready,
    // waiting, ready logs the first, third and fourth.
    auto [it, inserted] = last_.try_emplace(role, summary);
    if (!inserted) {
        if (it->second == summary) return std::nullopt;
        it->second = summary;
    }
    return browserStateLine(role, summary);
}

}  // namespace velkora
