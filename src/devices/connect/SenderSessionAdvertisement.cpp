#include "devices/connect/SenderSessionAdvertisement.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "foundation/text/Graphemes.h"
#include "foundation/ShortDigest.h"
#include "foundation/text/TextTrim.h"
#include "receiver/hello/ReceiverIdentity.h"

namespace velkora {
namespace {

constexpr char kHostGroupLabel[] = "radevirozez.hostgroup.v1|";

}  // namespace

std::optional<std::string> SenderSessionAdvertisement::hostGroupID(const std::string& hostIdentity) {
    std::string identity = trimmed(hostIdentity);
    if (identity.empty()) return std::nullopt;
    for (char& c : identity) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string input = kHostGroupLabel + identity;
    return shortDigest(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
}

std::optional<SenderSessionAdvertisement> SenderSessionAdvertisement::make(const std::string& hostName,
                                                                           const std::optional<std::string>& hostIdentity,
                                                                           const std::optional<std::string>& label,
                                                                           LoginSessionAvailability availability) {
    if (!label) return std::nullopt;
    std::string sessionLabel = trimmed(*label);
    if (sessionLabel.empty() || !hostIdentity) return std::nullopt;
    auto group = hostGroupID(*hostIdentity);
    if (!group) return std::nullopt;
    std::string name = trimmed(hostName);
    if (name.empty()) name = kUnnamedComputerName;
    return SenderSessionAdvertisement{*group, firstGraphemes(name, 63), firstGraphemes(sessionLabel, 32), availability};
}

std::map<std::string, std::string> SenderSessionAdvertisement::txtRecord() const {
    return {{"hg", hostGroup},
            {"hn", hostName},
            {"sl", sessionLabel},
            {"ss", availability == LoginSessionAvailability::switchedOut ? "i" : "a"}};
}

std::string SenderSessionAdvertisement::serviceName(const std::string& base, const std::string& label) {
    std::string name = base + " \u2014 " + label;
    auto starts = graphemeStarts(name);
    size_t last = starts.size() - 1;  // index of the end
    while (name.size() >= 64 && last > 0) name.resize(starts[--last]);
    return name;
}

std::optional<SenderSessionAdvertisement> SenderSessionAdvertisement::parse(const std::map<std::string, std::string>& txt) {
    const auto group = txt.find("hg");
    if (group == txt.end() || group->second.size() != 16) return std::nullopt;
    for (char c : group->second)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    const auto host = txt.find("hn");
    if (host == txt.end()) return std::nullopt;
    std::string hostName = trimmed(host->second);
    if (hostName.empty() || graphemeCount(hostName) > 63) return std::nullopt;
    const auto label = txt.find("sl");
    if (label == txt.end() || graphemeCount(label->second) > 32) return std::nullopt;
    std::string sessionLabel = trimmed(label->second);
    if (sessionLabel.empty()) return std::nullopt;
    const auto state = txt.find("ss");
    const auto availability = state != txt.end() && state->second == "i" ? LoginSessionAvailability::switchedOut
                                                                         : LoginSessionAvailability::available;
    return SenderSessionAdvertisement{group->second, std::move(hostName), firstGraphemes(sessionLabel, 32), availability};
}

}  // namespace velkora
