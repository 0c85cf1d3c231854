#include "discovery/TailnetEndpointFilter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "foundation/text/TextTrim.h"
#include "platform/network/InterfaceNames.h"

namespace velkora {

const char* tailnetRefusalName(TailnetRefusal reason) {
    switch (reason) {
        case TailnetRefusal::invalid: return "invalid";
        case TailnetRefusal::notTailnet: return "notTailnet";
        case TailnetRefusal::reserved: return "reserved";
        case TailnetRefusal::otherTailnet: return "otherTailnet";
        case TailnetRefusal::overCap: return "overCap";
    }
    return "invalid";
}

namespace tailnet {
namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool validLabel(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::optional<std::array<uint8_t, 4>> strictIPv4(std::string_view text) {
    auto parts = split(text, '.');
    if (parts.size() != 4) return std::nullopt;
    std::array<uint8_t, 4> bytes{};
    for (size_t i = 0; i < 4; ++i) {
        auto part = parts[i];
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return std::nullopt;
        bytes[i] = uint8_t(value);
    }
    return bytes;
}

std::optional<std::array<uint8_t, 16>> parseIPv6(std::string_view text) {
    if (text.find('%') != std::string_view::npos || text.size() >= 46) return std::nullopt;
    auto last = text.substr(text.rfind(':') + 1);
    if (last.find('.') != std::string_view::npos && !strictIPv4(last)) return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    if (inet_pton(AF_INET6, std::string(text).c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

std::string canonicalIPv6(const std::array<uint8_t, 16>& bytes) {
    std::array<unsigned, 8> groups{};
    for (size_t i = 0; i < 8; ++i) groups[i] = unsigned(bytes[2 * i]) << 8 | bytes[2 * i + 1];
    size_t bestStart = 8, bestLength = 0;
    for (size_t i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > bestLength) bestStart = i, bestLength = j - i;
        i = j;
    }
    if (bestLength < 2) bestStart = 8;
    std::string text;
    char group[8];
    for (size_t i = 0; i < 8; ++i) {
        if (i == bestStart) {
            text += "::";
            i += bestLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':') text += ':';
        std::snprintf(group, sizeof group, "%x", groups[i]);
        text += group;
    }
    return text;
}

}  // namespace

std::string trimmed(std::string_view text) { return velkora::trimmed(text); }

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::string normalizeName(std::string_view text) {
    std::string name = trimmed(text);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

std::variant<std::string, TailnetRefusal> classifyName(std::string_view input,
                                                       const std::optional<std::string>& expectedSuffix) {
    const std::string name = normalizeName(input);
    if (name.size() >= 254) return TailnetRefusal::invalid;
    auto labels = split(name, '.');
    if (!std::all_of(labels.begin(), labels.end(), validLabel)) return TailnetRefusal::invalid;
    if (labels.size() < 4 || !endsWith(name, ".ts.net")) return TailnetRefusal::notTailnet;
    if (expectedSuffix && !endsWith(name, "." + normalizeName(*expectedSuffix))) return TailnetRefusal::otherTailnet;
    return name;
}

std::variant<std::string, TailnetRefusal> classifyAddress(std::string_view address) {
    if (address.find(':') != std::string_view::npos) {
        auto bytes = parseIPv6(address);
        if (!bytes) return TailnetRefusal::invalid;
        static constexpr std::array<uint8_t, 6> kPrefix{0xfd, 0x7a, 0x11, 0x5c, 0xa1, 0xe0};
        if (!std::equal(kPrefix.begin(), kPrefix.end(), bytes->begin())) return TailnetRefusal::notTailnet;
        return canonicalIPv6(*bytes);
    }
    auto bytes = strictIPv4(address);
    if (!bytes) return TailnetRefusal::invalid;
    if (*bytes == std::array<uint8_t, 4>{100, 100, 100, 100}) return TailnetRefusal::reserved;
    if ((*bytes)[0] != 100 || (*bytes)[1] < 64 || (*bytes)[1] > 127) return TailnetRefusal::notTailnet;
    return std::to_string((*bytes)[0]) + "." + std::to_string((*bytes)[1]) + "." + std::to_string((*bytes)[2]) + "." +
           std::to_string((*bytes)[3]);
}

TailnetFilterResult filter(const std::vector<std::string>& names, const std::vector<std::string>& ips,
                           const std::optional<std::string>& expectedSuffix) {
    TailnetFilterResult result;
    auto pass = [&](const std::vector<std::string>& inputs, std::vector<std::string>& accepted, size_t cap, auto classify) {
        for (const auto& input : inputs) {
            std::string value = trimmed(input);
            if (value.empty()) continue;
            auto verdict = classify(value);
            if (auto* reason = std::get_if<TailnetRefusal>(&verdict)) {
                result.rejections.push_back({value, *reason});
                continue;
            }
            auto& text = std::get<std::string>(verdict);
            if (std::find(accepted.begin(), accepted.end(), text) != accepted.end()) continue;
            if (accepted.size() < cap) accepted.push_back(std::move(text));
            else result.rejections.push_back({value, TailnetRefusal::overCap});
        }
    };
    pass(names, result.names, kMaxNames, [&](const std::string& v) { return classifyName(v, expectedSuffix); });
    pass(ips, result.ips, kMaxAddresses, [](const std::string& v) { return classifyAddress(v); });
    return result;
}

std::vector<std::string> localAddresses(const NetworkInterfaces& interfaces) {
    std::vector<std::string> v4, v6;
    for (const auto& entry : interfaces.addresses()) {
        if (!entry.numericAddress || !entry.up || !entry.running) continue;
        if (!interfaces::isVPNTunnelName(entry.name)) continue;
        std::string text = entry.numericAddress->substr(0, entry.numericAddress->find('%'));
        (text.find(':') == std::string::npos ? v4 : v6).push_back(std::move(text));
    }
    v4.insert(v4.end(), v6.begin(), v6.end());
    return filter({}, v4).ips;
}

}  // namespace tailnet
}  // namespace velkora
