/*
 * Turns the tool's JSON into a bounded, sorted status and ranks its peers against a device name.
 * Parsing refuses oversized or too deeply nested input before it looks at a member, then passes
 * this computer's object and the peers' through nodeOf, which drops a node without a usable
 * address. Ranking takes a status already parsed and leans on its peer order, which survives
 * because both sorts are stable. Nothing is kept between calls.
 */
#include "discovery/TailscaleStatus.h"

#include <arpa/inet.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "foundation/DepthBoundedJSON.h"
#include "foundation/text/Graphemes.h"

namespace velkora {
namespace {

// Only ASCII letters change, whatever the locale, so the bytes of a UTF-8 character pass through
// intact.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Lower case, letters and digits only; bytes of characters beyond ASCII are kept as they are.
std::string simplified(std::string_view text) {
    // "Ann's Pixel-8" becomes "annspixel8", so punctuation and spacing don't get in the way of a
    // match.
    std::string out;
    for (char c : lowered(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || byte >= 0x80) out += c;
    }
    return out;
}

std::string stringAt(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isAddress(const std::string& text) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

std::optional<std::string> dnsNameOf(std::string text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(text.begin());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    // Just one final dot goes, the root dot of a full DNS name: "pc.example.net." becomes
    // "pc.example.net". The length is checked after this, so the dot doesn't count toward the 253
    // bytes allowed.
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text.empty() || text.size() >= 254) return std::nullopt;
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (!plain) return std::nullopt;
    return text;
}

std::optional<TailscaleStatus::Node> nodeOf(const nlohmann::json& object) {
    TailscaleStatus::Node node;
    if (auto ips = object.find("TailscaleIPs"); ips != object.end() && ips->is_array())
        for (const auto& ip : *ips) {
            if (!ip.is_string() || !isAddress(ip.get<std::string>())) continue;
            const auto text = ip.get<std::string>();
            // isAddress has already accepted the text, so a colon is enough to tell IPv6 from
            // IPv4. The first address of each family wins and later ones are ignored.
            auto& slot = text.find(':') == std::string::npos ? node.ipv4 : node.ipv6;
            if (!slot) slot = text;
        }
    if (!node.ipv4 && !node.ipv6) return std::nullopt;
    node.dnsName = dnsNameOf(stringAt(object, "DNSName"));
    node.hostName = firstGraphemes(stringAt(object, "HostName"), 80);
    if (node.hostName.empty()) node.hostName = node.dnsName ? *node.dnsName : node.ipv4.value_or("");
    node.os = firstGraphemes(stringAt(object, "OS"), 20);
    auto online = object.find("Online");
    // A missing or non-boolean member counts as offline; get is reached only once the type is
    // known, as it throws on another type.
    node.online = online != object.end() && online->is_boolean() && online->get<bool>();
    return node;
}

}  // namespace

std::optional<TailscaleStatus> TailscaleStatus::parse(std::string_view bytes) {
    if (bytes.size() > kMaxBytes) return std::nullopt;
    const auto parsed = parseDepthBoundedJSON(bytes, kMaxDepth);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& json = *parsed;
    TailscaleStatus status;
    status.running = stringAt(json, "BackendState") == "Running";
    if (auto self = json.find("Self"); self != json.end() && self->is_object()) status.selfNode = nodeOf(*self);
    if (auto peers = json.find("Peer"); peers != json.end() && peers->is_object()) {
        size_t taken = 0;
        for (const auto& [key, value] : peers->items()) {
            if (!value.is_object()) continue;
            // Objects are counted before nodeOf sees them, so a peer dropped for lack of an
            // address still uses up a place. The 501st object ends the loop.
            if (taken++ == kMaxPeers) break;
            if (auto node = nodeOf(value)) status.peers.push_back(std::move(*node));
        }
    }
    std::stable_sort(status.peers.begin(), status.peers.end(), [](const Node& a, const Node& b) {
        if (a.online != b.online) return a.online;
        return lowered(a.hostName) < lowered(b.hostName);
    });
    return status;
}

std::vector<TailscaleStatus::Node> TailscaleStatus::suggestions(std::string_view deviceName, const TailscaleStatus& status) {
    // A paired device is a phone, a tablet or a computer like this one.
    static const std::vector<std::string> systems{"ios", "android", "linux", "ipados"};
    const std::string wanted = simplified(deviceName);
    std::vector<std::pair<int, const Node*>> scored;
    for (const auto& peer : status.peers) {
        const std::string os = lowered(peer.os);
        // A peer that reports no system stays in, since it can't be ruled out.
        if (!os.empty() && std::find(systems.begin(), systems.end(), os) == systems.end()) continue;
        int score = 0;
        if (!wanted.empty()) {
            const std::string label = peer.dnsName ? peer.dnsName->substr(0, peer.dnsName->find('.')) : std::string();
            // For the wanted name "pixel8", host name "Pixel-8-Pro" contains it and scores 1,
            // while DNS label "pixel-8" equals it and scores 2. The max keeps a weaker second
            // match from lowering a 2. Empty keys are skipped because an empty string is found in
            // every string.
            for (const std::string& key : {simplified(peer.hostName), simplified(label)}) {
                if (key == wanted) score = 2;
                else if (!key.empty() && (key.find(wanted) != std::string::npos || wanted.find(key) != std::string::npos))
                    score = std::max(score, 1);
            }
        }
        // Peers that don't match stay in with score 0. The pointers lead into the caller's status
        // and are copied out before returning.
        scored.emplace_back(score, &peer);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Node> ranked;
    for (const auto& [score, peer] : scored) ranked.push_back(*peer);
    return ranked;
}

}  // namespace velkora
