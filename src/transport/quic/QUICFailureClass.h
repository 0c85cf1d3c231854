#pragma once
// The classes every QUIC dial or session failure is sorted into, and how a network error or a
// connection group's state maps onto them.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include "platform/network/NetworkError.h"

namespace velkora {

enum class QUICFailureClass { reachability, security, protocolViolation, indeterminate };

std::string_view rawValue(QUICFailureClass c);
// Exactly "reachability", "security", "protocolViolation" or "indeterminate".
std::optional<QUICFailureClass> quicFailureClassFromRaw(std::string_view text);

// The POSIX errors that mean the device cannot be reached: ECONNREFUSED, ENETUNREACH, EHOSTUNREACH,
// ENETDOWN, EHOSTDOWN, ETIMEDOUT, EADDRNOTAVAIL.
const std::set<int>& reachabilityPOSIXCodes();

QUICFailureClass classifyQUICError(const NetworkError& error);

// A QUIC connection group's state as the dialer sees it.
struct QUICGroupState {
    enum class Kind { setup, waiting, preparing, ready, failed, cancelled };
    Kind kind = Kind::setup;
    std::optional<NetworkError> error;  // for `failed`
};

struct QUICGroupStateDisposition {
    enum class Kind { ready, ignore, fail };
    Kind kind = Kind::ignore;
    QUICFailureClass failureClass = QUICFailureClass::indeterminate;  // for `fail`
    std::string detail;                                               // for `fail`
    bool operator==(const QUICGroupStateDisposition&) const = default;
};

QUICGroupStateDisposition classifyQUICGroupState(const QUICGroupState& state, bool alreadyReady);

}  // namespace velkora
