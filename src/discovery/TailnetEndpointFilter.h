#pragma once
// The one gate for private-network names and addresses that peers tell each other: only names under
// ".ts.net" and only addresses in the tailnet's ranges (100.64.0.0/10 without 100.100.100.100, and
// fd7a:115c:a1e0::/48) pass, each in one canonical text form, without duplicates, at most 2 names and 4
// addresses. Pure functions; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/network/NetworkInterfaces.h"

namespace velkora {

enum class TailnetRefusal { invalid, notTailnet, reserved, otherTailnet, overCap };

const char* tailnetRefusalName(TailnetRefusal reason);

struct TailnetRejection {
    std::string value;  // the input after trimming
    TailnetRefusal reason;
    bool operator==(const TailnetRejection&) const = default;
};

struct TailnetFilterResult {
    std::vector<std::string> names;
    std::vector<std::string> ips;
    std::vector<TailnetRejection> rejections;
};

namespace tailnet {

inline constexpr size_t kMaxNames = 2;
inline constexpr size_t kMaxAddresses = 4;

// Trimmed of blanks and line ends, lower-cased, one trailing "." removed.
std::string normalizeName(std::string_view text);
// The text without blanks and line breaks at either end.
std::string trimmed(std::string_view text);
// The pieces between `separator`s, empty ones kept.
std::vector<std::string_view> split(std::string_view text, char separator);
// The normalised name, or why it is refused.
std::variant<std::string, TailnetRefusal> classifyName(std::string_view name,
                                                       const std::optional<std::string>& expectedSuffix = std::nullopt);
// Dotted decimal for IPv4, the RFC 5952 form for IPv6, or why it is refused.
std::variant<std::string, TailnetRefusal> classifyAddress(std::string_view address);
TailnetFilterResult filter(const std::vector<std::string>& names, const std::vector<std::string>& ips,
                           const std::optional<std::string>& expectedSuffix = std::nullopt);

// This computer's own tailnet addresses: those of up and running tunnels (utun*, and on Linux tailscale0,
// tun*, wg*), IPv4 first, through the filter; empty when there are none.
std::vector<std::string> localAddresses(const NetworkInterfaces& interfaces);

}  // namespace tailnet
}  // namespace velkora
