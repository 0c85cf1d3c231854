/*
 * Gives each close code its fixed text and builds the closing log line from it. The hexadecimal
 * numbers are spelled out by hand, so a changed enumerator value needs its text changed too.
 */
#include "transport/framing/QUICApplicationError.h"

namespace velkora {

std::string_view toString(QUICApplicationError error) {
    switch (error) {
        case QUICApplicationError::invalidStreamPreface: return "invalidStreamPreface(0x100)";
        case QUICApplicationError::unsupportedTransportVersion: return "unsupportedTransportVersion(0x101)";
        case QUICApplicationError::duplicateChannel: return "duplicateChannel(0x102)";
        case QUICApplicationError::unexpectedChannel: return "unexpectedChannel(0x103)";
        case QUICApplicationError::sessionNotAdmitted: return "sessionNotAdmitted(0x104)";
        case QUICApplicationError::protocolViolation: return "protocolViolation(0x105)";
        case QUICApplicationError::peerRevoked: return "peerRevoked(0x106)";
    }
    // Reached only by a number cast to the enum that matches no enumerator; it is reported as a
    // protocol violation.
    return "protocolViolation(0x105)";
}

std::string closingWithApplicationErrorLogLine(QUICApplicationError error) {
    std::string line = "quic: closing with application error ";
    line += toString(error);
    return line;
}

}  // namespace velkora
