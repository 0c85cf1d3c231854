#pragma once
// Why one end closes a QUIC connection. The code goes to the peer in the connection close and lives in
// the closing end's log lines and failure reports.
#include <cstdint>
#include <string>
#include <string_view>

namespace velkora {

enum class QUICApplicationError : uint16_t {
    invalidStreamPreface = 0x100,
    unsupportedTransportVersion = 0x101,
    duplicateChannel = 0x102,
    unexpectedChannel = 0x103,
    sessionNotAdmitted = 0x104,
    protocolViolation = 0x105,
    peerRevoked = 0x106,
};

constexpr uint16_t code(QUICApplicationError error) { return static_cast<uint16_t>(error); }

// "invalidStreamPreface(0x100)" and so on.
std::string_view toString(QUICApplicationError error);

// The line an end logs as it closes a QUIC connection with a code, before it cancels every stream and
// the connection group.
std::string closingWithApplicationErrorLogLine(QUICApplicationError error);

}  // namespace velkora
