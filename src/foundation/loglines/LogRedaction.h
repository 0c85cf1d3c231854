#pragma once
// Redaction of log text: UUIDs shortened to their first group, tailnet names reduced to their suffix,
// IPv6 addresses to their first group and IPv4 addresses to their first octet. Loopback, the all-zero
// address and text that cannot be an address stay as they are.
#include <string>
#include <string_view>

namespace velkora {

struct LogRedaction {
    static std::string redact(std::string_view text);
    // The DNS suffix under which the private network names its machines.
    static constexpr std::string_view tailnetSuffix = "ts.net";
};

}  // namespace velkora
