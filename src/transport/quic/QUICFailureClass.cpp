/*
 * Maps network errors and connection group states onto the failure classes, and the classes to and
 * from their text names. A group state yields a disposition, and only a failed group that carries
 * an error has that error classified. Whatever gives no clear evidence ends as indeterminate.
 */
#include "transport/quic/QUICFailureClass.h"

#include <cerrno>

namespace velkora {

std::string_view rawValue(QUICFailureClass c) {
    switch (c) {
        case QUICFailureClass::reachability: return "reachability";
        case QUICFailureClass::security: return "security";
        case QUICFailureClass::protocolViolation: return "protocolViolation";
        case QUICFailureClass::indeterminate: return "indeterminate";
    }
    // Reached only by a value outside the enumerators, for example one made by a cast.
    return "indeterminate";
}

std::optional<QUICFailureClass> quicFailureClassFromRaw(std::string_view text) {
    // Parsing goes through rawValue so that both directions share one spelling. A new class must
    // be added to this list too, or its name will not parse.
    for (auto c : {QUICFailureClass::reachability, QUICFailureClass::security, QUICFailureClass::protocolViolation,
                   QUICFailureClass::indeterminate})
        if (rawValue(c) == text) return c;
    return std::nullopt;
}

const std::set<int>& reachabilityPOSIXCodes() {
    static const std::set<int> codes{ECONNREFUSED, ENETUNREACH, EHOSTUNREACH, ENETDOWN,
                                     EHOSTDOWN,    ETIMEDOUT,   EADDRNOTAVAIL};
    return codes;
}

QUICFailureClass classifyQUICError(const NetworkError& error) {
    switch (error.domain) {
        case NetworkError::Domain::posix:
            // Any other POSIX code, ECONNRESET for instance, says too little about the cause and
            // stays indeterminate.
            return reachabilityPOSIXCodes().count(error.code) ? QUICFailureClass::reachability
                                                              : QUICFailureClass::indeterminate;
        case NetworkError::Domain::dns: return QUICFailureClass::reachability;
        case NetworkError::Domain::tls: return QUICFailureClass::security;
        case NetworkError::Domain::other: return QUICFailureClass::indeterminate;
    }
    return QUICFailureClass::indeterminate;
}

QUICGroupStateDisposition classifyQUICGroupState(const QUICGroupState& state, bool alreadyReady) {
    using D = QUICGroupStateDisposition;
    switch (state.kind) {
        case QUICGroupState::Kind::failed:
            return {D::Kind::fail,
                    state.error ? classifyQUICError(*state.error) : QUICFailureClass::indeterminate, "group failed"};
        case QUICGroupState::Kind::cancelled:
            return {D::Kind::fail, QUICFailureClass::indeterminate, "group cancelled"};
        case QUICGroupState::Kind::ready:
            // A repeated ready is ignored, so the caller acts on readiness once, provided it
            // passes alreadyReady truthfully.
            return {alreadyReady ? D::Kind::ignore : D::Kind::ready, QUICFailureClass::indeterminate, {}};
        // Setup, waiting and preparing are passing states: even waiting does not fail the dial
        // here.
        default:
            return {D::Kind::ignore, QUICFailureClass::indeterminate, {}};
    }
}

}  // namespace velkora
