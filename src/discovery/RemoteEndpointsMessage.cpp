#include "discovery/RemoteEndpointsMessage.h"

#include "discovery/TailnetEndpointFilter.h"
#include "foundation/DepthBoundedJSON.h"

namespace velkora {
namespace {

// Absent: empty; anything but a short list of short strings: none.
std::optional<std::vector<std::string>> readList(const nlohmann::json& message, const char* key) {
    auto found = message.find(key);
    if (found == message.end()) return std::vector<std::string>{};
    if (!found->is_array() || found->size() > kRemoteEndpointsMaxEntries) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : *found) {
        if (!item.is_string() || item.get_ref<const std::string&>().size() > kRemoteEndpointsMaxEntryBytes)
            return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

}  // namespace

nlohmann::ordered_json makeRemoteEndpointsMessage(const std::vector<std::string>& names,
                                                  const std::vector<std::string>& ips) {
    return nlohmann::ordered_json{{"type", "remoteEndpoints"}, {"names", names}, {"ips", ips}};
}

std::optional<RemoteEndpoints> parseRemoteEndpointsMessage(std::string_view payload,
                                                           const std::optional<std::string>& expectedSuffix) {
    if (payload.size() > kRemoteEndpointsMaxBytes) return std::nullopt;
    const auto parsed = parseDepthBoundedJSON(payload, kRemoteEndpointsMaxDepth);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& message = *parsed;
    auto type = message.find("type");
    if (type == message.end() || !type->is_string() || *type != "remoteEndpoints") return std::nullopt;
    auto names = readList(message, "names");
    auto ips = readList(message, "ips");
    if (!names || !ips) return std::nullopt;
    auto filtered = tailnet::filter(*names, *ips, expectedSuffix);
    return RemoteEndpoints{std::move(filtered.names), std::move(filtered.ips)};
}

bool RemoteEndpointsOutbox::shouldSend(uint64_t connection, double nowSeconds) {
    if (lastConnection && *lastConnection == connection) return false;
    if (!spacing.admit(nowSeconds)) return false;
    lastConnection = connection;
    return true;
}

}  // namespace velkora
