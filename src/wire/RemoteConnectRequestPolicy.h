#pragma once
// The one message a receiver sends to this computer's connect-request port, the knock: a 4-byte big-endian
// length, then {"type":"remoteConnectRequest","intent":"manual"|"automatic"}. The receiver writes it, the
// sender reads it; whatever cannot be read as a person's request counts as an automatic one.
#include <optional>
#include <string>
#include <string_view>

#include "wire/SessionInvitation.h"

namespace velkora {

struct RemoteConnectRequestPolicy {
    static constexpr size_t kMaxBodyBytes = 252;
    // The frame for `intent`, its JSON written without blanks: 53 bytes for manual, 56 for automatic.
    static std::string encode(SessionInvitationIntent intent);
    // `manual` only for a 5- to 256-byte frame whose length prefix is nonzero and counts exactly the bytes
    // after it, and whose body is a JSON object with "type" "remoteConnectRequest" and "intent" "manual".
    static SessionInvitationIntent decode(const std::optional<std::string_view>& frame);
};

}  // namespace velkora
