// What the Tailscale tool printed, as its status is read: any bytes give a status or nothing, never a
// crash; a status holds at most 500 peers, each with an address, names within their limits, online ones
// first; suggestions for any name are some of those peers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "discovery/TailscaleStatus.h"

using namespace velkora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto status = TailscaleStatus::parse(bytes);
    if (!status) return 0;
    if (status->peers.size() > TailscaleStatus::kMaxPeers) std::abort();
    for (size_t i = 0; i < status->peers.size(); ++i) {
        const auto& peer = status->peers[i];
        if (!peer.ipv4 && !peer.ipv6) std::abort();
        if (peer.hostName.size() > 80 * 4 || peer.os.size() > 20 * 4) std::abort();
        if (peer.dnsName && (peer.dnsName->empty() || peer.dnsName->size() >= 254)) std::abort();
        if (i > 0 && peer.online && !status->peers[i - 1].online) std::abort();
    }
    const auto suggested = TailscaleStatus::suggestions(bytes.substr(0, 64), *status);
    if (suggested.size() > status->peers.size()) std::abort();
    return 0;
}
